// The two kernel thread-pool interfaces under their Windows names: the legacy
// one (work items, timer-queue timers, registered waits) and the newer one
// (pools, work, timer and wait objects with callback environments). Both run
// on one pool implementation of our own with a dedicated timer thread on the
// monotonic clock. The engine reaches them only by name through
// LoadLibraryW("kernel32.dll") + GetProcAddress.
#pragma once

#include <span>

#include "platform/kernel/modules.h"

// ---- legacy interface ----
#define WT_EXECUTEDEFAULT 0x00000000u
#define WT_EXECUTEONLYONCE 0x00000008u
#define ERROR_IO_PENDING 997u

typedef void (*WAITORTIMERCALLBACK)(PVOID context, BOOLEAN timedOut);

BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags);
// Only the default queue (null) exists. A due time of INFINITE leaves the
// timer stopped; a period of 0 fires once.
BOOL CreateTimerQueueTimer(HANDLE *timer, HANDLE queue, WAITORTIMERCALLBACK callback, PVOID context, DWORD dueTime,
                           DWORD period, ULONG flags);
BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG dueTime, ULONG period);
// completionEvent: null = return at once, INVALID_HANDLE_VALUE = wait until
// running callbacks have returned. Callbacks not yet started are dropped.
BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent);
BOOL RegisterWaitForSingleObject(HANDLE *waitHandle, HANDLE object, WAITORTIMERCALLBACK callback, PVOID context,
                                 ULONG milliseconds, ULONG flags);
// As DeleteTimerQueueTimer. Without waiting, a callback that is running at
// the time makes the call answer FALSE with ERROR_IO_PENDING.
BOOL UnregisterWaitEx(HANDLE waitHandle, HANDLE completionEvent);

// ---- pool objects ----
typedef struct TP_POOL TP_POOL, *PTP_POOL;
typedef struct TP_WORK TP_WORK, *PTP_WORK;
typedef struct TP_TIMER TP_TIMER, *PTP_TIMER;
typedef struct TP_WAIT TP_WAIT, *PTP_WAIT;
typedef struct TP_CALLBACK_INSTANCE TP_CALLBACK_INSTANCE, *PTP_CALLBACK_INSTANCE;
typedef DWORD TP_WAIT_RESULT;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME;

// Version 1 of the callback environment: which pool an object's callbacks
// run in (null = the process's default pool). Only Version and Pool are read.
typedef struct _TP_CALLBACK_ENVIRON {
  DWORD Version;
  PTP_POOL Pool;
  PVOID CleanupGroup;
  PVOID CleanupGroupCancelCallback;
  PVOID RaceDll;
  PVOID ActivationContext;
  PVOID FinalizationCallback;
  DWORD Flags;
} TP_CALLBACK_ENVIRON, *PTP_CALLBACK_ENVIRON;

typedef void (*PTP_WORK_CALLBACK)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WORK work);
typedef void (*PTP_TIMER_CALLBACK)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_TIMER timer);
typedef void (*PTP_WAIT_CALLBACK)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WAIT wait, TP_WAIT_RESULT result);

PTP_POOL CreateThreadpool(PVOID reserved);
// The pool goes away once the last object bound to it is closed.
void CloseThreadpool(PTP_POOL pool);
void SetThreadpoolThreadMaximum(PTP_POOL pool, DWORD maximum);

PTP_WORK CreateThreadpoolWork(PTP_WORK_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON environment);
void SubmitThreadpoolWork(PTP_WORK work);
// Waits for running callbacks; with cancelPending, queued ones are dropped,
// otherwise they are waited for too. Called from the object's own callback
// it does not wait for that callback.
void WaitForThreadpoolWorkCallbacks(PTP_WORK work, BOOL cancelPending);
void CloseThreadpoolWork(PTP_WORK work);

PTP_TIMER CreateThreadpoolTimer(PTP_TIMER_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON environment);
// dueTime: null stops the timer; negative = relative, in 100-ns units;
// otherwise an absolute FILETIME. period in ms, 0 = once. The window is
// accepted and not used: callbacks are never deferred to coalesce.
void SetThreadpoolTimer(PTP_TIMER timer, PFILETIME dueTime, DWORD period, DWORD window);
void WaitForThreadpoolTimerCallbacks(PTP_TIMER timer, BOOL cancelPending);
void CloseThreadpoolTimer(PTP_TIMER timer);

PTP_WAIT CreateThreadpoolWait(PTP_WAIT_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON environment);
// Arms the wait once: the callback runs when the object is signalled or the
// time-out (as SetThreadpoolTimer's due time; null = none) has passed. A null
// object stops it.
void SetThreadpoolWait(PTP_WAIT wait, HANDLE object, PFILETIME timeout);
void WaitForThreadpoolWaitCallbacks(PTP_WAIT wait, BOOL cancelPending);
void CloseThreadpoolWait(PTP_WAIT wait);

namespace platform {

// What "kernel32.dll" exports of the two interfaces.
std::span<const ProcEntry> ThreadpoolExports();

enum class ThreadpoolInterface { Legacy, Vista };
// Withholds (or restores) every function of one interface from GetProcAddress.
void SetThreadpoolInterfaceMissing(ThreadpoolInterface set, bool missing);

}  // namespace platform
