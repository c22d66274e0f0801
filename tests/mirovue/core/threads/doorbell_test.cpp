// Calls handed to one thread through a file descriptor, as the UI thread's
// event loop watches it.
#include "mirovue/core/threads/doorbell.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reports whether the bell's descriptor is readable right now. A zero timeout makes poll return at
// once, with 1 only when the one watched descriptor has POLLIN pending.
bool Rung(const Doorbell &bell) {
  pollfd watch{bell.Fd(), POLLIN, 0};
  return poll(&watch, 1, 0) == 1;
}

TEST(Doorbell, RingsWhenCallsWaitAndRunsThemInOrder) {
  Doorbell bell;
  ASSERT_GE(bell.Fd(), 0);
  // A new bell has nothing waiting, so its descriptor must not be readable.
  EXPECT_FALSE(Rung(bell));
  std::string ran;
  for (char c : std::string("abc")) bell.Post([&ran, c] { ran += c; });
  EXPECT_TRUE(Rung(bell));
  bell.RunPosted();
  EXPECT_EQ(ran, "abc");
  EXPECT_FALSE(Rung(bell)) << "nothing waits, so the loop must not wake";
  // A call that posts: it waits for the next ring, and rings it.
  bell.Post([&] {
    bell.Post([&ran] { ran += 'e'; });
    ran += 'd';
  });
  // RunPosted runs only what was waiting when it began. The call posted from inside the running
  // call stays queued.
  bell.RunPosted();
  EXPECT_EQ(ran, "abcd");
  // That inner post rings the bell again, so the event loop wakes for it on its next turn.
  EXPECT_TRUE(Rung(bell));
  bell.RunPosted();
  EXPECT_EQ(ran, "abcde");
}

// The nested RunPosted inside the first call picks up both the call posted before the outer run
// and the one posted during it, in post order. Only then does the outer call resume, so the outer
// run has nothing left to run twice.
TEST(Doorbell, ACallThatRunsAnEventLoopOfItsOwnLetsTheRestRunWithinItInOrder) {
  Doorbell bell;
  std::vector<std::string> ran;
  bell.Post([&] {
    ran.push_back("modal opens");
    bell.Post([&] { ran.push_back("posted during"); });
    bell.RunPosted();  // the dialog's loop, woken by the ring
    ran.push_back("modal closed");
  });
  bell.Post([&] { ran.push_back("posted before"); });
  bell.RunPosted();
  EXPECT_EQ(ran, (std::vector<std::string>{"modal opens", "posted before", "posted during", "modal closed"}));
}

// Eight threads post 2000 calls each. The loop below waits on the descriptor for up to a second
// per turn and runs whatever is there. The finisher posts the call that sets done only after every
// poster has joined, so by then every other call has been posted.
TEST(Doorbell, CallsFromManyThreadsAllRunOnceInEachThreadsOrder) {
  Doorbell bell;
  constexpr int kThreads = 8, kPosts = 2000;
  std::map<int, std::vector<int>> seen;  // the running thread's own
  std::atomic<bool> done{false};
  std::vector<std::thread> posters;
  for (int thread = 0; thread < kThreads; ++thread)
    posters.emplace_back([&, thread] {
      for (int post = 0; post < kPosts; ++post) bell.Post([&seen, thread, post] { seen[thread].push_back(post); });
    });
  std::thread finisher([&] {
    for (auto &poster : posters) poster.join();
    bell.Post([&done] { done = true; });
  });
  while (!done) {
    pollfd watch{bell.Fd(), POLLIN, 0};
    poll(&watch, 1, 1000);
    bell.RunPosted();
  }
  finisher.join();
  // Each thread's list must hold 0 to 1999 in order, with nothing lost or run twice.
  ASSERT_EQ(seen.size(), size_t(kThreads));
  for (const auto &[thread, posts] : seen) {
    ASSERT_EQ(posts.size(), size_t(kPosts)) << "thread " << thread;
    for (int post = 0; post < kPosts; ++post) ASSERT_EQ(posts[size_t(post)], post) << "thread " << thread;
  }
}

// Calls still queued when the bell is destroyed are destroyed with it, unrun. The captured
// shared_ptr is released, so its use count drops back to 1 and the counter stays 0.
TEST(Doorbell, CallsNeverRunAreDestroyedWithIt) {
  auto held = std::make_shared<int>(0);
  {
    Doorbell bell;
    bell.Post([held] { ++*held; });
  }
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(*held, 0);
}

}  // namespace
