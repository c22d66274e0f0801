#include "tests/mirovue/hang_report.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<Clock::rep> g_testStart{0};

class TestStartListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override { g_testStart = Clock::now().time_since_epoch().count(); }
  void OnTestEnd(const testing::TestInfo &) override { g_testStart = 0; }
};

}  // namespace

void StartHangReport(int seconds) {
  if (const char *own = getenv("MIROVUE_HANG_REPORT_SECONDS")) seconds = std::max(1, atoi(own));
  testing::UnitTest::GetInstance()->listeners().Append(new TestStartListener);
  // gdb attaches to this process, which is not its child.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
  std::thread([seconds] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      Clock::rep start = g_testStart.load();
      if (start == 0 || Clock::now() - Clock::time_point(Clock::duration(start)) < std::chrono::seconds(seconds))
        continue;
      fprintf(stderr, "hang report: the test has run for %d s; the stacks of its threads:\n", seconds);
      std::string command = "gdb -p " + std::to_string(getpid()) +
                            " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' 1>&2 2>/dev/null";
      if (std::system(command.c_str()) != 0) fprintf(stderr, "hang report: gdb could not attach\n");
      std::abort();
    }
  }).detach();
}
