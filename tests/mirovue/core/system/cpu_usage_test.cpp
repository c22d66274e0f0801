#include "mirovue/core/system/cpu_usage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_sync.h"

namespace {

constexpr uint64_t kSecond = 10'000'000;  // 100-ns units
constexpr uint32_t kPid = 4321;

// A /proc of fixture files in a folder of its own. Files are rewritten in
// place, so a meter that keeps them open reads the new text, as it does
// under the real /proc.
class FakeProc {
 public:
  FakeProc() {
    std::string pattern = testing::TempDir() + "cpu_usage_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no fixture folder";
    root_ = pattern;
  }
  ~FakeProc() { std::filesystem::remove_all(root_); }
  const std::string &Root() const { return root_; }

  void WriteStat(const std::string &text) { Write(root_ + "/stat", text); }
  // A process's stat line with a name that holds blanks and parentheses,
  // as names may; ticks are split between user and system time.
  void WriteProcess(uint32_t pid, uint64_t ticks) {
    const uint64_t user = ticks - ticks / 3, system = ticks / 3;
    WriteProcessText(pid, std::to_string(pid) + " (my (odd) name) S 1 " + std::to_string(pid) + " " +
                              std::to_string(pid) + " 0 -1 4194560 1520 0 0 0 " + std::to_string(user) + " " +
                              std::to_string(system) + " 0 0 20 0 1 0 4711 10485760 300 18446744073709551615\n");
  }
  void WriteProcessText(uint32_t pid, const std::string &text) {
    std::filesystem::create_directories(root_ + "/" + std::to_string(pid));
    Write(root_ + "/" + std::to_string(pid) + "/stat", text);
  }

 private:
  static void Write(const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::trunc);
    file << text;
  }
  std::string root_;
};

// A machine line with user, nice, system, idle and iowait; the rest zero.
std::string CpuLine(uint64_t user, uint64_t system, uint64_t idle, uint64_t iowait = 0) {
  return "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " + std::to_string(idle) + " " +
         std::to_string(iowait) + " 0 0 0 0 0\n";
}

// A meter over a fixture, with a clock the test sets and no timer: the test
// ticks it itself.
struct MeterOnFixture {
  explicit MeterOnFixture(const FakeProc &proc, uint32_t processors = 1, uint32_t ticksPerSecond = 100)
      : meter(CpuUsageSource{proc.Root(), [this] { return clock.load(); }, processors, ticksPerSecond, false}) {}
  void Tick() { meter.OnTimer(); }

  std::atomic<uint64_t> clock{0};
  CCpuUsage meter;
};

TEST(CpuUsage, ProcessLoadFromTimeDeltasSpreadOverTheProcessors) {
  struct Sample {
    std::optional<uint64_t> ticks;  // none: the stat text cannot be parsed
    uint64_t clock;
    int32_t percent;
  };
  struct Case {
    const char *what;
    std::vector<Sample> samples;  // the first is taken when the process is selected
    uint32_t processors = 1;
    uint32_t ticksPerSecond = 100;
  };
  const Case cases[] = {
      {"the first sample is unknown, then the share of each second",
       {{100, 1 * kSecond, -1}, {150, 2 * kSecond, 50}, {150, 3 * kSecond, 0}, {250, 4 * kSecond, 100}}},
      {"no CPU time at the first sample still makes a base", {{0, 5 * kSecond, -1}, {25, 6 * kSecond, 25}}},
      {"a clock at zero at the first sample still makes a base", {{10, 0, -1}, {30, 1 * kSecond, 20}}},
      {"four processors: two seconds of CPU in one second is half the machine",
       {{0, 0, -1}, {200, 1 * kSecond, 50}},
       4},
      {"three processors: truncated to whole percent", {{0, 0, -1}, {200, 1 * kSecond, 66}}, 3},
      {"a finer clock tick", {{0, 0, -1}, {333, 1 * kSecond, 33}}, 1, 1000},
      {"measured over the time that really passed",
       {{0, 10 * kSecond, -1}, {100, 10 * kSecond + kSecond / 2, 100}, {100, 12 * kSecond, 0}},
       2},
      {"no time passed: unknown, and the next sample measures from the older base",
       {{100, 1 * kSecond, -1}, {120, 1 * kSecond, -1}, {150, 2 * kSecond, 50}}},
      {"a clock that goes back: unknown, then measured from the new base",
       {{100, 5 * kSecond, -1}, {150, 4 * kSecond, -1}, {160, 5 * kSecond, 10}}},
      {"CPU time that goes back: unknown, then measured from the new base",
       {{100, 1 * kSecond, -1}, {50, 2 * kSecond, -1}, {60, 3 * kSecond, 10}}},
      {"an unreadable sample is unknown and keeps the base",
       {{100, 1 * kSecond, -1}, {std::nullopt, 2 * kSecond, -1}, {200, 3 * kSecond, 50}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeProc proc;
    proc.WriteStat(CpuLine(0, 0, 0));
    MeterOnFixture fixture(proc, c.processors, c.ticksPerSecond);
    ASSERT_TRUE(fixture.meter.Init());
    for (size_t i = 0; i < c.samples.size(); ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      const Sample &sample = c.samples[i];
      if (sample.ticks)
        proc.WriteProcess(kPid, *sample.ticks);
      else
        proc.WriteProcessText(kPid, "4321 (cut");
      fixture.clock = sample.clock;
      if (i == 0)
        ASSERT_TRUE(fixture.meter.SetProcess(kPid));
      else
        fixture.Tick();
      EXPECT_EQ(fixture.meter.ProcessPercent(), sample.percent);
    }
  }
}

TEST(CpuUsage, ProcessSelection) {
  FakeProc proc;
  proc.WriteStat(CpuLine(0, 0, 0));
  proc.WriteProcess(kPid, 100);
  MeterOnFixture fixture(proc);
  ASSERT_TRUE(fixture.meter.Init());

  // Nothing selected: nothing to measure.
  fixture.Tick();
  EXPECT_EQ(fixture.meter.ProcessPercent(), -1);

  fixture.clock = 1 * kSecond;
  ASSERT_TRUE(fixture.meter.SetProcess(kPid));
  EXPECT_EQ(fixture.meter.ProcessPercent(), -1);

  // A process that does not exist is refused and the measured one stays.
  EXPECT_FALSE(fixture.meter.SetProcess(kPid + 1));
  proc.WriteProcess(kPid, 130);
  fixture.clock = 2 * kSecond;
  fixture.Tick();
  EXPECT_EQ(fixture.meter.ProcessPercent(), 30);

  // Selecting the process again starts afresh.
  fixture.clock = 3 * kSecond;
  ASSERT_TRUE(fixture.meter.SetProcess(kPid));
  EXPECT_EQ(fixture.meter.ProcessPercent(), -1);

  // 0 releases it: unknown from then on.
  EXPECT_TRUE(fixture.meter.SetProcess(0));
  EXPECT_EQ(fixture.meter.ProcessPercent(), -1);
  proc.WriteProcess(kPid, 200);
  fixture.clock = 4 * kSecond;
  fixture.Tick();
  EXPECT_EQ(fixture.meter.ProcessPercent(), -1);
}

TEST(CpuUsage, MachineLoadNeedsTwoReadingsOfTheCpuLine) {
  struct Reading {
    std::string stat;
    int32_t percent;
  };
  struct Case {
    const char *what;
    std::vector<Reading> readings;  // one a tick; the first is also there at start
  };
  const Case cases[] = {
      {"unknown at the first reading, then busy over all",
       {{CpuLine(100, 100, 800), -1}, {CpuLine(150, 150, 850), 66}, {CpuLine(150, 150, 950), 0}}},
      {"iowait counts as idle", {{CpuLine(0, 0, 0), -1}, {CpuLine(10, 10, 40, 40), 20}}},
      {"interrupts and steal are busy; guest time is inside user time already",
       {{"cpu  0 0 0 0 0 0 0 0 0 0\n", -1}, {"cpu  10 10 10 10 10 10 10 10 10 10\n", 75}}},
      {"a kernel with only four fields", {{"cpu 0 0 0 0\n", -1}, {"cpu 30 0 20 50\n", 50}}},
      {"the machine's line before the processors' and the rest",
       {{CpuLine(0, 0, 0) + "cpu0 0 0 0 0\nintr 5 6 7\n", -1},
        {CpuLine(40, 0, 60) + "cpu0 90 0 0 10\nintr 8 9 10\n", 40}}},
      {"no time passed: unknown", {{CpuLine(10, 10, 80), -1}, {CpuLine(10, 10, 80), -1}, {CpuLine(60, 10, 130), 50}}},
      {"counters that go back: unknown, then measured from the new reading",
       {{CpuLine(500, 0, 500), -1}, {CpuLine(100, 0, 200), -1}, {CpuLine(150, 0, 250), 50}}},
      {"a falling iowait cannot make more than the whole", {{CpuLine(0, 0, 0, 50), -1}, {CpuLine(10, 0, 0, 45), 100}}},
      {"a reading without the machine's line is unknown; the next measures from the last good one",
       {{CpuLine(0, 0, 0), -1},
        {CpuLine(50, 0, 50), 50},
        {"intr 1 2 3\n", -1},
        {"cpu0 80 0 0 80\n", -1},
        {"cpu  abc\n", -1},
        {CpuLine(100, 0, 200), 25}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeProc proc;
    proc.WriteStat(c.readings.front().stat);
    MeterOnFixture fixture(proc);
    ASSERT_TRUE(fixture.meter.Init());
    EXPECT_EQ(fixture.meter.TotalPercent(), -1);
    for (size_t i = 0; i < c.readings.size(); ++i) {
      SCOPED_TRACE("tick " + std::to_string(i + 1));
      proc.WriteStat(c.readings[i].stat);
      fixture.Tick();
      EXPECT_EQ(fixture.meter.TotalPercent(), c.readings[i].percent);
    }
  }
}

TEST(CpuUsage, WithoutTheMachineCounterOnlyTheProcessIsMeasured) {
  struct Case {
    const char *what;
    std::optional<std::string> statAtStart;  // none: no stat file
  };
  const Case cases[] = {
      {"no stat file", std::nullopt},
      {"a stat file without the machine's line", "cpu0 1 2 3 4\nintr 1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeProc proc;
    if (c.statAtStart) proc.WriteStat(*c.statAtStart);
    proc.WriteProcess(kPid, 0);
    MeterOnFixture fixture(proc);
    EXPECT_FALSE(fixture.meter.Init());
    ASSERT_TRUE(fixture.meter.SetProcess(kPid));
    // The line turning up later does not add the counter.
    for (uint64_t second = 1; second <= 3; ++second) {
      proc.WriteStat(CpuLine(second * 10, 0, second * 90));
      proc.WriteProcess(kPid, second * 10);
      fixture.clock = second * kSecond;
      fixture.Tick();
      EXPECT_EQ(fixture.meter.TotalPercent(), -1);
      EXPECT_EQ(fixture.meter.ProcessPercent(), 10);
    }
  }
}

TEST(CpuUsage, CloseMakesBothUnknownAndInitStartsAfresh) {
  FakeProc proc;
  proc.WriteStat(CpuLine(0, 0, 0));
  proc.WriteProcess(kPid, 0);
  MeterOnFixture fixture(proc);
  ASSERT_TRUE(fixture.meter.Init());
  ASSERT_TRUE(fixture.meter.SetProcess(kPid));
  fixture.Tick();
  proc.WriteStat(CpuLine(20, 0, 80));
  proc.WriteProcess(kPid, 40);
  fixture.clock = kSecond;
  fixture.Tick();
  ASSERT_EQ(fixture.meter.TotalPercent(), 20);
  ASSERT_EQ(fixture.meter.ProcessPercent(), 40);

  fixture.meter.Close();
  EXPECT_EQ(fixture.meter.TotalPercent(), -1);
  EXPECT_EQ(fixture.meter.ProcessPercent(), -1);
  // Closed, the meter has nothing to read; closing twice is harmless.
  fixture.Tick();
  EXPECT_EQ(fixture.meter.TotalPercent(), -1);
  EXPECT_EQ(fixture.meter.ProcessPercent(), -1);
  fixture.meter.Close();

  // A new start needs two readings and a new process selection again.
  ASSERT_TRUE(fixture.meter.Init());
  fixture.clock = 2 * kSecond;
  fixture.Tick();
  EXPECT_EQ(fixture.meter.TotalPercent(), -1);
  EXPECT_EQ(fixture.meter.ProcessPercent(), -1);
  proc.WriteStat(CpuLine(70, 0, 130));
  fixture.Tick();
  EXPECT_EQ(fixture.meter.TotalPercent(), 50);
}

TEST(CpuUsage, ReadsTheRunningSystem) {
  CpuUsageSource source;
  source.timer = false;
  CCpuUsage meter(source);
  ASSERT_TRUE(meter.Init());
  ASSERT_TRUE(meter.SetProcess(uint32_t(getpid())));
  EXPECT_EQ(meter.ProcessPercent(), -1);
  EXPECT_FALSE(meter.SetProcess(0x7FFFFFFF));  // beyond any process id

  meter.OnTimer();
  EXPECT_EQ(meter.TotalPercent(), -1);  // one reading only

  // Use some CPU time, so the machine's counters move between the readings.
  const std::clock_t start = std::clock();
  volatile uint64_t sink = 0;
  while (std::clock() - start < CLOCKS_PER_SEC / 20) sink = sink + 1;

  meter.OnTimer();
  EXPECT_GE(meter.TotalPercent(), 0);
  EXPECT_LE(meter.TotalPercent(), 100);
  EXPECT_GE(meter.ProcessPercent(), 0);
  EXPECT_LE(meter.ProcessPercent(), 100);
}

// A meter with its real timer over a fixture. The clock counts its calls:
// one when the process is selected, then one in every tick.
struct TimedMeter {
  explicit TimedMeter(const FakeProc &proc)
      : meter(CpuUsageSource{proc.Root(), [this] { return Clock(); }, 1, 100, true}) {}
  uint64_t Clock() {
    const uint64_t call = ++calls;
    reads.Add();
    if (onClock) onClock(call);
    return call * kSecond;
  }

  std::atomic<uint64_t> calls{0};
  testsync::Tally reads;
  std::function<void(uint64_t)> onClock;
  CCpuUsage meter;
};

TEST(CpuUsage, InitStartsATimerThatSamplesEverySecond) {
  FakeProc proc;
  proc.WriteStat(CpuLine(0, 0, 0));
  proc.WriteProcess(kPid, 50);
  TimedMeter timed(proc);
  ASSERT_TRUE(timed.meter.Init());
  ASSERT_TRUE(timed.meter.SetProcess(kPid));
  // Started: nothing known yet.
  EXPECT_EQ(timed.meter.ProcessPercent(), -1);
  EXPECT_EQ(timed.meter.TotalPercent(), -1);
  // The third clock reading is taken by the second tick, after the first
  // tick has measured the process (it used no CPU time meanwhile).
  ASSERT_TRUE(timed.reads.WaitFor(3, std::chrono::seconds(20)));
  EXPECT_EQ(timed.meter.ProcessPercent(), 0);
  timed.meter.Close();
  EXPECT_EQ(timed.meter.ProcessPercent(), -1);
}

TEST(CpuUsage, CloseDuringATickLeavesNothingBehind) {
  FakeProc proc;
  proc.WriteStat(CpuLine(0, 0, 0));
  proc.WriteProcess(kPid, 50);
  // Declared before the meter, which a failing check would otherwise
  // outlive them with a tick waiting at the gate.
  testsync::Tally inside;
  testsync::Gate gate;
  TimedMeter timed(proc);
  // The first tick stops inside its process sample until the test lets it go.
  timed.onClock = [&](uint64_t call) {
    if (call != 2) return;
    inside.Add();
    gate.Pass();
  };
  ASSERT_TRUE(timed.meter.Init());
  ASSERT_TRUE(timed.meter.SetProcess(kPid));
  ASSERT_TRUE(inside.WaitFor(1, std::chrono::seconds(20)));

  std::thread closer([&] { timed.meter.Close(); });
  gate.Open();
  closer.join();
  // Close returned only after the tick, and the tick's figure did not
  // survive it.
  EXPECT_EQ(timed.meter.ProcessPercent(), -1);
  EXPECT_EQ(timed.meter.TotalPercent(), -1);
}

}  // namespace
