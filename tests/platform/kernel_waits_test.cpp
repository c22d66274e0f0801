/*
 * Tests the emulated Windows wait objects (events, semaphores, mutexes, critical sections)
 * together with WaitForSingleObject, WaitForMultipleObjects, interlocked operations and the two
 * clocks. A zero timeout polls an object's state without blocking, and each test creates and
 * closes its own handles. Tests that signal from another thread first poll
 * platform::IsThreadBlockedInWait through testsupport::WaitUntil, so the signal is sent only once
 * the waiter really blocks instead of after a guessed sleep. That ordering is what lets the tests
 * show that a set wakes a thread already waiting, and that an auto-reset event releases exactly
 * one of several waiters per set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since `since`, measured on the steady clock so changes to the wall clock cannot
// shorten or lengthen it.
long ElapsedMs(Clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(KernelWaits, AutoResetEventReleasesOneWaitAndResets) {
  // Auto-reset and created signalled: the first zero-timeout wait takes the signal and the second
  // finds the event reset.
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(KernelWaits, ManualResetEventStaysSignalledUntilReset) {
  // Manual-reset and created unsignalled.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // A second successful wait shows that satisfying a wait does not reset a manual-reset event;
  // only ResetEvent does.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(KernelWaits, TimeoutWaitsRoughlyThatLong) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
  // 49 rather than 50 leaves room for a millisecond lost when the measured duration is truncated
  // to whole milliseconds.
  EXPECT_GE(ElapsedMs(start), 49);
  CloseHandle(event);
}

// True once thread `id` is blocked in a wait.
bool ReachesItsWait(DWORD id) {
  // Polls until the platform reports the thread blocked, answering whatever WaitUntil answers if
  // that never happens.
  return testsupport::WaitUntil([&] { return platform::IsThreadBlockedInWait(id); });
}

TEST(KernelWaits, SetFromAnotherThreadWakesTheWaiter) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const DWORD self = GetCurrentThreadId();
  // The caller is not yet in a wait, so the check in the setter cannot pass early.
  EXPECT_FALSE(platform::IsThreadBlockedInWait(self));
  std::thread setter([&] {
    // The setter sets the event only after the main thread is blocked, so the wait below is woken
    // by a set made while it waited.
    EXPECT_TRUE(ReachesItsWait(self));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  // Once woken, the thread no longer counts as blocked.
  EXPECT_FALSE(platform::IsThreadBlockedInWait(self));
  setter.join();
  CloseHandle(event);
}

TEST(KernelWaits, AutoResetEventWakesExactlyOneOfManyWaiters) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> woken{0};
  // Each slot starts at 0 and its waiter stores its id before waiting; 0 means that waiter has not
  // started yet, since thread ids are never zero.
  std::vector<std::atomic<DWORD>> ids(4);
  std::vector<std::thread> waiters;
  for (auto &id : ids)
    waiters.emplace_back([&] {
      id = GetCurrentThreadId();
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  // For each waiter, first wait for its id to appear, then for that thread to block; all four are
  // waiting before the first set.
  for (auto &id : ids) EXPECT_TRUE(testsupport::WaitUntil([&] { return id != 0; }) && ReachesItsWait(id));
  // Each set, made while the others wait, lets exactly one through: a set
  // that woke two would leave the last one without a waiter, signalled.
  for (int set = 1; set <= 4; ++set) {
    SetEvent(event);
    // Waits for at least `set` wakes, then the equality checks for no more: for set 2, woken must
    // be 2, not 3.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return woken >= set; }));
    EXPECT_EQ(woken, set);
  }
  // Four sets released all four waiters, so every join returns.
  for (auto &t : waiters) t.join();
  EXPECT_EQ(woken, 4);
  // Each of the four sets was taken by a waiter, so the event is left unsignalled.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(KernelWaits, SemaphoreCountsAndRefusesOverMaximum) {
  // Initial count 1, maximum 2.
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, nullptr);
  LONG previous = -1;
  // The count goes from 1 to 2, and `previous` receives the count before the release.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);
  // A third count would exceed the maximum of 2; the release is refused and the count stays 2, as
  // the two successful waits below show.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  // An initial count above the maximum makes creation fail.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
  CloseHandle(semaphore);
}

TEST(KernelWaits, MutexIsRecursiveForItsOwnerOnly) {
  // Created already owned by the calling thread.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  // The owner's wait succeeds at once and raises its recursion count to 2.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // owner again
  std::thread other([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    // A thread that does not own the mutex cannot release it.
    EXPECT_FALSE(ReleaseMutex(mutex));
  });
  other.join();
  // Two releases match the owned creation plus one wait; the third fails because the mutex is no
  // longer owned.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  std::thread taker([&] {
    // Now unowned, so another thread can take it without waiting.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
  });
  taker.join();
  CloseHandle(mutex);
}

TEST(KernelWaits, NamedMutexIsSharedByName) {
  // The first creation under a name sets ERROR_SUCCESS; the second answers ERROR_ALREADY_EXISTS
  // with a handle to the same mutex.
  HANDLE first = CreateMutexW(nullptr, FALSE, u"KernelWaitsTestMutex");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexW(nullptr, FALSE, u"KernelWaitsTestMutex");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Owned through `first`, and seen as owned by another thread through `second`, which shows the
  // two handles name one object.
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  std::thread other([&] { EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT); });
  other.join();
  ReleaseMutex(first);
  CloseHandle(first);
  CloseHandle(second);
}

TEST(KernelWaits, WaitAnyAnswersTheFirstSignalledIndex) {
  HANDLE events[3];
  // Manual-reset, so a satisfied wait does not consume the signal and the second wait sees both
  // events still set.
  for (auto &e : events) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetEvent(events[2]);
  // Only index 2 is signalled, so the answer is WAIT_OBJECT_0 + 2.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  SetEvent(events[1]);
  // With indexes 1 and 2 signalled, the lowest signalled index wins.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  for (auto e : events) CloseHandle(e);
}

TEST(KernelWaits, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
  // The semaphore is available but the event is not, so a wait-all must time out.
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, nullptr);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {semaphore, event};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
  // the semaphore's count was not taken by the failed wait-all
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  // Puts back the count taken by the check above, so the semaphore is available again for the
  // second wait-all.
  ReleaseSemaphore(semaphore, 1, nullptr);
  const DWORD self = GetCurrentThreadId();
  std::thread setter([&] {
    EXPECT_TRUE(ReachesItsWait(self));
    SetEvent(event);
  });
  // Succeeds only after the event is set, and then takes both at once: the semaphore's count drops
  // to 0 and the auto-reset event resets, as the two checks below show.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(semaphore);
  CloseHandle(event);
}

TEST(KernelWaits, BadHandlesFail) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(event);
  // A closed handle makes the wait fail with ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Closing the same handle a second time fails.
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_FALSE(SetEvent(nullptr));
  // The array is all null, yet the error is ERROR_INVALID_PARAMETER, so the handle count is
  // checked before any handle is.
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1] = {};
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(KernelWaits, CriticalSectionIsRecursiveAndTryEnterFailsWhenHeldElsewhere) {
  CRITICAL_SECTION section;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
  EnterCriticalSection(&section);
  // The owner may enter again; each entry needs its own Leave, hence the two below.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // Held by the main thread, so TryEnter from another thread fails without blocking.
  std::thread other([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); });
  other.join();
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  std::thread again([&] {
    // Both entries have been left, so another thread can now enter.
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    LeaveCriticalSection(&section);
  });
  again.join();
  DeleteCriticalSection(&section);
}

TEST(KernelWaits, InterlockedOperationsAnswerAsDocumented) {
  LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
  // Arguments are target, exchange, comparand, and the old value is returned: 12 differs from 0,
  // so nothing is stored.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 0), 12);  // no match: unchanged
  EXPECT_EQ(value, 12);
  // 12 matches, so 1 is stored and the old value 12 is returned.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
  EXPECT_EQ(value, 1);
  LONG counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
    });
  for (auto &t : threads) t.join();
  // 4 threads × 10000 increments; any lost update would leave less than 40000.
  EXPECT_EQ(counter, 40000);
}

TEST(KernelWaits, ClocksAreMonotonicAndAgree) {
  LARGE_INTEGER frequency, before, after;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_GT(frequency.QuadPart, 0);
  QueryPerformanceCounter(&before);
  DWORD tick = GetTickCount();
  Sleep(30);  // the length measured: both clocks must show at least that much
  QueryPerformanceCounter(&after);
  // Counter ticks to milliseconds: with a frequency of 10,000,000 a difference of 300,000 ticks
  // gives 30 ms.
  double ms = double(after.QuadPart - before.QuadPart) * 1000.0 / double(frequency.QuadPart);
  EXPECT_GE(ms, 29.0);
  // Unsigned DWORD subtraction gives the right difference even if the tick count wrapped during
  // the sleep.
  EXPECT_GE(GetTickCount() - tick, 29u);
}

}  // namespace
