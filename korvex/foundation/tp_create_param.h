// The create record of a thread-pool manager, its callbacks and the result
// codes of the thread-pool family.
#pragma once

#include "platform/kernel/wintypes.h"

class CTpManager;

// Interface choice.
#define TP_API_AUTO 0u     // by operating-system version
#define TP_API_500 0x500u  // legacy: work items, timer queues, registered waits
#define TP_API_600 0x600u  // pools with work, timer and wait objects

#define TP_E_FAIL ((LONG)0x92A30001u)          // closing, no worker pool, objects already made, a kernel call failed
#define TP_E_NOTSUPPORTED ((LONG)0x92A30002u)  // function, object or callback missing; absolute legacy due time
#define TP_E_BADVALUE ((LONG)0x92A30010u)      // no callback given; not a worker thread id
#define TP_E_HANDLE ((LONG)0x92A30011u)        // null manager
#define TP_E_POINTER ((LONG)0x92A30012u)       // null pointer
#define TP_E_SIZE ((LONG)0x92A30013u)          // wrong record size
#define TP_E_TOOSMALL ((LONG)0x92A30020u)      // id array too small
#define TP_E_INCALLBACK ((LONG)0x92A30021u)    // closing a manager from one of its own callbacks

// parameter: 0 when the kernel pool runs submitted work, the caller's value
// when the work runs on a worker thread.
typedef void (*TP_WORK_CALLBACK)(CTpManager *owner, void *context, DWORD parameter);
typedef void (*TP_TIMER_CALLBACK)(CTpManager *owner, void *context);
// timedOut: non-zero when the wait ended by time-out.
typedef void (*TP_WAIT_CALLBACK)(CTpManager *owner, void *context, BOOL timedOut);

struct TP_CREATE_PARAM {
  DWORD dwSize;     // sizeof(TP_CREATE_PARAM)
  DWORD dwVersion;  // TP_API_*
  DWORD dwParam;    // thread limit handed to every object; 0 = the shared pool
  DWORD dwReserved;
  TP_WORK_CALLBACK pfnWork;
  void *pWorkContext;
  TP_TIMER_CALLBACK pfnTimer;
  void *pTimerContext;
  TP_WAIT_CALLBACK pfnWait;
  void *pWaitContext;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(TP_CREATE_PARAM) == 40, "TP_CREATE_PARAM layout");
#endif
