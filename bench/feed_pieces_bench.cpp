// Feeding a stream in network-sized pieces against feeding the same bytes
// whole, for every stream format: a recording of 640 x 368 video (H.264;
// Stream15: its MPEG-4 pictures) repeated to 8 MiB, given to a parser in one
// input, in 1 MiB chunks as a file player reads, and in pieces of 1460 bytes
// (one Ethernet frame's payload) as a live stream arrives, the queue drained
// after each. The passes run in turn in every iteration, so that a machine
// whose load changes weighs on all alike; the counters give each pass in ms
// and the pieces' time over the whole input's (the target is at most 1.2)
// and over the chunks'.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/parse_pass.h"
#include "tools/fixtures/rz/rz_writer.h"
#include "tools/fixtures/stream15/stream15_writer.h"
#include "tools/fixtures/v10/v10_writer.h"
#include "tools/fixtures/v20/v20_writer.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

constexpr size_t kTotal = 8 << 20;
constexpr size_t kChunk = 1 << 20;
constexpr size_t kPiece = 1460;

fixtures::VideoRecipe Video() { return bench::SampleVideo(); }

std::vector<uint8_t> Repeated(const std::vector<uint8_t> &recording, size_t head) {
  return bench::Repeated(recording, head, kTotal);
}

void WholeBesidePieces(benchmark::State &state, const std::vector<uint8_t> &bytes) {
  using Clock = std::chrono::steady_clock;
  const size_t sizes[] = {bytes.size(), kChunk, kPiece};
  Clock::duration spent[3] = {};
  size_t frames[3] = {};
  for (auto _ : state) {
    for (size_t i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      frames[i] = bench::ParsePass(bytes.data(), bytes.size(), sizes[i]);
      spent[i] += Clock::now() - start;
    }
  }
  if (frames[0] == 0 || frames[1] != frames[0] || frames[2] != frames[0])
    state.SkipWithError("not recognised, or other frames in pieces");
  double ms[3];
  for (size_t i = 0; i < 3; ++i)
    ms[i] = std::chrono::duration<double, std::milli>(spent[i]).count() / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()) * 3);
  state.counters["frames"] = double(frames[0]);
  state.counters["whole_ms"] = ms[0];
  state.counters["chunks_ms"] = ms[1];
  state.counters["pieces_ms"] = ms[2];
  state.counters["pieces_to_whole"] = ms[2] / ms[0];
  state.counters["pieces_to_chunks"] = ms[2] / ms[1];
}

void BM_FeedV30(benchmark::State &state) {
  static const auto bytes = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video = Video();
    recipe.audio = fixtures::AudioRecipe{};
    recipe.audio->packets = recipe.video.frames;
    return Repeated(fixtures::v30::MakeRecording(recipe).bytes, 64);
  }();
  WholeBesidePieces(state, bytes);
}
void BM_FeedV20(benchmark::State &state) {
  static const auto bytes = Repeated(fixtures::v20::MakeRecording({Video(), true, 1400000000, {}}).bytes, 8);
  WholeBesidePieces(state, bytes);
}
void BM_FeedV10(benchmark::State &state) {
  static const auto bytes = Repeated(fixtures::v10::MakeRecording({Video(), "QVTKBMTW", true, 1400000000}).bytes, 64);
  WholeBesidePieces(state, bytes);
}
void BM_FeedRz(benchmark::State &state) {
  static const auto bytes = Repeated(fixtures::rz::MakeRecording({Video(), true, 1400000000}).bytes, 8);
  WholeBesidePieces(state, bytes);
}
void BM_Feed15(benchmark::State &state) {
  static const auto bytes = [] {
    fixtures::stream15::RecordingRecipe recipe;
    recipe.head.width = 640;
    recipe.head.height = 368;
    recipe.frames = 50;
    recipe.gop = 25;
    return Repeated(fixtures::stream15::MakeRecording(recipe).bytes, 64);
  }();
  WholeBesidePieces(state, bytes);
}

BENCHMARK(BM_FeedV30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FeedV20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FeedV10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FeedRz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Feed15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
