// Live channels as a preview grid has them: N stream players, each fed a
// D1 H.264 recording with G.711 sound from the fixture writer at its own
// pace (looped, frame numbers and stamps counting on, as the device
// stand-ins deliver it), each showing into a window of its own on the X
// display, all through the exported functions; then every channel closed.
// Over several rounds of opening and closing, the threads each channel
// costs, and the process's threads and resident memory at the start, while
// the channels play and once they are closed (when the thread count has
// settled: idle pool threads leave after a while), with the pictures shown
// and the processor time each took while they play. Not a Google Benchmark:
// one run is one measurement; the last line holds the figures as key=value
// pairs.
//
//   bench_live_channels [--channels N] [--rounds R] [--seconds S]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "korvex/api/korvex.h"
#include "tests/support/test_window.h"
#include "tools/device_standins/delivery.h"
#include "tools/device_standins/looping_stream.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using bench_support::ResidentMib;
using bench_support::SettledThreads;
using bench_support::ThreadNames;
using bench_support::Threads;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 100;  // four seconds a pass
constexpr double kPassSeconds = kFrames / 25.0;
constexpr uint32_t kHeadBytes = 64;  // a V30 recording's head
constexpr size_t kChunkBytes = 4096;

struct Options {
  int channels = 32;
  int rounds = 3;
  double seconds = 6;
};

Options Parse(int argc, char **argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--channels") options.channels = std::max(1, std::atoi(argv[i + 1]));
    if (name == "--rounds") options.rounds = std::max(1, std::atoi(argv[i + 1]));
    if (name == "--seconds") options.seconds = std::max(1.0, std::atof(argv[i + 1]));
  }
  return options;
}

std::string MakeRecording() {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.width = 704;
  recipe.video.height = 576;
  recipe.video.frames = kFrames;
  recipe.video.gop = 25;
  recipe.audio = fixtures::AudioRecipe{};
  recipe.audio->packets = kFrames;
  const fixtures::v30::Recording made = fixtures::v30::MakeRecording(recipe);
  const std::string path = "/tmp/korvex_live_bench_" + std::to_string(getpid()) + ".v30";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(made.bytes.data()), std::streamsize(made.bytes.size()));
  return path;
}

// One channel: its player, fed from the recording at the recording's pace.
struct Channel {
  PLAY_HANDLE player = nullptr;
  std::unique_ptr<standin::LoopingStream> stream;
  uint64_t sent = 0;
};

bool OpenChannel(const standin::RecordingFile &file, HWND window, Channel *channel) {
  std::vector<uint8_t> head(kHeadBytes);
  if (!file.Read(0, head.data(), head.size())) return false;
  if (QV_PLAY2_OpenStream(&channel->player, head.data(), DWORD(head.size())) < 0) return false;
  // As a player hands a live feed over: the head's buffer is played too.
  QV_PLAY2_InputData(channel->player, head.data(), DWORD(head.size()));
  VIEWPORT_INFO viewport{};
  viewport.dwSize = sizeof viewport;
  viewport.hWnd = window;
  QV_PLAY2_AddViewport(channel->player, &viewport);
  QV_PLAY2_Play(channel->player);
  channel->stream = std::make_unique<standin::LoopingStream>(file);
  channel->sent = 0;
  return true;
}

// Feeds every channel what is due by now; false when the recording cannot
// be read.
bool FeedDue(std::vector<Channel> &channels, double bytesPerSecond, double elapsed) {
  std::vector<uint8_t> chunk(kChunkBytes);
  for (Channel &channel : channels) {
    while (double(channel.sent) < bytesPerSecond * elapsed) {
      if (!channel.stream->Read(chunk.data(), chunk.size())) return false;
      QV_PLAY2_InputData(channel.player, chunk.data(), DWORD(chunk.size()));
      channel.sent += chunk.size();
    }
  }
  return true;
}

struct Round {
  int playingThreads = 0;
  double playingMib = 0;
  int closedThreads = 0;
  double closedMib = 0;
  double closedAnonMib = 0;
  double shownPerSecond = 0;  // a channel's pictures shown a second, of 25 due
  double cpuMsPerPicture = 0;  // the process's processor time per picture shown
  double heapInUseMib = 0;     // closed: what is still allocated
};

}  // namespace

int main(int argc, char **argv) {
  const Options options = Parse(argc, argv);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (!testing_support::TestWindow::Available()) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  const std::string path = MakeRecording();
  std::string error;
  const auto file = standin::RecordingFile::Open(standin::ChannelSource{path, kPassSeconds, kHeadBytes, kChunkBytes}, &error);
  if (file == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const double bytesPerSecond = double(file->Size() - file->LoopStart()) / kPassSeconds;
  constexpr int kColumns = 8, kCellWidth = 160, kCellHeight = 128;
  std::vector<std::unique_ptr<testing_support::TestWindow>> windows;
  for (int i = 0; i < options.channels; ++i) {
    windows.push_back(std::make_unique<testing_support::TestWindow>(
        kCellWidth, kCellHeight, (i % kColumns) * kCellWidth, (i / kColumns) * kCellHeight, false));
  }

  const int startThreads = SettledThreads();
  const double startMib = ResidentMib(), startAnonMib = ResidentMib("RssAnon:");
  std::printf("start: %d threads, %.1f MiB (%.1f MiB anonymous)\n", startThreads, startMib, startAnonMib);
  std::vector<Round> rounds;
  for (int r = 0; r < options.rounds; ++r) {
    std::vector<Channel> channels(size_t(options.channels));
    for (int i = 0; i < options.channels; ++i) {
      if (!OpenChannel(*file, windows[size_t(i)]->Handle(), &channels[size_t(i)])) {
        std::fprintf(stderr, "channel %d did not open\n", i);
        return 1;
      }
    }
    Round round;
    const auto start = Clock::now();
    const double startCpu = bench_support::ProcessCpuSeconds();
    for (;;) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      if (elapsed >= options.seconds) break;
      if (!FeedDue(channels, bytesPerSecond, elapsed)) {
        std::fprintf(stderr, "the recording cannot be read\n");
        return 1;
      }
      // The second half's samples: the channels have settled by then.
      if (elapsed >= options.seconds / 2) {
        round.playingThreads = std::max(round.playingThreads, Threads());
        round.playingMib = std::max(round.playingMib, ResidentMib());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the feed's pace
    }
    unsigned long shown = 0;
    for (const Channel &channel : channels) {
      DISPLAY_STATUS status{};
      status.dwSize = sizeof status;
      if (QV_PLAY2_GetDisplayStatus(channel.player, &status) >= 0) shown += status.dwPresented;
    }
    round.shownPerSecond = double(shown) / options.channels / options.seconds;
    round.cpuMsPerPicture = shown != 0 ? (bench_support::ProcessCpuSeconds() - startCpu) * 1000 / double(shown) : 0;
    std::printf("playing:%s\n", ThreadNames().c_str());
    for (Channel &channel : channels) QV_PLAY2_Close(channel.player);
    channels.clear();
    round.closedThreads = SettledThreads();
    round.closedMib = ResidentMib();
    round.closedAnonMib = ResidentMib("RssAnon:");
    // Beside the resident memory, what is still allocated: the rest is
    // freed memory the heap kept.
    round.heapInUseMib = double(mallinfo2().uordblks) / 1048576.0;
    std::printf("round %d: playing %d threads (%.1f a channel), %.1f MiB, %.1f pictures a second a channel, %.2f ms "
                "processor a picture; closed %d threads, %.1f MiB (%.1f MiB anonymous, %.1f MiB allocated);%s\n",
                r + 1, round.playingThreads, double(round.playingThreads - startThreads) / options.channels,
                round.playingMib, round.shownPerSecond, round.cpuMsPerPicture, round.closedThreads, round.closedMib,
                round.closedAnonMib, round.heapInUseMib, ThreadNames().c_str());
    rounds.push_back(round);
  }
  std::remove(path.c_str());

  const Round &last = rounds.back();
  double perChannel = 0;
  for (const Round &round : rounds) perChannel = std::max(perChannel, double(round.playingThreads - startThreads) / options.channels);
  std::printf(
      "channels=%d rounds=%d start_threads=%d start_mib=%.1f threads_per_channel=%.2f playing_mib=%.1f "
      "closed_threads=%d closed_mib=%.1f closed_over_start=%.2f closed_anon_over_start=%.2f first_closed_mib=%.1f\n",
      options.channels, options.rounds, startThreads, startMib, perChannel, last.playingMib, last.closedThreads,
      last.closedMib, last.closedMib / startMib, last.closedAnonMib / startAnonMib, rounds.front().closedMib);
  return 0;
}
