// The legacy interface: work items, timers of the default timer queue and
// registered waits, all on the default pool.
#include <unordered_map>

#include "platform/threadpool/pool.h"
#include "platform/threadpool/threadpool.h"

namespace platform::threadpool {
namespace {

class WorkItem final : public CallbackTarget {
 public:
  WorkItem(LPTHREAD_START_ROUTINE function, PVOID context)
      : CallbackTarget(DefaultPool()), function_(function), context_(context) {}

 protected:
  void Invoke(DWORD) override { function_(context_); }

 private:
  LPTHREAD_START_ROUTINE function_;
  PVOID context_;
};

// Timer-queue timers and registered waits both call back with
// (context, timed out).
template <class Base>
class LegacyTarget final : public Base {
 public:
  LegacyTarget(WAITORTIMERCALLBACK callback, PVOID context)
      : Base(DefaultPool()), callback_(callback), context_(context) {}

 protected:
  // Timers always report TRUE: their runs are queued as time-outs.
  void Invoke(DWORD argument) override { callback_(context_, argument == WAIT_OBJECT_0 ? FALSE : TRUE); }

 private:
  WAITORTIMERCALLBACK callback_;
  PVOID context_;
};

using LegacyTimer = LegacyTarget<TimerTarget>;
using LegacyWait = LegacyTarget<WaitTarget>;

// The handles handed out for timers and registered waits.
struct Handles {
  std::mutex lock;
  std::unordered_map<HANDLE, std::shared_ptr<CallbackTarget>> targets;
};

Handles &Registered() {
  static auto *handles = new Handles;
  return *handles;
}

HANDLE Register(std::shared_ptr<CallbackTarget> target) {
  HANDLE handle = target.get();
  auto &handles = Registered();
  std::lock_guard guard(handles.lock);
  handles.targets.emplace(handle, std::move(target));
  return handle;
}

template <class T>
std::shared_ptr<T> Find(HANDLE handle) {
  auto &handles = Registered();
  std::lock_guard guard(handles.lock);
  auto found = handles.targets.find(handle);
  std::shared_ptr<T> target;
  if (found != handles.targets.end()) target = std::dynamic_pointer_cast<T>(found->second);
  if (!target) SetLastError(ERROR_INVALID_HANDLE);
  return target;
}

void Unregister(HANDLE handle) {
  std::shared_ptr<CallbackTarget> doomed;  // released outside the lock
  auto &handles = Registered();
  std::lock_guard guard(handles.lock);
  auto found = handles.targets.find(handle);
  if (found == handles.targets.end()) return;
  doomed = std::move(found->second);
  handles.targets.erase(found);
}

// Ends a timer or wait that is already disarmed: drops its queued callbacks
// and, as the completion argument says, waits for running ones.
BOOL Finish(HANDLE handle, CallbackTarget &target, HANDLE completionEvent) {
  Unregister(handle);
  if (completionEvent == INVALID_HANDLE_VALUE) {
    target.WaitForCallbacks(true);
    return TRUE;
  }
  if (target.CancelPending()) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  return TRUE;
}

bool ValidCompletion(HANDLE completionEvent) {
  // a caller's event to signal later is not offered
  if (completionEvent == nullptr || completionEvent == INVALID_HANDLE_VALUE) return true;
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

void ArmTimer(LegacyTimer &timer, DWORD dueTime, DWORD period) {
  if (dueTime == INFINITE) {
    timer.Disarm();
    return;
  }
  // 64-bit arithmetic: no due time wraps around
  timer.Arm(Clock::now() + std::chrono::milliseconds(dueTime), std::chrono::milliseconds(period));
}

}  // namespace
}  // namespace platform::threadpool

using namespace platform::threadpool;

BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags) {
  if (function == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The high word of the flags asks for a thread limit of the shared pool; the
  // pool grows as callbacks block, so the limit is not taken.
  std::make_shared<WorkItem>(function, context)->Queue(0);
  return TRUE;
}

BOOL CreateTimerQueueTimer(HANDLE *timer, HANDLE queue, WAITORTIMERCALLBACK callback, PVOID context, DWORD dueTime,
                           DWORD period, ULONG flags) {
  if (timer == nullptr || callback == nullptr || queue != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto target = std::make_shared<LegacyTimer>(callback, context);
  ArmTimer(*target, dueTime, (flags & WT_EXECUTEONLYONCE) ? 0 : period);
  *timer = Register(std::move(target));
  return TRUE;
}

BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG dueTime, ULONG period) {
  auto target = Find<LegacyTimer>(timer);
  if (!target || queue != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ArmTimer(*target, dueTime, period);
  return TRUE;
}

BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent) {
  if (queue != nullptr || !ValidCompletion(completionEvent)) return FALSE;
  auto target = Find<LegacyTimer>(timer);
  if (!target) return FALSE;
  target->Disarm();
  return Finish(timer, *target, completionEvent);
}

BOOL RegisterWaitForSingleObject(HANDLE *waitHandle, HANDLE object, WAITORTIMERCALLBACK callback, PVOID context,
                                 ULONG milliseconds, ULONG flags) {
  if (waitHandle == nullptr || callback == nullptr || !platform::kernel::Lookup(object)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto target = std::make_shared<LegacyWait>(callback, context);
  std::optional<Clock::duration> timeout;
  if (milliseconds != INFINITE) timeout = std::chrono::milliseconds(milliseconds);
  target->Arm(object, timeout, (flags & WT_EXECUTEONLYONCE) == 0);
  *waitHandle = Register(std::move(target));
  return TRUE;
}

BOOL UnregisterWaitEx(HANDLE waitHandle, HANDLE completionEvent) {
  if (!ValidCompletion(completionEvent)) return FALSE;
  auto target = Find<LegacyWait>(waitHandle);
  if (!target) return FALSE;
  target->Disarm();
  return Finish(waitHandle, *target, completionEvent);
}
