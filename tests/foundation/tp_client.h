// A thread-pool client for tests: records what its callbacks saw and lets a
// test add what they should do.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "korvex/foundation/tp_manager.h"
#include "platform/kernel/kernel.h"
#include "tests/common/test_sync.h"

struct TpClient {
  struct Call {
    DWORD parameter;
    DWORD thread;
  };

  // Each callback adds to its tally only after it has recorded its call and run the test's hook,
  // so a passed WaitFor on a tally means that hook has already returned.
  testsync::Tally works, timers, waits;
  // Optional hooks, run on the callback's own thread and before the tally; the work hook also gets
  // the parameter that tells a submitted item from a worker item.
  std::function<void(CTpManager *, DWORD)> onWork;
  std::function<void(CTpManager *)> onTimer;

  // Returns a copy taken under the lock, so a test can read it while pool threads are still
  // appending.
  std::vector<Call> WorkCalls() {
    std::lock_guard guard(lock);
    return workCalls;
  }
  std::vector<BOOL> WaitResults() {
    std::lock_guard guard(lock);
    return waitResults;
  }

  // A create record whose chosen callbacks lead to this client.
  TP_CREATE_PARAM Param(DWORD version, bool work, bool timer, bool wait, DWORD threads = 0) {
    TP_CREATE_PARAM param{};
    param.dwSize = sizeof param;
    param.dwVersion = version;
    // Carries the thread count; tests pass 3 for the limited private pool and 0 otherwise.
    param.dwParam = threads;
    if (work) param.pfnWork = Work;
    if (timer) param.pfnTimer = Timer;
    if (wait) param.pfnWait = Wait;
    // All three contexts point at this client, so the callbacks can cast back to it; the client
    // must outlive any manager made from this record.
    param.pWorkContext = param.pTimerContext = param.pWaitContext = this;
    return param;
  }

  static void Work(CTpManager *owner, void *context, DWORD parameter) {
    auto *self = static_cast<TpClient *>(context);
    {
      std::lock_guard guard(self->lock);
      // Recorded under the lock because several pool threads may run Work at the same time.
      self->workCalls.push_back({parameter, GetCurrentThreadId()});
    }
    if (self->onWork) self->onWork(owner, parameter);
    self->works.Add();
  }
  static void Timer(CTpManager *owner, void *context) {
    auto *self = static_cast<TpClient *>(context);
    if (self->onTimer) self->onTimer(owner);
    self->timers.Add();
  }
  // Wait has no hook; it only records whether the wait timed out and counts the call.
  static void Wait(CTpManager *owner, void *context, BOOL timedOut) {
    auto *self = static_cast<TpClient *>(context);
    {
      std::lock_guard guard(self->lock);
      self->waitResults.push_back(timedOut);
    }
    self->waits.Add();
  }

 private:
  std::mutex lock;
  std::vector<Call> workCalls;
  std::vector<BOOL> waitResults;
};
