#include "platform/threadpool/pool.h"

#include "platform/kernel/kernel.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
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

// Threads are named for what they do; unnamed, they would carry the name of
// whichever thread started them.
void NameThread(const char *name) { pthread_setname_np(pthread_self(), name); }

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
  NameThread("pool gate");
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
  NameThread("pool work");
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
    // The thread is woken only for a deadline before the one it sleeps
    // until: a player re-arms its timers for every picture, and each
    // needless wake-up is a context switch.
    if (due < sleepingUntil_) changed_.notify_one();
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
    NameThread("pool timer");
    std::vector<std::shared_ptr<CallbackTarget>> fired;
    std::unique_lock lock(lock_);
    for (;;) {
      if (due_.empty()) {
        SleepUntil(lock, Clock::time_point::max());
        continue;
      }
      const auto now = Clock::now();
      if (const Clock::time_point next = due_.begin()->first; next > now) {
        SleepUntil(lock, next);  // a copy: the entry may go meanwhile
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

  // Waits until the deadline (max: none) or an earlier one is armed. A timer
  // disarmed meanwhile leaves the deadline as it was: the thread then wakes
  // for nothing once, which costs less than a wake-up at every disarming.
  void SleepUntil(std::unique_lock<std::mutex> &lock, Clock::time_point until) {
    sleepingUntil_ = until;
    if (until == Clock::time_point::max())
      changed_.wait(lock);
    else
      changed_.wait_until(lock, until);
    sleepingUntil_ = Clock::time_point::min();  // awake: every deadline is looked at before the next sleep
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::pair<Clock::time_point, TimerTarget *>> due_;
  Clock::time_point sleepingUntil_ = Clock::time_point::min();  // under lock_
};

TimerTarget::~TimerTarget() { Disarm(); }

void TimerTarget::Arm(Clock::time_point due, std::chrono::milliseconds period) {
  TimerThread::Get().Arm(this, due, period);
}

void TimerTarget::Disarm() { TimerThread::Get().Disarm(this); }

// ---- waits ----

namespace {
// Waits one watcher thread looks after: as many objects as one wait takes.
constexpr size_t kWaitsPerThread = MAXIMUM_WAIT_OBJECTS;
std::atomic<uint64_t> g_armings{0};  // numbers every arming, so none is taken for another
}  // namespace

class WaitThread;

// One wait's arming, kept under its watcher's lock.
struct WaitWatch {
  std::shared_ptr<WaitThread> thread;  // set once, when the wait is first armed
  std::weak_ptr<CallbackTarget> target;
  HANDLE object = nullptr;  // null = not armed
  std::optional<Clock::duration> timeout;
  Clock::time_point deadline{};
  bool repeat = false;
  uint64_t arming = 0;  // changes whenever the arming changes
};

// A thread watching up to kWaitsPerThread waits in one wait on all their
// objects: a hundred players' sound notifications cost two threads, not a
// hundred. A thread is started when a wait finds no room, and ends when its
// last wait has gone.
class WaitThread final : public kernel::ExtraWakeSource {
 public:
  // Gives the wait a place on a thread with room.
  static void Place(WaitWatch *watch) {
    auto &group = Group();
    std::lock_guard guard(group.lock);
    auto room = std::find_if(group.threads.begin(), group.threads.end(),
                             [](auto &thread) { return thread->placed_ < kWaitsPerThread; });
    if (room == group.threads.end()) {
      auto thread = std::make_shared<WaitThread>();
      std::thread([thread] { thread->Run(); }).detach();
      room = group.threads.insert(group.threads.end(), std::move(thread));
    }
    ++(*room)->placed_;
    watch->thread = *room;
    std::lock_guard own((*room)->lock_);
    (*room)->watches_.push_back(watch);
  }

  // Changes a wait's arming; object null disarms it. After it returns, no run
  // is queued for the arming it replaced.
  void Arm(WaitWatch *watch, HANDLE object, std::optional<Clock::duration> timeout, bool repeat) {
    {
      std::lock_guard guard(lock_);
      watch->arming = ++g_armings;
      watch->object = object;
      watch->timeout = timeout;
      if (timeout) watch->deadline = Clock::now() + *timeout;
      watch->repeat = repeat;
    }
    Interrupt();
  }

  // Takes a wait off this thread for good; the thread ends with its last.
  void Remove(WaitWatch *watch) {
    {
      std::lock_guard guard(lock_);
      std::erase(watches_, watch);
    }
    auto &group = Group();
    {
      std::lock_guard guard(group.lock);
      if (--placed_ > 0) return;
      std::erase_if(group.threads, [this](auto &thread) { return thread.get() == this; });
    }
    {
      std::lock_guard guard(lock_);
      quit_ = true;
    }
    Interrupt();
  }

  bool Ready() const override { return interrupted_; }
  void AddWaiter(kernel::Waiter *waiter) override { waiters_.push_back(waiter); }
  void RemoveWaiter(kernel::Waiter *waiter) override { std::erase(waiters_, waiter); }

 private:
  struct Threads {
    std::mutex lock;
    std::vector<std::shared_ptr<WaitThread>> threads;  // those with a wait placed
  };
  static Threads &Group() {
    static auto *group = new Threads;
    return *group;
  }

  // Ends a wait in progress; the thread then looks at the armings again.
  void Interrupt() {
    std::lock_guard guard(kernel::WaitLock());
    interrupted_ = true;
    for (kernel::Waiter *waiter : waiters_) waiter->cv.notify_one();
  }
  void ClearInterrupt() {
    std::lock_guard guard(kernel::WaitLock());
    interrupted_ = false;
  }

  // Queues the wait's run and arms it again as it asked.
  void Fire(WaitWatch *watch, DWORD result, Clock::time_point now,
            std::vector<std::shared_ptr<CallbackTarget>> &fired) {  // under lock_
    if (!watch->repeat) watch->object = nullptr;
    if (watch->timeout) watch->deadline = now + *watch->timeout;
    // A target whose last reference is going away is being removed.
    if (auto keep = watch->target.lock()) {
      keep->Queue(result);
      fired.push_back(std::move(keep));
    }
  }

  void Run() {
    NameThread("pool waits");
    std::vector<WaitWatch *> order;  // the armed waits, in the order waited on
    std::vector<uint64_t> armings;
    std::vector<HANDLE> objects;
    std::vector<std::shared_ptr<CallbackTarget>> fired;
    size_t first = 0;  // where the next wait begins, so no object shadows the others
    for (;;) {
      DWORD milliseconds = INFINITE;
      {
        std::lock_guard guard(lock_);
        if (quit_) return;
        order.clear();
        for (WaitWatch *watch : watches_)
          if (watch->object != nullptr) order.push_back(watch);
        if (!order.empty()) std::rotate(order.begin(), order.begin() + first % order.size(), order.end());
        armings.clear();
        objects.clear();
        const auto now = Clock::now();
        for (WaitWatch *watch : order) {
          armings.push_back(watch->arming);
          objects.push_back(watch->object);
          if (!watch->timeout) continue;
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(watch->deadline - now).count();
          milliseconds = std::min(milliseconds, DWORD(std::clamp<int64_t>(left, 0, INFINITE - 1)));
        }
      }
      const DWORD count = DWORD(order.size());
      const DWORD result = kernel::WaitOn(count, objects.data(), false, milliseconds, this);
      ClearInterrupt();
      {
        std::lock_guard guard(lock_);
        if (quit_) return;
        // A wait of this round still armed as it was; another may have taken
        // its place at the same address, but never with the same arming.
        auto current = [&](DWORD i) {
          return std::find(watches_.begin(), watches_.end(), order[i]) != watches_.end() &&
                 order[i]->arming == armings[i] && order[i]->object != nullptr;
        };
        const auto now = Clock::now();
        if (result < WAIT_OBJECT_0 + count) {  // WAIT_OBJECT_0 is 0
          const DWORD i = result - WAIT_OBJECT_0;
          if (current(i)) Fire(order[i], WAIT_OBJECT_0, now, fired);
          first += i + 1;
        } else if (result == WAIT_FAILED) {
          for (DWORD i = 0; i < count; ++i) {
            auto object = kernel::Lookup(objects[i]);
            if (current(i) && (!object || !object->Waitable())) order[i]->object = nullptr;  // closed under the wait
          }
        }
        for (DWORD i = 0; i < count; ++i)
          if (current(i) && order[i]->timeout && order[i]->deadline <= now) Fire(order[i], WAIT_TIMEOUT, now, fired);
      }
      fired.clear();  // may destroy targets, which take lock_
    }
  }

  std::mutex lock_;
  std::vector<WaitWatch *> watches_;  // under lock_: every wait placed here, armed or not
  bool quit_ = false;                 // under lock_
  size_t placed_ = 0;                 // under the group's lock
  bool interrupted_ = false;          // under kernel::WaitLock()
  std::vector<kernel::Waiter *> waiters_;
};

WaitTarget::~WaitTarget() {
  if (watch_) watch_->thread->Remove(watch_.get());
}

void WaitTarget::Arm(HANDLE object, std::optional<Clock::duration> timeout, bool repeat) {
  WaitWatch *watch;
  {
    std::lock_guard guard(startLock_);
    if (!watch_) {
      watch_ = std::make_shared<WaitWatch>();
      watch_->target = weak_from_this();
      WaitThread::Place(watch_.get());
    }
    watch = watch_.get();
  }
  watch->thread->Arm(watch, object, timeout, repeat);
}

void WaitTarget::Disarm() {
  WaitWatch *watch;
  {
    std::lock_guard guard(startLock_);
    watch = watch_.get();
  }
  if (watch) watch->thread->Arm(watch, nullptr, std::nullopt, false);
}

}  // namespace platform::threadpool
