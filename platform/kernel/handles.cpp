/*
 * Keeps the process-wide handle table and the wait machinery. Register hands out a fresh handle
 * for a kernel object, Lookup finds it, and CloseHandle drops it. WaitOn blocks a thread until
 * objects are signaled, an extra wake source is ready, or time runs out. Waits run under the
 * single WaitLock: each waiting thread adds a Waiter to every object it waits on, and an object's
 * Notify wakes those waiters to look again. Threads inside a wait are recorded for
 * platform::IsThreadBlockedInWait, and the last error is kept per thread.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/kernel/object.h"

namespace platform::kernel {
namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;
// How often a wait that includes any object whose Polled() is true wakes to look again, whether
// notified or not.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

struct Registry {
  std::mutex lock;
  std::unordered_map<HANDLE, ObjectRef> objects;
};

Registry &Objects() {
  static auto *registry = new Registry;  // outlives every static user
  return *registry;
}

// The threads blocked in a wait now, for platform::IsThreadBlockedInWait.
struct Blocked {
  std::mutex lock;
  // A multiset, so each mark adds and removes one entry, and overlapping marks on one thread keep
  // it counted until the last one ends.
  std::unordered_multiset<DWORD> threads;
};

Blocked &BlockedThreads() {
  static auto *blocked = new Blocked;
  return *blocked;
}

}  // namespace

std::mutex &WaitLock() {
  static auto *lock = new std::mutex;
  return *lock;
}

void KernelObject::Notify() {
  // Each waiter has its own condition variable used by one thread, so notify_one wakes that
  // thread.
  for (Waiter *waiter : waiters_) waiter->cv.notify_one();
}

void KernelObject::RemoveWaiter(Waiter *waiter) {
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
}

BlockedMark::BlockedMark() : thread_(GetCurrentThreadId()) {
  auto &blocked = BlockedThreads();
  std::lock_guard guard(blocked.lock);
  blocked.threads.insert(thread_);
}

BlockedMark::~BlockedMark() {
  auto &blocked = BlockedThreads();
  std::lock_guard guard(blocked.lock);
  // Erases a single entry, not every entry for the thread.
  blocked.threads.erase(blocked.threads.find(thread_));
}

HANDLE Register(ObjectRef object) {
  // Every open gets a handle of its own, also when it opens an object that
  // already has one (a named mutex): closing one leaves the others working.
  static std::atomic<uintptr_t> next{0x100};
  // Handles count up by 4 from 0x100, so none is null and a closed handle's number is not handed
  // out again.
  HANDLE handle = reinterpret_cast<HANDLE>(next.fetch_add(4));
  auto &registry = Objects();
  std::lock_guard guard(registry.lock);
  registry.objects.emplace(handle, std::move(object));
  return handle;
}

ObjectRef Lookup(HANDLE handle) {
  auto &registry = Objects();
  std::lock_guard guard(registry.lock);
  auto found = registry.objects.find(handle);
  if (found == registry.objects.end()) {
    // A valid handle leaves the last error as it was.
    t_lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return found->second;
}

DWORD WaitOn(DWORD count, const HANDLE *handles, bool waitAll, DWORD milliseconds, ExtraWakeSource *extra) {
  // A wait on no objects is allowed only with an extra wake source, whose readiness is reported as
  // WAIT_OBJECT_0 + count.
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr) || (count == 0 && extra == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<ObjectRef> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    ObjectRef object = Lookup(handles[i]);
    if (!object || !object->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  const DWORD self = GetCurrentThreadId();
  // If any one object is polled, the whole wait wakes every kPollInterval.
  const bool polled = std::any_of(objects.begin(), objects.end(), [](auto &o) { return o->Polled(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);

  // Adding waiters and checking state under WaitLock means a signal cannot slip in between a check
  // and the sleep that follows it.
  std::unique_lock lock(WaitLock());
  std::optional<BlockedMark> blocked;  // made before the first wait
  Waiter waiter;
  for (auto &object : objects) object->AddWaiter(&waiter);
  if (extra) extra->AddWaiter(&waiter);

  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    // Wait-all consumes the objects only when every one is signaled at the same look, so a partial
    // match consumes nothing.
    if (waitAll && count > 0) {
      bool all = std::all_of(objects.begin(), objects.end(), [&](auto &o) { return o->Signaled(self); });
      if (all) {
        for (auto &object : objects) object->Consume(self);
        result = WAIT_OBJECT_0;
        break;
      }
    } else {
      // Wait-any takes the lowest-indexed signaled object: with objects 1 and 2 both set, the
      // result is WAIT_OBJECT_0 + 1 and only object 1 is consumed.
      auto ready = std::find_if(objects.begin(), objects.end(), [&](auto &o) { return o->Signaled(self); });
      if (ready != objects.end()) {
        (*ready)->Consume(self);
        result = WAIT_OBJECT_0 + DWORD(ready - objects.begin());
        break;
      }
    }
    if (extra && extra->Ready()) {
      result = WAIT_OBJECT_0 + count;
      break;
    }
    // A zero time-out makes exactly one look.
    if (milliseconds == 0) break;
    // The thread is marked blocked only after its first look finds nothing.
    if (!blocked) blocked.emplace();
    if (polled) {
      const auto look = std::chrono::steady_clock::now() + kPollInterval;
      // Polling stops once the next look would pass the deadline, and the last stretch uses the
      // ordinary timed wait.
      if (milliseconds == INFINITE || look < deadline) {
        waiter.cv.wait_until(lock, look);
        continue;
      }
    }
    if (milliseconds == INFINITE) {
      waiter.cv.wait(lock);
    } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout &&
               std::chrono::steady_clock::now() >= deadline) {
      // one last look: a signal may have raced the time-out
      milliseconds = 0;
    }
  }
  // Waiters are removed before returning because the Waiter lives on this stack frame.
  for (auto &object : objects) object->RemoveWaiter(&waiter);
  if (extra) extra->RemoveWaiter(&waiter);
  return result;
}

}  // namespace platform::kernel

using namespace platform::kernel;

bool platform::IsThreadBlockedInWait(DWORD threadId) {
  auto &blocked = BlockedThreads();
  std::lock_guard guard(blocked.lock);
  return blocked.threads.count(threadId) != 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

BOOL CloseHandle(HANDLE handle) {
  // Declared before the guard, so it is destroyed after the guard has released the lock.
  ObjectRef doomed;  // destroyed outside the registry lock
  auto &registry = Objects();
  std::lock_guard guard(registry.lock);
  auto found = registry.objects.find(handle);
  if (found == registry.objects.end()) {
    t_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  doomed = std::move(found->second);
  registry.objects.erase(found);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) { return WaitOn(1, &handle, false, milliseconds, nullptr); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds) {
  // No extra source can be passed here, so zero handles is always an error.
  if (count == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return WaitOn(count, handles, waitAll != FALSE, milliseconds, nullptr);
}
