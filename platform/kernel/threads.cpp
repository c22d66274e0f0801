/*
 * Implements threads, per-thread message queues and the clocks. Thread ids come from one counter:
 * CreateThread assigns one at creation, and other threads take one lazily on first use. A
 * CreateThread thread runs as a detached pthread whose handle becomes signalled when its routine
 * returns. A thread's queue is made on its first peek or message wait, kept in a table under
 * WaitLock(), and removed when the thread ends. Queues act as an ExtraWakeSource so that
 * MsgWaitForMultipleObjects can end on a posted message. The tick and performance counters read
 * the monotonic clock.
 */
#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <thread>
#include <time.h>
#include <unordered_map>

#include "platform/kernel/object.h"

namespace platform::kernel {
namespace {

// Once this many messages are waiting, PostThreadMessageW fails instead of growing the queue.
constexpr size_t kQueueLimit = 10000;  // posted messages a thread may have waiting
// The error PostThreadMessageW sets when a queue is full.
constexpr DWORD kErrorNotEnoughQuota = 1816;

// Starts at 1 so that 0 can mean no thread, as the mutex owner and t_queueOwner use it.
std::atomic<DWORD> g_nextThreadId{1};
// Stays 0 until the thread first asks for its id or CreateThread's start routine sets it.
thread_local DWORD t_threadId = 0;

class Thread final : public KernelObject {
 public:
  bool Waitable() const override { return true; }
  // Stays signalled once finished, and Consume takes nothing, so every waiter passes.
  bool Signaled(DWORD) const override { return finished_; }
  void Finish(DWORD exitCode) {
    exitCode_ = exitCode;
    finished_ = true;
    Notify();
  }
  DWORD ExitCode() const { return finished_ ? exitCode_ : STILL_ACTIVE; }

 private:
  bool finished_ = false;
  DWORD exitCode_ = 0;
};

class MessageQueue final : public ExtraWakeSource {
 public:
  bool Ready() const override { return !messages.empty(); }
  void AddWaiter(Waiter *waiter) override { waiters.push_back(waiter); }
  void RemoveWaiter(Waiter *waiter) override { std::erase(waiters, waiter); }
  void Notify() {
    // Each waiter has its own condition variable, belonging to one waiting thread.
    for (Waiter *waiter : waiters) waiter->cv.notify_one();
  }
  std::deque<MSG> messages;
  std::vector<Waiter *> waiters;
};

// All queues, by thread id; under WaitLock().
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> &Queues() {
  static auto *queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;
  return *queues;
}

// Removes the thread's queue when the thread ends.
struct QueueOwner {
  DWORD thread = 0;
  ~QueueOwner() {
    if (thread == 0) return;
    std::lock_guard lock(WaitLock());
    // Runs at thread exit for threads with a queue. CreateThread threads clear thread first, so
    // they skip this.
    Queues().erase(thread);
  }
};
thread_local QueueOwner t_queueOwner;

// The calling thread's queue, made on first use; under WaitLock().
MessageQueue &OwnQueue() {
  DWORD self = GetCurrentThreadId();
  // Indexing makes an empty slot for a thread without a queue, which is filled below.
  auto &slot = Queues()[self];
  if (!slot) {
    slot = std::make_shared<MessageQueue>();
    // Arms removal of the queue at thread exit.
    t_queueOwner.thread = self;
  }
  return *slot;
}

bool Matches(const MSG &msg, HWND window, UINT filterMin, UINT filterMax) {
  if (window != nullptr && msg.hwnd != window) return false;
  // Two zero filters accept every message; otherwise the range is inclusive at both ends.
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

uint64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds since an unspecified start point.
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

}  // namespace
}  // namespace platform::kernel

using namespace platform::kernel;

DWORD GetCurrentThreadId() {
  // Threads not made by CreateThread take their id on their first call here.
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (start == nullptr || creationFlags != 0) {  // suspended start is not offered
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<Thread>();
  // Taken before the pthread starts, so the caller gets the id even if the thread has not yet run.
  const DWORD id = g_nextThreadId.fetch_add(1);
  HANDLE handle = Register(thread);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A stack size below PTHREAD_STACK_MIN is raised to it, and 0 keeps the default.
  if (stackSize > 0) pthread_attr_setstacksize(&attributes, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
  // Never joined; waits go through the Thread object instead.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);

  struct Start {
    std::shared_ptr<Thread> thread;
    DWORD id;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
  };
  // Its shared_ptr keeps the Thread alive even if the handle is closed before the routine returns.
  // The new thread frees the record.
  auto *startup = new Start{thread, id, start, parameter};
  pthread_t posix;
  int failed = pthread_create(
      &posix, &attributes,
      [](void *raw) -> void * {
        std::unique_ptr<Start> startup(static_cast<Start *>(raw));
        t_threadId = startup->id;
        pthread_setname_np(pthread_self(), "thread");  // not its starter's name
        DWORD exitCode = startup->routine(startup->parameter);
        std::lock_guard lock(WaitLock());
        // The queue goes before the handle is signalled: whoever saw the
        // thread end can no longer post to it.
        Queues().erase(startup->id);
        t_queueOwner.thread = 0;
        startup->thread->Finish(exitCode);
        return nullptr;
      },
      startup);
  pthread_attr_destroy(&attributes);
  // The thread never ran, so the start record is freed here and the handle closed.
  if (failed) {
    delete startup;
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = id;
  return handle;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto thread = LookupAs<Thread>(handle);
  if (!thread || exitCode == nullptr) return FALSE;
  std::lock_guard lock(WaitLock());
  *exitCode = thread->ExitCode();
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(WaitLock());
  auto found = Queues().find(threadId);
  if (found == Queues().end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  MessageQueue &queue = *found->second;
  if (queue.messages.size() >= kQueueLimit) {
    SetLastError(kErrorNotEnoughQuota);
    return FALSE;
  }
  // No window, the current tick count as the time, and a zero point.
  queue.messages.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}});
  queue.Notify();
  return TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  std::lock_guard lock(WaitLock());
  MessageQueue &queue = OwnQueue();
  // Finds the first match in posting order. Without PM_REMOVE the message stays for the next call.
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    if (msg) *msg = *it;
    if (removeFlags & PM_REMOVE) queue.messages.erase(it);
    return TRUE;
  }
  return FALSE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
  MessageQueue *queue;
  {
    std::lock_guard lock(WaitLock());
    // Made now so the wait can watch it before any message arrives.
    queue = &OwnQueue();  // lives until this thread ends
  }
  // Only the posted-message bits make the wait watch the queue.
  const bool watchQueue = (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0;
  return WaitOn(count, handles, waitAll != FALSE, milliseconds, watchQueue ? queue : nullptr);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  // INFINITE never returns.
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64() { return MonotonicNanoseconds() / 1000000u; }
// Truncates to 32 bits, so the count wraps after about 49.7 days.
DWORD GetTickCount() { return DWORD(GetTickCount64()); }

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
  // The counter is in nanoseconds, so the frequency is 10^9 per second.
  frequency->QuadPart = 1000000000;
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER *count) {
  count->QuadPart = LONGLONG(MonotonicNanoseconds());
  return TRUE;
}
