// File players over a long recording: the key-frame index built over the
// whole file beside a plain sequential read of the same file (as `cat` reads
// it) in the same run, and the latency from a seek to its picture beside the
// time one GOP takes to decode. The recording (1 GiB of 1080p H.264, a key
// frame every 25 frames, unless KORVEX_BENCH_FILE_MIB says otherwise) is
// written into a temporary folder on first use and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "korvex/playmode/file_mode.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

constexpr int kGop = 25;
constexpr size_t kReadBlock = 0x40000;

struct LongFile {
  std::string folder;
  std::string path;
  std::u16string wide;
  uint64_t size = 0;
};

const LongFile &Recording() {
  static LongFile file = [] {
    LongFile made;
    char folder[] = "/tmp/korvex-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    made.folder = folder;
    made.path = made.folder + "/long.v30";
    made.wide.assign(made.path.begin(), made.path.end());
    const char *mib = std::getenv("KORVEX_BENCH_FILE_MIB");
    const uint64_t bytes = uint64_t(mib != nullptr ? std::atoll(mib) : 1024) << 20;
    std::fprintf(stderr, "writing %s (%llu MiB of 1080p H.264)...\n", made.path.c_str(),
                 static_cast<unsigned long long>(bytes >> 20));
    fixtures::VideoRecipe video;
    video.width = 1920;
    video.height = 1080;
    video.frames = 2 * kGop;
    video.gop = kGop;
    video.quality = 18;
    fixtures::v30::WriteLongRecording(made.path, bytes, video);
    const int fd = open(made.path.c_str(), O_RDONLY);
    made.size = uint64_t(lseek(fd, 0, SEEK_END));
    close(fd);
    return made;
  }();
  // Registered once the recording exists, so the removal runs before the
  // recording's names are destroyed at exit.
  static const bool removedAtExit = std::atexit([] {
    std::remove(Recording().path.c_str());
    rmdir(Recording().folder.c_str());
  }) == 0;
  (void)removedAtExit;
  return file;
}

// The sequential read bandwidth of the last read pass, for the index pass to
// be measured against.
double g_readBytesPerSecond = 0;

struct PlayerDeleter {
  void operator()(CFileMode *player) const { delete player; }
};
using Player = std::unique_ptr<CFileMode, PlayerDeleter>;

Player OpenPlayer(DWORD noIndex) {
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwMode = PLAY_MODE_FILE;
  param.pSource = Recording().wide.c_str();
  param.dwSourceParam = noIndex;
  Player player(new CFileMode);
  if (player->Open(&param) < 0) {
    std::fprintf(stderr, "cannot open %s\n", Recording().path.c_str());
    std::exit(1);
  }
  return player;
}

using bench_support::IndexWait;

void Register(CFileMode *player, IndexWait *wait) {
  const PLAY_CALLBACK_DESC desc{reinterpret_cast<PFN_PLAY_CALLBACK>(&IndexWait::OnIndex), wait, 0, 0};
  player->RegisterCallback(PLAY_CALLBACK_FILE_INDEX_COMPLETED, &desc, sizeof(desc));
}

void BM_SequentialRead(benchmark::State &state) {
  const LongFile &file = Recording();
  std::vector<char> block(kReadBlock);
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const int fd = open(file.path.c_str(), O_RDONLY);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    uint64_t total = 0;
    for (ssize_t got; (got = read(fd, block.data(), block.size())) > 0;) total += uint64_t(got);
    close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    g_readBytesPerSecond = double(total) / seconds;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size));
}

// Range 0: the player is the process's only one, so its open also starts the
// process-wide thread pool; range 1: another player is open already, as in an
// application that plays, and the figure is the index build alone.
void BM_KeyFrameIndex(benchmark::State &state) {
  const LongFile &file = Recording();
  const Player other = state.range(0) != 0 ? OpenPlayer(1) : nullptr;
  double indexBytesPerSecond = 0;
  for (auto _ : state) {
    IndexWait wait;
    const auto started = std::chrono::steady_clock::now();
    Player player = OpenPlayer(0);
    Register(player.get(), &wait);
    wait.Wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    indexBytesPerSecond = double(file.size) / seconds;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size));
  if (g_readBytesPerSecond > 0) state.counters["of_read"] = indexBytesPerSecond / g_readBytesPerSecond;
}

// One GOP pulled and decoded from its key frame: what a seek to a GOP's last
// picture costs at least.
void BM_GopDecode(benchmark::State &state) {
  const DWORD pull = PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_MULTI_DECODE;
  for (auto _ : state) {
    state.PauseTiming();
    Player player = OpenPlayer(1);
    player->SetControl(PLAY_CONTROL_ENABLE_FLAGS, &pull, sizeof(pull));
    state.ResumeTiming();
    for (int video = 0; video < kGop;) {
      PLAY_DECODE_FRAME *frame = nullptr;
      if (player->GetDecodeFrame(0, &frame) < 0) break;
      if (frame->pFrame->dwFrameType != FRAME_TYPE_AUDIO) ++video;
      player->FreeDecodeFrame(frame);
    }
    state.PauseTiming();
    player.reset();
    state.ResumeTiming();
  }
}

// From the seek call to its picture: by time to a GOP's first picture
// (range 0) and to its last (range 1), on a paused player.
void BM_SeekToPicture(benchmark::State &state) {
  IndexWait wait;
  Player player = OpenPlayer(0);
  Register(player.get(), &wait);
  wait.Wait();
  const DWORD flags = PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_MULTI_DECODE | PLAY_FLAG_CONTINUOUS_DECODE;
  player->SetControl(PLAY_CONTROL_ENABLE_FLAGS, &flags, sizeof(flags));
  const DWORD pause = PLAY_COMMAND_PAUSE;
  player->SetControl(PLAY_CONTROL_PLAY_STATE, &pause, sizeof(pause));
  DWORD frames = 0, length = sizeof(frames);
  player->GetAttribute(PLAY_ATTR_FILE_VIDEO_FRAME_COUNT, &frames, &length);
  const DWORD gops = frames / kGop;
  DWORD gop = 1;
  for (auto _ : state) {
    gop = (gop * 7 + 3) % (gops - 1);  // spread over the file
    const DWORD target = gop * kGop + (state.range(0) != 0 ? kGop - 1 : 0);
    if (player->Seek(PLAY_SEEK_BY_INDEX, &target, sizeof(target)) < 0) state.SkipWithError("seek failed");
  }
}

BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_KeyFrameIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_GopDecode)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SeekToPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
