#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "korvex/foundation/rundown.h"
#include "platform/kernel/kernel.h"
#include "tests/support/wait_until.h"

namespace {

class Rundown : public ::testing::Test {
 protected:
  void SetUp() override { RundownInit(&ref_); }
  void TearDown() override { RundownCloseEvent(&ref_); }
  RUNDOWN_REF ref_;
};

TEST_F(Rundown, StartsOpenWithTheOwnersReference) {
  EXPECT_EQ(ref_.lClosing, 0);
  EXPECT_EQ(ref_.lRefCount, 1);
  EXPECT_NE(ref_.hEvent, nullptr);
  EXPECT_EQ(ref_.dwTimeout, INFINITE);
}

TEST_F(Rundown, CloseWithNothingInProgressReturnsAtOnce) {
  EXPECT_EQ(RundownCloseWait(&ref_), 1);
  EXPECT_EQ(ref_.lRefCount, 0);
  EXPECT_EQ(RundownAcquire(&ref_), 0);
  EXPECT_EQ(RundownCloseWait(&ref_), 0);  // a second close neither waits nor may delete
}

TEST_F(Rundown, CloseWaitsForTheLastOfThreeCalls) {
  ASSERT_EQ(RundownAcquire(&ref_), 1);
  ASSERT_EQ(RundownAcquire(&ref_), 1);
  ASSERT_EQ(RundownAcquire(&ref_), 1);
  std::atomic<bool> closed{false};
  std::atomic<DWORD> closerId{0};
  std::thread closer([&] {
    closerId = GetCurrentThreadId();
    EXPECT_EQ(RundownCloseWait(&ref_), 1);
    closed = true;
  });
  while (__atomic_load_n(&ref_.lClosing, __ATOMIC_SEQ_CST) == 0) std::this_thread::yield();
  EXPECT_EQ(RundownAcquire(&ref_), 0);  // closing refuses new calls
  RundownRelease(&ref_);
  RundownRelease(&ref_);
  // The closer waits for the last reference.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return platform::IsThreadBlockedInWait(closerId); }));
  EXPECT_FALSE(closed);
  RundownRelease(&ref_);
  closer.join();
  EXPECT_TRUE(closed);
}

TEST_F(Rundown, ConcurrentSecondCloseAnswersZeroWithoutWaiting) {
  ASSERT_EQ(RundownAcquire(&ref_), 1);
  std::thread first([&] { EXPECT_EQ(RundownCloseWait(&ref_), 1); });
  while (__atomic_load_n(&ref_.lClosing, __ATOMIC_SEQ_CST) == 0) std::this_thread::yield();
  // The call in progress still holds its reference: a second close that
  // waited for it would not answer until it is released below.
  auto second = std::async(std::launch::async, [&] { return RundownCloseWait(&ref_); });
  EXPECT_EQ(second.wait_for(testsupport::kHangLimit), std::future_status::ready);
  RundownRelease(&ref_);
  EXPECT_EQ(second.get(), 0);
  first.join();
}

TEST_F(Rundown, NoReferenceIsHeldOnceTheCloserMayDelete) {
  // Many callers hammer acquire/release while one thread closes; after the
  // close returns, nobody may be inside and nobody may get in.
  std::atomic<int> inside{0}, entries{0};
  std::atomic<bool> deleted{false};
  std::atomic<bool> violation{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 6; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        if (!RundownAcquire(&ref_)) continue;
        ++entries;
        ++inside;
        if (deleted) violation = true;
        --inside;
        RundownRelease(&ref_);
      }
    });
  // The close comes while the callers are at it.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return entries > 0; }));
  ASSERT_EQ(RundownCloseWait(&ref_), 1);
  EXPECT_EQ(inside, 0);
  deleted = true;
  for (auto &t : callers) t.join();
  EXPECT_FALSE(violation);
  EXPECT_EQ(ref_.lRefCount, 0);
}

TEST(RundownWithoutEvent, GivesNoProtectionAndNeverLetsTheOwnerDelete) {
  RUNDOWN_REF ref{0, 1, nullptr, INFINITE};
  EXPECT_EQ(RundownAcquire(&ref), 1);
  RundownRelease(&ref);
  EXPECT_EQ(RundownCloseWait(&ref), 0);
  EXPECT_EQ(RundownAcquire(&ref), 1);
  EXPECT_EQ(RundownCloseEvent(&ref), 0);
}

}  // namespace
