#include "korvex/foundation/user_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "tests/foundation/tp_client.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using testsync::Gate;

// A worker pool of its own beside the one the managers share, with managers
// as the owners of its items.
class UserWork : public ::testing::Test {
 protected:
  void SetUp() override { owner_ = MakeOwner(client_); }
  void TearDown() override { platform::SetEventCreationFails(false); }

  static std::unique_ptr<CTpManager> MakeOwner(TpClient &client) {
    TP_CREATE_PARAM param = client.Param(TP_API_AUTO, true, false, false);
    CTpManager *manager = nullptr;
    EXPECT_EQ(TpManagerCreate(&param, &manager), 0);
    return std::unique_ptr<CTpManager>(manager);
  }

  std::vector<DWORD> Start(DWORD threads) {
    EXPECT_EQ(pool_.Start(threads), 0);
    DWORD count = 0;
    EXPECT_EQ(pool_.GetThreadIds(nullptr, &count), 0);
    std::vector<DWORD> ids(count);
    EXPECT_EQ(pool_.GetThreadIds(ids.data(), &count), 0);
    return ids;
  }

  CTpManager *Owner() { return owner_.get(); }

  TpClient client_;
  std::unique_ptr<CTpManager> owner_;
  CUserWork pool_;  // stopped before the owners go
};

TEST_F(UserWork, StartsTwoWorkersPerProcessorAndOnlyOnce) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(Start(0).size(), 2 * info.dwNumberOfProcessors);
  EXPECT_EQ(pool_.Start(0), TP_E_FAIL);
  EXPECT_EQ(pool_.Stop(), 0);
  EXPECT_EQ(Start(3).size(), 3u);  // a stopped pool starts again
  EXPECT_EQ(pool_.GetThreadIds(nullptr, nullptr), TP_E_POINTER);
}

TEST_F(UserWork, AddressedItemsRunOnTheirWorkerInOrder) {
  const auto ids = Start(4);
  for (DWORD i = 1; i <= 20; ++i) ASSERT_EQ(pool_.Submit(Owner(), FALSE, ids[2], i), 0);
  ASSERT_TRUE(client_.works.WaitFor(20));
  const auto calls = client_.WorkCalls();
  for (DWORD i = 0; i < 20; ++i) {
    EXPECT_EQ(calls[i].parameter, i + 1);
    EXPECT_EQ(calls[i].thread, ids[2]);
  }
  EXPECT_EQ(pool_.Submit(Owner(), FALSE, GetCurrentThreadId(), 1), TP_E_BADVALUE);
  EXPECT_EQ(pool_.Submit(nullptr, FALSE, 0, 1), TP_E_POINTER);
}

TEST_F(UserWork, ItemsForAnyWorkerAllRunOnWorkers) {
  const auto ids = Start(3);
  for (DWORD i = 0; i < 50; ++i) ASSERT_EQ(pool_.Submit(Owner(), FALSE, 0, i), 0);
  ASSERT_TRUE(client_.works.WaitFor(50));
  for (const auto &call : client_.WorkCalls()) EXPECT_NE(std::find(ids.begin(), ids.end(), call.thread), ids.end());
}

TEST_F(UserWork, BusyWorkersGetCompanyUpToThePoolsSize) {
  // Workers are made as items for any worker find none idle: four held
  // items run side by side in a pool of four, a fifth waits for one of them.
  ASSERT_EQ(pool_.Start(4), 0);
  testsync::Overlap overlap;
  Gate gate;
  client_.onWork = [&](CTpManager *, DWORD) {
    overlap.Enter();
    gate.Pass();
    overlap.Leave();
  };
  for (DWORD i = 0; i < 4; ++i) ASSERT_EQ(pool_.Submit(Owner(), FALSE, 0, i), 0);
  ASSERT_TRUE(overlap.WaitForInside(4));
  ASSERT_EQ(pool_.Submit(Owner(), FALSE, 0, 4), 0);
  EXPECT_FALSE(overlap.WaitForInside(5, 50ms));  // a negative check: the fifth does not get in meanwhile
  gate.Open();
  ASSERT_TRUE(client_.works.WaitFor(5));
  EXPECT_EQ(overlap.Peak(), 4);
  DWORD count = 0;
  EXPECT_EQ(pool_.GetThreadIds(nullptr, &count), 0);
  std::vector<DWORD> ids(count);
  ASSERT_EQ(pool_.GetThreadIds(ids.data(), &count), 0);
  EXPECT_EQ(ids.size(), 4u);
  for (const auto &call : client_.WorkCalls()) EXPECT_NE(std::find(ids.begin(), ids.end(), call.thread), ids.end());
}

size_t ThreadsOfTheProcess() {
  size_t count = 0;
  for ([[maybe_unused]] const auto &task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST_F(UserWork, WorkersTakenInTurnAreMadeOnlyUpToTheTurn) {
  ASSERT_EQ(pool_.Start(64), 0);
  const size_t before = ThreadsOfTheProcess();
  DWORD second = 0, first = 0;
  ASSERT_EQ(pool_.GetThreadIdForTurn(1, &second), 0);
  ASSERT_EQ(pool_.GetThreadIdForTurn(0, &first), 0);
  // One worker more, not the pool's sixty-three (others may start threads
  // meanwhile, but not that many).
  EXPECT_LT(ThreadsOfTheProcess(), before + 8);
  EXPECT_NE(first, second);
  DWORD again = 0;
  ASSERT_EQ(pool_.GetThreadIdForTurn(64 + 1, &again), 0);  // turns wrap at the pool's size
  EXPECT_EQ(again, second);
  ASSERT_EQ(pool_.Submit(Owner(), FALSE, second, 5), 0);
  ASSERT_TRUE(client_.works.WaitFor(1));
  EXPECT_EQ(client_.WorkCalls()[0].thread, second);
  // The workers of the turns are the pool's first, in the order of the ids.
  DWORD count = 64;
  std::vector<DWORD> ids(count);
  ASSERT_EQ(pool_.GetThreadIds(ids.data(), &count), 0);
  EXPECT_EQ(ids[0], first);
  EXPECT_EQ(ids[1], second);
  EXPECT_EQ(pool_.GetThreadIdForTurn(0, nullptr), TP_E_POINTER);
  EXPECT_EQ(pool_.Stop(), 0);
  EXPECT_EQ(pool_.GetThreadIdForTurn(0, &first), TP_E_FAIL);
}

// A worker's id is handed out only once its message queue takes posts, so
// whoever learns it, by turn or with the others, addresses it at once.
TEST_F(UserWork, WorkersIdsAreAddressableAsSoonAsHandedOut) {
  ASSERT_EQ(pool_.Start(32), 0);
  for (DWORD turn = 0; turn < 16; ++turn) {
    DWORD id = 0;
    ASSERT_EQ(pool_.GetThreadIdForTurn(turn, &id), 0);
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER, 0, 0)) << "the worker of turn " << turn;
  }
  DWORD count = 32;
  std::vector<DWORD> ids(count);
  ASSERT_EQ(pool_.GetThreadIds(ids.data(), &count), 0);
  for (const DWORD id : ids) EXPECT_TRUE(PostThreadMessageW(id, WM_USER, 0, 0)) << "worker " << id;
}

TEST_F(UserWork, MixedWakeUpsLoseNoItem) {
  // Items for any worker and items addressed to one, interleaved: each
  // wake-up must find an item of its own kind.
  const auto ids = Start(2);
  for (DWORD i = 0; i < 200; ++i) ASSERT_EQ(pool_.Submit(Owner(), FALSE, i % 2 ? ids[i % 4 / 2] : 0, i), 0);
  EXPECT_TRUE(client_.works.WaitFor(200));
}

TEST_F(UserWork, WaitedItemReturnsOnlyAfterItRan) {
  const auto ids = Start(4);
  std::atomic<bool> finished{false};
  // An item that takes a while, so that a submission returning before its
  // end would be seen; a slow machine only makes that less likely.
  client_.onWork = [&](CTpManager *, DWORD) {
    std::this_thread::sleep_for(30ms);
    finished = true;
  };
  EXPECT_EQ(pool_.Submit(Owner(), TRUE, ids[3], 8), 0);
  EXPECT_TRUE(finished);
  EXPECT_EQ(client_.WorkCalls().at(0).thread, ids[3]);
}

TEST_F(UserWork, WaitedItemWithoutAnEventFailsAndDoesNotRun) {
  const auto ids = Start(2);
  platform::SetEventCreationFails(true);
  EXPECT_EQ(pool_.Submit(Owner(), TRUE, ids[0], 5), TP_E_FAIL);
  platform::SetEventCreationFails(false);
  EXPECT_EQ(client_.works.Count(), 0u);
  // The next item for that worker goes after the failed one in its queue:
  // had that one been sent, it would have run first.
  EXPECT_EQ(pool_.Submit(Owner(), TRUE, ids[0], 6), 0);
  EXPECT_EQ(client_.works.Count(), 1u);
}

TEST_F(UserWork, WaitedItemForAnyWorkerIsRefusedInsteadOfHanging) {
  Start(2);
  EXPECT_EQ(pool_.Submit(Owner(), TRUE, 0, 1), TP_E_BADVALUE);
  std::this_thread::sleep_for(30ms);  // a negative check: the pause a run would come in
  EXPECT_EQ(client_.works.Count(), 0u);
}

TEST_F(UserWork, WaitedItemAWorkerAddressesToItselfRunsInPlace) {
  const auto ids = Start(2);
  std::atomic<LONG> nested{1};
  std::atomic<DWORD> nestedThread{0};
  client_.onWork = [&](CTpManager *owner, DWORD parameter) {
    if (parameter == 1) nested = pool_.Submit(owner, TRUE, GetCurrentThreadId(), 2);
    if (parameter == 2) nestedThread = GetCurrentThreadId();
  };
  ASSERT_EQ(pool_.Submit(Owner(), TRUE, ids[1], 1), 0);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(nestedThread, ids[1]);
}

TEST_F(UserWork, CancelDropsOnlyTheOwnersQueuedItems) {
  TpClient otherClient;
  auto other = MakeOwner(otherClient);
  Start(1);
  Gate gate;
  std::atomic<bool> held{false};
  client_.onWork = [&](CTpManager *, DWORD parameter) {
    if (parameter != 100) return;
    held = true;
    gate.Pass();
  };
  ASSERT_EQ(pool_.Submit(Owner(), FALSE, 0, 100), 0);
  while (!held) std::this_thread::yield();  // the only worker is held
  for (DWORD i = 1; i <= 5; ++i) {
    ASSERT_EQ(pool_.Submit(Owner(), FALSE, 0, i), 0);
    ASSERT_EQ(pool_.Submit(other.get(), FALSE, 0, i), 0);
  }
  EXPECT_EQ(pool_.Cancel(Owner(), FALSE), 0);
  EXPECT_EQ(pool_.Cancel(nullptr, FALSE), TP_E_POINTER);
  gate.Open();
  // The one worker takes the items in the order they came: the other
  // owner's last one came after all of these, so any left would have run
  // before it.
  ASSERT_TRUE(otherClient.works.WaitFor(5));
  EXPECT_EQ(client_.works.Count(), 1u);  // only the one that was running
  pool_.Stop();
}

TEST_F(UserWork, CancelWithWaitReturnsAfterRunningItemsEnded) {
  const auto ids = Start(2);
  std::atomic<bool> entered{false}, finished{false};
  // An item that takes a while, so that a cancel returning before its end
  // would be seen; a slow machine only makes that less likely.
  client_.onWork = [&](CTpManager *, DWORD) {
    entered = true;
    std::this_thread::sleep_for(60ms);
    finished = true;
  };
  ASSERT_EQ(pool_.Submit(Owner(), FALSE, ids[0], 1), 0);
  while (!entered) std::this_thread::yield();
  EXPECT_EQ(pool_.Cancel(Owner(), TRUE), 0);
  EXPECT_TRUE(finished);
}

TEST_F(UserWork, StopWaitsForRunningItemsWithoutBlockingThem) {
  // A running item that submits again needs the pool's lock while Stop
  // waits for it.
  Start(2);
  Gate gate;
  std::atomic<bool> entered{false};
  std::atomic<LONG> resubmitted{1};
  client_.onWork = [&](CTpManager *owner, DWORD parameter) {
    if (parameter != 1) return;
    entered = true;
    gate.Pass();
    resubmitted = pool_.Submit(owner, FALSE, 0, 2);
  };
  ASSERT_EQ(pool_.Submit(Owner(), FALSE, 0, 1), 0);
  while (!entered) std::this_thread::yield();
  auto stopping = std::async(std::launch::async, [&] { return pool_.Stop(); });
  // A negative check: Stop waits for the item by looking again and again,
  // not in a wait a test can see, so it gets a pause to return in wrongly.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(stopping.wait_for(0s), std::future_status::timeout);  // waits for the item
  gate.Open();
  ASSERT_EQ(stopping.wait_for(testsupport::kHangLimit), std::future_status::ready);
  EXPECT_EQ(stopping.get(), 0);
  EXPECT_EQ(resubmitted, 0);
}

TEST_F(UserWork, AFailedPostLeavesNoItemBehind) {
  // The worker is held while its message queue fills up; the next addressed
  // item cannot be posted and must not stay queued for a later wake-up.
  const auto ids = Start(1);
  Gate gate;
  std::atomic<bool> held{false};
  client_.onWork = [&](CTpManager *, DWORD parameter) {
    if (parameter != 0) return;
    held = true;
    gate.Pass();
  };
  ASSERT_EQ(pool_.Submit(Owner(), FALSE, ids[0], 0), 0);
  while (!held) std::this_thread::yield();
  DWORD posted = 0;
  while (posted < 20000 && pool_.Submit(Owner(), FALSE, ids[0], 1) == 0) ++posted;
  ASSERT_LT(posted, 20000u);  // the queue did fill
  gate.Open();
  ASSERT_TRUE(client_.works.WaitFor(1 + posted));
  // An item left behind would be taken on the wake-up meant for this one,
  // before it: this one running last shows none was.
  ASSERT_EQ(pool_.Submit(Owner(), FALSE, ids[0], 7), 0);
  ASSERT_TRUE(client_.works.WaitFor(2 + posted));
  EXPECT_EQ(client_.WorkCalls().back().parameter, 7u);
  EXPECT_EQ(client_.works.Count(), 2 + posted);
}

TEST_F(UserWork, StopEndsMoreWorkersThanOneWaitCanTake) {
  const auto ids = Start(MAXIMUM_WAIT_OBJECTS + 6);
  EXPECT_EQ(pool_.Stop(), 0);
  DWORD count = 5;
  EXPECT_EQ(pool_.GetThreadIds(nullptr, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(PostThreadMessageW(ids.back(), WM_USERWORK, 0, 0));
}

}  // namespace
