// The newer interface: private pools, and work, timer and wait objects bound
// to a pool through a callback environment.
#include <algorithm>

#include "platform/threadpool/pool.h"
#include "platform/threadpool/threadpool.h"

using namespace platform::threadpool;

// Holds a shared owner of the Pool; each object created from an environment naming this pool
// passes a copy of that pointer to its base.
struct TP_POOL {
  std::shared_ptr<Pool> pool;
};

namespace platform::threadpool {
namespace {

// Thread limit given to every pool made by CreateThreadpool; SetThreadpoolThreadMaximum can change
// it later.
constexpr DWORD kPrivateMaximum = 512;

// A null environment, or one whose Pool is null, falls back to DefaultPool().
std::shared_ptr<Pool> PoolOf(PTP_CALLBACK_ENVIRON environment) {
  if (environment && environment->Pool) return environment->Pool->pool;
  return DefaultPool();
}

// A caller's object: it lives while the caller holds it and while any of its
// callbacks is queued or running.
template <class Self, class Base, class Callback>
class CallerObject : public Base {
 public:
  CallerObject(Callback callback, PVOID context, PTP_CALLBACK_ENVIRON environment)
      : Base(PoolOf(environment)), callback_(callback), context_(context) {}

  // Rejects a null callback with ERROR_INVALID_PARAMETER. Otherwise caller_ is pointed at the new
  // object itself, so the raw pointer handed out keeps it alive until Close.
  static Self *Make(Callback callback, PVOID context, PTP_CALLBACK_ENVIRON environment) {
    if (callback == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto object = std::make_shared<Self>(callback, context, environment);
    object->caller_ = object;
    return object.get();
  }

  // The caller lets go; the object ends after its last callback.
  static void Close(Self *object) {
    if (object == nullptr) return;
    // The member is emptied first, and the reference ends with the local when the function
    // returns. That may destroy the object itself, so nothing touches it afterwards.
    auto last = std::move(object->caller_);
  }

 protected:
  Callback callback_;
  PVOID context_;

 private:
  std::shared_ptr<Self> caller_;
};

// 100-ns units, capped at a century so that adding them to now cannot overflow.
Clock::duration Units(uint64_t units) {
  // A century is 100 × 365 × 24 × 3600 × 10^7 = 3.1536e16 units. Times 100 that is about 3.15e18
  // ns, below the int64 limit of about 9.22e18.
  constexpr uint64_t kCentury = 100ull * 365 * 24 * 3600 * 10000000;
  return std::chrono::nanoseconds(int64_t(std::min(units, kCentury) * 100));
}

// 100-ns units: negative = from now; otherwise a FILETIME (since 1601).
Clock::duration FromNow(const FILETIME &time) {
  const uint64_t raw = uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  // A negative value read as signed is relative, and 0 - raw negates it. For example, -10,000,000
  // becomes 10,000,000 units, which is one second.
  if (int64_t(raw) < 0) return Units(0 - raw);
  constexpr uint64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 as a FILETIME
  const auto sinceUnix =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  // The current time in FILETIME units: nanoseconds since 1970 divided by 100, plus the 1970
  // offset. A due time already past yields 0, which means due now.
  const uint64_t now = uint64_t(sinceUnix.count()) / 100 + kUnixEpoch;
  return Units(raw > now ? raw - now : 0);
}

}  // namespace
}  // namespace platform::threadpool

struct TP_WORK final : CallerObject<TP_WORK, CallbackTarget, PTP_WORK_CALLBACK> {
  using CallerObject::CallerObject;
  void Invoke(DWORD) override { callback_(nullptr, context_, this); }
};

struct TP_TIMER final : CallerObject<TP_TIMER, TimerTarget, PTP_TIMER_CALLBACK> {
  using CallerObject::CallerObject;
  void Invoke(DWORD) override { callback_(nullptr, context_, this); }
};

struct TP_WAIT final : CallerObject<TP_WAIT, WaitTarget, PTP_WAIT_CALLBACK> {
  using CallerObject::CallerObject;
  void Invoke(DWORD result) override { callback_(nullptr, context_, this, result); }
};

PTP_POOL CreateThreadpool(PVOID reserved) { return new TP_POOL{std::make_shared<Pool>(kPrivateMaximum)}; }

void CloseThreadpool(PTP_POOL pool) {
  if (pool == nullptr) return;
  // The Pool is told to Release before the wrapper and its share of the pool are deleted.
  pool->pool->Release();
  delete pool;
}

void SetThreadpoolThreadMaximum(PTP_POOL pool, DWORD maximum) {
  if (pool) pool->pool->SetMaximum(maximum);
}

PTP_WORK CreateThreadpoolWork(PTP_WORK_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON environment) {
  return TP_WORK::Make(callback, context, environment);
}

void SubmitThreadpoolWork(PTP_WORK work) {
  if (work) work->Queue(0);
}

void WaitForThreadpoolWorkCallbacks(PTP_WORK work, BOOL cancelPending) {
  if (work) work->WaitForCallbacks(cancelPending != FALSE);
}

void CloseThreadpoolWork(PTP_WORK work) { TP_WORK::Close(work); }

PTP_TIMER CreateThreadpoolTimer(PTP_TIMER_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON environment) {
  return TP_TIMER::Make(callback, context, environment);
}

void SetThreadpoolTimer(PTP_TIMER timer, PFILETIME dueTime, DWORD period, DWORD window) {
  if (timer == nullptr) return;
  // A null due time disarms the timer instead of arming it.
  if (dueTime == nullptr) {
    timer->Disarm();
    return;
  }
  timer->Arm(Clock::now() + FromNow(*dueTime), std::chrono::milliseconds(period));
}

void WaitForThreadpoolTimerCallbacks(PTP_TIMER timer, BOOL cancelPending) {
  if (timer) timer->WaitForCallbacks(cancelPending != FALSE);
}

void CloseThreadpoolTimer(PTP_TIMER timer) {
  // The timer is disarmed before the caller's reference goes, so it fires no more; callbacks
  // already queued still keep the object alive.
  if (timer) timer->Disarm();
  TP_TIMER::Close(timer);
}

PTP_WAIT CreateThreadpoolWait(PTP_WAIT_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON environment) {
  return TP_WAIT::Make(callback, context, environment);
}

void SetThreadpoolWait(PTP_WAIT wait, HANDLE object, PFILETIME timeout) {
  if (wait == nullptr) return;
  // A null handle disarms the wait instead of arming it.
  if (object == nullptr) {
    wait->Disarm();
    return;
  }
  std::optional<Clock::duration> limit;
  // Without a timeout the optional stays empty; a timeout is converted exactly as a timer's due
  // time is.
  if (timeout) limit = FromNow(*timeout);
  wait->Arm(object, limit, false);
}

void WaitForThreadpoolWaitCallbacks(PTP_WAIT wait, BOOL cancelPending) {
  if (wait) wait->WaitForCallbacks(cancelPending != FALSE);
}

void CloseThreadpoolWait(PTP_WAIT wait) {
  // Disarmed before release, as for timers, so no new callback is started for a handle the caller
  // has given up.
  if (wait) wait->Disarm();
  TP_WAIT::Close(wait);
}
