// The pool behind both kernel thread-pool interfaces: worker threads that run
// queued callbacks, one timer thread sleeping until the earliest deadline on
// the monotonic clock, and watcher threads that each watch many waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/kernel/object.h"

namespace platform::threadpool {

using Clock = std::chrono::steady_clock;

class Pool;
struct WaitWatch;

// Whatever a pool runs callbacks for: one work, timer or wait object, or one
// legacy work item. Its counts of queued and running callbacks are kept under
// its pool's lock, so closing can drop the queued ones and wait for the rest.
class CallbackTarget : public std::enable_shared_from_this<CallbackTarget> {
 public:
  explicit CallbackTarget(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  virtual ~CallbackTarget() = default;

  // Queues one callback run with its argument.
  void Queue(DWORD argument);
  // Drops queued runs when asked, then waits until no run is left running
  // (nor, without cancelling, queued). Runs that are themselves waiting here,
  // the calling one included, are not waited for.
  void WaitForCallbacks(bool cancelPending);
  // Drops queued runs; answers whether one is still running (the calling
  // thread's own included).
  bool CancelPending();

 protected:
  virtual void Invoke(DWORD argument) = 0;

 private:
  friend class Pool;
  std::shared_ptr<Pool> pool_;
  int queued_ = 0;
  int running_ = 0;
  int waitingInside_ = 0;  // runs of this target blocked in WaitForCallbacks
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  explicit Pool(DWORD maximum) : maximum_(maximum) {}
  void SetMaximum(DWORD maximum);
  // Lets idle threads end at once instead of lingering for reuse; threads are
  // started again if anything is still queued later.
  void Release();

 private:
  friend class CallbackTarget;
  struct Task {
    std::shared_ptr<CallbackTarget> target;
    DWORD argument;
  };
  void Post(std::shared_ptr<CallbackTarget> target, DWORD argument);
  void RemoveQueued(CallbackTarget *target);  // under lock_
  // Starts a thread for the tasks no idle thread will take, where one is due
  // now; otherwise the gate looks again later. Under lock_.
  void AddThreadIfDue();
  void Work();
  // The gate: while tasks wait that no idle thread will take, a thread more
  // each time the callbacks running have finished none for a while.
  void Gate();

  std::mutex lock_;
  std::condition_variable wake_;      // a task was queued, or threads must end
  std::condition_variable finished_;  // a callback returned
  std::condition_variable gateWake_;  // never signalled: the gate's pause
  std::deque<Task> tasks_;
  DWORD maximum_;
  DWORD threads_ = 0;
  DWORD idle_ = 0;
  bool released_ = false;
  bool gateRunning_ = false;
  Clock::time_point lastProgress_{};  // a callback returned or a thread started
};

// The process's shared pool; the legacy interface uses only this one.
std::shared_ptr<Pool> DefaultPool();

// A callback target that a timer thread queues at its deadline, and then
// every period when it has one.
class TimerTarget : public CallbackTarget {
 public:
  using CallbackTarget::CallbackTarget;
  ~TimerTarget() override;
  void Arm(Clock::time_point due, std::chrono::milliseconds period);
  // After Disarm returns no further run is queued by the timer.
  void Disarm();

 private:
  friend class TimerThread;
  Clock::time_point due_{};
  std::chrono::milliseconds period_{0};
  bool armed_ = false;  // under the timer thread's lock
};

// A callback target queued when a kernel object is signalled (argument
// WAIT_OBJECT_0) or its time-out has passed (WAIT_TIMEOUT). The wait is
// watched by a thread shared with other waits, placed on first use.
class WaitTarget : public CallbackTarget {
 public:
  using CallbackTarget::CallbackTarget;
  ~WaitTarget() override;
  // timeout: none = wait without limit. repeat: stays armed after each run,
  // and the time-out starts again.
  void Arm(HANDLE object, std::optional<Clock::duration> timeout, bool repeat);
  // After Disarm returns no further run is queued by the wait.
  void Disarm();

 private:
  std::shared_ptr<WaitWatch> watch_;
  std::mutex startLock_;
};

}  // namespace platform::threadpool
