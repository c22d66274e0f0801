#include "korvex/foundation/rundown.h"

#include "platform/kernel/kernel.h"

void RundownInit(RUNDOWN_REF *ref) {
  ref->lClosing = 0;
  ref->lRefCount = 1;
  ref->hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ref->dwTimeout = INFINITE;
}

int RundownAcquire(RUNDOWN_REF *ref) {
  if (ref->hEvent == nullptr) {  // no event: the record gives no protection
    InterlockedIncrement(&ref->lRefCount);
    return 1;
  }
  // The reference is taken by one compare-and-swap that fails once the count
  // has reached 0, so no caller can enter after the closer's wait ended.
  for (;;) {
    LONG count = __atomic_load_n(&ref->lRefCount, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&ref->lClosing, __ATOMIC_SEQ_CST) != 0 || count <= 0) return 0;
    if (InterlockedCompareExchange(&ref->lRefCount, count + 1, count) == count) return 1;
  }
}

void RundownRelease(RUNDOWN_REF *ref) {
  if (InterlockedDecrement(&ref->lRefCount) == 0 && ref->hEvent != nullptr) SetEvent(ref->hEvent);
}

int RundownCloseWait(RUNDOWN_REF *ref) {
  if (InterlockedExchange(&ref->lClosing, 1) != 0) return 0;
  if (ref->hEvent == nullptr) return 0;
  RundownRelease(ref);
  return WaitForSingleObject(ref->hEvent, ref->dwTimeout) == WAIT_OBJECT_0 ? 1 : 0;
}

BOOL RundownCloseEvent(RUNDOWN_REF *ref) {
  if (ref->hEvent == nullptr) return 0;
  BOOL closed = CloseHandle(ref->hEvent);
  ref->hEvent = nullptr;
  return closed;
}
