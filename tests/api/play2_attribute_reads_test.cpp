// Attribute reads of the QV_PLAY2_ family from another thread while the
// player decodes, as a window polling its player's position does: each read
// answers at once with a correct value, and never waits for the decoding of a
// group of pictures to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using api_test::WaitUntil;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kFrames = 60, kGop = 30;

// Two long groups of pictures of full-HD H.264 with G.711 sound: backward
// play decodes a whole group before it shows its last picture.
const std::vector<uint8_t> &LongGopRecording() {
  static const std::vector<uint8_t> bytes = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.width = kWidth;
    recipe.video.height = kHeight;
    recipe.video.frames = kFrames;
    recipe.video.gop = kGop;
    recipe.audio = fixtures::AudioRecipe{};
    recipe.audio->packets = kFrames;
    return fixtures::v30::MakeRecording(recipe).bytes;
  }();
  return bytes;
}

// What the reads must answer while the player plays backward.
struct Expected {
  DWORD flags;
  float speed;
  DWORD volume;
  COLOR_ADJUST colour;
  ULONGLONG fileSize;
  DWORD fileDuration;
};

// The play loop's progress, counted by the stream-parse callback: backward
// play raises it for each frame of a group as the group is read and decoded.
// Asked to, the callback holds the loop at the next picture that is not a
// key frame, in the middle of a group's decoding, until it is let go.
struct Progress {
  std::atomic<int> parsed{0};
  std::atomic<bool> holdNext{false}, held{false}, letGo{false};
  static void OnParse(PLAY_HANDLE, PLAY2_FRAME_INFO *frame, void *user) {
    auto *self = static_cast<Progress *>(user);
    ++self->parsed;
    if (frame->dwFrameType != FRAME_TYPE_P || !self->holdNext.exchange(false)) return;
    self->held = true;
    WaitUntil([&] { return self->letGo.load(); });
  }
};

// Reads from another thread: what was wrong, and the most frames the play
// loop took on while one read was under way.
class Reads {
 public:
  explicit Reads(const Progress &progress) : progress_(progress) {}

  // `read` makes one call; `right` looks at the value it read.
  template <class Read, class Right>
  void Check(const char *name, Read read, Right right) {
    const int before = progress_.parsed.load();
    const LONG result = read();
    const int during = progress_.parsed.load() - before;
    if (during > longest_) {
      longest_ = during;
      slowest_ = name;
    }
    ++count_;
    if (!wrong_.empty()) return;
    if (result != 0) {
      wrong_ = std::string(name) + " answered " + std::to_string(result);
    } else if (!right()) {
      wrong_ = std::string(name) + " read a wrong value";
    }
  }

  // Every plain attribute once.
  void ReadAll(PLAY_HANDLE h, const Expected &e) {
    DWORD word = 0, width = 0, height = 0;
    float real = 0;
    ULONGLONG quad = 0;
    COLOR_ADJUST colour{};
    colour.dwSize = sizeof(colour);
    STREAM_INFO info{};
    info.dwSize = sizeof(info);
    DISPLAY_STATUS display{};
    display.dwSize = sizeof(display);
    const auto any = [] { return true; };
    Check("GetMode", [&] { return QV_PLAY2_GetMode(h, &word); }, [&] { return word == PLAY_MODE_FILE; });
    Check("GetStreamMode", [&] { return QV_PLAY2_GetStreamMode(h, &word); },
          [&] { return word == BUFFER_MODE_NONE; });
    Check("GetEnableFlag", [&] { return QV_PLAY2_GetEnableFlag(h, &word); }, [&] { return word == e.flags; });
    // Paused for a moment when backward play starts again at the end.
    Check("GetState", [&] { return QV_PLAY2_GetState(h, &word); },
          [&] { return word == PLAY_STATE_PLAY || word == PLAY_STATE_PAUSE; });
    Check("IsPlayBackward", [&] { return QV_PLAY2_IsPlayBackward(h, &word); }, [&] { return word == 1; });
    Check("GetSpeed", [&] { return QV_PLAY2_GetSpeed(h, &real); }, [&] { return real == e.speed; });
    Check("GetVolume", [&] { return QV_PLAY2_GetVolume(h, &word); }, [&] { return word == e.volume; });
    Check("GetVideoColor", [&] { return QV_PLAY2_GetVideoColor(h, &colour); }, [&] {
      return colour.dwBrightness == e.colour.dwBrightness && colour.dwContrast == e.colour.dwContrast &&
             colour.dwSaturation == e.colour.dwSaturation && colour.dwHue == e.colour.dwHue;
    });
    Check("IsStreamBuffering", [&] { return QV_PLAY2_IsStreamBuffering(h, &word); }, [&] { return word == 0; });
    Check("GetPictureSize", [&] { return QV_PLAY2_GetPictureSize(h, &width, &height); },
          [&] { return width == kWidth && height == kHeight; });
    Check("GetBufferedFrameCount", [&] { return QV_PLAY2_GetBufferedFrameCount(h, &word); }, any);
    Check("IsFileIndexCompleted", [&] { return QV_PLAY2_IsFileIndexCompleted(h, &word); }, [&] { return word == 1; });
    Check("IsFileEnded", [&] { return QV_PLAY2_IsFileEnded(h, &word); }, [&] { return word <= 1; });
    Check("GetFileSize", [&] { return QV_PLAY2_GetFileSize(h, &quad); }, [&] { return quad == e.fileSize; });
    Check("GetPlayDataSize", [&] { return QV_PLAY2_GetPlayDataSize(h, &quad); }, [&] { return quad <= e.fileSize; });
    Check("GetFileDuration", [&] { return QV_PLAY2_GetFileDuration(h, &word); },
          [&] { return word == e.fileDuration; });
    Check("GetPlayDuration", [&] { return QV_PLAY2_GetPlayDuration(h, &word); },
          [&] { return word <= e.fileDuration; });
    Check("GetFileVideoFrameCount", [&] { return QV_PLAY2_GetFileVideoFrameCount(h, &word); },
          [&] { return word == kFrames; });
    Check("GetPlayVideoFrameIndex", [&] { return QV_PLAY2_GetPlayVideoFrameIndex(h, &word); },
          [&] { return word < kFrames; });
    // Measured while playing: any value.
    Check("GetKeyFrameDistance", [&] { return QV_PLAY2_GetKeyFrameDistance(h, &word); }, any);
    Check("GetKeyFrameInterval", [&] { return QV_PLAY2_GetKeyFrameInterval(h, &word); }, any);
    Check("GetVideoFrameRate", [&] { return QV_PLAY2_GetVideoFrameRate(h, &real); }, any);
    Check("GetVideoBitrate", [&] { return QV_PLAY2_GetVideoBitrate(h, &real); }, any);
    Check("GetAudioFrameRate", [&] { return QV_PLAY2_GetAudioFrameRate(h, &real); }, any);
    Check("GetAudioBitrate", [&] { return QV_PLAY2_GetAudioBitrate(h, &real); }, any);
    Check("GetDemuxProperty", [&] { return QV_PLAY2_GetDemuxProperty(h, &info); },
          [&] { return info.dwVersion == STREAM_VERSION_THREE; });
    Check("GetDisplayStatus", [&] { return QV_PLAY2_GetDisplayStatus(h, &display); }, any);
  }

  const std::string &Wrong() const { return wrong_; }
  int Longest() const { return longest_; }
  const char *Slowest() const { return slowest_; }
  int Count() const { return count_; }

 private:
  const Progress &progress_;
  std::string wrong_;
  int longest_ = 0;
  const char *slowest_ = "";
  int count_ = 0;
};

TEST(Play2AttributeReads, AnswerAtOnceAndRightWhileBackwardPlayDecodesAGroupOfPictures) {
  api_test::TempRecordingFile file(LongGopRecording());
  PLAY_HANDLE h = nullptr;
  ASSERT_GE(QV_PLAY2_OpenFileW(&h, file.Wide().c_str()), 0);
  Progress progress;
  ASSERT_EQ(QV_PLAY2_RegisterStreamParseCallback(h, &Progress::OnParse, &progress), 0);
  ASSERT_TRUE(WaitUntil([&] {
    DWORD done = 0;
    return QV_PLAY2_IsFileIndexCompleted(h, &done) == 0 && done == 1;
  }));
  Expected e{PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE, 2.0f, 30000, {sizeof(COLOR_ADJUST), 70, 60, 50, 40, 0},
             LongGopRecording().size(), 0};
  ASSERT_GE(QV_PLAY2_SetEnableFlag(h, e.flags), 0);
  ASSERT_GE(QV_PLAY2_SetSpeed(h, e.speed), 0);
  ASSERT_GE(QV_PLAY2_SetVolume(h, e.volume), 0);
  ASSERT_GE(QV_PLAY2_SetVideoColor(h, &e.colour), 0);
  ASSERT_EQ(QV_PLAY2_GetFileDuration(h, &e.fileDuration), 0);
  EXPECT_EQ(e.fileDuration, DWORD((kFrames - 1) * 40));

  // Backward play from the end; each time it reaches the start it begins
  // again at the end, so that groups are decoded the whole time the reads go.
  ASSERT_GE(QV_PLAY2_PlayBackward(h), 0);
  std::atomic<bool> reading{true};
  Reads reads(progress);
  std::thread reader([&] {
    while (reading) {
      reads.ReadAll(h, e);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Backward play that reached the start begins again at the end.
  const auto onAtTheEnd = [&] {
    DWORD ended = 0;
    if (QV_PLAY2_IsFileEnded(h, &ended) == 0 && ended == 1) QV_PLAY2_PlayBackward(h);
  };
  const int start = progress.parsed.load();
  const bool played = WaitUntil(
      [&] {
        onAtTheEnd();
        return progress.parsed.load() - start >= 3 * kGop;
      },
      std::chrono::seconds(60));
  reading = false;
  reader.join();
  EXPECT_TRUE(played) << progress.parsed.load() - start << " frames read backward";
  EXPECT_EQ(reads.Wrong(), "");
  EXPECT_GT(reads.Count(), 0);
  // How far the loop went on during the slowest read: a busy machine may
  // put a read aside for any time, so it is recorded, not judged.
  const std::string slowest =
      std::to_string(reads.Longest()) + " (" + reads.Slowest() + ", of " + std::to_string(reads.Count()) + " reads)";
  testing::Test::RecordProperty("most_frames_during_a_read", slowest);

  // A read that waited for the decoding would wait for the rest of a group:
  // with the loop held in the middle of one, every read answers all the same.
  progress.holdNext = true;
  ASSERT_TRUE(WaitUntil([&] {
    onAtTheEnd();
    return progress.held.load();
  }));
  Reads whileHeld(progress);
  std::future<void> answered = std::async(std::launch::async, [&] { whileHeld.ReadAll(h, e); });
  const bool inTime = answered.wait_for(testsupport::kHangLimit) == std::future_status::ready;
  progress.letGo = true;
  answered.get();
  EXPECT_TRUE(inTime) << "a read waited for the decoding of the group";
  EXPECT_EQ(whileHeld.Wrong(), "");
  EXPECT_EQ(whileHeld.Longest(), 0) << "the loop stood still";
  EXPECT_EQ(QV_PLAY2_Close(h), 0);
}

}  // namespace
