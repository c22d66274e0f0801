// Players under load from many threads at once, as a busy caller drives them
// through libkorvex.so: 16 threads open recordings of several formats (files
// and streams through the QV_PLAY2_ family, files through port numbers),
// play, pause, step back, seek, pull frames and close, each on any player,
// so that players are closed by one thread while others are inside calls on
// them. The library must answer every call and never fault; the sanitizers
// of the build report anything else.
//
//   player_stress [--seconds N] [--threads N]   (default: 4 seconds, 16 threads)
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/support/wait_until.h"
#include "tools/fixtures/short_recordings.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- the recordings ----

struct Recording {
  // Used both for the file name and in messages.
  std::string name;
  // The whole recording, written to disk and also fed piece by piece to stream players.
  std::vector<uint8_t> bytes;
  fs::path path;
  // The path widened one char to one char16_t, the form the OpenFileW calls take.
  std::u16string widePath;
};

// Builds a 48-frame recording in groups of 12, with G.711 A-law sound at 8000 Hz when asked.
std::vector<uint8_t> V30(fixtures::VideoCodec codec, bool sound) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.codec = codec;
  recipe.video.frames = 48;
  recipe.video.gop = 12;
  if (sound) recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, 48};
  recipe.keyFrameBlocks = {fixtures::v30::TextBlock{8, 24, "Camera 01"}};
  return fixtures::v30::MakeRecording(recipe).bytes;
}

std::vector<Recording> MakeRecordings(const fs::path &folder) {
  std::vector<Recording> recordings;
  recordings.push_back({"v30-h264", V30(fixtures::VideoCodec::kH264, true), {}, {}});
  recordings.push_back({"v30-h265", V30(fixtures::VideoCodec::kH265, false), {}, {}});
  recordings.push_back({"v30-mjpeg", V30(fixtures::VideoCodec::kMjpeg, true), {}, {}});
  fixtures::VideoRecipe video;
  video.frames = 24;
  // "rook" must stay last: OpenStream leaves out the final recording as the one format that is not
  // a stream.
  for (const char *format : {"v10", "v20", "rz", "stream15", "rook"}) {
    recordings.push_back({format, fixtures::ShortRecording(format, video).bytes, {}, {}});
  }
  for (Recording &recording : recordings) {
    recording.path = folder / (recording.name + ".rec");
    // The temporary stream is closed at the end of this statement, so every file is complete
    // before any worker starts.
    std::ofstream(recording.path, std::ios::binary)
        .write(reinterpret_cast<const char *>(recording.bytes.data()), std::streamsize(recording.bytes.size()));
    const std::string text = recording.path.string();
    recording.widePath.assign(text.begin(), text.end());
  }
  return recordings;
}

// ---- what the threads share ----

constexpr size_t kPlayerSlots = 12;
// Ports 200 to 205 are the ones the port operations pick from and main closes at the end.
constexpr PLAY_PORT kFirstPort = 200;
constexpr PLAY_PORT kPortCount = 6;

// The order here is also the order of kOperationNames, kWeights and kSteps, and kOperationCount
// sizes all three.
enum Operation {
  kOpenFile,
  kOpenStream,
  kCommand,
  kSeek,
  kPull,
  kRead,
  kClose,
  kPortOpen,
  kPortUse,
  kPortPull,
  kPortClose,
  kOperationCount
};
const char *const kOperationNames[kOperationCount] = {"open file", "open stream", "command", "seek",
                                                       "pull",      "read",        "close",   "port open",
                                                       "port use",  "port pull",   "port close"};

// main fills recordings and end before any worker starts, and workers only read them afterwards.
struct Shared {
  std::vector<Recording> recordings;
  // Players any thread may use or close; null when free.
  std::array<std::atomic<PLAY_HANDLE>, kPlayerSlots> players{};
  // How many times each operation ran, indexed by Operation.
  std::array<std::atomic<long>, kOperationCount> counts{};
  std::atomic<long> unexpected{0};
  Clock::time_point end;
};

// Counts the answer against the run's exit status and prints it in hex.
void Unexpected(Shared &shared, const char *what, LONG answer) {
  ++shared.unexpected;
  std::fprintf(stderr, "unexpected: %s answered 0x%08X\n", what, unsigned(answer));
}

// A decode callback as callers have them: it reads its player's state.
void OnDecode(PLAY_HANDLE player, PLAY2_FRAME_INFO *, void *) {
  DWORD index = 0;
  // The answer is ignored; the call runs while other threads may be closing this player.
  QV_PLAY2_GetPlayVideoFrameIndex(player, &index);
}

// Files a new player under a free slot; without one it is closed again.
void File(Shared &shared, std::mt19937 &random, PLAY_HANDLE player) {
  const DWORD flags[] = {PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE,
                         PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_MULTI_DECODE | PLAY_FLAG_CONTINUOUS_DECODE,
                         PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE, 0};
  // The flag sets include 0, so some players are filed with nothing enabled.
  QV_PLAY2_SetEnableFlag(player, flags[random() % 4]);
  // About one player in three gets a decode callback.
  if (random() % 3 == 0) QV_PLAY2_RegisterDecodeCallback(player, 0, OnDecode, nullptr);
  std::atomic<PLAY_HANDLE> &slot = shared.players[random() % kPlayerSlots];
  PLAY_HANDLE empty = nullptr;
  // Succeeds only when the slot is null. Once filed, any thread's Close may close the player, so
  // nothing here touches it afterwards.
  if (slot.compare_exchange_strong(empty, player)) return;
  // The slot was taken. No other thread ever saw this handle, so its close must answer 0.
  const LONG closed = QV_PLAY2_Close(player);
  if (closed != 0) Unexpected(shared, "closing a player never filed", closed);
}

void OpenFile(Shared &shared, std::mt19937 &random) {
  const Recording &recording = shared.recordings[random() % shared.recordings.size()];
  PLAY_HANDLE player = nullptr;
  // A negative answer leaves no player to file.
  if (QV_PLAY2_OpenFileW(&player, recording.widePath.c_str()) < 0) return;
  File(shared, random, player);
}

void OpenStream(Shared &shared, std::mt19937 &random) {
  // The whole-file format is no stream.
  const Recording &recording = shared.recordings[random() % (shared.recordings.size() - 1)];
  // OpenStream gets at most the first 1024 bytes, then the whole recording, those bytes included,
  // goes in by InputData.
  const DWORD head = DWORD(std::min<size_t>(recording.bytes.size(), 1024));
  PLAY_HANDLE player = nullptr;
  if (QV_PLAY2_OpenStream(&player, recording.bytes.data(), head) < 0) return;
  // Pieces of 8192 bytes. For example, a 20000-byte recording goes in as 8192, 8192 and 3616. The
  // first negative answer stops the feeding, but the player is still filed.
  for (size_t at = 0; at < recording.bytes.size(); at += 8192) {
    const DWORD length = DWORD(std::min<size_t>(8192, recording.bytes.size() - at));
    if (QV_PLAY2_InputData(player, recording.bytes.data() + at, length) < 0) break;
  }
  File(shared, random, player);
}

// May answer null, or a player that another thread closes right after. The calls that follow must
// cope with both.
PLAY_HANDLE AnyPlayer(Shared &shared, std::mt19937 &random) { return shared.players[random() % kPlayerSlots].load(); }

void Command(Shared &shared, std::mt19937 &random) {
  const PLAY_HANDLE player = AnyPlayer(shared, random);
  switch (random() % 6) {
    case 0:
      QV_PLAY2_Play(player);
      break;
    case 1:
      QV_PLAY2_Pause(player);
      break;
    case 2:
      QV_PLAY2_Stop(player);
      break;
    case 3:
      QV_PLAY2_PlayBackward(player);
      break;
    case 4:
      // 1 << 0..4 over 4 gives speeds 0.25, 0.5, 1, 2 and 4.
      QV_PLAY2_SetSpeed(player, float(1 << (random() % 5)) / 4.0f);
      break;
    default:
      QV_PLAY2_SeekNextIndex(player);
      break;
  }
}

void Seek(Shared &shared, std::mt19937 &random) {
  const PLAY_HANDLE player = AnyPlayer(shared, random);
  switch (random() % 4) {
    case 0:
      // Indices up to 49 and times up to 1999 can lie past the end of the 24- and 48-frame
      // recordings.
      QV_PLAY2_SeekByIndex(player, DWORD(random() % 50));
      break;
    case 1:
      QV_PLAY2_SeekByTime(player, DWORD(random() % 2000));
      break;
    case 2:
      // Ratios 0.00 to 0.99.
      QV_PLAY2_SeekByRatio(player, float(random() % 100) / 100.0f);
      break;
    default:
      QV_PLAY2_SeekPreviousIndex(player);
      break;
  }
}

void Pull(Shared &shared, std::mt19937 &random) {
  const PLAY_HANDLE player = AnyPlayer(shared, random);
  // One call in four switches the player to pull mode first, so frames can be pulled from players
  // filed without it.
  if (random() % 4 == 0) QV_PLAY2_SetEnableFlag(player, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE);
  const DWORD formats[] = {0, FOURCC_I420, FOURCC_YV12, PIXEL_FORMAT_BGR24};
  for (int i = 0; i < 4; ++i) {
    PLAY2_FRAME_INFO info{};
    // Stops at the first refusal. Each frame taken is freed below before the next one is asked
    // for.
    if (QV_PLAY2_GetDecodeFrame(player, formats[random() % 4], &info) < 0) return;
    // Only the record's own fields: the frame's buffers go with its player.
    volatile DWORD seen = info.dwFrameType + info.video.dwWidth + info.video.dwFrameNumber;
    (void)seen;
    QV_PLAY2_FreeDecodeFrame(player, &info);
  }
}

void Read(Shared &shared, std::mt19937 &random) {
  const PLAY_HANDLE player = AnyPlayer(shared, random);
  DWORD value = 0;
  // All answers are ignored; only that each call returns matters.
  QV_PLAY2_GetState(player, &value);
  QV_PLAY2_GetPlayVideoFrameIndex(player, &value);
  QV_PLAY2_IsFileEnded(player, &value);
  VDEC_STATUS status{};
  QV_PLAY2_GetVdecStatus(player, &status);
  DISPLAY_STATUS display{};
  QV_PLAY2_GetDisplayStatus(player, &display);
}

void Close(Shared &shared, std::mt19937 &random) {
  // The exchange empties the slot, so only one thread ever closes a filed player. Others may still
  // hold its handle from AnyPlayer.
  const PLAY_HANDLE player = shared.players[random() % kPlayerSlots].exchange(nullptr);
  if (player == nullptr) return;
  const LONG closed = QV_PLAY2_Close(player);
  if (closed != 0) Unexpected(shared, "QV_PLAY2_Close", closed);
}

// One of the six ports from kFirstPort.
PLAY_PORT AnyPort(std::mt19937 &random) { return kFirstPort + PLAY_PORT(random() % kPortCount); }

void PortOpen(Shared &shared, std::mt19937 &random) {
  const Recording &recording = shared.recordings[random() % shared.recordings.size()];
  // The answer is ignored: the port may already hold a file, or another thread may be closing it.
  QV_PLAY_OpenFileW(AnyPort(random), recording.widePath.c_str());
}

void PortUse(Shared &, std::mt19937 &random) {
  const PLAY_PORT port = AnyPort(random);
  switch (random() % 4) {
    case 0:
      QV_PLAY_Play(port, nullptr);
      break;
    case 1:
      QV_PLAY_SetPlayPos(port, float(random() % 100) / 100.0f);
      break;
    case 2:
      QV_PLAY_PlayBack(port);
      break;
    default:
      QV_PLAY_GetCurrentFrameNum(port);
      break;
  }
}

void PortPull(Shared &, std::mt19937 &random) {
  const PLAY_PORT port = AnyPort(random);
  // Ask for the size, then take the frame into a buffer of that size.
  PLAY_DECODE_OUTPUT output{};
  DWORD count = 0;
  // The first call, with no buffer, asks for the size. A refusal or a size of 0 ends the step.
  if (!QV_PLAY_DecodeOneFrame(port, nullptr, 0, LEGACY_TYPE_I420, &output, &count) || output.dwSize == 0) return;
  std::vector<BYTE> buffer(output.dwSize);
  output.pBuffer = buffer.data();
  // The answer is ignored, and the buffer is freed when the step returns.
  QV_PLAY_DecodeOneFrame(port, nullptr, 0, LEGACY_TYPE_I420, &output, &count);
}

// The port may hold no file; the answer is ignored.
void PortClose(Shared &, std::mt19937 &random) { QV_PLAY_CloseFile(AnyPort(random)); }

using Step = void (*)(Shared &, std::mt19937 &);
// How often each operation is picked, in the order of Operation.
constexpr int kWeights[kOperationCount] = {3, 2, 6, 5, 6, 6, 3, 1, 2, 2, 1};
// Must list the steps in Operation order.
constexpr Step kSteps[kOperationCount] = {OpenFile, OpenStream, Command,  Seek,    Pull,     Read,
                                          Close,    PortOpen,   PortUse,  PortPull, PortClose};

// Picks operations in proportion to kWeights, whose total is 37. For example, a pick of 10 drops 3
// and 2 and stops at Command, because 5 < 6.
void Work(Shared &shared, unsigned seed) {
  std::mt19937 random(seed);
  int total = 0;
  for (int weight : kWeights) total += weight;
  // The deadline is checked only between steps, so a step that began before it still runs to the
  // end.
  while (Clock::now() < shared.end) {
    int pick = int(random() % unsigned(total));
    int operation = 0;
    while (pick >= kWeights[operation]) pick -= kWeights[operation++];
    kSteps[operation](shared, random);
    ++shared.counts[size_t(operation)];
  }
}

int Usage(const char *program) {
  std::fprintf(stderr, "usage: %s [--seconds N] [--threads N]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  int seconds = 4;
  int threads = 16;
  // Each flag takes the argument after it. A flag with no argument after it, or any other word,
  // gives the usage message.
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--threads") == 0) {
      threads = std::atoi(argv[++i]);
    } else {
      return Usage(argv[0]);
    }
  }
  // atoi answers 0 for text that is not a number, so such text is refused here too.
  if (seconds <= 0 || threads <= 0) return Usage(argv[0]);

  // The folder is named after the process id, so runs at the same time keep their recordings
  // apart.
  const fs::path folder = fs::temp_directory_path() / ("korvex_player_stress_" + std::to_string(getpid()));
  fs::create_directories(folder);
  Shared shared;
  shared.recordings = MakeRecordings(folder);
  // The deadline is set after the recordings are built, so building them does not use up the run's
  // time.
  shared.end = Clock::now() + std::chrono::seconds(seconds);

  // A call that never returns is a finding too: the program reports it
  // instead of hanging until the test runner gives up.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    // The time left until the end, plus 60 s; finished is checked every 50 ms until then.
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(shared.end - Clock::now()) + std::chrono::seconds(60);
    if (testsupport::WaitUntil([&] { return finished.load(); }, limit, std::chrono::milliseconds(50))) return;
    std::fprintf(stderr, "a call did not return within 60 s of the end\n");
    std::fflush(nullptr);
    // _Exit runs no destructors, so the hung worker threads, still joinable, cannot stop the
    // program from exiting.
    std::_Exit(EXIT_FAILURE);
  });

  std::vector<std::thread> workers;
  // Each thread gets its own fixed seed, all of them different because the multiplier is odd.
  for (int i = 0; i < threads; ++i) workers.emplace_back(Work, std::ref(shared), 0x9E3779B9u * unsigned(i + 1));
  for (std::thread &worker : workers) worker.join();
  // The workers are done, so any players still filed are closed here, and each close must answer
  // 0.
  for (std::atomic<PLAY_HANDLE> &slot : shared.players) {
    if (const PLAY_HANDLE player = slot.exchange(nullptr)) {
      const LONG closed = QV_PLAY2_Close(player);
      if (closed != 0) Unexpected(shared, "QV_PLAY2_Close at the end", closed);
    }
  }
  // Closes every port; ports that hold no file answer as they will.
  for (PLAY_PORT port = kFirstPort; port < kFirstPort + kPortCount; ++port) QV_PLAY_CloseFile(port);
  // Set only after the final closes, so the watchdog also catches a close that hangs.
  finished = true;
  watchdog.join();

  std::error_code ignored;
  // The error_code form cannot throw, so a folder left behind does not change the result.
  fs::remove_all(folder, ignored);
  std::printf("%d threads, %d s:", threads, seconds);
  for (int i = 0; i < kOperationCount; ++i) std::printf(" %s %ld,", kOperationNames[i], shared.counts[size_t(i)].load());
  std::printf(" unexpected answers %ld\n", shared.unexpected.load());
  // Only unexpected answers fail the run.
  return shared.unexpected == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
