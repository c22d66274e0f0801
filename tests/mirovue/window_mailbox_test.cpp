// The mailbox between other threads and a window, with a window whose event
// queue the test runs by hand.
#include "mirovue/core/window_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FakeWindow {
  explicit FakeWindow(std::string windowName) : name(std::move(windowName)) {}
  std::string name;
  std::vector<std::function<void()>> queue;  // what CallAfter put in the toolkit's queue
  std::vector<std::string> got;

  void CallAfter(std::function<void()> call) { queue.push_back(std::move(call)); }
  // One turn of the event loop: runs what was queued before it.
  void RunQueued() {
    std::vector<std::function<void()>> now;
    now.swap(queue);
    for (auto &call : now) call();
  }
};

using Mailbox = WindowMailbox<FakeWindow>;

std::function<void(FakeWindow &)> Note(const std::string &what) {
  return [what](FakeWindow &window) { window.got.push_back(window.name + ":" + what); };
}

TEST(WindowMailbox, WhatIsPostedCloseTogetherGoesInOrderInOneCall) {
  Mailbox mailbox;
  FakeWindow window("a");
  mailbox.Open(&window);
  for (const char *what : {"1", "2", "3"}) ASSERT_TRUE(mailbox.Post(Note(what)));
  EXPECT_EQ(window.queue.size(), 1u);
  window.RunQueued();
  EXPECT_EQ(window.got, (std::vector<std::string>{"a:1", "a:2", "a:3"}));
  EXPECT_TRUE(window.queue.empty());
  // Once delivered, the next post calls through the queue again.
  ASSERT_TRUE(mailbox.Post(Note("4")));
  EXPECT_EQ(window.queue.size(), 1u);
  window.RunQueued();
  EXPECT_EQ(window.got.back(), "a:4");
}

TEST(WindowMailbox, ALongBatchGivesTheEventLoopItsTurnAndKeepsItsOrder) {
  Mailbox mailbox(std::chrono::milliseconds(0));  // every piece uses up the slice
  FakeWindow window("a");
  mailbox.Open(&window);
  for (const char *what : {"1", "2", "3"}) mailbox.Post(Note(what));
  window.RunQueued();
  EXPECT_EQ(window.got, (std::vector<std::string>{"a:1"}));
  ASSERT_EQ(window.queue.size(), 1u);  // the rest comes at the next turn
  mailbox.Post(Note("4"));
  EXPECT_EQ(window.queue.size(), 1u);  // no second delivery for the same batch
  for (int turn = 0; turn < 3; ++turn) window.RunQueued();
  EXPECT_EQ(window.got, (std::vector<std::string>{"a:1", "a:2", "a:3", "a:4"}));
  EXPECT_TRUE(window.queue.empty());
}

TEST(WindowMailbox, AClosedMailboxRefusesAndWhatWasPostedBeforeStaysWithItsWindow) {
  Mailbox mailbox;
  FakeWindow first("a"), second("b");
  mailbox.Open(&first);
  mailbox.Post(Note("1"));
  mailbox.Close();
  EXPECT_FALSE(mailbox.Post(Note("lost")));
  mailbox.Open(&second);
  mailbox.Post(Note("2"));
  first.RunQueued();
  second.RunQueued();
  EXPECT_EQ(first.got, (std::vector<std::string>{"a:1"}));
  EXPECT_EQ(second.got, (std::vector<std::string>{"b:2"}));
}

TEST(WindowMailbox, WorkThatRunsAnEventLoopOfItsOwnHoldsUpNothingPostedMeanwhile) {
  Mailbox mailbox;
  FakeWindow window("a");
  mailbox.Open(&window);
  mailbox.Post([&](FakeWindow &self) {
    self.got.push_back("modal opens");
    mailbox.Post(Note("during"));  // as another thread would, while the dialog is up
    self.RunQueued();              // the dialog's own event loop
    self.got.push_back("modal closed");
  });
  mailbox.Post(Note("after"));
  window.RunQueued();
  window.RunQueued();
  EXPECT_EQ(window.got, (std::vector<std::string>{"modal opens", "a:after", "a:during", "modal closed"}));
  EXPECT_TRUE(window.queue.empty());
}

// A window whose queue takes its time: the poster is inside CallAfter until
// the test lets it go.
struct SlowWindow {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  void CallAfter(std::function<void()>) {
    entered.set_value();
    released.wait();
  }
};

TEST(WindowMailbox, ClosingWaitsForAPostThatIsStillHandingItsDeliveryToTheWindow) {
  WindowMailbox<SlowWindow> mailbox;
  SlowWindow window;
  mailbox.Open(&window);
  std::thread poster([&] { mailbox.Post([](SlowWindow &) {}); });
  window.entered.get_future().wait();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    mailbox.Close();
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed.load());  // the window may not go while its queue is in use
  window.release.set_value();
  closer.join();
  poster.join();
  EXPECT_TRUE(closed.load());
}

TEST(WindowMailbox, PostsFromManyThreadsAllArriveOnce) {
  Mailbox mailbox;
  FakeWindow window("a");
  mailbox.Open(&window);
  std::atomic<int> delivered{0};
  std::vector<std::thread> posters;
  for (int thread = 0; thread < 8; ++thread)
    posters.emplace_back([&] {
      for (int post = 0; post < 1000; ++post) mailbox.Post([&](FakeWindow &) { ++delivered; });
    });
  for (auto &poster : posters) poster.join();
  while (!window.queue.empty()) window.RunQueued();
  EXPECT_EQ(delivered.load(), 8000);
}

}  // namespace
