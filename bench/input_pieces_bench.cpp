// Live input handed over in pieces of 1, 188, 1500 and 65536 bytes, as
// devices do (some a byte a call): N stream players, each fed a CIF (or D1)
// H.264 recording from the fixture writer by a data thread of its own at the
// recording's pace, decoding every picture without showing it, all through
// the exported functions. The pictures decoded are the same whatever the
// piece size, so the difference between the sizes' processor time is what
// handing the bytes over costs. For each size: the process's processor time
// per MiB of input and its ratio to the 64 KiB figure (the target is at most
// 3 at one byte), and the longest and the 99th-percentile time of one
// InputData call (a call that waits for another channel's shows there). Not
// a Google Benchmark: one run is one measurement; the last line holds the
// figures as key=value pairs.
//
//   bench_input_pieces [--channels N] [--seconds S] [--speed X] [--d1]
#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "korvex/api/korvex.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kHeadBytes = 64;  // a V30 recording's head
constexpr size_t kPieces[] = {1, 188, 1500, 65536};
// A data thread hands over what has come in at most this often: a device's
// bytes arrive in bursts.
constexpr auto kBurst = std::chrono::milliseconds(10);

struct Options {
  int channels = 100;
  double seconds = 10;  // the recording's length
  double speed = 1;     // the pace, as a multiple of the recording's
  bool d1 = false;
};

Options Parse(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const bool valued = i + 1 < argc;
    if (name == "--d1") options.d1 = true;
    if (name == "--channels" && valued) options.channels = std::max(1, std::atoi(argv[++i]));
    if (name == "--seconds" && valued) options.seconds = std::max(1.0, std::atof(argv[++i]));
    if (name == "--speed" && valued) options.speed = std::max(0.1, std::atof(argv[++i]));
  }
  return options;
}

// Call times in time-stamp counter ticks, in buckets of 1/16 of a power of
// two: cheap enough to count every call of a byte.
class Latencies {
 public:
  void Add(uint64_t ticks) {
    ++buckets_[Bucket(ticks)];
    longest_ = std::max(longest_, ticks);
  }
  void Merge(const Latencies &other) {
    for (size_t i = 0; i < buckets_.size(); ++i) buckets_[i] += other.buckets_[i];
    longest_ = std::max(longest_, other.longest_);
  }
  uint64_t Longest() const { return longest_; }
  // The upper bound of the bucket that holds the given share of the calls.
  uint64_t Quantile(double share) const {
    uint64_t calls = 0;
    for (uint64_t count : buckets_) calls += count;
    const auto wanted = uint64_t(double(calls) * share);
    uint64_t seen = 0;
    for (size_t i = 0; i < buckets_.size(); ++i) {
      seen += buckets_[i];
      if (seen > wanted) return UpperBound(i);
    }
    return longest_;
  }

 private:
  static constexpr int kSubBits = 4;
  static size_t Bucket(uint64_t ticks) {
    if (ticks < (1u << kSubBits)) return size_t(ticks);
    const int top = std::bit_width(ticks) - 1;
    return size_t(top - kSubBits + 1) << kSubBits | size_t(ticks >> (top - kSubBits)) % (1u << kSubBits);
  }
  static uint64_t UpperBound(size_t bucket) {
    if (bucket < (1u << kSubBits)) return bucket;
    const int top = int(bucket >> kSubBits) + kSubBits - 1;
    const uint64_t sub = bucket % (1u << kSubBits);
    return ((uint64_t(1) << kSubBits | sub) + 1) << (top - kSubBits);
  }
  std::array<uint64_t, 64 << kSubBits> buckets_{};
  uint64_t longest_ = 0;
};

// Nanoseconds per time-stamp counter tick, measured against the clock.
double NanosecondsPerTick() {
  const auto start = Clock::now();
  const uint64_t first = __rdtsc();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a span to measure, not a wait
  const uint64_t last = __rdtsc();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(last - first);
}

struct Channel {
  PLAY_HANDLE player = nullptr;
  std::atomic<uint32_t> parsed{0};   // video frames the play loop took
  std::atomic<uint32_t> decoded{0};  // pictures it decoded
  uint64_t refused = 0;              // inputs refused with a full queue, given again
  Latencies latencies;

  static void OnParse(PLAY_HANDLE, PLAY2_FRAME_INFO *frame, void *user) {
    if (frame->dwFrameType != FRAME_TYPE_AUDIO) ++static_cast<Channel *>(user)->parsed;
  }
  static void OnDecode(PLAY_HANDLE, PLAY2_FRAME_INFO *frame, void *user) {
    if (frame->dwFrameType != FRAME_TYPE_AUDIO) ++static_cast<Channel *>(user)->decoded;
  }
};

bool Open(const std::vector<uint8_t> &bytes, Channel *channel) {
  if (QV_PLAY2_OpenStream(&channel->player, bytes.data(), kHeadBytes) < 0) return false;
  return QV_PLAY2_SetEnableFlag(channel->player, PLAY_FLAG_VIDEO_DECODE) >= 0 &&
         QV_PLAY2_RegisterStreamParseCallback(channel->player, &Channel::OnParse, channel) >= 0 &&
         QV_PLAY2_RegisterDecodeCallback(channel->player, 0, &Channel::OnDecode, channel) >= 0 &&
         QV_PLAY2_Play(channel->player) >= 0;
}

// The data thread: the recording from its head on, each piece handed over
// once its last byte is due, counting from `start`.
void Feed(Channel *channel, const std::vector<uint8_t> &bytes, size_t piece, double bytesPerSecond,
          Clock::time_point start) {
  size_t sent = 0;
  auto wake = start;
  while (sent < bytes.size()) {
    const double due = bytesPerSecond * std::chrono::duration<double>(Clock::now() - start).count();
    for (size_t length = std::min(piece, bytes.size() - sent); length != 0 && double(sent + length) <= due;
         length = std::min(piece, bytes.size() - sent)) {
      const uint64_t before = __rdtsc();
      const LONG result = QV_PLAY2_InputData(channel->player, bytes.data() + sent, DWORD(length));
      channel->latencies.Add(__rdtsc() - before);
      if (result == PLAY_E_INPUT_FULL) {
        ++channel->refused;
        break;  // given again at the next burst
      }
      sent += length;
    }
    const auto pieceDue = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                      double(sent + std::min(piece, bytes.size() - sent)) / bytesPerSecond));
    wake = std::max(wake + kBurst, pieceDue);
    std::this_thread::sleep_until(wake);
  }
}

struct Figures {
  size_t piece = 0;
  double cpuMsPerMib = 0;
  double wallSeconds = 0;
  double longestUs = 0;
  double p99Us = 0;
  uint64_t decoded = 0;
  uint64_t refused = 0;
};

// One piece size over fresh players: processor time from the first byte
// until every channel has decoded every video frame.
bool Measure(const Options &options, const std::vector<uint8_t> &bytes, uint32_t videoFrames, double bytesPerSecond,
             double nsPerTick, size_t piece, Figures *figures) {
  std::vector<Channel> channels(size_t(options.channels));
  for (Channel &channel : channels) {
    if (!Open(bytes, &channel)) {
      std::fprintf(stderr, "a channel did not open\n");
      return false;
    }
  }
  const double pace = bytesPerSecond * options.speed;
  // Devices do not hand their pieces over in step: each channel's pieces
  // fall due a share of a piece's time (or of a burst's) after the one
  // before's.
  const auto spread = std::max<Clock::duration>(kBurst, std::chrono::duration_cast<Clock::duration>(
                                                            std::chrono::duration<double>(double(piece) / pace)));
  const double startCpu = bench_support::ProcessCpuSeconds();
  const auto start = Clock::now();
  std::vector<std::thread> feeders;
  for (size_t i = 0; i < channels.size(); ++i)
    feeders.emplace_back(Feed, &channels[i], std::cref(bytes), piece, pace, start - spread * i / channels.size());
  for (std::thread &feeder : feeders) feeder.join();
  const auto limit = Clock::now() + std::chrono::seconds(60);
  auto allDecoded = [&] {
    return std::all_of(channels.begin(), channels.end(), [&](const Channel &channel) {
      return channel.parsed.load() >= videoFrames && channel.decoded.load() >= videoFrames;
    });
  };
  while (!allDecoded()) {
    if (Clock::now() > limit) {
      std::fprintf(stderr, "the channels did not decode every frame\n");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // looking at the counts
  }
  const double cpu = bench_support::ProcessCpuSeconds() - startCpu;
  figures->wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  Latencies latencies;
  for (Channel &channel : channels) {
    QV_PLAY2_Close(channel.player);
    latencies.Merge(channel.latencies);
    figures->decoded += channel.decoded.load();
    figures->refused += channel.refused;
  }
  figures->piece = piece;
  figures->cpuMsPerMib = cpu * 1000 / (double(bytes.size()) * options.channels / 1048576.0);
  figures->longestUs = double(latencies.Longest()) * nsPerTick / 1000;
  figures->p99Us = double(latencies.Quantile(0.99)) * nsPerTick / 1000;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const Options options = Parse(argc, argv);
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.width = options.d1 ? 704 : 352;
  recipe.video.height = options.d1 ? 576 : 288;
  recipe.video.frames = int(options.seconds * 25);
  recipe.video.gop = 25;
  const fixtures::v30::Recording recording = fixtures::v30::MakeRecording(recipe);
  const uint32_t videoFrames = uint32_t(recipe.video.frames);
  const double bytesPerSecond = double(recording.bytes.size()) / options.seconds;
  const double nsPerTick = NanosecondsPerTick();
  std::printf("%d channels of %s H.264, %.1f KiB a second each, %u frames, at %.1fx the recording's pace\n",
              options.channels, options.d1 ? "D1" : "CIF", bytesPerSecond / 1024, videoFrames, options.speed);
  std::vector<Figures> results;
  for (size_t piece : kPieces) {
    Figures figures;
    if (!Measure(options, recording.bytes, videoFrames, bytesPerSecond, nsPerTick, piece, &figures)) return 1;
    results.push_back(figures);
  }
  const double reference = results.back().cpuMsPerMib;
  std::string line = "channels=" + std::to_string(options.channels);
  for (const Figures &figures : results) {
    std::printf(
        "pieces of %5zu bytes: %8.1f ms processor a MiB (%.2fx 64 KiB), InputData longest %.1f us, 99%% "
        "within %.2f us; %.1f s, %llu pictures decoded, %llu inputs refused\n",
        figures.piece, figures.cpuMsPerMib, figures.cpuMsPerMib / reference, figures.longestUs, figures.p99Us,
        figures.wallSeconds, static_cast<unsigned long long>(figures.decoded),
        static_cast<unsigned long long>(figures.refused));
    const std::string size = std::to_string(figures.piece);
    char values[200];
    std::snprintf(values, sizeof values, " cpu_ms_per_mib_%s=%.1f ratio_%s=%.2f longest_us_%s=%.1f p99_us_%s=%.2f",
                  size.c_str(), figures.cpuMsPerMib, size.c_str(), figures.cpuMsPerMib / reference, size.c_str(),
                  figures.longestUs, size.c_str(), figures.p99Us);
    line += values;
  }
  std::printf("%s\n", line.c_str());
  return 0;
}
