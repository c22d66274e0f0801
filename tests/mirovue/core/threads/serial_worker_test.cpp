#include "mirovue/core/threads/serial_worker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Holds the worker in a first job until released, so that what is posted
// meanwhile waits.
struct Hold {
  std::promise<void> release;
  std::promise<void> started;
  void PostTo(SerialWorker &worker) {
    worker.Post([held = release.get_future().share(), this] {
      started.set_value();
      held.wait();
    });
    started.get_future().wait();
  }
};

struct Log {
  std::mutex lock;
  std::string text;
  std::function<void()> Add(char c) {
    return [this, c] {
      std::lock_guard hold(lock);
      text += c;
    };
  }
};

TEST(SerialWorker, RunsJobsInOrderAndTheNewestOfALaneReplacesTheOneStillWaiting) {
  struct Case {
    const char *name;
    std::function<void(SerialWorker &, Log &)> post;
    const char *ran;
  };
  const Case cases[] = {
      {"plain jobs all run, in order",
       [](SerialWorker &w, Log &log) {
         w.Post(log.Add('a'));
         w.Post(log.Add('b'));
         w.Post(log.Add('c'));
       },
       "abc"},
      {"a drag: only the last position runs",
       [](SerialWorker &w, Log &log) {
         for (char c : std::string("12345")) w.PostLatest(0, log.Add(c));
       },
       "5"},
      {"a command between two seeks keeps both seeks and its place",
       [](SerialWorker &w, Log &log) {
         w.PostLatest(0, log.Add('1'));
         w.Post(log.Add('p'));
         w.PostLatest(0, log.Add('2'));
         w.PostLatest(0, log.Add('3'));
       },
       "1p3"},
      {"lanes do not replace each other",
       [](SerialWorker &w, Log &log) {
         w.PostLatest(0, log.Add('s'));
         w.PostLatest(1, log.Add('t'));
         w.PostLatest(1, log.Add('u'));
       },
       "su"},
  };
  for (const Case &c : cases) {
    SerialWorker worker;
    Log log;
    Hold hold;
    hold.PostTo(worker);
    c.post(worker, log);
    EXPECT_TRUE(worker.Busy()) << c.name;
    hold.release.set_value();
    ASSERT_TRUE(worker.Finish(std::chrono::steady_clock::now() + 10s)) << c.name;
    EXPECT_EQ(c.ran, log.text) << c.name;
  }
}

TEST(SerialWorker, AReplacedJobIsDestroyedAndARunningOneIsNeverReplaced) {
  SerialWorker worker;
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  Hold hold;
  hold.PostTo(worker);
  worker.PostLatest(0, [owned = std::move(owned)] {});
  worker.PostLatest(0, [] {});
  EXPECT_TRUE(watch.expired());  // what the dropped job held is let go at once
  hold.release.set_value();
  ASSERT_TRUE(worker.Finish(std::chrono::steady_clock::now() + 10s));
}

TEST(SerialWorker, AWorkerThatDoesNotAnswerIsGivenUpAtTheDeadline) {
  auto worker = std::make_unique<SerialWorker>();
  auto never = std::make_shared<std::promise<void>>();
  auto after = std::make_shared<std::atomic<bool>>(false);
  worker->Post([held = never->get_future().share()] { held.wait(); });
  worker->Post([after] { *after = true; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(worker->Finish(start + 200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  worker.reset();  // does not wait either
  EXPECT_FALSE(*after);
  never->set_value();  // the given-up thread finishes its queue on its own
}

// An idle worker keeps no thread: its thread ends a while after the last
// job, and the next jobs bring one back and run in their order.
TEST(SerialWorker, AnIdleWorkerLetsItsThreadGoAndTheNextJobBringsOneBack) {
  SerialWorker worker;
  std::promise<pid_t> first;
  worker.Post([&first] { first.set_value(gettid()); });
  const std::string task = "/proc/self/task/" + std::to_string(first.get_future().get());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !std::filesystem::exists(task); }));
  Log log;
  std::promise<void> done;
  worker.Post(log.Add('a'));
  worker.PostLatest(0, log.Add('b'));
  worker.Post([&done] { done.set_value(); });
  done.get_future().wait();
  EXPECT_EQ(log.text, "ab");
  EXPECT_TRUE(worker.Finish(std::chrono::steady_clock::now() + 10s));
}

// On a machine short of processors the window's thread must win over the
// workers' decoding; the thread a job runs on, and any it starts, stand
// below the main thread.
TEST(SerialWorker, JobsRunBelowTheMainThreadsPriorityAndTheMainThreadKeepsItsOwn) {
  const int window = getpriority(PRIO_PROCESS, id_t(gettid()));
  ASSERT_EQ(id_t(gettid()), id_t(getpid())) << "the test runs on the main thread";
  std::promise<std::pair<int, int>> seen;
  SerialWorker worker;
  worker.Post([&seen] {
    const int job = getpriority(PRIO_PROCESS, id_t(gettid()));
    int started = 0;
    std::thread([&started] { started = getpriority(PRIO_PROCESS, id_t(gettid())); }).join();
    seen.set_value({job, started});
  });
  const auto [job, started] = seen.get_future().get();
  EXPECT_EQ(job, std::min(window + 5, 19));
  EXPECT_EQ(started, job);
  EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), window);
}

}  // namespace
