/*
 * Keeps the running case's name and start time through a gtest listener, shared under one mutex
 * with a detached thread that checks once a second. When a case outlasts the limit, that thread
 * prints the case's name, runs gdb against this process to dump every thread's stack, and aborts.
 * The listener must be appended before cases run, or no case is ever timed.
 */
#include "tests/support/case_time_limit.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The case running now and when it began; empty between cases.
struct Running {
  std::mutex lock;
  std::string name;
  Clock::time_point start;
};

Running &Current() {
  static auto *running = new Running;  // the watchdog may outlive main
  return *running;
}

class CaseStartListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &info) override {
    std::lock_guard guard(Current().lock);
    Current().name = std::string(info.test_suite_name()) + "." + info.name();
    Current().start = Clock::now();
  }
  void OnTestEnd(const testing::TestInfo &) override {
    std::lock_guard guard(Current().lock);
    Current().name.clear();
  }
};

}  // namespace

void LimitEachCase(int seconds) {
  // The variable's value overrides the argument; zero, negative or non-numeric text gives at least
  // 1 second.
  if (const char *own = getenv("KORVEX_TEST_CASE_SECONDS")) seconds = std::max(1, atoi(own));
  testing::UnitTest::GetInstance()->listeners().Append(new CaseStartListener);
  // gdb attaches to this process, which is not its child.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
  std::thread([seconds] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));  // how often the watch looks: to the second is enough
      std::string name;
      {
        std::lock_guard guard(Current().lock);
        if (Current().name.empty() || Clock::now() - Current().start < std::chrono::seconds(seconds)) continue;
        // The name is copied out so printing and the slow gdb run happen without the lock, leaving
        // OnTestEnd free to finish. Each continue above leaves the block and releases the lock
        // before the next sleep.
        name = Current().name;
      }
      fprintf(stderr, "[  TIMEOUT ] %s has run for %d s; the stacks of its threads:\n", name.c_str(), seconds);
      fflush(stderr);
      std::string command = "gdb -p " + std::to_string(getpid()) +
                            " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' 1>&2 2>/dev/null";
      if (std::system(command.c_str()) != 0) fprintf(stderr, "case time limit: gdb could not attach\n");
      // Aborts whether or not gdb managed to print the stacks.
      std::abort();
    }
  }).detach();
}
