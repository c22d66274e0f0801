/*
 * Tests the platform's emulation of Windows threads, thread message queues and system queries:
 * creating threads, their ids and exit codes, posting and peeking thread messages, message-aware
 * waits, and the reported processor count and OS version. Every wait on a thread uses
 * testsupport::kHangLimitMs, so a thread that never ends fails the test instead of blocking it.
 * Worker runs the loop the engine's workers use: it first creates its queue, then signals `ready`,
 * then wakes on either its semaphore or posted input until WM_QUIT arrives. A thread can receive
 * posts only once its queue exists, and posting fails again after the thread has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/kernel/kernel.h"
#include "tests/support/wait_until.h"

namespace {

// The new thread writes into this stack object; reading it afterwards is only meaningful after the
// wait on the thread handle below.
TEST(KernelThreads, ThreadRunsWithItsIdAndSignalsItsHandleWhenDone) {
  struct Context {
    DWORD seenId = 0;
  } context;
  DWORD id = 0;
  // The lambda captures nothing, so it converts to the plain function pointer CreateThread takes;
  // the context reaches it through the LPVOID argument.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID raw) -> DWORD {
        // Recorded on the new thread itself, so the check below compares the id CreateThread
        // reported with the one the thread sees.
        static_cast<Context *>(raw)->seenId = GetCurrentThreadId();
        return 42;
      },
      &context, 0, &id);
  ASSERT_NE(thread, nullptr);
  // The handle is signalled only when the thread function has returned, so seenId is set and the
  // exit code is final after this wait.
  EXPECT_EQ(WaitForSingleObject(thread, testsupport::kHangLimitMs), WAIT_OBJECT_0);
  EXPECT_EQ(context.seenId, id);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  // The thread function's return value, 42, becomes the exit code.
  EXPECT_EQ(exitCode, 42u);
  CloseHandle(thread);
}

TEST(KernelThreads, ThreadIdsAreUniqueAndNeverZero) {
  // Seeded with the caller's id, so the count of nine below also shows that no new thread was
  // given the caller's id.
  std::set<DWORD> ids{GetCurrentThreadId()};
  HANDLE threads[8];
  for (auto &thread : threads) {
    DWORD id = 0;
    // Unlike the other tests this passes a nonzero stack size, 64 KiB.
    thread = CreateThread(nullptr, 64 * 1024, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, &id);
    EXPECT_NE(id, 0u);
    ids.insert(id);
  }
  // Wait-all on all eight handles answers WAIT_OBJECT_0 only once every thread has ended.
  EXPECT_EQ(WaitForMultipleObjects(8, threads, TRUE, testsupport::kHangLimitMs), WAIT_OBJECT_0);
  for (auto thread : threads) CloseHandle(thread);
  // One caller plus eight new threads; any repeated id would leave the set smaller than nine.
  EXPECT_EQ(ids.size(), 9u);
}

// A worker that waits on a semaphore and its message queue, the way the
// engine's own workers do.
struct Worker {
  // Manual-reset, so once the worker sets it, it stays signalled for the test's single wait.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Starts with no count, with room for up to 100 releases.
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 100, nullptr);
  // Counted on the worker thread; the test reads it only after the thread has ended.
  std::atomic<int> semaphoreWakes{0};
  std::vector<std::pair<UINT, WPARAM>> messages;
  std::atomic<bool> stop{false};

  static DWORD Run(LPVOID raw) {
    auto *self = static_cast<Worker *>(raw);
    // A PM_NOREMOVE peek creates this thread's queue; until then posts to it fail with
    // ERROR_INVALID_THREAD_ID.
    PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE);  // make the queue
    // Set only after the queue exists, so the test may post as soon as this is signalled.
    SetEvent(self->ready);
    while (!self->stop) {
      // Index 0 is the semaphore and WAIT_OBJECT_0 + 1, one past the handle count, means queued
      // input; the 500 ms timeout lets the loop look at `stop` again.
      DWORD woke = MsgWaitForMultipleObjects(1, &self->semaphore, FALSE, 500, QS_ALLEVENTS);
      if (woke == WAIT_OBJECT_0) {
        // Each semaphore wake takes one count, so a release of two gives two wakes.
        ++self->semaphoreWakes;
      } else if (woke == WAIT_OBJECT_0 + 1) {
        MSG msg;
        // One queue wake may stand for several posts, so the queue is drained completely here.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          // WM_QUIT is still appended after setting stop, so the list ends with it.
          if (msg.message == WM_QUIT) self->stop = true;
          self->messages.emplace_back(msg.message, msg.wParam);
        }
      }
    }
    return 0;
  }
};

TEST(KernelThreads, PostedMessagesAndSemaphoreWakeAMessageWait) {
  Worker worker;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, Worker::Run, &worker, 0, &id);
  // The posts below need the worker's queue; `ready` is only set once it exists.
  ASSERT_EQ(WaitForSingleObject(worker.ready, testsupport::kHangLimitMs), WAIT_OBJECT_0);
  // Two counts at once: the worker must wake twice, once per count.
  ReleaseSemaphore(worker.semaphore, 2, nullptr);
  EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 200, 7, 0));
  EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 201, 8, 0));
  // Ends the worker's loop once the queue has been drained.
  EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
  ASSERT_EQ(WaitForSingleObject(thread, testsupport::kHangLimitMs), WAIT_OBJECT_0);
  CloseHandle(thread);
  // At least the two user messages and WM_QUIT, kept in the order they were posted.
  ASSERT_GE(worker.messages.size(), 3u);
  EXPECT_EQ(worker.messages[0], std::make_pair(UINT(WM_USER + 200), WPARAM(7)));
  EXPECT_EQ(worker.messages[1], std::make_pair(UINT(WM_USER + 201), WPARAM(8)));
  EXPECT_EQ(worker.semaphoreWakes, 2);
  // the queue went away with its thread
  EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  CloseHandle(worker.ready);
  CloseHandle(worker.semaphore);
}

TEST(KernelThreads, PostingToAThreadWithoutAQueueFails) {
  EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0u, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(KernelThreads, PeekFiltersByRangeAndKeepsOrder) {
  MSG msg;
  // Creates the calling thread's own queue so it can post to itself.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  const DWORD self = GetCurrentThreadId();
  PostThreadMessageW(self, WM_USER + 1, 1, 0);
  PostThreadMessageW(self, WM_USER + 5, 5, 0);
  PostThreadMessageW(self, WM_USER + 2, 2, 0);
  // The range WM_USER + 5 to WM_USER + 9 takes the second message posted and leaves the other two
  // queued.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 5u);
  // A PM_NOREMOVE peek shows the oldest remaining message, wParam 1, without taking it.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  // Removes the message with wParam 1; the next removal gets 2, so taking 5 out of the middle kept
  // the others' order.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // an empty queue lets a message wait time out
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLEVENTS), WAIT_TIMEOUT);
}

TEST(KernelThreads, SystemInformationAndVersion) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExW(&version));
  // The reported major version is 6 unless overridden.
  EXPECT_EQ(version.dwMajorVersion, 6u);
  // Overrides the reported major version; it is put back to 6 before the test ends, so later tests
  // see the default again.
  platform::SetOsMajorVersion(5);
  ASSERT_TRUE(GetVersionExW(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  platform::SetOsMajorVersion(6);
  // A size field of 4 is smaller than the structure, and the call refuses it.
  version.dwOSVersionInfoSize = 4;
  EXPECT_FALSE(GetVersionExW(&version));
}

}  // namespace
