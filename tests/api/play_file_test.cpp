// File players through the core functions, as an outside program sees them:
// recordings written to disk by the fixture writer, opened by path with
// Play_CreateW (whole-file recordings included), played to the end, sought,
// and pulled frame by frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tools/fixtures/rook/rook_writer.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

// Writes the bytes to a file in the test temp directory, named with the process id and `name`, and
// removes it when destroyed. Keeps a UTF-16 copy of the path for pSource.
class File {
 public:
  File(const std::string &name, const std::vector<uint8_t> &bytes)
      : path_(testing::TempDir() + "korvex-api-" + std::to_string(getpid()) + "-" + name),
        wide_(path_.begin(), path_.end()) {
    // The stream is a temporary, so it is closed and the file complete at the end of this
    // statement, before any player opens it.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
  }
  ~File() { std::remove(path_.c_str()); }
  const char16_t *Wide() const { return wide_.c_str(); }

 private:
  std::string path_;
  std::u16string wide_;
};

// Counts notices that arrive from the player's threads: Count raises a counter under the lock,
// then wakes waiters. Wait blocks up to 30 seconds for a counter to reach `count` and returns
// false on timeout.
struct Notices {
  std::mutex lock;
  std::condition_variable changed;
  int indexed = 0;
  int ended = 0;
  static void OnIndex(PLAY_HANDLE, void *context) { static_cast<Notices *>(context)->Count(&Notices::indexed); }
  static void OnEnded(PLAY_HANDLE, void *context) { static_cast<Notices *>(context)->Count(&Notices::ended); }
  // The member pointer picks the counter, so one helper serves both notices.
  void Count(int Notices::*field) {
    {
      std::lock_guard<std::mutex> guard(lock);
      ++(this->*field);
    }
    changed.notify_all();
  }
  bool Wait(int Notices::*field, int count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30), [&] { return this->*field >= count; });
  }
};

// Opens `file` by path as a file player, with `noIndex` passed in dwSourceParam. Returns nullptr
// on failure and, when `result` is given, stores the create code there either way.
PLAY_HANDLE Create(const File &file, DWORD noIndex = 0, LONG *result = nullptr) {
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwMode = PLAY_MODE_FILE;
  param.pSource = file.Wide();
  param.dwSourceParam = noIndex;
  PLAY_HANDLE handle = nullptr;
  const LONG created = Play_CreateW(&handle, &param);
  if (result != nullptr) *result = created;
  return created >= 0 ? handle : nullptr;
}

// Reads a 4-byte attribute. A failed read records a test failure and returns 0.
DWORD Word(PLAY_HANDLE handle, DWORD id) {
  DWORD value = 0, length = sizeof(value);
  EXPECT_EQ(Play_GetAttribute(handle, id, &value, &length), 0) << "attribute " << id;
  return value;
}

LONG Set(PLAY_HANDLE handle, DWORD id, DWORD value) { return Play_SetControl(handle, id, &value, sizeof(value)); }

void Register(PLAY_HANDLE handle, Notices *notices) {
  // The last two fields are left 0 for both notices.
  const PLAY_CALLBACK_DESC index{reinterpret_cast<PFN_PLAY_CALLBACK>(&Notices::OnIndex), notices, 0, 0};
  const PLAY_CALLBACK_DESC ended{reinterpret_cast<PFN_PLAY_CALLBACK>(&Notices::OnEnded), notices, 0, 0};
  ASSERT_EQ(Play_RegisterCallbackFunction(handle, PLAY_CALLBACK_FILE_INDEX_COMPLETED, &index, sizeof(index)), 0);
  ASSERT_EQ(Play_RegisterCallbackFunction(handle, PLAY_CALLBACK_FILE_ENDED, &ended, sizeof(ended)), 0);
}

TEST(PlayFile, PlaysSeeksAndPlaysBackwardThroughTheCoreFunctions) {
  File file("v30", api_test::RecordingOf(36));
  Notices notices;
  PLAY_HANDLE handle = Create(file);
  ASSERT_NE(handle, nullptr);
  Register(handle, &notices);
  ASSERT_EQ(Set(handle, PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE), 0);
  ASSERT_TRUE(notices.Wait(&Notices::indexed, 1));
  EXPECT_EQ(Word(handle, PLAY_ATTR_MODE), PLAY_MODE_FILE);
  EXPECT_EQ(Word(handle, PLAY_ATTR_FILE_VIDEO_FRAME_COUNT), 36u);
  // 36 frames give a duration of 35 × 40 = 1400 ms: frames are 40 ms apart and the duration runs
  // to the start of the last frame.
  EXPECT_EQ(Word(handle, PLAY_ATTR_FILE_DURATION), 35u * 40u);
  ASSERT_EQ(Set(handle, PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(notices.Wait(&Notices::ended, 1));
  EXPECT_EQ(Word(handle, PLAY_ATTR_FILE_ENDED), 1u);
  ASSERT_EQ(Set(handle, PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PAUSE), 0);
  // Checked by the core, then by the player.
  DWORD frame = 36;
  // Frame indexes run 0 to 35, so 36 is refused.
  EXPECT_EQ(Play_Seek(handle, PLAY_SEEK_BY_INDEX, &frame, sizeof(frame)), PLAY_E_INVALID_ARG);
  frame = 20;
  EXPECT_EQ(Play_Seek(handle, PLAY_SEEK_BY_INDEX, &frame, sizeof(frame)), 0);
  EXPECT_EQ(Word(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 20u);
  EXPECT_EQ(Word(handle, PLAY_ATTR_FILE_ENDED), 0u);
  // 1400 ms lands on frame 35, the last one, which counts as the end and raises a second ended
  // notice.
  DWORD ms = 35 * 40;
  EXPECT_EQ(Play_Seek(handle, PLAY_SEEK_BY_TIME, &ms, sizeof(ms)), 0);
  EXPECT_EQ(Word(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 35u);
  ASSERT_TRUE(notices.Wait(&Notices::ended, 2));  // the last frame is the end
  const float ratio = 0.25f;
  EXPECT_EQ(Play_Seek(handle, PLAY_SEEK_BY_RATIO, &ratio, sizeof(ratio)), 0);
  // A quarter of the file lands on a frame whose index is a multiple of 6.
  EXPECT_EQ(Word(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX) % 6, 0u);
  // Playing backward from there runs down to frame 0, which raises the third ended notice.
  ASSERT_EQ(Set(handle, PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY_BACKWARD), 0);
  ASSERT_TRUE(notices.Wait(&Notices::ended, 3));
  EXPECT_EQ(Word(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 0u);
  EXPECT_EQ(Word(handle, PLAY_ATTR_PLAY_BACKWARD), 1u);
  EXPECT_EQ(Play_Release(handle), 0);
}

TEST(PlayFile, WholeFileRecordingOpensIndexedOnTheFirstCall) {
  File file("rook", fixtures::rook::MakeRecording(30, 5).bytes);
  // dwSourceParam 1 asks for no index pass; the index reads as complete as soon as creation
  // returns.
  PLAY_HANDLE handle = Create(file, 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Word(handle, PLAY_ATTR_FILE_INDEX_COMPLETED), 1u);
  float rate = 0;
  DWORD length = sizeof(rate);
  ASSERT_EQ(Play_GetAttribute(handle, PLAY_ATTR_VIDEO_FRAME_RATE, &rate, &length), 0);
  EXPECT_FLOAT_EQ(rate, 25.0f);
  Notices notices;
  Register(handle, &notices);
  // The counters start at 0, so a count of 1 here means registering on an already indexed file
  // delivers the index notice during the call.
  EXPECT_EQ(notices.indexed, 1);
  // With flags 0 nothing is decoded, and play runs to the end of the 30 frames, index 29.
  ASSERT_EQ(Set(handle, PLAY_CONTROL_ENABLE_FLAGS, 0), 0);
  ASSERT_EQ(Set(handle, PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(notices.Wait(&Notices::ended, 1));
  EXPECT_EQ(Word(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 29u);
  EXPECT_EQ(Play_Release(handle), 0);
}

TEST(PlayFile, PullHandsOutEveryFrameOnceThenEnds) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.frames = 24;
  recipe.video.gop = 6;
  // 24 video frames in groups of 6 plus G.711 A-law audio, so the pull sees both kinds.
  recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, 24};
  const fixtures::v30::Recording recording = fixtures::v30::MakeRecording(recipe);
  File file("pull", recording.bytes);
  PLAY_HANDLE handle = Create(file, 1);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(Set(handle, PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE), 0);
  std::vector<DWORD> numbers;
  size_t audio = 0;
  for (;;) {
    PLAY_DECODE_FRAME *frame = nullptr;
    const LONG pulled = Play_GetDecodeFrame(handle, 0, &frame);
    // PLAY_E_END is the only code that ends the loop; any other non-zero code fails the test.
    if (pulled == PLAY_E_END) break;
    ASSERT_EQ(pulled, 0);
    if (frame->pFrame->dwFrameType == FRAME_TYPE_AUDIO) {
      ++audio;
    } else {
      numbers.push_back(frame->pFrame->dwFrameNumber);
    }
    ASSERT_EQ(Play_FreeDecodeFrame(handle, frame), 0);
  }
  std::vector<DWORD> expected;
  size_t expectedAudio = 0;
  for (const fixtures::v30::WrittenFrame &written : recording.frames) {
    // Written frames of kind 0 are audio; every other kind is video and is expected in written
    // order.
    if (written.frame.kind == 0) {
      ++expectedAudio;
    } else {
      expected.push_back(written.frame.frameNumber);
    }
  }
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(audio, expectedAudio);
  EXPECT_EQ(Word(handle, PLAY_ATTR_FILE_ENDED), 1u);
  EXPECT_EQ(Play_Release(handle), 0);
}

TEST(PlayFile, RefusesMissingAndUnknownFiles) {
  LONG result = 0;
  File garbage("garbage", std::vector<uint8_t>(4096, 0x11));
  EXPECT_EQ(Create(garbage, 0, &result), nullptr);
  // 4096 bytes of 0x11 match no format, so creation answers PLAY_E_UNSUPPORTED and Create returns
  // nullptr.
  EXPECT_EQ(result, PLAY_E_UNSUPPORTED);
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwMode = PLAY_MODE_FILE;
  param.pSource = u"/nonexistent/korvex.v30";
  PLAY_HANDLE handle = nullptr;
  // A path that cannot be opened gives PLAY_E_OPEN_FAILED rather than a format error.
  EXPECT_EQ(Play_CreateW(&handle, &param), PLAY_E_OPEN_FAILED);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
