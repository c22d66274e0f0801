// Parse throughput of the V10, V20, RZ and Stream15 formats: a recording of
// 640 x 360 H.264 (Stream15: hand-built frames) repeated to 32 MiB in memory,
// fed in 1 MiB chunks and drained as a player does; and loading a Rook image
// of 5000 video and 2500 audio frames.
#include <benchmark/benchmark.h>

#include "bench/parse_pass.h"
#include "tools/fixtures/rook/rook_writer.h"
#include "tools/fixtures/rz/rz_writer.h"
#include "tools/fixtures/stream15/stream15_writer.h"
#include "tools/fixtures/v10/v10_writer.h"
#include "tools/fixtures/v20/v20_writer.h"

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kTotal = 32 << 20;

fixtures::VideoRecipe Video() { return bench::SampleVideo(); }

// The recording's frames repeated behind its first `head` bytes to kTotal.
std::vector<uint8_t> Repeated(const fixtures::FormatRecording &recording, size_t head) {
  return bench::Repeated(recording.bytes, head, kTotal);
}

void Parse(benchmark::State &state, const std::vector<uint8_t> &bytes) {
  size_t frames = 0;
  for (auto _ : state) {
    frames = bench::ParsePass(bytes.data(), bytes.size(), kChunk);
    if (frames == 0) state.SkipWithError("not recognised");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
  state.counters["frames"] = double(frames);
}

void BM_ParseV20(benchmark::State &state) {
  static const auto bytes = Repeated(fixtures::v20::MakeRecording({Video(), true, 1400000000, {}}), 8);
  Parse(state, bytes);
}
void BM_ParseV10(benchmark::State &state) {
  static const auto bytes = Repeated(fixtures::v10::MakeRecording({Video(), "QVTKBMTW", true, 1400000000}), 64);
  Parse(state, bytes);
}
void BM_ParseRz(benchmark::State &state) {
  static const auto bytes = Repeated(fixtures::rz::MakeRecording({Video(), true, 1400000000}), 8);
  Parse(state, bytes);
}
void BM_Parse15(benchmark::State &state) {
  fixtures::stream15::RecordingRecipe recipe;
  recipe.frames = 500;
  static const auto bytes = Repeated(fixtures::stream15::MakeRecording(recipe), 64);
  Parse(state, bytes);
}

void BM_LoadRook(benchmark::State &state) {
  static const auto image = fixtures::rook::MakeRecording(5000, 25);
  for (auto _ : state) {
    STREAM_INPUT probe{sizeof(STREAM_INPUT), 65536, image.bytes.data(), 0};
    CBaseStream *parser = nullptr;
    if (DemuxCreate(&probe, &parser) != 0) {
      state.SkipWithError("not recognised");
      return;
    }
    STREAM_INPUT input{sizeof(STREAM_INPUT), DWORD(image.bytes.size()), image.bytes.data(), 0};
    DemuxInputData(parser, &input);
    delete parser;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * image.bytes.size()));
}

BENCHMARK(BM_ParseV20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseV10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRook)->Unit(benchmark::kMillisecond);

}  // namespace
