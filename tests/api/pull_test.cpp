// Pull mode as an outside program meets it: frames pulled on one thread while
// another closes the player, pull mode switched on in every direction and
// play state, and recordings with no picture to decode, each of which has to
// come to an end.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tools/fixtures/v30/v30_recording.h"
#include "tools/fixtures/v30/v30_writer.h"

namespace {

using namespace std::chrono_literals;
using api_test::RecordingOf;
using api_test::TempRecordingFile;
using api_test::WaitUntil;

bool IsVideo(DWORD type) { return type >= FRAME_TYPE_I && type <= FRAME_TYPE_E; }

// Runs `work` on a thread of its own and waits for it. Work that never ends
// cannot be stopped: the program then reports it and ends, instead of
// hanging until the test runner gives up.
void Bounded(const char *what, std::function<void()> work, std::chrono::seconds limit = 60s) {
  std::packaged_task<void()> task(std::move(work));
  std::future<void> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(limit) == std::future_status::ready) return done.get();
  std::fprintf(stderr, "%s did not return within %lld s\n", what, static_cast<long long>(limit.count()));
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

// ---- a close on one thread while another pulls ----

// One family's way to open a file player in pull mode, pull one frame (and
// give it back), and close it.
struct PullFamily {
  const char *name;
  std::function<bool(const std::u16string &path)> open;
  std::function<void()> pull;
  std::function<void()> close;
};

std::vector<PullFamily> Families() {
  static PLAY_HANDLE handle = nullptr;
  constexpr PLAY_PORT kPort = 61;
  std::vector<PullFamily> families;
  families.push_back(PullFamily{
      "QV_PLAY2_",
      [](const std::u16string &path) {
        return QV_PLAY2_OpenFileW(&handle, path.c_str()) >= 0 &&
               QV_PLAY2_SetEnableFlag(handle, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE) >= 0;
      },
      [] {
        PLAY2_FRAME_INFO info{};
        if (QV_PLAY2_GetDecodeFrame(handle, FOURCC_I420, &info) < 0) return;
        // What a caller does with the record before it gives the frame back.
        volatile DWORD seen = info.dwFrameType + info.video.dwWidth + info.nPayloadLen;
        (void)seen;
        QV_PLAY2_FreeDecodeFrame(handle, &info);
      },
      [] { EXPECT_EQ(QV_PLAY2_Close(handle), 0); }});
  families.push_back(PullFamily{
      "QV_PLAY_",
      [](const std::u16string &path) { return QV_PLAY_OpenFileW(kPort, path.c_str()) != FALSE; },
      [] {
        static thread_local std::vector<BYTE> buffer(1 << 20);
        PLAY_DECODE_OUTPUT output{};
        output.pBuffer = buffer.data();
        output.dwSize = DWORD(buffer.size());
        DWORD count = 0;
        QV_PLAY_DecodeOneFrame(kPort, nullptr, 0, LEGACY_TYPE_I420, &output, &count);
      },
      [] { EXPECT_TRUE(QV_PLAY_CloseFile(kPort)); }});
  return families;
}

// Keeps the calling thread, and the threads it starts, on one processor while
// alive: a thread woken by the end of another's call then runs at once, in
// the middle of what the other does next.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof(saved_), &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof(one), &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof(saved_), &saved_); }
  OneProcessor(const OneProcessor &) = delete;
  OneProcessor &operator=(const OneProcessor &) = delete;

 private:
  cpu_set_t saved_;
};

TEST(PullAgainstClose, AFrameBeingHandedOutOutlivesACloseOnAnotherThread) {
  TempRecordingFile file(RecordingOf(150));
  OneProcessor pinned;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delayMs(0, 30);
  for (const PullFamily &family : Families()) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(family.open(file.Wide())) << family.name;
      std::atomic<bool> closed{false};
      std::thread puller([&] {
        while (!closed.load()) family.pull();
      });
      // The close comes at a moment of the pulls chosen at random.
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
      family.close();
      closed = true;
      puller.join();
      ++rounds;
    }
    EXPECT_GT(rounds, 0) << family.name;
  }
}

// ---- pull mode switched on in every direction and state ----

struct PulledFrames {
  std::vector<DWORD> numbers;  // video frames, in the order handed out
  int calls = 0;
  LONG last = 0;  // the answer that ended the pulls
};

// Pulls until a call fails, at most `limit` calls.
PulledFrames PullUntilRefused(PLAY_HANDLE handle, int limit) {
  PulledFrames pulled;
  for (; pulled.calls < limit; ++pulled.calls) {
    PLAY2_FRAME_INFO info{};
    pulled.last = QV_PLAY2_GetDecodeFrame(handle, 0, &info);
    if (pulled.last < 0) break;
    if (IsVideo(info.dwFrameType)) pulled.numbers.push_back(info.video.dwFrameNumber);
    EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(handle, &info), 0);
  }
  return pulled;
}

DWORD FrameIndex(PLAY_HANDLE handle) {
  DWORD index = 0;
  QV_PLAY2_GetPlayVideoFrameIndex(handle, &index);
  return index;
}

TEST(PullSwitchedOn, AnswersAtOnceAndEndsInEveryDirectionAndState) {
  constexpr DWORD kFrames = 60;
  TempRecordingFile file(RecordingOf(int(kFrames)));
  enum Direction { kForward, kBackward };
  struct Case {
    const char *name;
    std::function<void(PLAY_HANDLE)> before;  // the play commands given before pull mode
    Direction direction;
    DWORD first;  // the first frame handed out, or kAny
  };
  constexpr DWORD kAny = 0xFFFFFFFF;
  // Where play in the case's direction is held (see below): past the frames
  // that the commands before pull mode wait for.
  constexpr DWORD kHeldForward = 11, kHeldBackward = kFrames - 12;
  const auto playForward = [](PLAY_HANDLE h) {
    ASSERT_EQ(QV_PLAY2_Play(h), 0);
    ASSERT_TRUE(WaitUntil([&] { return FrameIndex(h) >= 10; }));
  };
  const auto playBackward = [&](PLAY_HANDLE h) {
    playForward(h);
    ASSERT_EQ(QV_PLAY2_SeekByIndex(h, kFrames - 5), 0);
    ASSERT_EQ(QV_PLAY2_PlayBackward(h), 0);
    ASSERT_TRUE(WaitUntil([&] { return FrameIndex(h) < kFrames - 10; }));
  };
  const Case cases[] = {
      {"never played", [](PLAY_HANDLE) {}, kForward, 0},
      {"playing forward", playForward, kForward, kAny},
      {"paused forward", [&](PLAY_HANDLE h) { playForward(h), QV_PLAY2_Pause(h); }, kForward, kAny},
      {"stopped after playing forward", [&](PLAY_HANDLE h) { playForward(h), QV_PLAY2_Stop(h); }, kForward, 0},
      {"playing backward", playBackward, kBackward, kAny},
      {"paused backward", [&](PLAY_HANDLE h) { playBackward(h), QV_PLAY2_Pause(h); }, kBackward, kAny},
      // A stopped backward player starts again from the end, as its play would.
      {"stopped backward", [&](PLAY_HANDLE h) { playBackward(h), QV_PLAY2_Stop(h); }, kBackward, kFrames - 1},
  };
  // Without a window nothing paces play: a decode callback holds each frame
  // up a little until pull mode is on. So that play is still under way then
  // however long the test takes to get there, play in the case's direction
  // is held at the picture `held` (and any further on) while it goes on
  // without pull mode: a pause, a stop or pull mode let it go.
  static std::atomic<bool> paced{true}, backward{false};
  static std::atomic<DWORD> held{0};
  const PFN_PLAY2_FRAME pace = [](PLAY_HANDLE h, PLAY2_FRAME_INFO *frame, void *) {
    if (!paced.load()) return;
    DWORD playsBackward = 0, state = 0, flags = 0;
    const bool at =
        IsVideo(frame->dwFrameType) && QV_PLAY2_IsPlayBackward(h, &playsBackward) == 0 &&
        (playsBackward != 0) == backward.load() &&
        (backward.load() ? frame->video.dwFrameNumber <= held.load() : frame->video.dwFrameNumber >= held.load());
    if (!at) return std::this_thread::sleep_for(2ms);
    while (QV_PLAY2_GetState(h, &state) == 0 && state == PLAY_STATE_PLAY && QV_PLAY2_GetEnableFlag(h, &flags) == 0 &&
           !(flags & PLAY_FLAG_PULL_MODE))
      std::this_thread::sleep_for(1ms);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PLAY_HANDLE handle = nullptr;
    ASSERT_GE(QV_PLAY2_OpenFileW(&handle, file.Wide().c_str()), 0);
    ASSERT_GE(QV_PLAY2_SetEnableFlag(handle, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE), 0);
    paced = true;
    backward = c.direction == kBackward;
    held = c.direction == kBackward ? kHeldBackward : kHeldForward;
    ASSERT_EQ(QV_PLAY2_RegisterDecodeCallback(handle, 0, pace, nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] {
      DWORD indexed = 0;
      return QV_PLAY2_IsFileIndexCompleted(handle, &indexed) >= 0 && indexed != 0;
    }));
    c.before(handle);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_GE(QV_PLAY2_SetEnableFlag(handle, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE), 0);
    paced = false;
    PulledFrames pulled;
    Bounded(c.name, [&] { pulled = PullUntilRefused(handle, 4 * int(kFrames)); });
    EXPECT_EQ(pulled.last, PLAY_E_END);
    ASSERT_FALSE(pulled.numbers.empty());
    if (c.first != kAny) {
      EXPECT_EQ(pulled.numbers.front(), c.first);
    } else if (c.direction == kForward) {
      EXPECT_GE(pulled.numbers.front(), 10u) << "pulling goes on where play was";
    } else {
      EXPECT_LT(pulled.numbers.front(), kFrames - 10) << "pulling goes on where play was";
    }
    for (size_t i = 1; i < pulled.numbers.size(); ++i) {
      if (c.direction == kForward) {
        EXPECT_EQ(pulled.numbers[i], pulled.numbers[i - 1] + 1) << "at " << i;
      } else {
        EXPECT_EQ(pulled.numbers[i] + 1, pulled.numbers[i - 1]) << "at " << i;
      }
    }
    EXPECT_EQ(pulled.numbers.back(), c.direction == kForward ? kFrames - 1 : 0u);
    PLAY2_FRAME_INFO info{};
    EXPECT_EQ(QV_PLAY2_GetDecodeFrame(handle, 0, &info), PLAY_E_END) << "the end stays";
    EXPECT_EQ(QV_PLAY2_Close(handle), 0);
  }
}

// ---- recordings without a picture to decode ----

// A whole-file recording: a table whose first entry names a key frame, and
// nothing but bytes that are no frame behind it.
std::vector<uint8_t> WholeFileHeadThenGarbage() {
  std::vector<uint8_t> bytes(32768 + 4096, 0xFF);
  std::fill(bytes.begin(), bytes.begin() + 32768, 0);
  const uint8_t entry[4] = {0x00, 0x80, 0x00, 0xC0};  // 0xC0008000: a key frame at 32 KiB
  std::copy(entry, entry + 4, bytes.begin());
  return bytes;
}

std::vector<uint8_t> V30HeadThenGarbage() {
  std::vector<uint8_t> bytes = fixtures::v30::Head();
  bytes.resize(bytes.size() + 8192, 0x5A);
  return bytes;
}

// V30 frames that parse but whose pictures do not decode.
std::vector<uint8_t> V30UndecodableFrames() {
  std::vector<uint8_t> bytes = fixtures::v30::Head();
  for (uint32_t i = 0; i < 12; ++i) {
    fixtures::v30::Frame frame;
    frame.kind = i % 6 == 0 ? 1 : 2;
    frame.codecCode = fixtures::v30::CodeOf(fixtures::VideoCodec::kH264);
    frame.payload.assign(300, uint8_t(0x11 * (i + 1)));
    frame.width = 176;
    frame.height = 144;
    frame.frameRate = 25;
    frame.frameNumber = i;
    frame.timeStamp = 1000 + 40 * i;
    frame.seconds = 1400000000;
    const std::vector<uint8_t> written = fixtures::v30::FrameBytes(frame);
    bytes.insert(bytes.end(), written.begin(), written.end());
  }
  return bytes;
}

TEST(PullWithoutPictures, EveryRecordingReachesItsEnd) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"whole-file head then garbage", WholeFileHeadThenGarbage()},
      {"V30 head then garbage", V30HeadThenGarbage()},
      {"V30 frames that do not decode", V30UndecodableFrames()},
  };
  constexpr int kCallLimit = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempRecordingFile file(c.bytes);
    for (DWORD format : {DWORD(0), DWORD(FOURCC_I420)}) {
      PLAY_HANDLE handle = nullptr;
      ASSERT_GE(QV_PLAY2_OpenFileW(&handle, file.Wide().c_str()), 0);
      ASSERT_GE(QV_PLAY2_SetEnableFlag(handle, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE), 0);
      LONG answer = 0;
      int calls = 0;
      Bounded(c.name, [&] {
        for (; calls < kCallLimit && answer != PLAY_E_END; ++calls) {
          PLAY2_FRAME_INFO info{};
          answer = QV_PLAY2_GetDecodeFrame(handle, format, &info);
          if (answer >= 0) QV_PLAY2_FreeDecodeFrame(handle, &info);
        }
      });
      EXPECT_EQ(answer, PLAY_E_END) << "format " << format << " after " << calls << " calls";
      DWORD ended = 0;
      EXPECT_EQ(QV_PLAY2_IsFileEnded(handle, &ended), 0);
      EXPECT_EQ(ended, 1u);
      EXPECT_EQ(QV_PLAY2_Close(handle), 0);
    }
  }
}

}  // namespace
