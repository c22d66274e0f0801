// A seek to the last picture of a GOP against pulling the same GOP, on a
// 1080p H.264 recording with GOPs of 25 pictures, both with the library's
// default flags, in one run. Each round opens a player for each, seeks
// (paused, index complete) and pulls from the first key frame on, in turn
// first; only the seek and the pulls are timed. "ratio" is the seek's wall
// time over the pulls', as the median of the rounds with their least and
// most ("ratio_min", "ratio_max"); "cpu_ratio" the same for processor time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "korvex/api/korvex.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

constexpr int kGop = 25;

using bench_support::IndexWait;
using bench_support::Spent;
using bench_support::Stopwatch;

// Three GOPs of 1080p in a file of their own.
const std::u16string &RecordingPath() {
  static const auto *path = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.width = 1920;
    recipe.video.height = 1080;
    recipe.video.frames = 3 * kGop;
    recipe.video.gop = kGop;
    const fixtures::v30::Recording made = fixtures::v30::MakeRecording(recipe);
    static const std::string narrow = "/tmp/korvex_seek_bench_" + std::to_string(getpid()) + ".v30";
    std::ofstream(narrow, std::ios::binary)
        .write(reinterpret_cast<const char *>(made.bytes.data()), std::streamsize(made.bytes.size()));
    std::atexit([] { std::remove(narrow.c_str()); });
    return new std::u16string(narrow.begin(), narrow.end());
  }();
  return *path;
}

PLAY_HANDLE Open() {
  PLAY_HANDLE player = nullptr;
  if (QV_PLAY2_OpenFileW(&player, reinterpret_cast<const WCHAR *>(RecordingPath().c_str())) < 0) return nullptr;
  return player;
}

// Paused with its index complete, then the seek to the last picture of the
// second GOP.
Spent SeekTime() {
  PLAY_HANDLE player = Open();
  if (player == nullptr) return {};
  IndexWait index;
  QV_PLAY2_RegisterFileIndexCompletedCallback(player, &IndexWait::OnIndex, &index);
  index.Wait();
  QV_PLAY2_Pause(player);
  const Stopwatch stopwatch;
  const LONG sought = QV_PLAY2_SeekByIndex(player, 2 * kGop - 1);
  const Spent spent = stopwatch.Stop();
  QV_PLAY2_Close(player);
  return sought < 0 ? Spent{} : spent;
}

// The first GOP's pictures pulled.
Spent PullTime() {
  PLAY_HANDLE player = Open();
  if (player == nullptr) return {};
  QV_PLAY2_SetEnableFlag(player, PLAY_FLAG_DEFAULT | PLAY_FLAG_PULL_MODE);
  const Stopwatch stopwatch;
  int pictures = 0;
  while (pictures < kGop) {
    PLAY2_FRAME_INFO info{};
    if (QV_PLAY2_GetDecodeFrame(player, 0, &info) < 0) break;
    pictures += info.dwFrameType != FRAME_TYPE_AUDIO;
    QV_PLAY2_FreeDecodeFrame(player, &info);
  }
  const Spent spent = stopwatch.Stop();
  QV_PLAY2_Close(player);
  return pictures < kGop ? Spent{} : spent;
}

struct Range {
  double median, least, most;
};

Range RangeOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

void BM_SeekToGopEndVersusPullingTheGop(benchmark::State &state) {
  RecordingPath();
  std::vector<double> wall, cpu;
  double seekMs = 0, pullMs = 0;
  bool failed = false;
  bench_support::Alternate(state, SeekTime, PullTime, [&](const Spent &seek, const Spent &pull) {
    failed = failed || seek.wall == 0 || pull.wall == 0;
    if (failed) return;
    wall.push_back(seek.wall / pull.wall);
    cpu.push_back(seek.cpu / pull.cpu);
    seekMs += seek.wall * 1000;
    pullMs += pull.wall * 1000;
  });
  if (failed) {
    state.SkipWithError("a seek or a pull failed");
    return;
  }
  const Range ratio = RangeOf(wall), cpuRatio = RangeOf(cpu);
  state.counters["ratio"] = ratio.median;
  state.counters["ratio_min"] = ratio.least;
  state.counters["ratio_max"] = ratio.most;
  state.counters["cpu_ratio"] = cpuRatio.median;
  state.counters["cpu_ratio_min"] = cpuRatio.least;
  state.counters["cpu_ratio_max"] = cpuRatio.most;
  state.counters["seek_ms"] = seekMs / double(wall.size());
  state.counters["pull_ms"] = pullMs / double(wall.size());
}
// Each iteration is one round of both.
BENCHMARK(BM_SeekToGopEndVersusPullingTheGop)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
