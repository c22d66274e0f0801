// Kernel objects behind HANDLEs, and the one wait mechanism they share.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"

namespace platform::kernel {

// Every change of a waitable object's state happens under this lock; a
// waiting thread parks on a condition variable of its own that the changed
// objects notify.
std::mutex &WaitLock();

struct Waiter {
  std::condition_variable cv;
};

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waitable objects answer whether a wait by `thread` would be satisfied now,
  // and take what a satisfied wait consumes. Both run under WaitLock().
  virtual bool Waitable() const { return false; }
  virtual bool Signaled(DWORD thread) const { return false; }
  virtual void Consume(DWORD thread) {}
  // Objects whose state another process changes: a wait looks at them again
  // every few milliseconds instead of waiting for a notification.
  virtual bool Polled() const { return false; }

  // Wakes every thread waiting on this object; under WaitLock().
  void Notify();
  void AddWaiter(Waiter *waiter) { waiters_.push_back(waiter); }
  void RemoveWaiter(Waiter *waiter);

 private:
  std::vector<Waiter *> waiters_;
};

using ObjectRef = std::shared_ptr<KernelObject>;

// Files a new object and answers its handle.
HANDLE Register(ObjectRef object);
// The live object behind a handle, or null (ERROR_INVALID_HANDLE is set).
ObjectRef Lookup(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(Lookup(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Something besides handles that a wait may also end on (a thread's message
// queue); checked and watched under WaitLock().
struct ExtraWakeSource {
  virtual ~ExtraWakeSource() = default;
  virtual bool Ready() const = 0;
  virtual void AddWaiter(Waiter *waiter) = 0;
  virtual void RemoveWaiter(Waiter *waiter) = 0;
};

DWORD WaitOn(DWORD count, const HANDLE *handles, bool waitAll, DWORD milliseconds, ExtraWakeSource *extra);

// Marks the calling thread as blocked in a wait while it lives (see
// platform::IsThreadBlockedInWait). A wait makes one after its first look
// found it must wait, under the lock that its condition variable releases,
// so a thread seen marked sees every change made after that.
class BlockedMark {
 public:
  BlockedMark();
  ~BlockedMark();
  BlockedMark(const BlockedMark &) = delete;
  BlockedMark &operator=(const BlockedMark &) = delete;

 private:
  const DWORD thread_;
};

}  // namespace platform::kernel
