/*
 * Tests for CTpManager as made by TpManagerCreate, with a TpClient recording each callback it
 * receives. TpTest gives every test a process with no live manager and, afterwards, clears the
 * simulated missing modules and functions and restores OS major version 6. The parameterised
 * suites run the same checks over the legacy interface, the pool interface and the automatic
 * choice between them, and check the creation codes for each. Other tests cover close and rundown,
 * the worker pool that all managers share through g_pUserWork and g_lTpManagers, and wait objects
 * made from each interface's object set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "korvex/foundation/tp_objects.h"
#include "korvex/foundation/user_work.h"
#include "platform/threadpool/threadpool.h"
#include "tests/foundation/tp_client.h"
#include "tests/support/periodic_runs.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using testsync::Clock;
using testsync::Gate;
using testsync::Overlap;

// Due times and time-outs are LONGLONG counts of 100-ns units, and a negative value is relative;
// for example -8 * kMs = -80000 means 8 ms from now.
constexpr LONGLONG kMs = 10000;  // 100-ns units per millisecond

// A manager is destroyed with delete; the tests count on that destruction to lower g_lTpManagers
// and to stop the shared workers once the last manager is gone.
struct ManagerDeleter {
  void operator()(CTpManager *manager) const { delete manager; }
};
using Manager = std::unique_ptr<CTpManager, ManagerDeleter>;

// The process-wide state starts afresh with every test: no manager lives
// across tests, so the first one made reads the version set here.
class TpTest : public ::testing::Test {
 protected:
  // Fails at once if an earlier test leaked a manager, because that manager would keep the shared
  // pool and the version that was read.
  void SetUp() override { ASSERT_EQ(g_lTpManagers, 0); }
  void TearDown() override {
    // Leaves no simulated missing interface or function behind for the next test.
    platform::ClearMissing();
    platform::SetOsMajorVersion(6);
  }
  // Uses EXPECT rather than ASSERT, so on failure it still returns a null Manager and the test
  // fails when it first uses it.
  Manager Make(const TP_CREATE_PARAM &param) {
    CTpManager *manager = nullptr;
    EXPECT_EQ(TpManagerCreate(&param, &manager), 0);
    return Manager(manager);
  }
  // The expected size of the shared worker pool: two threads per processor.
  DWORD Workers() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return 2 * info.dwNumberOfProcessors;
  }
};

// ---- both interfaces, and the automatic choice ----

struct ApiCase {
  const char *name;
  DWORD version;
  DWORD osMajor;
  // Made missing for the test, so creation fails if the automatic choice takes this interface
  // instead of the other.
  std::optional<platform::ThreadpoolInterface> withheld;  // proves which one the choice took
};

class TpApis : public TpTest, public ::testing::WithParamInterface<ApiCase> {
 protected:
  void SetUp() override {
    TpTest::SetUp();
    platform::SetOsMajorVersion(GetParam().osMajor);
    if (GetParam().withheld) platform::SetThreadpoolInterfaceMissing(*GetParam().withheld, true);
  }
  TP_CREATE_PARAM Param(TpClient &client, DWORD threads = 0) {
    // Asks for the work and timer callbacks only, with no wait callback.
    return client.Param(GetParam().version, true, true, false, threads);
  }
  bool Legacy() const {
    // True for an explicit TP_API_500, or for the automatic choice on OS major version 5, where
    // the listed case withholds the pool interface.
    return GetParam().version == TP_API_500 || (GetParam().version == TP_API_AUTO && GetParam().osMajor == 5);
  }
};

INSTANTIATE_TEST_SUITE_P(Interfaces, TpApis,
                         ::testing::Values(ApiCase{"legacy", TP_API_500, 6, std::nullopt},
                                           ApiCase{"pool", TP_API_600, 6, std::nullopt},
                                           ApiCase{"auto_os6", TP_API_AUTO, 6, platform::ThreadpoolInterface::Legacy},
                                           ApiCase{"auto_os5", TP_API_AUTO, 5, platform::ThreadpoolInterface::Vista}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(TpApis, SubmittedWorkRunsOnAPoolThreadWithParameterZero) {
  TpClient client;
  Manager manager = Make(Param(client));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(manager->SubmitWork(), 0);
  ASSERT_TRUE(client.works.WaitFor(3));
  for (const auto &call : client.WorkCalls()) {
    EXPECT_EQ(call.parameter, 0u);
    // Submitted work always gets parameter 0, which tells it apart from items sent with
    // RunOnUserThread.
    EXPECT_NE(call.thread, GetCurrentThreadId());
  }
}

TEST_P(TpApis, OneShotTimerFiresOnceAfterItsRelativeDueTimeAndCanBeArmedAgain) {
  TpClient client;
  Manager manager = Make(Param(client));
  const LONGLONG due = -8 * kMs;
  auto armed = Clock::now();
  ASSERT_EQ(manager->SetTimer(&due, 0), 0);
  ASSERT_TRUE(client.timers.WaitFor(1));
  // The first run came at least the 8 ms of the relative due time after arming.
  EXPECT_GE(client.timers.Times()[0] - armed, 8ms);
  std::this_thread::sleep_for(60ms);  // a negative check: a one-shot timer fires no more
  EXPECT_EQ(client.timers.Count(), 1u);

  armed = Clock::now();
  ASSERT_EQ(manager->SetTimer(&due, 0, 0), 0);
  ASSERT_TRUE(client.timers.WaitFor(2));
  EXPECT_GE(client.timers.Times()[1] - armed, 8ms);
}

TEST_P(TpApis, PeriodicTimerFiresUntilStoppedWithANullDueTime) {
  TpClient client;
  Manager manager = Make(Param(client));
  const LONGLONG due = -2 * kMs;
  const auto armed = Clock::now();
  // Period 10 ms after a 2 ms due time, so the fifth run cannot come before 2 + 4 × 10 = 42 ms
  // after arming.
  ASSERT_EQ(manager->SetTimer(&due, 10), 0);
  ASSERT_TRUE(client.timers.WaitFor(5));
  EXPECT_GE(client.timers.Times()[4] - armed, 2ms + 4 * 10ms);
  // A null due time stops the timer and leaves the manager usable.
  ASSERT_EQ(manager->SetTimer(nullptr, 0), 0);
  const auto stopped = Clock::now();
  // A negative check: a timer still running would fire about six times in
  // this pause, beyond the runs due before the stop.
  std::this_thread::sleep_for(60ms);
  // The bound is the most runs a 10 ms period can give between arming and stopping, so any run
  // after the stop would push the count past it.
  EXPECT_LE(client.timers.Count(), testsupport::MostPeriodicRuns(armed, stopped, 10ms));
}

TEST_P(TpApis, DueTimesPastFortyNineDaysDoNotWrapToASoonOne) {
  // 2^32 ms + 5 ms: cut to 32 bits of milliseconds it would be 5 ms.
  TpClient client;
  Manager manager = Make(Param(client));
  // -(2^32 + 5) × 10000, a relative due time of about 49.7 days.
  const LONGLONG due = -((1LL << 32) + 5) * kMs;
  ASSERT_EQ(manager->SetTimer(&due, 0), 0);
  std::this_thread::sleep_for(60ms);  // a negative check: no run comes meanwhile
  EXPECT_EQ(client.timers.Count(), 0u);
}

TEST_P(TpApis, AbsoluteDueTimeIsRefusedByTheLegacyInterfaceOnly) {
  TpClient client;
  Manager manager = Make(Param(client));
  // A positive value is an absolute time; 1 is long gone, so where it is accepted the timer fires
  // at once.
  const LONGLONG past = 1;  // an absolute time long gone
  if (Legacy()) {
    EXPECT_EQ(manager->SetTimer(&past, 0), TP_E_NOTSUPPORTED);
  } else {
    EXPECT_EQ(manager->SetTimer(&past, 0), 0);
    EXPECT_TRUE(client.timers.WaitFor(1));
  }
}

TEST_P(TpApis, CloseWaitsForRunningWorkAndTimerCallbacks) {
  // The same check runs first for a work item and then for a timer, each pass with a fresh client
  // and manager.
  for (bool timer : {false, true}) {
    TpClient client;
    std::atomic<bool> entered{false}, finished{false};
    // A callback that takes a while, so that a close that did not wait for
    // it would return before its end; a slow machine only makes that less
    // likely to be seen.
    auto slow = [&] {
      entered = true;
      std::this_thread::sleep_for(80ms);
      finished = true;
    };
    client.onWork = [&](CTpManager *, DWORD) { slow(); };
    client.onTimer = [&](CTpManager *) { slow(); };
    Manager manager = Make(Param(client));
    // A due time of 0 makes the timer fire at once.
    const LONGLONG now = 0;
    ASSERT_EQ(timer ? manager->SetTimer(&now, 0) : manager->SubmitWork(), 0);
    while (!entered) std::this_thread::yield();
    EXPECT_EQ(manager->Close(), 0);
    // finished being true shows that Close returned only after the 80 ms callback had ended.
    EXPECT_TRUE(finished) << (timer ? "timer" : "work");
  }
}

TEST_P(TpApis, ClosingFromAnOwnCallbackAnswersACodeInsteadOfHanging) {
  TpClient client;
  std::atomic<LONG> fromWork{1}, fromTimer{1}, fromWorker{1};
  // SubmitWork items carry parameter 0 and the RunOnUserThread item carries 7, so each close
  // attempt is stored in its own variable.
  client.onWork = [&](CTpManager *owner, DWORD parameter) { (parameter ? fromWorker : fromWork) = owner->Close(); };
  client.onTimer = [&](CTpManager *owner) { fromTimer = owner->Close(); };
  Manager manager = Make(Param(client));
  // count holds the capacity of ids on input.
  DWORD ids[64], count = 64;
  ASSERT_EQ(manager->GetUserThreadIds(ids, &count), 0);
  const LONGLONG now = 0;
  ASSERT_EQ(manager->SubmitWork(), 0);
  ASSERT_EQ(manager->SetTimer(&now, 0), 0);
  ASSERT_EQ(manager->RunOnUserThread(ids[0], 7), 0);
  // Two work calls: one from SubmitWork and one from RunOnUserThread.
  ASSERT_TRUE(client.works.WaitFor(2));
  ASSERT_TRUE(client.timers.WaitFor(1));
  // A close from a callback would have to wait for the very callback that calls it; each one is
  // refused with TP_E_INCALLBACK instead.
  EXPECT_EQ(fromWork, TP_E_INCALLBACK);
  EXPECT_EQ(fromTimer, TP_E_INCALLBACK);
  EXPECT_EQ(fromWorker, TP_E_INCALLBACK);
  EXPECT_EQ(manager->SubmitWork(), 0);  // nothing was closed
  EXPECT_EQ(manager->Close(), 0);
}

TEST_P(TpApis, ATimerCallbackMaySubmitWorkOfItsManager) {
  // the play loop: a periodic timer submits the play work item
  TpClient client;
  std::atomic<LONG> submitted{1};
  // The timer callback submits work on its own manager from inside the timer callback.
  client.onTimer = [&](CTpManager *owner) { submitted = owner->SubmitWork(); };
  Manager manager = Make(Param(client));
  const LONGLONG due = -1 * kMs;
  ASSERT_EQ(manager->SetTimer(&due, 0), 0);
  // The work and timer tallies are both awaited; the timer tally is added only after the hook has
  // stored its answer.
  ASSERT_TRUE(client.works.WaitFor(1));
  ASSERT_TRUE(client.timers.WaitFor(1));  // the timer callback has stored its answer
  EXPECT_EQ(submitted, 0);
}

// ---- the interface choice and creation codes ----

struct CreateCase {
  const char *name;
  DWORD version;
  DWORD osMajor;
  std::optional<platform::ThreadpoolInterface> withheld;
  const char *missingProc;
  bool work, timer, wait;
  LONG expected;
};

// No SetUp of its own; the test body applies each case's OS version and missing parts.
class TpCreate : public TpTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(TpCreate, ChoosesTheInterfaceAndAnswersItsCode) {
  const CreateCase &c = GetParam();
  platform::SetOsMajorVersion(c.osMajor);
  if (c.withheld) platform::SetThreadpoolInterfaceMissing(*c.withheld, true);
  // Makes a single export of the module missing, to check that creation needs only the functions
  // of the callbacks that were asked for.
  if (c.missingProc) platform::SetProcMissing(u"kernel32.dll", c.missingProc, true);
  TpClient client;
  TP_CREATE_PARAM param = client.Param(c.version, c.work, c.timer, c.wait);
  // A non-null marker value shows whether a failed create wrote the out pointer; it is deleted
  // only when creation succeeded.
  CTpManager *manager = reinterpret_cast<CTpManager *>(1);
  EXPECT_EQ(TpManagerCreate(&param, &manager), c.expected);
  if (c.expected == 0) {
    delete manager;
  } else {
    EXPECT_EQ(manager, reinterpret_cast<CTpManager *>(1));  // untouched on failure
  }
}

using Set = platform::ThreadpoolInterface;
// Of note: the timer function being missing fails creation only when a timer callback is asked
// for, an OS version of 0 or 4 fails the automatic choice, and a record with no callback is
// refused with TP_E_BADVALUE.
INSTANTIATE_TEST_SUITE_P(
    Cases, TpCreate,
    ::testing::Values(
        CreateCase{"auto_os6_takes_pool", TP_API_AUTO, 6, Set::Legacy, nullptr, true, true, true, 0},
        CreateCase{"auto_os6_without_pool", TP_API_AUTO, 6, Set::Vista, nullptr, true, true, true, TP_E_FAIL},
        CreateCase{"auto_os5_takes_legacy", TP_API_AUTO, 5, Set::Vista, nullptr, true, true, true, 0},
        CreateCase{"auto_os5_without_legacy", TP_API_AUTO, 5, Set::Legacy, nullptr, true, true, true, TP_E_FAIL},
        CreateCase{"auto_os4", TP_API_AUTO, 4, std::nullopt, nullptr, true, true, true, TP_E_FAIL},
        CreateCase{"auto_version_unread", TP_API_AUTO, 0, std::nullopt, nullptr, true, true, true, TP_E_FAIL},
        CreateCase{"pool_on_os5", TP_API_600, 5, Set::Legacy, nullptr, true, true, true, 0},
        CreateCase{"pool_missing", TP_API_600, 6, Set::Vista, nullptr, true, true, true, TP_E_FAIL},
        CreateCase{"legacy_on_os6", TP_API_500, 6, Set::Vista, nullptr, true, true, true, 0},
        CreateCase{"legacy_missing", TP_API_500, 6, Set::Legacy, nullptr, true, true, true, TP_E_FAIL},
        CreateCase{"unknown_version", 0x123, 6, std::nullopt, nullptr, true, true, true, TP_E_FAIL},
        CreateCase{"pool_timer_function_missing", TP_API_600, 6, std::nullopt, "SetThreadpoolTimer", false, true, false,
                   TP_E_FAIL},
        CreateCase{"unneeded_timer_function_missing", TP_API_600, 6, std::nullopt, "SetThreadpoolTimer", true, false,
                   false, 0},
        CreateCase{"legacy_wait_function_missing", TP_API_500, 6, std::nullopt, "UnregisterWaitEx", false, false, true,
                   TP_E_FAIL},
        CreateCase{"no_callback", TP_API_600, 6, std::nullopt, nullptr, false, false, false, TP_E_BADVALUE}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TpTest, ModuleFunctionsCheckTheirArguments) {
  TpClient client;
  TP_CREATE_PARAM param = client.Param(TP_API_600, true, false, false);
  CTpManager *manager = nullptr;
  EXPECT_EQ(TpManagerCreate(nullptr, &manager), TP_E_POINTER);
  EXPECT_EQ(TpManagerCreate(&param, nullptr), TP_E_POINTER);
  // dwSize must equal sizeof exactly: zero, 40, one less and one more are all refused with
  // TP_E_SIZE.
  for (DWORD size : {0u, 40u, DWORD(sizeof param) - 1, DWORD(sizeof param) + 1}) {
    TP_CREATE_PARAM sized = param;
    sized.dwSize = size;
    EXPECT_EQ(TpManagerCreate(&sized, &manager), TP_E_SIZE) << size;
  }
  // None of the refused calls wrote the out pointer.
  EXPECT_EQ(manager, nullptr);

  DWORD count = 0;
  // A null manager is refused with TP_E_HANDLE even though a count pointer is given; a valid
  // manager with a null count gets TP_E_POINTER.
  EXPECT_EQ(TpManagerGetThreadIds(nullptr, nullptr, &count), TP_E_HANDLE);
  Manager made = Make(param);
  EXPECT_EQ(TpManagerGetThreadIds(made.get(), nullptr, nullptr), TP_E_POINTER);
}

TEST_F(TpTest, ModuleMissingAltogetherFailsCreate) {
  platform::SetModuleMissing(u"kernel32.dll", true);
  TpClient client;
  TP_CREATE_PARAM param = client.Param(TP_API_AUTO, true, true, true);
  CTpManager *manager = nullptr;
  EXPECT_EQ(TpManagerCreate(&param, &manager), TP_E_FAIL);
  // g_lTpManagers back at 0 shows the failed create also took back its count.
  EXPECT_EQ(g_lTpManagers, 0);  // the failed manager was deleted again
}

TEST_F(TpTest, OnlyTheObjectsOfGivenCallbacksExist) {
  TpClient client;
  Manager timerOnly = Make(client.Param(TP_API_600, false, true, false));
  EXPECT_EQ(timerOnly->SubmitWork(), TP_E_NOTSUPPORTED);
  // Without a work callback even thread id 0 gets TP_E_NOTSUPPORTED rather than the TP_E_BADVALUE
  // that id 0 draws elsewhere.
  EXPECT_EQ(timerOnly->RunOnUserThread(0, 1), TP_E_NOTSUPPORTED);
  const LONGLONG due = -kMs;
  EXPECT_EQ(timerOnly->SetTimer(&due, 0), 0);
  EXPECT_TRUE(client.timers.WaitFor(1));

  Manager workOnly = Make(client.Param(TP_API_500, true, false, false));
  EXPECT_EQ(workOnly->SetTimer(&due, 0), TP_E_NOTSUPPORTED);
  EXPECT_EQ(workOnly->SubmitWork(), 0);
  EXPECT_TRUE(client.works.WaitFor(1));

  TP_CREATE_PARAM again = client.Param(TP_API_500, true, false, false);
  // Create on a manager whose objects already exist fails with TP_E_FAIL and changes nothing.
  EXPECT_EQ(workOnly->Create(again), TP_E_FAIL);  // objects already made
}

TEST_F(TpTest, CallsDuringAndAfterCloseAreRefused) {
  TpClient client;
  Gate gate;
  std::atomic<bool> inside{false};
  client.onWork = [&](CTpManager *, DWORD parameter) {
    // Only the RunOnUserThread item (parameter 1) stops at the gate; submitted items pass straight
    // through.
    if (parameter == 0) return;
    inside = true;
    gate.Pass();
  };
  Manager manager = Make(client.Param(TP_API_600, true, true, false));
  DWORD ids[64], count = 64;
  ASSERT_EQ(manager->GetUserThreadIds(ids, &count), 0);

  // A call in progress (a worker item) holds the manager open while Close
  // runs it down.
  auto running = std::async(std::launch::async, [&] { return manager->RunOnUserThread(ids[1], 1); });
  while (!inside) std::this_thread::yield();
  std::atomic<DWORD> closer{0};
  auto closing = std::async(std::launch::async, [&] {
    closer = GetCurrentThreadId();
    return manager->Close();
  });
  // Once the closer is seen blocked in a wait, every call below is made while the close is in
  // progress.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return platform::IsThreadBlockedInWait(closer); }));
  EXPECT_EQ(closing.wait_for(0s), std::future_status::timeout);  // waiting for the call
  const LONGLONG due = -kMs;
  DWORD some = 64;
  // While closing, each entry point answers TP_E_FAIL.
  EXPECT_EQ(manager->SubmitWork(), TP_E_FAIL);
  EXPECT_EQ(manager->SetTimer(&due, 0), TP_E_FAIL);
  EXPECT_EQ(manager->RunOnUserThread(ids[2], 2), TP_E_FAIL);
  EXPECT_EQ(manager->GetUserThreadIds(ids, &some), TP_E_FAIL);

  gate.Open();
  EXPECT_EQ(running.get(), 0);
  EXPECT_EQ(closing.get(), 0);
  // After the close, the objects are gone, so these calls answer TP_E_NOTSUPPORTED, while
  // GetUserThreadIds still answers TP_E_FAIL.
  EXPECT_EQ(manager->SubmitWork(), TP_E_NOTSUPPORTED);
  EXPECT_EQ(manager->SetTimer(&due, 0), TP_E_NOTSUPPORTED);
  EXPECT_EQ(manager->RunOnUserThread(ids[2], 2), TP_E_NOTSUPPORTED);
  EXPECT_EQ(manager->GetUserThreadIds(ids, &some), TP_E_FAIL);
  EXPECT_EQ(manager->Close(), 0);  // a second close neither waits nor fails
}

TEST_F(TpTest, ConcurrentClosesBothWaitForTheCallInProgress) {
  TpClient client;
  Gate gate;
  std::atomic<bool> inside{false}, finished{false};
  client.onWork = [&](CTpManager *, DWORD) {
    inside = true;
    gate.Pass();
    finished = true;
  };
  Manager manager = Make(client.Param(TP_API_600, true, true, false));
  DWORD ids[64], count = 64;
  ASSERT_EQ(manager->GetUserThreadIds(ids, &count), 0);
  auto running = std::async(std::launch::async, [&] { return manager->RunOnUserThread(ids[0], 1); });
  while (!inside) std::this_thread::yield();
  // Each close notes whether the call had finished when it returned.
  std::atomic<DWORD> closers[2] = {0, 0};
  // Each close reports its result together with whether the held item had finished by the time it
  // returned.
  auto close = [&](int which) {
    closers[which] = GetCurrentThreadId();
    const LONG result = manager->Close();
    return std::make_pair(result, finished.load());
  };
  auto first = std::async(std::launch::async, close, 0);
  auto second = std::async(std::launch::async, close, 1);
  // One of them waits for the call, the other for that one.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return platform::IsThreadBlockedInWait(closers[0]) || platform::IsThreadBlockedInWait(closers[1]); }));
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  gate.Open();
  // Both returned 0 with the item finished, so the second close also waited and did not return
  // early.
  EXPECT_EQ(first.get(), std::make_pair(LONG(0), true));
  EXPECT_EQ(second.get(), std::make_pair(LONG(0), true));
  EXPECT_EQ(running.get(), 0);
}

TEST_F(TpTest, PrivatePoolRunsNoMoreWorkAtOnceThanTheThreadLimit) {
  TpClient client;
  Overlap overlap;
  Gate gate;
  client.onWork = [&](CTpManager *, DWORD) {
    overlap.Enter();
    gate.Pass();
    // Let go, each item stays inside a moment, so that items beyond the
    // limit, had the pool started them, would be seen inside together.
    std::this_thread::sleep_for(1ms);
    overlap.Leave();
  };
  // A private pool with a thread limit of 3 runs ten items.
  Manager manager = Make(client.Param(TP_API_600, true, false, false, 3));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(manager->SubmitWork(), 0);
  // The limit is reached: three items are inside at the same moment.
  ASSERT_TRUE(overlap.WaitForInside(3));
  // A negative check: room for the pool to grow too far; a slow machine
  // only gives it less.
  std::this_thread::sleep_for(30ms);
  gate.Open();
  ASSERT_TRUE(client.works.WaitFor(10));
  // A peak of exactly 3 shows the pool used all of its threads and never more.
  EXPECT_EQ(overlap.Peak(), 3);
}

// ---- worker threads through the manager ----

TEST_F(TpTest, RunOnUserThreadRunsOnTheChosenWorkerAndReturnsAfterwards) {
  TpClient client;
  std::atomic<bool> finished{false};
  // An item that takes a while, so that a call returning before its end
  // would be seen; a slow machine only makes that less likely.
  client.onWork = [&](CTpManager *, DWORD) {
    std::this_thread::sleep_for(30ms);
    finished = true;
  };
  Manager manager = Make(client.Param(TP_API_AUTO, true, false, false));
  DWORD count = 0;
  ASSERT_EQ(TpManagerGetThreadIds(manager.get(), nullptr, &count), 0);
  // The pool has two workers per processor, as Workers computes.
  ASSERT_EQ(count, Workers());
  std::vector<DWORD> ids(count);
  ASSERT_EQ(TpManagerGetThreadIds(manager.get(), ids.data(), &count), 0);
  // Picks the fourth worker when there are more than three, so the chosen worker is not simply the
  // first.
  const DWORD chosen = ids[count > 3 ? 3 : 0];

  ASSERT_EQ(manager->RunOnUserThread(chosen, 0x1234), 0);
  // Already true here: RunOnUserThread returned only after the 30 ms item had ended.
  EXPECT_TRUE(finished);
  ASSERT_EQ(client.WorkCalls().size(), 1u);
  EXPECT_EQ(client.WorkCalls()[0].parameter, 0x1234u);
  EXPECT_EQ(client.WorkCalls()[0].thread, chosen);

  // The calling thread is not a worker, and 0 names no worker; both get TP_E_BADVALUE and nothing
  // runs.
  EXPECT_EQ(manager->RunOnUserThread(GetCurrentThreadId(), 1), TP_E_BADVALUE);
  EXPECT_EQ(manager->RunOnUserThread(0, 1), TP_E_BADVALUE);
  EXPECT_EQ(client.WorkCalls().size(), 1u);
}

TEST_F(TpTest, ThreadIdsAreReportedWithTheirCount) {
  TpClient client;
  Manager manager = Make(client.Param(TP_API_AUTO, true, false, false));
  const DWORD workers = Workers();
  std::vector<DWORD> ids(workers + 2, 0);
  DWORD count = workers - 1;
  // Room for one id too few: the call answers TP_E_TOOSMALL, sets count to the number needed and
  // copies nothing.
  EXPECT_EQ(TpManagerGetThreadIds(manager.get(), ids.data(), &count), TP_E_TOOSMALL);
  EXPECT_EQ(count, workers);
  EXPECT_EQ(ids[0], 0u);  // nothing copied
  count = DWORD(ids.size());
  EXPECT_EQ(TpManagerGetThreadIds(manager.get(), ids.data(), &count), 0);
  EXPECT_EQ(count, workers);
  // The reported ids are all different and none of them is zero.
  std::set<DWORD> distinct(ids.begin(), ids.begin() + workers);
  EXPECT_EQ(distinct.size(), workers);
  EXPECT_EQ(distinct.count(0), 0u);
}

TEST_F(TpTest, TheLastManagerStopsTheWorkersAndTheNextStartsNewOnes) {
  TpClient client;
  DWORD first[256], second[256], count = 256;
  {
    Manager a = Make(client.Param(TP_API_AUTO, true, false, false));
    Manager b = Make(client.Param(TP_API_AUTO, true, false, false));
    EXPECT_EQ(g_lTpManagers, 2);
    // Both managers use the same pool; destroying one of them leaves it in place.
    CUserWork *shared = g_pUserWork;
    a.reset();
    EXPECT_EQ(g_pUserWork, shared);  // still in use by b
    ASSERT_EQ(b->GetUserThreadIds(first, &count), 0);
  }
  EXPECT_EQ(g_lTpManagers, 0);
  EXPECT_EQ(g_pUserWork, nullptr);
  // The version is cleared too, so the next first manager reads it again.
  EXPECT_EQ(g_dwOsMajorVersion, 0u);
  // PostThreadMessageW fails for a thread that has ended.
  EXPECT_FALSE(PostThreadMessageW(first[0], WM_USERWORK, 0, 0));  // that worker has ended

  Manager again = Make(client.Param(TP_API_AUTO, true, false, false));
  count = 256;
  ASSERT_EQ(again->GetUserThreadIds(second, &count), 0);
  // The new pool started new threads rather than reusing the ended ones.
  EXPECT_NE(first[0], second[0]);
  EXPECT_EQ(again->RunOnUserThread(second[0], 5), 0);
}

TEST_F(TpTest, ManagersMadeOnManyThreadsAtOnceShareOneWorkerPool) {
  TpClient client;
  std::vector<std::thread> makers;
  std::vector<Manager> managers(8);
  std::vector<CUserWork *> seen(8);
  for (int i = 0; i < 8; ++i)
    makers.emplace_back([&, i] {
      managers[i] = Make(client.Param(TP_API_AUTO, true, false, false));
      seen[i] = g_pUserWork;
    });
  for (auto &maker : makers) maker.join();
  // Every maker saw the same pool: managers created at the same time started only one pool.
  for (CUserWork *pool : seen) EXPECT_EQ(pool, seen[0]);
  EXPECT_NE(seen[0], nullptr);
  managers.clear();
  // Clearing the vector destroys all eight managers, and with the last of them the pool is gone.
  EXPECT_EQ(g_pUserWork, nullptr);
}

// ---- wait objects, armed by their owner's caller ----

class TpWaits : public TpTest, public ::testing::WithParamInterface<const TP_OBJECT_SET *> {};

TEST_P(TpWaits, FireOnSignalOrTimeOutIntoTheOwnersWaitCallback) {
  TpClient client;
  Manager owner = Make(client.Param(TP_API_AUTO, false, false, true));
  // The wait object comes from the object set of the interface under test; Set before Create
  // fails.
  std::unique_ptr<CBaseWait> wait(GetParam()->pfnNewWait());
  ASSERT_EQ(wait->Set(nullptr, nullptr), TP_E_FAIL);  // not created
  ASSERT_EQ(wait->Create(owner.get(), 0), 0);
  EXPECT_EQ(wait->Create(owner.get(), 0), TP_E_FAIL);
  // An auto-reset event that starts unsignalled.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  // A null time-out waits without a limit, so only SetEvent can fire this one, with timedOut
  // FALSE.
  ASSERT_EQ(wait->Set(event, nullptr), 0);
  SetEvent(event);
  ASSERT_TRUE(client.waits.WaitFor(1));

  const LONGLONG timeout = -15 * kMs;
  const auto armed = Clock::now();
  // The event is not signalled this time, so the wait ends by its relative 15 ms time-out, with
  // timedOut TRUE.
  ASSERT_EQ(wait->Set(event, &timeout), 0);
  ASSERT_TRUE(client.waits.WaitFor(2));
  EXPECT_GE(client.waits.Times()[1] - armed, 15ms);
  EXPECT_EQ(client.WaitResults(), (std::vector<BOOL>{FALSE, TRUE}));

  const LONGLONG absolute = 1;
  // As with timers, the legacy interface refuses an absolute time-out.
  if (GetParam() == &g_TpObjects500) {
    EXPECT_EQ(wait->Set(event, &absolute), TP_E_NOTSUPPORTED);
  } else {
    EXPECT_EQ(wait->Set(event, &absolute), 0);  // a time-out long past
    ASSERT_TRUE(client.waits.WaitFor(3));
    EXPECT_EQ(client.WaitResults().back(), TRUE);
  }
  wait->Close();
  // A second Close on a closed wait has nothing left to do.
  wait->Close();  // again: nothing left to do
  CloseHandle(event);
}

// The suite names each case after its object set.
INSTANTIATE_TEST_SUITE_P(Interfaces, TpWaits, ::testing::Values(&g_TpObjects500, &g_TpObjects600),
                         [](const auto &info) { return info.param == &g_TpObjects500 ? "legacy" : "pool"; });

}  // namespace
