// Parse throughput of a long V30 recording from the page cache, beside the
// memcpy bandwidth of the same bytes in the same run. The recording (1 GiB of
// 1080p H.264 unless KORVEX_BENCH_V30_MIB says otherwise) is written on first
// use to the file KORVEX_BENCH_V30 names, default "bench_long.v30" in the
// working folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/parse_pass.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

constexpr size_t kChunk = 1 << 20;

struct Recording {
  const uint8_t *data = nullptr;
  size_t size = 0;
};

std::string RecordingPath() {
  const char *path = std::getenv("KORVEX_BENCH_V30");
  return path != nullptr ? path : "bench_long.v30";
}

// The recording mapped and read once, so its pages are in the page cache.
const Recording &LongRecording() {
  static Recording recording = [] {
    const std::string path = RecordingPath();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      const char *mib = std::getenv("KORVEX_BENCH_V30_MIB");
      const uint64_t bytes = uint64_t(mib != nullptr ? std::atoll(mib) : 1024) << 20;
      std::fprintf(stderr, "writing %s (%llu MiB of 1080p H.264)...\n", path.c_str(),
                   static_cast<unsigned long long>(bytes >> 20));
      fixtures::VideoRecipe video;
      video.width = 1920;
      video.height = 1080;
      video.frames = 50;
      video.gop = 25;
      video.quality = 18;
      fixtures::v30::WriteLongRecording(path, bytes, video);
      stat(path.c_str(), &info);
    }
    const int file = open(path.c_str(), O_RDONLY);
    if (file < 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    void *mapped = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
    close(file);
    if (mapped == MAP_FAILED) {
      std::perror("mmap");
      std::exit(1);
    }
    Recording r{static_cast<const uint8_t *>(mapped), size_t(info.st_size)};
    volatile uint8_t sink = 0;
    for (size_t at = 0; at < r.size; at += 4096) sink = sink + r.data[at];
    return r;
  }();
  return recording;
}

std::vector<uint8_t> &CopyBuffer() {
  static std::vector<uint8_t> buffer(kChunk);
  return buffer;
}

// The recording copied chunk by chunk into one buffer.
void MemcpyPass(const Recording &recording) {
  std::vector<uint8_t> &buffer = CopyBuffer();
  for (size_t at = 0; at < recording.size; at += kChunk) {
    std::memcpy(buffer.data(), recording.data + at, std::min(kChunk, recording.size - at));
    benchmark::ClobberMemory();
  }
}

// The recording fed chunk by chunk to a parser; the number of frames, or 0
// when it is not V30.
size_t ParsePass(const Recording &recording) { return bench::ParsePass(recording.data, recording.size, kChunk); }

void BM_MemcpyOfTheRecording(benchmark::State &state) {
  const Recording &recording = LongRecording();
  for (auto _ : state) MemcpyPass(recording);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(recording.size));
}

void BM_ParseV30Recording(benchmark::State &state) {
  const Recording &recording = LongRecording();
  size_t frames = 0;
  for (auto _ : state) {
    frames = ParsePass(recording);
    if (frames == 0) state.SkipWithError("not a V30 recording");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(recording.size));
  state.counters["frames"] = double(frames);
}

// Both passes in turn in every iteration, so that a machine whose load
// changes during the run weighs on both alike: parse and memcpy bandwidth in
// GB/s and their ratio (the target is at least 0.5).
void BM_ParseBesideMemcpy(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  const Recording &recording = LongRecording();
  Clock::duration copying{}, parsing{};
  for (auto _ : state) {
    const auto start = Clock::now();
    MemcpyPass(recording);
    const auto copied = Clock::now();
    ParsePass(recording);
    parsing += Clock::now() - copied;
    copying += copied - start;
  }
  const double bytes = double(recording.size) * double(state.iterations());
  const double copySeconds = std::chrono::duration<double>(copying).count();
  const double parseSeconds = std::chrono::duration<double>(parsing).count();
  state.counters["memcpy_GBps"] = bytes / copySeconds / 1e9;
  state.counters["parse_GBps"] = bytes / parseSeconds / 1e9;
  state.counters["parse_to_memcpy"] = copySeconds / parseSeconds;
}

BENCHMARK(BM_MemcpyOfTheRecording)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ParseV30Recording)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ParseBesideMemcpy)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();

}  // namespace
