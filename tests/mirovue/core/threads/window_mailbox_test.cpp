// The mailbox between other threads and a window, with a UI thread's queue
// that the test runs by hand.
#include "mirovue/core/threads/window_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the mailbox handed to the UI thread, run when the test says.
struct FakeLoop {
  std::mutex lock;
  std::vector<std::function<void()>> queue;

  std::function<void(std::function<void()>)> Poster() {
    return [this](std::function<void()> call) {
      std::lock_guard hold(lock);
      queue.push_back(std::move(call));
    };
  }
  size_t Queued() {
    std::lock_guard hold(lock);
    return queue.size();
  }
  // One turn of the event loop: runs what was queued before it.
  void RunQueued() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard hold(lock);
      now.swap(queue);
    }
    for (auto &call : now) call();
  }
};

struct FakeWindow {
  explicit FakeWindow(std::string windowName, FakeLoop &eventLoop) : name(std::move(windowName)), loop(eventLoop) {}
  std::string name;
  FakeLoop &loop;
  std::vector<std::string> got;
};

using Mailbox = WindowMailbox<FakeWindow>;

std::function<void(FakeWindow &)> Note(const std::string &what) {
  return [what](FakeWindow &window) { window.got.push_back(window.name + ":" + what); };
}

TEST(WindowMailbox, WhatIsPostedCloseTogetherGoesInOrderInOneCall) {
  FakeLoop loop;
  Mailbox mailbox(loop.Poster());
  FakeWindow window("a", loop);
  mailbox.Open(&window);
  for (const char *what : {"1", "2", "3"}) ASSERT_TRUE(mailbox.Post(Note(what)));
  EXPECT_EQ(loop.Queued(), 1u);
  loop.RunQueued();
  EXPECT_EQ(window.got, (std::vector<std::string>{"a:1", "a:2", "a:3"}));
  EXPECT_EQ(loop.Queued(), 0u);
  // Once delivered, the next post is handed over again.
  ASSERT_TRUE(mailbox.Post(Note("4")));
  EXPECT_EQ(loop.Queued(), 1u);
  loop.RunQueued();
  EXPECT_EQ(window.got.back(), "a:4");
}

TEST(WindowMailbox, ALongBatchGivesTheEventLoopItsTurnAndKeepsItsOrder) {
  FakeLoop loop;
  Mailbox mailbox(loop.Poster(), std::chrono::milliseconds(0));  // every piece uses up the slice
  FakeWindow window("a", loop);
  mailbox.Open(&window);
  for (const char *what : {"1", "2", "3"}) mailbox.Post(Note(what));
  loop.RunQueued();
  EXPECT_EQ(window.got, (std::vector<std::string>{"a:1"}));
  ASSERT_EQ(loop.Queued(), 1u);  // the rest comes at the next turn
  mailbox.Post(Note("4"));
  EXPECT_EQ(loop.Queued(), 1u);  // no second delivery for the same batch
  for (int turn = 0; turn < 3; ++turn) loop.RunQueued();
  EXPECT_EQ(window.got, (std::vector<std::string>{"a:1", "a:2", "a:3", "a:4"}));
  EXPECT_EQ(loop.Queued(), 0u);
}

// A window closes its mailbox as it goes: what was still on its way must
// not reach it, and is dropped unrun; a window opened after it gets only its
// own work.
TEST(WindowMailbox, AClosedMailboxRefusesAndWhatWasOnItsWayIsDroppedUnrun) {
  FakeLoop loop;
  Mailbox mailbox(loop.Poster());
  auto first = std::make_unique<FakeWindow>("a", loop);
  FakeWindow second("b", loop);
  mailbox.Open(first.get());
  auto held = std::make_shared<int>(0);
  mailbox.Post([held](FakeWindow &window) { window.got.push_back("late " + std::to_string(*held)); });
  mailbox.Close();
  first.reset();
  EXPECT_FALSE(mailbox.Post(Note("refused")));
  mailbox.Open(&second);
  mailbox.Post(Note("2"));
  loop.RunQueued();
  EXPECT_EQ(second.got, (std::vector<std::string>{"b:2"}));
  EXPECT_EQ(held.use_count(), 1) << "the dropped work is destroyed";
}

TEST(WindowMailbox, WorkThatRunsAnEventLoopOfItsOwnHoldsUpNothingPostedMeanwhile) {
  FakeLoop loop;
  Mailbox mailbox(loop.Poster());
  FakeWindow window("a", loop);
  mailbox.Open(&window);
  mailbox.Post([&](FakeWindow &self) {
    self.got.push_back("modal opens");
    mailbox.Post(Note("during"));  // as another thread would, while the dialog is up
    self.loop.RunQueued();         // the dialog's own event loop
    self.got.push_back("modal closed");
  });
  mailbox.Post(Note("after"));
  loop.RunQueued();
  loop.RunQueued();
  EXPECT_EQ(window.got, (std::vector<std::string>{"modal opens", "a:after", "a:during", "modal closed"}));
  EXPECT_EQ(loop.Queued(), 0u);
}

TEST(WindowMailbox, PostsFromManyThreadsAllArriveOnce) {
  FakeLoop loop;
  Mailbox mailbox(loop.Poster());
  FakeWindow window("a", loop);
  mailbox.Open(&window);
  std::atomic<int> delivered{0};
  std::vector<std::thread> posters;
  for (int thread = 0; thread < 8; ++thread)
    posters.emplace_back([&] {
      for (int post = 0; post < 1000; ++post) mailbox.Post([&](FakeWindow &) { ++delivered; });
    });
  for (auto &poster : posters) poster.join();
  while (loop.Queued() > 0) loop.RunQueued();
  EXPECT_EQ(delivered.load(), 8000);
}

}  // namespace
