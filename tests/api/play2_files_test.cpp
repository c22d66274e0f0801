// Recording files through the QV_PLAY2_ family, as an outside program plays
// them: every format opened by file and played to its end with the
// file-ended callback, the key-frame index, seeks, steps, speed and
// attributes, frames pulled from a file, and three recordings merged into
// one V30 file that plays back renumbered and re-timed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tests/common/test_sync.h"
#include "tools/fixtures/short_recordings.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteAll(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::u16string Wide(const fs::path &path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

bool IsVideo(DWORD type) { return type >= FRAME_TYPE_I && type <= FRAME_TYPE_E; }

fixtures::v30::RecordingRecipe V30Recipe(fixtures::VideoCodec codec, int fps, int frames, int gop) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.codec = codec;
  recipe.video.fps = fps;
  recipe.video.frames = frames;
  recipe.video.gop = gop;
  recipe.audio = fixtures::AudioRecipe{};
  recipe.audio->packets = frames;
  recipe.keyFrameBlocks = {fixtures::v30::TextBlock{8, 24, "Camera 01"}};
  return recipe;
}

struct Events {
  testsync::Tally ended, indexed;
  static void OnEnded(PLAY_HANDLE, void *user) { static_cast<Events *>(user)->ended.Add(); }
  static void OnIndexed(PLAY_HANDLE, void *user) { static_cast<Events *>(user)->indexed.Add(); }
};

class Play2Files : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvex_play2_files_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path Write(const std::string &name, const std::vector<uint8_t> &bytes) {
    const fs::path path = dir_ / name;
    WriteAll(path, bytes);
    return path;
  }
  fs::path dir_;
};

// Pulls every frame of a file player; the video frames' numbers and times.
struct PulledFile {
  std::vector<DWORD> numbers, times;
  DWORD audio = 0;
};

PulledFile PullFile(PLAY_HANDLE handle) {
  PulledFile pulled;
  EXPECT_GE(QV_PLAY2_SetEnableFlag(handle, PLAY_FLAG_PULL_MODE), 0);
  for (int guard = 0; guard < 10000; ++guard) {
    PLAY2_FRAME_INFO info{};
    const LONG result = QV_PLAY2_GetDecodeFrame(handle, 0, &info);
    if (result == PLAY_E_END) break;
    EXPECT_GE(result, 0);
    if (result < 0) break;
    if (IsVideo(info.dwFrameType)) {
      pulled.numbers.push_back(info.video.dwFrameNumber);
      pulled.times.push_back(info.video.dwTimeStamp);
    } else if (info.dwFrameType == FRAME_TYPE_AUDIO) {
      ++pulled.audio;
    }
    EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(handle, &info), 0);
  }
  return pulled;
}

// A short recording of every format the library reads.
struct FormatCase {
  std::string name;
  std::vector<uint8_t> bytes;
  size_t videoFrames;
};

std::vector<FormatCase> EveryFormat() {
  using fixtures::VideoCodec;
  std::vector<FormatCase> cases;
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kH265, VideoCodec::kMjpeg, VideoCodec::kMpeg4,
                           VideoCodec::kMpeg4Framed}) {
    cases.push_back({std::string("v30-") + fixtures::Name(codec),
                     fixtures::v30::MakeRecording(V30Recipe(codec, 25, 12, 6)).bytes, 12});
  }
  fixtures::VideoRecipe video;
  for (const char *format : {"v10", "v20", "rz", "stream15", "rook"}) {
    const fixtures::FormatRecording recording = fixtures::ShortRecording(format, video);
    size_t frames = 0;
    for (const auto &frame : recording.frames) frames += IsVideo(frame.frameType) ? 1 : 0;
    cases.push_back({format, recording.bytes, frames});
  }
  return cases;
}

// The A and W open calls are alternated between formats so both are exercised; only the v20 case
// uses the A form.
TEST_F(Play2Files, EveryFormatOpensByFileAndPlaysToItsEnd) {
  for (const FormatCase &c : EveryFormat()) {
    SCOPED_TRACE(c.name);
    const fs::path path = Write(c.name + ".rec", c.bytes);
    PLAY_HANDLE h = nullptr;
    // The A and W forms open the same way.
    const LONG opened = c.name == "v20" ? QV_PLAY2_OpenFileA(&h, path.string().c_str())
                                        : QV_PLAY2_OpenFileW(&h, Wide(path).c_str());
    ASSERT_GE(opened, 0);
    Events events;
    ASSERT_EQ(QV_PLAY2_RegisterFileIndexCompletedCallback(h, &Events::OnIndexed, &events), 0);
    ASSERT_EQ(QV_PLAY2_RegisterFileEndedCallback(h, &Events::OnEnded, &events), 0);
    ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE), 0);
    // Sixteen times speed shortens the wait until the file-ended callback fires.
    ASSERT_GE(QV_PLAY2_SetSpeed(h, 16.0f), 0);
    ASSERT_GE(QV_PLAY2_Play(h), 0);
    // The index and end callbacks are each waited for up to 30 seconds; the flags queried below
    // are read only after both have fired.
    EXPECT_TRUE(events.indexed.WaitFor(1, 30s));
    EXPECT_TRUE(events.ended.WaitFor(1, 30s));
    DWORD value = 0;
    ASSERT_EQ(QV_PLAY2_IsFileEnded(h, &value), 0);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(QV_PLAY2_IsFileIndexCompleted(h, &value), 0);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(QV_PLAY2_GetFileVideoFrameCount(h, &value), 0);
    EXPECT_EQ(value, c.videoFrames);
    ULONGLONG size = 0;
    ASSERT_EQ(QV_PLAY2_GetFileSize(h, &size), 0);
    // The reported file size is the byte count written to disk, not a count of frames.
    EXPECT_EQ(size, c.bytes.size());
    ASSERT_EQ(QV_PLAY2_GetMode(h, &value), 0);
    EXPECT_EQ(value, PLAY_MODE_FILE);
    EXPECT_EQ(QV_PLAY2_Close(h), 0);
  }
}

// The same recordings given as streams: the head opens the player, the
// whole recording is fed, and every frame is pulled. A whole-file recording
// cannot be a stream.
TEST(Play2Streams, EveryFormatOpensAsAStreamToo) {
  for (const FormatCase &c : EveryFormat()) {
    SCOPED_TRACE(c.name);
    PLAY_HANDLE h = nullptr;
    // The head given to OpenStream is the first 1024 bytes, or the whole recording when it is
    // shorter.
    const LONG opened = QV_PLAY2_OpenStream(&h, c.bytes.data(), DWORD(std::min<size_t>(c.bytes.size(), 1024)));
    // A rook recording is refused as a stream and the handle is left null.
    if (c.name == "rook") {
      EXPECT_LT(opened, 0);
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_GE(opened, 0);
    ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_PULL_MODE), 0);
    // The whole recording, head included, is then fed as data.
    ASSERT_GE(QV_PLAY2_InputData(h, c.bytes.data(), DWORD(c.bytes.size())), 0);
    size_t video = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      PLAY2_FRAME_INFO info{};
      const LONG result = QV_PLAY2_GetDecodeFrame(h, 0, &info);
      // A negative result must be the end marker; any other error fails the check and still ends
      // the loop.
      if (result < 0) {
        EXPECT_EQ(result, PLAY_E_END);
        break;
      }
      video += IsVideo(info.dwFrameType) ? 1 : 0;
      EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(h, &info), 0);
    }
    EXPECT_EQ(video, c.videoFrames);
    EXPECT_EQ(QV_PLAY2_Close(h), 0);
  }
}

TEST_F(Play2Files, SeeksStepsSpeedAndAttributes) {
  const fs::path path =
      Write("seek.v30", fixtures::v30::MakeRecording(V30Recipe(fixtures::VideoCodec::kH264, 25, 50, 25)).bytes);
  PLAY_HANDLE h = nullptr;
  ASSERT_GE(K_PLAY2_OpenFileW(&h, Wide(path).c_str()), 0);
  Events events;
  ASSERT_EQ(QV_PLAY2_RegisterFileIndexCompletedCallback(h, &Events::OnIndexed, &events), 0);
  // Seeks and the file attributes below need the finished key-frame index, so nothing is queried
  // before its callback.
  ASSERT_TRUE(events.indexed.WaitFor(1, 30s));
  ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_VIDEO_DECODE), 0);
  ASSERT_GE(QV_PLAY2_Pause(h), 0);

  DWORD frames = 0, duration = 0, index = 99;
  ASSERT_EQ(QV_PLAY2_GetFileVideoFrameCount(h, &frames), 0);
  EXPECT_EQ(frames, 50u);
  ASSERT_EQ(QV_PLAY2_GetFileDuration(h, &duration), 0);
  // 50 frames at 40 ms each is 2000 ms; the tolerance of 80 ms allows two frame spans.
  EXPECT_NEAR(double(duration), 2000.0, 80.0);
  float rate = 0;
  ASSERT_EQ(QV_PLAY2_GetVideoFrameRate(h, &rate), 0);
  EXPECT_NEAR(rate, 25.0f, 0.5f);
  DWORD distance = 0;  // measured while playing
  EXPECT_EQ(QV_PLAY2_GetKeyFrameDistance(h, &distance), 0);

  // Valid positions stop short of the end: index 50 of frames 0 to 49, a time past the duration
  // and a ratio of 1.0 are all refused.
  EXPECT_EQ(QV_PLAY2_SeekByIndex(h, frames), PLAY_E_INVALID_ARG);
  EXPECT_EQ(QV_PLAY2_SeekByTime(h, duration + 1), PLAY_E_INVALID_ARG);
  EXPECT_EQ(QV_PLAY2_SeekByRatio(h, 1.0f), PLAY_E_INVALID_ARG);
  ASSERT_GE(QV_PLAY2_SeekByIndex(h, 30), 0);
  ASSERT_EQ(QV_PLAY2_GetPlayVideoFrameIndex(h, &index), 0);
  EXPECT_EQ(index, 30u);
  ASSERT_GE(QV_PLAY2_SeekNextIndex(h), 0);
  ASSERT_EQ(QV_PLAY2_GetPlayVideoFrameIndex(h, &index), 0);
  EXPECT_EQ(index, 31u);
  ASSERT_GE(K_PLAY2_SeekPreviousIndex(h), 0);
  ASSERT_EQ(QV_PLAY2_GetPlayVideoFrameIndex(h, &index), 0);
  EXPECT_EQ(index, 30u);
  ASSERT_GE(QV_PLAY2_SeekByIndex(h, 0), 0);
  ASSERT_GE(QV_PLAY2_SeekPreviousIndex(h), 0);  // stays at the first frame
  ASSERT_EQ(QV_PLAY2_GetPlayVideoFrameIndex(h, &index), 0);
  EXPECT_EQ(index, 0u);
  ASSERT_GE(QV_PLAY2_SeekByTime(h, duration), 0);
  // A ratio of 0.5 lands about halfway, near frame 25 of 50; the seek to the full duration before
  // it only has to be accepted.
  ASSERT_GE(QV_PLAY2_SeekByRatio(h, 0.5f), 0);
  ASSERT_EQ(QV_PLAY2_GetPlayVideoFrameIndex(h, &index), 0);
  EXPECT_NEAR(double(index), 25.0, 2.0);

  float speed = 0;
  ASSERT_GE(K_PLAY2_SetSpeed(h, 2.0f), 0);
  ASSERT_EQ(QV_PLAY2_GetSpeed(h, &speed), 0);
  EXPECT_EQ(speed, 2.0f);
  // Backward play is only checked as a flag here; no frame is pulled after it.
  ASSERT_GE(QV_PLAY2_PlayBackward(h), 0);
  DWORD backward = 0;
  ASSERT_EQ(QV_PLAY2_IsPlayBackward(h, &backward), 0);
  EXPECT_EQ(backward, 1u);
  EXPECT_EQ(QV_PLAY2_Close(h), 0);
}

TEST_F(Play2Files, FramesArePulledFromAFileToItsEnd) {
  const fs::path path =
      Write("pull.v30", fixtures::v30::MakeRecording(V30Recipe(fixtures::VideoCodec::kH264, 25, 12, 6)).bytes);
  PLAY_HANDLE h = nullptr;
  ASSERT_GE(QV_PLAY2_OpenFileW(&h, Wide(path).c_str()), 0);
  Events events;
  ASSERT_EQ(QV_PLAY2_RegisterFileIndexCompletedCallback(h, &Events::OnIndexed, &events), 0);
  ASSERT_TRUE(events.indexed.WaitFor(1, 30s));
  const PulledFile pulled = PullFile(h);
  // 12 video frames, as the 12-frame recipe made them.
  EXPECT_EQ(pulled.numbers.size(), 12u);
  // With the index complete the file ends at its last indexed video frame:
  // the audio frame written after it is not handed out.
  EXPECT_EQ(pulled.audio, 11u);
  EXPECT_EQ(QV_PLAY2_Close(h), 0);
}

TEST_F(Play2Files, ThreeRecordingsMergeIntoOneRenumberedAndRetimedV30File) {
  using fixtures::VideoCodec;
  // 25 and 10 frames a second measured (key frames a second apart); the
  // third has key frames too close together for a rate, so 40 ms.
  const fs::path first = Write("first.v30", fixtures::v30::MakeRecording(V30Recipe(VideoCodec::kH264, 25, 50, 25)).bytes);
  const fs::path second =
      Write("second.v30", fixtures::v30::MakeRecording(V30Recipe(VideoCodec::kH264, 10, 20, 10)).bytes);
  const fs::path third = Write("third.v30", fixtures::v30::MakeRecording(V30Recipe(VideoCodec::kH264, 25, 12, 6)).bytes);
  const fs::path merged = dir_ / "Merged.v30";
  const std::u16string a = Wide(first), b = Wide(second), c = Wide(third), out = Wide(merged);
  const char16_t *inputs[] = {a.c_str(), b.c_str(), c.c_str()};
  // Inputs are merged in the order given; 50, 20 and 12 frames make the 82 checked below.
  ASSERT_EQ(QV_PLAY2_MergeFileW(out.c_str(), inputs, 3), 0);

  // Opened without an index, so frames are pulled as they are read rather than after indexing.
  const PLAY_HANDLE h = api_test::OpenFileWithoutIndex(out);
  ASSERT_NE(h, nullptr);
  STREAM_INFO info{};
  ASSERT_EQ(QV_PLAY2_GetDemuxProperty(h, &info), 0);
  // The first 13 bytes of the head identify the merged output as V30.
  EXPECT_EQ(std::string(info.szHead, 13), "QVTKSTREAMV30");
  const PulledFile pulled = PullFile(h);
  EXPECT_EQ(QV_PLAY2_Close(h), 0);
  ASSERT_EQ(pulled.numbers.size(), 82u);
  EXPECT_EQ(pulled.audio, 82u);
  DWORD expectedTime = 0;
  for (size_t i = 0; i < pulled.numbers.size(); ++i) {
    // Frame numbers run on across the joins instead of restarting with each input.
    EXPECT_EQ(pulled.numbers[i], i);
    EXPECT_EQ(pulled.times[i], expectedTime) << "frame " << i;
    // Times advance 40 ms within the first input, 100 ms within the second and 40 ms within the
    // third: frame 50 is at 2000 ms, frame 51 at 2100, frame 70 at 4000 and frame 71 at 4040.
    expectedTime += i < 50 ? 40 : i < 70 ? 100 : 40;
  }

  // A name that differs from an input only in letter case is another file.
  const fs::path upper = dir_ / "FIRST.v30";
  const std::u16string upperOut = Wide(upper);
  // Only the first two inputs are merged here, one of which has this output's name apart from
  // letter case.
  EXPECT_EQ(QV_PLAY2_MergeFileW(upperOut.c_str(), inputs, 2), 0);
  EXPECT_TRUE(fs::exists(upper));
  // The A form, and a full disk.
  const std::string ansiA = first.string(), ansiB = second.string();
  const char *ansi[] = {ansiA.c_str(), ansiB.c_str()};
  EXPECT_EQ(QV_PLAY2_MergeFileA((dir_ / "ansi.v30").string().c_str(), ansi, 2), 0);
  // Both merges take the same two inputs, so their outputs are the same size.
  EXPECT_EQ(fs::file_size(dir_ / "ansi.v30"), fs::file_size(upper));
  // Every write to /dev/full fails for lack of space, which the merge reports as PLAY_E_DISK_FULL.
  EXPECT_EQ(QV_PLAY2_MergeFileA("/dev/full", ansi, 2), PLAY_E_DISK_FULL);
}

TEST_F(Play2Files, AFailureOfAnEarlierInputIsReported) {
  using fixtures::VideoCodec;
  // The V30 writer has no code for H.265 frames, so the first input fails.
  const fs::path h265 = Write("h265.v30", fixtures::v30::MakeRecording(V30Recipe(VideoCodec::kH265, 25, 12, 6)).bytes);
  const fs::path h264 = Write("h264.v30", fixtures::v30::MakeRecording(V30Recipe(VideoCodec::kH264, 25, 12, 6)).bytes);
  const std::u16string a = Wide(h265), b = Wide(h264), out = Wide(dir_ / "out.v30");
  const char16_t *inputs[] = {a.c_str(), b.c_str()};
  // Two inputs: the first is refused and the second is good.
  const LONG result = Play_MergeFileW(out.c_str(), inputs, 2);
  EXPECT_LT(result, 0);
  EXPECT_EQ(DWORD(result) >> 16, 0x8AB1u) << "the parser module's code";
  // The last input was still copied.
  const PLAY_HANDLE h = api_test::OpenFileWithoutIndex(out);
  ASSERT_NE(h, nullptr);
  // The output holds only the 12 frames of the second input.
  EXPECT_EQ(PullFile(h).numbers.size(), 12u);
  EXPECT_EQ(QV_PLAY2_Close(h), 0);
}

}  // namespace
