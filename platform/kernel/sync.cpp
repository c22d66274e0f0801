/*
 * Implements events, semaphores, mutexes and recursive critical sections. Events, semaphores and
 * mutexes are KernelObjects whose Signaled and Consume answer the shared wait in WaitOn. Each API
 * call that changes their state holds WaitLock(), and a change that can satisfy a wait calls
 * Notify. Named mutexes are shared within the process through a table of weak pointers and across
 * processes through a ProcessLock, which waits poll. Critical sections are plain recursive pthread
 * mutexes and take no part in waits.
 */
#include <atomic>
#include <cerrno>
#include <string>
#include <unordered_map>

#include "platform/kernel/object.h"
#include "platform/kernel/shared_names.h"

namespace platform::kernel {
namespace {

class Event final : public KernelObject {
 public:
  Event(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}
  bool Waitable() const override { return true; }
  bool Signaled(DWORD) const override { return signaled_; }
  // An auto-reset event lets one satisfied wait through and then turns unsignaled. A manual-reset
  // event stays set until ResetEvent.
  void Consume(DWORD) override {
    if (!manualReset_) signaled_ = false;
  }
  void Set() {
    signaled_ = true;
    Notify();
  }
  // Wakes nobody, because turning unsignaled cannot satisfy a wait.
  void Reset() { signaled_ = false; }

 private:
  const bool manualReset_;
  bool signaled_;
};

class Semaphore final : public KernelObject {
 public:
  Semaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
  bool Waitable() const override { return true; }
  bool Signaled(DWORD) const override { return count_ > 0; }
  void Consume(DWORD) override { --count_; }
  bool Release(LONG by, LONG *previous) {
    // Refuses any release that would pass the maximum: with count 3 and maximum 5, a release of 1
    // or 2 passes and 3 fails. Comparing against maximum - count cannot overflow, since count
    // never exceeds maximum.
    if (by <= 0 || by > maximum_ - count_) return false;
    if (previous) *previous = count_;
    count_ += by;
    Notify();
    return true;
  }

 private:
  LONG count_;
  const LONG maximum_;
};

// Owned by one thread at a time, recursively. A named mutex is also owned by
// one process at a time: its first owner in the process takes the process
// lock, its last release gives it back.
class Mutex final : public KernelObject {
 public:
  explicit Mutex(DWORD owner, std::unique_ptr<ProcessLock> process = nullptr)
      : process_(std::move(process)), owner_(owner), depth_(owner ? 1 : 0) {
    // A requested initial owner gets no ownership while another process holds the name, and the
    // handle is still returned.
    if (owner && process_ && !process_->TryAcquire()) owner_ = depth_ = 0;  // another process owns it
  }
  bool Waitable() const override { return true; }
  // Another process's release wakes nobody here: waits look again now and then.
  bool Polled() const override { return process_ != nullptr; }
  // The owning thread is signalled again through its depth. An unowned named mutex is signalled
  // only when this process's lock can be taken now, and TryAcquire keeps that lock held.
  bool Signaled(DWORD thread) const override {
    if (depth_ > 0) return owner_ == thread;
    return !process_ || process_->TryAcquire();
  }
  // Each satisfied wait adds one level, so the thread must release once per acquisition.
  void Consume(DWORD thread) override {
    owner_ = thread;
    ++depth_;
  }
  bool Release(DWORD thread) {
    if (depth_ == 0 || owner_ != thread) return false;
    // Only the release that brings the depth to zero frees the mutex, gives up the process lock
    // and wakes waiters.
    if (--depth_ == 0) {
      owner_ = 0;
      if (process_) process_->Release();
      Notify();
    }
    return true;
  }

 private:
  const std::unique_ptr<ProcessLock> process_;
  DWORD owner_;
  DWORD depth_;
};

// A test switch that makes every CreateEventW fail with ERROR_NOT_ENOUGH_MEMORY.
std::atomic<bool> g_eventCreationFails{false};

// Named mutexes are shared by every CreateMutexW of the same name.
std::unordered_map<std::u16string, std::weak_ptr<Mutex>> &NamedMutexes() {
  // Weak pointers keep no mutex alive. After the last handle to a name closes, the next
  // CreateMutexW of that name opens a new ProcessLock.
  static auto *names = new std::unordered_map<std::u16string, std::weak_ptr<Mutex>>;
  return *names;
}

}  // namespace
}  // namespace platform::kernel

using namespace platform::kernel;

void platform::SetEventCreationFails(bool fails) { g_eventCreationFails = fails; }

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (g_eventCreationFails) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (name != nullptr) {  // no caller shares events by name
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return Register(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE handle) {
  auto event = LookupAs<Event>(handle);
  if (!event) return FALSE;
  std::lock_guard lock(WaitLock());
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = LookupAs<Event>(handle);
  if (!event) return FALSE;
  std::lock_guard lock(WaitLock());
  event->Reset();
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Register(std::make_shared<Semaphore>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG *previousCount) {
  auto semaphore = LookupAs<Semaphore>(handle);
  if (!semaphore) return FALSE;
  std::lock_guard lock(WaitLock());
  // ERROR_TOO_MANY_POSTS also covers a release count of zero or less.
  if (!semaphore->Release(releaseCount, previousCount)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  const DWORD owner = initialOwner ? GetCurrentThreadId() : 0;
  if (name == nullptr) return Register(std::make_shared<Mutex>(owner));

  // Holding the lock makes the lookup and the filling of the name's slot one step, so two threads
  // creating the same name share one Mutex.
  std::lock_guard lock(WaitLock());
  auto &slot = NamedMutexes()[std::u16string(name)];
  std::shared_ptr<Mutex> mutex = slot.lock();
  // An existing mutex keeps its current owner; initialOwner has no effect here.
  if (mutex) {
    SetLastError(ERROR_ALREADY_EXISTS);
  } else {
    // The ".mutex" suffix keeps a mutex's POSIX name apart from a section with the same name.
    auto process = ProcessLock::Open(PosixSharedName(name, ".mutex"));
    if (!process) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    mutex = std::make_shared<Mutex>(owner, std::move(process));
    slot = mutex;
    SetLastError(ERROR_SUCCESS);
  }
  return Register(std::move(mutex));
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = LookupAs<Mutex>(handle);
  if (!mutex) return FALSE;
  std::lock_guard lock(WaitLock());
  // Fails when the calling thread does not own the mutex.
  if (!mutex->Release(GetCurrentThreadId())) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSectionAndSpinCount(section, 0); }

// Recursive, so the owner may enter again. The spin count is only stored.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  section->spinCount = spinCount;
  return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }
void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return pthread_mutex_trylock(&section->mutex) == 0; }
void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }
