// Run-down protection: calls on an object hold references; closing refuses
// new ones and waits until the last is gone.
#pragma once

#include "platform/kernel/wintypes.h"

struct RUNDOWN_REF {
  LONG lClosing;    // 0 while open, 1 once closing began
  LONG lRefCount;   // references; the owner's own counts as 1
  HANDLE hEvent;    // auto-reset, signalled when the count reaches 0
  DWORD dwTimeout;  // close wait, always INFINITE
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(RUNDOWN_REF) == 16, "RUNDOWN_REF layout");
#endif

void RundownInit(RUNDOWN_REF *ref);
// 1 = reference taken; 0 = refused, the object is closing.
int RundownAcquire(RUNDOWN_REF *ref);
void RundownRelease(RUNDOWN_REF *ref);
// 1 = this caller closed the object and every reference is gone, so it may
// delete the object; 0 = it must leave the object alone.
int RundownCloseWait(RUNDOWN_REF *ref);
BOOL RundownCloseEvent(RUNDOWN_REF *ref);
