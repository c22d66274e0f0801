#include "platform/threadpool/pool.h"

#include "platform/kernel/kernel.h"

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::threadpool {
namespace {

// Threads a pool keeps after their last callback, for the next one.
constexpr auto kIdleLinger = std::chrono::seconds(5);
constexpr DWORD kDefaultMaximum = 512;
// Callbacks queued while the processors are busy wait for a processor, not
// for a thread: threads started for them would only wait too, and then
// linger. So a pool starts threads at once only up to two a processor;
// beyond that, only when the callbacks running have finished none for this
// long (they wait for something, possibly for a callback still queued), one
// such span apart.
constexpr auto kStarvedAfter = std::chrono::milliseconds(20);
constexpr DWORD kReadyThreadsPerProcessor = 2;

DWORD ReadyThreads() {
  DWORD_PTR process = 0, system = 0;
  DWORD processors = 1;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    processors = DWORD(std::popcount(ULONGLONG(process)));
  return kReadyThreadsPerProcessor * processors;
}

// The target whose callback the calling pool thread is running, if any.
thread_local const CallbackTarget *t_running = nullptr;

}  // namespace

// ---- callback targets ----

void CallbackTarget::Queue(DWORD argument) { pool_->Post(shared_from_this(), argument); }

void CallbackTarget::WaitForCallbacks(bool cancelPending) {
  std::unique_lock lock(pool_->lock_);
  if (cancelPending) pool_->RemoveQueued(this);
  // Callbacks of this target that wait here themselves are not waited for:
  // two of them would otherwise wait for each other.
  const bool inside = t_running == this;
  if (inside) {
    ++waitingInside_;
    pool_->finished_.notify_all();
  }
  auto done = [&] { return running_ <= waitingInside_ && (cancelPending || queued_ == 0); };
  std::optional<kernel::BlockedMark> blocked;  // for tests that wait until this wait has begun
  while (!done()) {
    if (!blocked) blocked.emplace();
    pool_->finished_.wait(lock);
  }
  if (inside) --waitingInside_;
}

bool CallbackTarget::CancelPending() {
  std::lock_guard lock(pool_->lock_);
  pool_->RemoveQueued(this);
  return running_ > 0;
}

// ---- pools ----

void Pool::SetMaximum(DWORD maximum) {
  std::lock_guard lock(lock_);
  maximum_ = std::max<DWORD>(maximum, 1);
  wake_.notify_all();  // threads above the new maximum end when idle
}

void Pool::Release() {
  std::lock_guard lock(lock_);
  released_ = true;
  wake_.notify_all();
}

void Pool::Post(std::shared_ptr<CallbackTarget> target, DWORD argument) {
  std::lock_guard lock(lock_);
  ++target->queued_;
  tasks_.push_back(Task{std::move(target), argument});
  AddThreadIfDue();
  wake_.notify_one();
}

void Pool::AddThreadIfDue() {
  if (tasks_.size() <= idle_ || threads_ >= maximum_) return;
  static const DWORD ready = ReadyThreads();
  const auto now = Clock::now();
  if (threads_ < ready || now - lastProgress_ >= kStarvedAfter) {
    try {
      std::thread([self = shared_from_this()] { self->Work(); }).detach();
      ++threads_;
      lastProgress_ = now;
      return;
    } catch (const std::system_error &) {
      // the threads already running take the task in turn, or the gate
      // tries again
    }
  }
  if (gateRunning_) return;
  try {
    std::thread([self = shared_from_this()] { self->Gate(); }).detach();
    gateRunning_ = true;
  } catch (const std::system_error &) {
    // the next task queued starts it
  }
}

void Pool::Gate() {
  std::unique_lock lock(lock_);
  while (tasks_.size() > idle_ && threads_ < maximum_) {
    gateWake_.wait_until(lock, lastProgress_ + kStarvedAfter);
    AddThreadIfDue();
  }
  gateRunning_ = false;
}

void Pool::RemoveQueued(CallbackTarget *target) {
  const auto removed = std::erase_if(tasks_, [&](const Task &task) { return task.target.get() == target; });
  target->queued_ -= int(removed);
}

void Pool::Work() {
  std::unique_lock lock(lock_);
  for (;;) {
    if (threads_ > maximum_) break;
    if (tasks_.empty()) {
      if (released_) break;
      ++idle_;
      const bool timedOut = wake_.wait_for(lock, kIdleLinger) == std::cv_status::timeout;
      --idle_;
      if (timedOut && tasks_.empty()) break;
      continue;
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    --task.target->queued_;
    ++task.target->running_;
    lock.unlock();
    t_running = task.target.get();
    task.target->Invoke(task.argument);
    t_running = nullptr;
    lock.lock();
    --task.target->running_;
    lastProgress_ = Clock::now();
    finished_.notify_all();
    lock.unlock();
    task.target.reset();  // may destroy the target; its destructor may lock
    lock.lock();
  }
  --threads_;
  const bool last = threads_ == 0 && tasks_.empty();
  lock.unlock();
  // The pool's last thread leaves once every callback has run and none came
  // for a while: what they freed (a closed player's decoders, frames and
  // streams, most of it freed after the player's own close returned) is
  // still held by the heap, which would keep it for work that may never
  // come. Hand the free pages back to the system.
  if (last) malloc_trim(0);
}

std::shared_ptr<Pool> DefaultPool() {
  static auto *pool = new std::shared_ptr<Pool>(std::make_shared<Pool>(kDefaultMaximum));
  return *pool;
}

// ---- the timer thread ----

class TimerThread {
 public:
  static TimerThread &Get() {
    static auto *thread = new TimerThread;  // runs until the process ends
    return *thread;
  }

  void Arm(TimerTarget *timer, Clock::time_point due, std::chrono::milliseconds period) {
    std::lock_guard lock(lock_);
    Remove(timer);
    timer->due_ = due;
    timer->period_ = period;
    timer->armed_ = true;
    due_.emplace(due, timer);
    changed_.notify_one();
  }

  void Disarm(TimerTarget *timer) {
    std::lock_guard lock(lock_);
    Remove(timer);
  }

 private:
  TimerThread() {
    std::thread([this] { Run(); }).detach();
  }

  void Remove(TimerTarget *timer) {  // under lock_
    if (!timer->armed_) return;
    due_.erase({timer->due_, timer});
    timer->armed_ = false;
  }

  void Run() {
    std::vector<std::shared_ptr<CallbackTarget>> fired;
    std::unique_lock lock(lock_);
    for (;;) {
      if (due_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const auto now = Clock::now();
      if (const Clock::time_point next = due_.begin()->first; next > now) {
        changed_.wait_until(lock, next);  // a copy: the entry may go meanwhile
        continue;
      }
      // Everything due is queued under the lock, so a Disarm that returned
      // has no run queued behind it.
      while (!due_.empty() && due_.begin()->first <= now) {
        TimerTarget *timer = due_.begin()->second;
        due_.erase(due_.begin());
        timer->armed_ = false;
        if (timer->period_.count() > 0) {
          auto next = timer->due_ + timer->period_;
          if (next <= now)
            next += (now - next) / timer->period_ * timer->period_ + timer->period_;  // skip missed ticks
          timer->due_ = next;
          timer->armed_ = true;
          due_.emplace(next, timer);
        }
        // A timer whose last reference is going away is being disarmed.
        if (auto keep = timer->weak_from_this().lock()) {
          timer->Queue(WAIT_TIMEOUT);  // a timer's run is a time-out
          fired.push_back(std::move(keep));
        }
      }
      lock.unlock();
      fired.clear();  // may destroy timers, which take lock_
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::pair<Clock::time_point, TimerTarget *>> due_;
};

TimerTarget::~TimerTarget() { Disarm(); }

void TimerTarget::Arm(Clock::time_point due, std::chrono::milliseconds period) {
  TimerThread::Get().Arm(this, due, period);
}

void TimerTarget::Disarm() { TimerThread::Get().Disarm(this); }

// ---- waits ----

// What a wait's watcher thread shares with its target. The watcher holds it,
// not the target, so the target may go away on any thread, the watcher's
// own included.
struct WaitTarget::Watch final : kernel::ExtraWakeSource {
  std::mutex lock;
  std::condition_variable armed;
  std::weak_ptr<CallbackTarget> target;
  HANDLE object = nullptr;  // null = not armed
  std::optional<Clock::duration> timeout;
  Clock::time_point deadline{};
  bool repeat = false;
  uint64_t generation = 0;  // changes whenever the arming changes
  bool quit = false;

  // Ends a wait in progress; the watcher then looks at the arming again.
  void Interrupt() {
    std::lock_guard guard(kernel::WaitLock());
    interrupted_ = true;
    for (kernel::Waiter *waiter : waiters_) waiter->cv.notify_one();
  }
  void ClearInterrupt() {
    std::lock_guard guard(kernel::WaitLock());
    interrupted_ = false;
  }
  bool Ready() const override { return interrupted_; }
  void AddWaiter(kernel::Waiter *waiter) override { waiters_.push_back(waiter); }
  void RemoveWaiter(kernel::Waiter *waiter) override { std::erase(waiters_, waiter); }

  void Run() {
    for (;;) {
      HANDLE waitOn;
      uint64_t armedAs;
      DWORD milliseconds = INFINITE;
      {
        std::unique_lock guard(lock);
        armed.wait(guard, [&] { return quit || object != nullptr; });
        if (quit) return;
        waitOn = object;
        armedAs = generation;
        if (timeout) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
          milliseconds = DWORD(std::clamp<int64_t>(left, 0, INFINITE - 1));
        }
      }
      const DWORD result = kernel::WaitOn(1, &waitOn, false, milliseconds, this);
      ClearInterrupt();
      std::shared_ptr<CallbackTarget> keep;
      {
        std::lock_guard guard(lock);
        if (quit) return;
        if (armedAs != generation) continue;
        if (result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT) {
          if (!repeat) object = nullptr;
          if (timeout) deadline = Clock::now() + *timeout;
          keep = target.lock();
          if (keep) keep->Queue(result);
        } else if (result == WAIT_FAILED) {
          object = nullptr;  // the handle was closed under the wait
        }
      }
    }
  }

 private:
  bool interrupted_ = false;  // under kernel::WaitLock()
  std::vector<kernel::Waiter *> waiters_;
};

WaitTarget::~WaitTarget() {
  if (!watch_) return;
  {
    std::lock_guard guard(watch_->lock);
    watch_->quit = true;
    watch_->armed.notify_one();
  }
  watch_->Interrupt();
}

void WaitTarget::Arm(HANDLE object, std::optional<Clock::duration> timeout, bool repeat) {
  std::shared_ptr<Watch> watch;
  {
    std::lock_guard guard(startLock_);
    if (!watch_) {
      watch_ = std::make_shared<Watch>();
      watch_->target = weak_from_this();
      std::thread([watch = watch_] { watch->Run(); }).detach();
    }
    watch = watch_;
  }
  {
    std::lock_guard guard(watch->lock);
    ++watch->generation;
    watch->object = object;
    watch->timeout = timeout;
    if (timeout) watch->deadline = Clock::now() + *timeout;
    watch->repeat = repeat;
    watch->armed.notify_one();
  }
  watch->Interrupt();
}

void WaitTarget::Disarm() {
  std::shared_ptr<Watch> watch;
  {
    std::lock_guard guard(startLock_);
    watch = watch_;
  }
  if (!watch) return;
  {
    std::lock_guard guard(watch->lock);
    ++watch->generation;
    watch->object = nullptr;
  }
  watch->Interrupt();
}

}  // namespace platform::threadpool
