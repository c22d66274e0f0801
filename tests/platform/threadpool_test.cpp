#include "platform/threadpool/threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "tests/common/test_sync.h"
#include "tests/support/periodic_runs.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using testsync::Clock;
using testsync::Gate;
using testsync::Overlap;
using testsync::Tally;

constexpr LONGLONG kMs = 10000;  // 100-ns units per millisecond

FILETIME Relative(LONGLONG units100ns) {
  const auto raw = ULONGLONG(units100ns);
  return FILETIME{DWORD(raw), DWORD(raw >> 32)};
}

TP_CALLBACK_ENVIRON InPool(PTP_POOL pool) {
  TP_CALLBACK_ENVIRON environment{};
  environment.Version = 1;
  environment.Pool = pool;
  return environment;
}

// ---- the export table ----

struct InterfaceCase {
  platform::ThreadpoolInterface withheld;
  const char *gone;
  const char *kept;
};

class ThreadpoolExports : public ::testing::TestWithParam<InterfaceCase> {
 protected:
  void TearDown() override { platform::ClearMissing(); }
};

TEST_P(ThreadpoolExports, EachInterfaceCanBeWithheldAsAWhole) {
  HMODULE kernel = LoadLibraryW(u"kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_NE(GetProcAddress(kernel, GetParam().gone), nullptr);
  platform::SetThreadpoolInterfaceMissing(GetParam().withheld, true);
  EXPECT_EQ(GetProcAddress(kernel, GetParam().gone), nullptr);
  EXPECT_NE(GetProcAddress(kernel, GetParam().kept), nullptr);
  EXPECT_NE(GetProcAddress(kernel, "GetTickCount"), nullptr);
  platform::SetThreadpoolInterfaceMissing(GetParam().withheld, false);
  EXPECT_NE(GetProcAddress(kernel, GetParam().gone), nullptr);
  FreeLibrary(kernel);
}

INSTANTIATE_TEST_SUITE_P(Sets, ThreadpoolExports,
                         ::testing::Values(InterfaceCase{platform::ThreadpoolInterface::Legacy, "UnregisterWaitEx",
                                                         "CreateThreadpoolWork"},
                                           InterfaceCase{platform::ThreadpoolInterface::Vista,
                                                         "WaitForThreadpoolWaitCallbacks", "QueueUserWorkItem"}));

// Opens `gate` from a thread of its own once thread `waiter` is blocked in a
// wait of the platform's: for a call that must wait for a callback held at
// the gate.
std::thread OpenOnceBlocked(Gate &gate, DWORD waiter) {
  return std::thread([&gate, waiter] {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return platform::IsThreadBlockedInWait(waiter); }));
    gate.Open();
  });
}

// ---- legacy interface ----

void CountTimer(PVOID context, BOOLEAN timedOut) {
  EXPECT_TRUE(timedOut);
  static_cast<Tally *>(context)->Add();
}

TEST(LegacyTimers, PeriodZeroFiresOnceAndARearmFiresAgain) {
  Tally fired;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CountTimer, &fired, INFINITE, INFINITE, 0));
  // Negative checks here and below: a pause in which no run may come; a
  // slow machine only makes them weaker.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(fired.Count(), 0u);  // made stopped

  ASSERT_TRUE(ChangeTimerQueueTimer(nullptr, timer, 5, 0));
  ASSERT_TRUE(fired.WaitFor(1));
  std::this_thread::sleep_for(60ms);  // a period of 0: no second run
  EXPECT_EQ(fired.Count(), 1u);

  ASSERT_TRUE(ChangeTimerQueueTimer(nullptr, timer, 0, 0));
  ASSERT_TRUE(fired.WaitFor(2));
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
  EXPECT_EQ(fired.Count(), 2u);
}

TEST(LegacyTimers, PeriodicTimerKeepsFiringUntilStopped) {
  Tally fired;
  HANDLE timer = nullptr;
  const auto armed = Clock::now();
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CountTimer, &fired, 10, 10, 0));
  ASSERT_TRUE(fired.WaitFor(5));
  ASSERT_TRUE(ChangeTimerQueueTimer(nullptr, timer, INFINITE, 10));
  const auto stopped = Clock::now();
  // A negative check: a timer still running would fire about six times in
  // this pause, beyond the runs due before the stop.
  std::this_thread::sleep_for(60ms);
  EXPECT_LE(fired.Count(), testsupport::MostPeriodicRuns(armed, stopped, 10ms));
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
}

TEST(LegacyTimers, DueTimesBeyond32BitsOfMillisecondsDoNotComeBackSoon) {
  // 0xFFFFFFFE ms is 49.7 days; held in 32 bits and added to a tick count it
  // would wrap to a moment close to now.
  Tally fired;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CountTimer, &fired, 0xFFFFFFFEu, 0, 0));
  std::this_thread::sleep_for(50ms);  // a negative check: no run comes meanwhile
  EXPECT_EQ(fired.Count(), 0u);
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
}

// A callback that stays running until the test lets it go.
struct HeldCallback {
  Tally entered;
  Gate release;
  std::atomic<bool> finished{false};
};

void HeldTimer(PVOID context, BOOLEAN) {
  auto *held = static_cast<HeldCallback *>(context);
  held->entered.Add();
  held->release.Pass();
  held->finished = true;
}

TEST(LegacyTimers, DeletingARunningTimerWaitsForItsCallbackOnlyWhenAsked) {
  for (HANDLE completion : {INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
    const bool wait = completion == INVALID_HANDLE_VALUE;
    HeldCallback held;
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, HeldTimer, &held, 0, 0, 0));
    ASSERT_TRUE(held.entered.WaitFor(1));
    // Waiting, the deletion blocks until the callback is let go; without, it
    // answers while the callback is still held.
    std::thread opener = wait ? OpenOnceBlocked(held.release, GetCurrentThreadId()) : std::thread();
    EXPECT_EQ(DeleteTimerQueueTimer(nullptr, timer, completion), wait ? TRUE : FALSE);
    EXPECT_EQ(held.finished, wait);
    if (!wait) {
      EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    EXPECT_FALSE(ChangeTimerQueueTimer(nullptr, timer, 0, 0));  // the handle is gone
    if (opener.joinable()) opener.join();
    held.release.Open();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return held.finished.load(); }));
  }
}

DWORD CountWorkItem(LPVOID context) {
  static_cast<Tally *>(context)->Add();
  return 0;
}

TEST(LegacyWork, EveryQueuedItemRunsOnAPoolThread) {
  Tally ran;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(QueueUserWorkItem(CountWorkItem, &ran, 0));
  EXPECT_TRUE(ran.WaitFor(20));
  EXPECT_FALSE(QueueUserWorkItem(nullptr, &ran, 0));
}

struct WaitRecord {
  Tally fired;
  std::atomic<int> timeouts{0};
};

void RecordWait(PVOID context, BOOLEAN timedOut) {
  auto *record = static_cast<WaitRecord *>(context);
  if (timedOut) ++record->timeouts;
  record->fired.Add();
}

TEST(LegacyWaits, OnceRegistrationFiresOnSignalOrTimeOut) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  WaitRecord signalled, timedOut;
  HANDLE first = nullptr, second = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&first, event, RecordWait, &signalled, INFINITE, WT_EXECUTEONLYONCE));
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(RegisterWaitForSingleObject(&second, never, RecordWait, &timedOut, 20, WT_EXECUTEONLYONCE));

  SetEvent(event);
  ASSERT_TRUE(signalled.fired.WaitFor(1));
  ASSERT_TRUE(timedOut.fired.WaitFor(1));
  EXPECT_EQ(signalled.timeouts, 0);
  EXPECT_EQ(timedOut.timeouts, 1);

  SetEvent(event);  // spent: no second run
  std::this_thread::sleep_for(60ms);  // a negative check: the pause a second run would come in
  EXPECT_EQ(signalled.fired.Count(), 1u);
  EXPECT_EQ(timedOut.fired.Count(), 1u);
  EXPECT_TRUE(UnregisterWaitEx(first, INVALID_HANDLE_VALUE));
  EXPECT_TRUE(UnregisterWaitEx(second, INVALID_HANDLE_VALUE));
  CloseHandle(event);
  CloseHandle(never);
}

// Registers a repeating wait of its own (beside whatever the caller set up)
// and checks that every signal of its object comes through, and none after
// the wait is unregistered.
void ExpectARepeatingWaitToFireOnEverySignal() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  WaitRecord record;
  HANDLE wait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, RecordWait, &record, INFINITE, WT_EXECUTEDEFAULT));
  for (size_t i = 1; i <= 3; ++i) {
    SetEvent(event);
    EXPECT_TRUE(record.fired.WaitFor(i));
  }
  EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  SetEvent(event);
  std::this_thread::sleep_for(30ms);  // a negative check: no run after the unregistering
  EXPECT_EQ(record.fired.Count(), 3u);
  CloseHandle(event);
}

TEST(LegacyWaits, RepeatingRegistrationFiresOnEverySignal) { ExpectARepeatingWaitToFireOnEverySignal(); }

// ---- pool interface ----

struct WorkProbe {
  Gate gate;
  Overlap overlap;
  Tally ran;
};

void ProbeWork(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
  auto *probe = static_cast<WorkProbe *>(context);
  probe->overlap.Enter();
  probe->gate.Pass();
  // Let go, each callback stays inside a moment, so that callbacks beyond
  // the limit, had the pool started them, would be seen inside together.
  std::this_thread::sleep_for(2ms);
  probe->overlap.Leave();
  probe->ran.Add();
}

class PrivatePools : public ::testing::TestWithParam<DWORD> {};

TEST_P(PrivatePools, RunNoMoreCallbacksAtOnceThanTheirLimit) {
  const DWORD limit = GetParam();
  PTP_POOL pool = CreateThreadpool(nullptr);
  ASSERT_NE(pool, nullptr);
  SetThreadpoolThreadMaximum(pool, limit);
  TP_CALLBACK_ENVIRON environment = InPool(pool);
  WorkProbe probe;
  PTP_WORK work = CreateThreadpoolWork(ProbeWork, &probe, &environment);
  ASSERT_NE(work, nullptr);
  for (int i = 0; i < 12; ++i) SubmitThreadpoolWork(work);
  ASSERT_TRUE(probe.overlap.WaitForInside(int(limit)));
  // A negative check: room for the pool to grow too far; a slow machine
  // only gives it less.
  std::this_thread::sleep_for(30ms);
  probe.gate.Open();
  ASSERT_TRUE(probe.ran.WaitFor(12));
  EXPECT_EQ(probe.overlap.Peak(), int(limit));
  WaitForThreadpoolWorkCallbacks(work, FALSE);
  CloseThreadpoolWork(work);
  CloseThreadpool(pool);
}

INSTANTIATE_TEST_SUITE_P(Limits, PrivatePools, ::testing::Values(1u, 4u));

TEST(PoolWork, WaitingWithCancelDropsQueuedCallbacks) {
  for (BOOL cancel : {TRUE, FALSE}) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    SetThreadpoolThreadMaximum(pool, 1);
    TP_CALLBACK_ENVIRON environment = InPool(pool);
    WorkProbe probe;
    PTP_WORK work = CreateThreadpoolWork(ProbeWork, &probe, &environment);
    for (int i = 0; i < 5; ++i) SubmitThreadpoolWork(work);
    ASSERT_TRUE(probe.overlap.WaitForInside(1));  // the first callback runs, four are queued
    std::thread opener = OpenOnceBlocked(probe.gate, GetCurrentThreadId());  // blocked in the wait below
    WaitForThreadpoolWorkCallbacks(work, cancel);
    EXPECT_EQ(probe.ran.Count(), cancel ? 1u : 5u) << "cancel " << cancel;
    opener.join();
    CloseThreadpoolWork(work);
    CloseThreadpool(pool);
  }
}

void CountPoolTimer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) { static_cast<Tally *>(context)->Add(); }

TEST(PoolTimers, RelativeOneShotFiresOnceNotBeforeItsDueTime) {
  Tally fired;
  PTP_TIMER timer = CreateThreadpoolTimer(CountPoolTimer, &fired, nullptr);
  ASSERT_NE(timer, nullptr);
  FILETIME due = Relative(-20 * kMs);
  const auto armed = Clock::now();
  SetThreadpoolTimer(timer, &due, 0, 0);
  ASSERT_TRUE(fired.WaitFor(1));
  EXPECT_GE(fired.Times()[0] - armed, 20ms);
  std::this_thread::sleep_for(60ms);  // a negative check: a one-shot timer fires no more
  EXPECT_EQ(fired.Count(), 1u);
  WaitForThreadpoolTimerCallbacks(timer, TRUE);
  CloseThreadpoolTimer(timer);
}

TEST(PoolTimers, PeriodicTimerStopsWithANullDueTime) {
  Tally fired;
  PTP_TIMER timer = CreateThreadpoolTimer(CountPoolTimer, &fired, nullptr);
  FILETIME due = Relative(-1 * kMs);
  SetThreadpoolTimer(timer, &due, 10, 0);
  ASSERT_TRUE(fired.WaitFor(4));
  SetThreadpoolTimer(timer, nullptr, 0, 0);
  WaitForThreadpoolTimerCallbacks(timer, TRUE);
  const size_t stopped = fired.Count();
  std::this_thread::sleep_for(50ms);  // a negative check: what was queued is gone, and nothing comes
  EXPECT_EQ(fired.Count(), stopped);
  CloseThreadpoolTimer(timer);
}

TEST(PoolTimers, AbsoluteDueTimeInThePastFiresAtOnce) {
  Tally fired;
  PTP_TIMER timer = CreateThreadpoolTimer(CountPoolTimer, &fired, nullptr);
  FILETIME past{0, 0x01000000};  // a date in the 17th century
  SetThreadpoolTimer(timer, &past, 0, 0);
  EXPECT_TRUE(fired.WaitFor(1, testsupport::kHangLimit));
  WaitForThreadpoolTimerCallbacks(timer, TRUE);
  CloseThreadpoolTimer(timer);
}

struct SelfClosingTimer {
  PTP_TIMER timer = nullptr;
  Tally done;
};

void CloseFromOwnCallback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER timer) {
  auto *self = static_cast<SelfClosingTimer *>(context);
  SetThreadpoolTimer(timer, nullptr, 0, 0);
  WaitForThreadpoolTimerCallbacks(timer, TRUE);  // must not wait for itself
  CloseThreadpoolTimer(timer);
  self->done.Add();
}

TEST(PoolTimers, ClosingFromTheOwnCallbackDoesNotHang) {
  SelfClosingTimer self;
  self.timer = CreateThreadpoolTimer(CloseFromOwnCallback, &self, nullptr);
  // One-shot: two periodic callbacks running at once on a loaded machine
  // would each wait for the other, as they would on any such pool.
  FILETIME due = Relative(0);
  SetThreadpoolTimer(self.timer, &due, 0, 0);
  EXPECT_TRUE(self.done.WaitFor(1));
}

struct Rendezvous {
  std::mutex lock;
  std::condition_variable arrived;
  int inside = 0;
  Tally done;
};

void WaitForSiblings(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK work) {
  auto *meeting = static_cast<Rendezvous *>(context);
  {
    std::unique_lock guard(meeting->lock);
    ++meeting->inside;
    meeting->arrived.notify_all();
    meeting->arrived.wait_for(guard, testsupport::kHangLimit, [&] { return meeting->inside == 2; });
  }
  WaitForThreadpoolWorkCallbacks(work, FALSE);
  meeting->done.Add();
}

TEST(PoolWork, TwoCallbacksWaitingForTheirObjectDoNotWaitForEachOther) {
  Rendezvous meeting;
  PTP_WORK work = CreateThreadpoolWork(WaitForSiblings, &meeting, nullptr);
  SubmitThreadpoolWork(work);
  SubmitThreadpoolWork(work);
  EXPECT_TRUE(meeting.done.WaitFor(2));
  WaitForThreadpoolWorkCallbacks(work, FALSE);
  CloseThreadpoolWork(work);
}

// Callbacks that record the threads they ran on; each works `spin` on the
// processor, and with `meet` set it waits until all `count` have begun.
struct ThreadRecord {
  std::mutex lock;
  std::condition_variable begun;
  std::set<std::thread::id> threads;
  int started = 0;
  int count = 0;
  bool meet = false;
  std::chrono::microseconds spin{0};
  Tally ran;
};

void RecordThread(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
  auto *record = static_cast<ThreadRecord *>(context);
  {
    std::unique_lock hold(record->lock);
    record->threads.insert(std::this_thread::get_id());
    ++record->started;
    record->begun.notify_all();
    if (record->meet)
      record->begun.wait_for(hold, testsupport::kHangLimit, [&] { return record->started == record->count; });
  }
  for (const auto end = std::chrono::steady_clock::now() + record->spin; std::chrono::steady_clock::now() < end;) {
  }
  record->ran.Add();
}

// Runs `record->count` callbacks in a pool of its own; the threads they ran on.
size_t ThreadsThatRan(ThreadRecord *record) {
  PTP_POOL pool = CreateThreadpool(nullptr);
  TP_CALLBACK_ENVIRON environment = InPool(pool);
  PTP_WORK work = CreateThreadpoolWork(RecordThread, record, &environment);
  for (int i = 0; i < record->count; ++i) SubmitThreadpoolWork(work);
  EXPECT_TRUE(record->ran.WaitFor(size_t(record->count)));
  WaitForThreadpoolWorkCallbacks(work, FALSE);
  CloseThreadpoolWork(work);
  CloseThreadpool(pool);
  std::lock_guard hold(record->lock);
  return record->threads.size();
}

TEST(PoolWork, CallbacksThatKeepFinishingRunOnTheThreadsThePoolHas) {
  // Queued faster than they finish, they wait for a processor: threads
  // started for each would only wait beside them.
  ThreadRecord busy;
  busy.count = 400;
  busy.spin = 500us;
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  // Two a processor start at once; a few more where the callbacks stood
  // still a while (a loaded machine).
  const size_t most = 2 * size_t(std::popcount(ULONGLONG(process))) + 4;
  const size_t threads = ThreadsThatRan(&busy);
  EXPECT_LE(threads, most);
}

TEST(PoolWork, CallbacksWaitingForEachOtherAllGetAThread) {
  // More than the pool starts at once, each waiting until all have begun:
  // the pool adds threads while none of them finishes.
  ThreadRecord meeting;
  meeting.count = 80;
  meeting.meet = true;
  EXPECT_EQ(ThreadsThatRan(&meeting), 80u);
}

size_t ThreadsOfTheProcess() {
  size_t count = 0;
  for ([[maybe_unused]] const auto &task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A player's sound notification is a wait: a hundred players must not cost a
// hundred threads, and one busy object must not hide the others sharing its
// watcher.
TEST(LegacyWaits, ManyWaitsShareAFewThreadsAndEachFiresOnItsOwnSignal) {
  constexpr size_t kWaits = 200;
  const size_t before = ThreadsOfTheProcess();
  std::vector<HANDLE> events(kWaits), waits(kWaits);
  std::vector<WaitRecord> records(kWaits);
  for (size_t i = 0; i < kWaits; ++i) {
    events[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(
        RegisterWaitForSingleObject(&waits[i], events[i], RecordWait, &records[i], INFINITE, WT_EXECUTEDEFAULT));
  }
  EXPECT_LE(ThreadsOfTheProcess(), before + (kWaits + MAXIMUM_WAIT_OBJECTS - 1) / MAXIMUM_WAIT_OBJECTS);
  for (size_t round = 1; round <= 2; ++round) {
    for (HANDLE event : events) SetEvent(event);
    for (size_t i = 0; i < kWaits; ++i) ASSERT_TRUE(records[i].fired.WaitFor(round)) << "wait " << i;
  }
  for (size_t i = 0; i < kWaits; ++i) {
    EXPECT_TRUE(UnregisterWaitEx(waits[i], INVALID_HANDLE_VALUE));
    CloseHandle(events[i]);
  }
}

void CountRun(PVOID context, BOOLEAN) { ++*static_cast<std::atomic<size_t> *>(context); }

TEST(LegacyWaits, AnObjectThatStaysSignalledDoesNotShadowTheWaitsBesideIt) {
  HANDLE busy = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // stays set
  std::atomic<size_t> busyRuns{0};
  HANDLE busyWait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&busyWait, busy, CountRun, &busyRuns, INFINITE, WT_EXECUTEDEFAULT));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return busyRuns > 0; }));
  ExpectARepeatingWaitToFireOnEverySignal();
  EXPECT_TRUE(UnregisterWaitEx(busyWait, INVALID_HANDLE_VALUE));
  CloseHandle(busy);
}

TEST(LegacyWaits, AnObjectClosedUnderAWaitLeavesTheOtherWaitsWorking) {
  HANDLE doomed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  WaitRecord lost;
  HANDLE doomedWait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&doomedWait, doomed, RecordWait, &lost, INFINITE, WT_EXECUTEDEFAULT));
  CloseHandle(doomed);
  ExpectARepeatingWaitToFireOnEverySignal();
  EXPECT_TRUE(UnregisterWaitEx(doomedWait, INVALID_HANDLE_VALUE));
  EXPECT_EQ(lost.fired.Count(), 0u);
}

struct PoolWaitRecord {
  Tally fired;
  std::vector<TP_WAIT_RESULT> results;
  std::mutex lock;
};

void RecordPoolWait(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT result) {
  auto *record = static_cast<PoolWaitRecord *>(context);
  {
    std::lock_guard guard(record->lock);
    record->results.push_back(result);
  }
  record->fired.Add();
}

TEST(PoolWaits, FireOnceOnSignalOrTimeOutAndCanBeRearmed) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  PoolWaitRecord record;
  PTP_WAIT wait = CreateThreadpoolWait(RecordPoolWait, &record, nullptr);
  ASSERT_NE(wait, nullptr);

  SetThreadpoolWait(wait, event, nullptr);
  SetEvent(event);
  ASSERT_TRUE(record.fired.WaitFor(1));

  FILETIME timeout = Relative(-15 * kMs);
  const auto armed = Clock::now();
  SetThreadpoolWait(wait, event, &timeout);
  ASSERT_TRUE(record.fired.WaitFor(2));
  EXPECT_GE(record.fired.Times()[1] - armed, 15ms);

  SetEvent(event);  // not armed: nothing
  std::this_thread::sleep_for(40ms);  // a negative check: the pause a run would come in
  EXPECT_EQ(record.fired.Count(), 2u);
  {
    std::lock_guard guard(record.lock);
    EXPECT_EQ(record.results, (std::vector<TP_WAIT_RESULT>{WAIT_OBJECT_0, WAIT_TIMEOUT}));
  }

  SetThreadpoolWait(wait, event, nullptr);  // still signalled from above
  ASSERT_TRUE(record.fired.WaitFor(3));
  const auto rearmed = Clock::now();
  SetThreadpoolWait(wait, event, &timeout);
  SetThreadpoolWait(wait, nullptr, nullptr);  // stopped before its time-out
  // Held up past the time-out between the two calls, as a busy machine may
  // hold this thread, the wait may rightly have timed out first; only a
  // stop in time must leave no run. A negative check: a run would come in
  // the pause.
  const bool stoppedInTime = Clock::now() - rearmed < 15ms;
  std::this_thread::sleep_for(40ms);
  if (stoppedInTime) {
    EXPECT_EQ(record.fired.Count(), 3u);
  }
  WaitForThreadpoolWaitCallbacks(wait, TRUE);
  CloseThreadpoolWait(wait);
  CloseHandle(event);
}

}  // namespace
