// Recordings as an outside program meets them through the QV_PLAY2_ family:
// every video frame of every format pulled with decoding on comes with a
// picture; the position read-outs of a file player without a key-frame
// index run on from where a seek put it; a damaged time stamp leaves the
// file duration and the played time as the sound stamps make them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tests/common/test_sync.h"
#include "tools/fixtures/rz/rz_writer.h"
#include "tools/fixtures/short_recordings.h"
#include "tools/fixtures/stream15/stream15_writer.h"
#include "tools/fixtures/v10/v10_writer.h"
#include "tools/fixtures/v20/v20_writer.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using api_test::TempRecordingFile;

bool IsVideo(DWORD type) { return type >= FRAME_TYPE_I && type <= FRAME_TYPE_E; }

struct Recording {
  std::string name;
  std::vector<uint8_t> bytes;
  size_t videoFrames;
  DWORD width, height;
};

// A short recording of every format and, for V30, of every video codec.
std::vector<Recording> EveryFormat() {
  using fixtures::VideoCodec;
  std::vector<Recording> all;
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kH265, VideoCodec::kMjpeg, VideoCodec::kMpeg4,
                           VideoCodec::kMpeg4Framed}) {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.codec = codec;
    recipe.audio = fixtures::AudioRecipe{};
    const fixtures::v30::Recording v30 = fixtures::v30::MakeRecording(recipe);
    all.push_back({std::string("v30-") + fixtures::Name(codec), v30.bytes, v30.video.size(),
                   DWORD(recipe.video.width), DWORD(recipe.video.height)});
  }
  for (const char *format : {"v10", "v20", "rz", "stream15", "rook"}) {
    const fixtures::FormatRecording recording = fixtures::ShortRecording(format, fixtures::VideoRecipe{});
    size_t video = 0;
    for (const auto &frame : recording.frames) video += IsVideo(frame.frameType) ? 1 : 0;
    all.push_back({format, recording.bytes, video, recording.frames.front().width, recording.frames.front().height});
  }
  return all;
}

PLAY_HANDLE OpenWithoutIndex(const TempRecordingFile &file) { return api_test::OpenFileWithoutIndex(file.Wide()); }

// Pulls the frames of a pull-mode player to its end, handing each video
// frame's record to `seen` before it goes back.
template <class Seen>
void PullVideo(PLAY_HANDLE h, Seen seen) {
  for (int guard = 0; guard < 1000; ++guard) {
    PLAY2_FRAME_INFO info{};
    const LONG result = QV_PLAY2_GetDecodeFrame(h, 0, &info);
    if (result == PLAY_E_END) return;
    EXPECT_GE(result, 0);
    if (result < 0) return;
    if (IsVideo(info.dwFrameType)) seen(info);
    EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(h, &info), 0);
  }
  ADD_FAILURE() << "the file did not end";
}

TEST(Play2Pictures, EveryVideoFrameOfEveryFormatDecodesToAPicture) {
  for (const Recording &r : EveryFormat()) {
    SCOPED_TRACE(r.name);
    const TempRecordingFile file(r.bytes);
    const PLAY_HANDLE h = OpenWithoutIndex(file);
    ASSERT_NE(h, nullptr);
    ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE), 0);
    size_t video = 0, pictures = 0;
    PullVideo(h, [&](const PLAY2_FRAME_INFO &info) {
      ++video;
      if (info.video.pPicture == nullptr || info.video.dwPictureLen == 0) return;
      ++pictures;
      EXPECT_EQ(info.video.dwWidth, r.width) << "video frame " << video - 1;
      EXPECT_EQ(info.video.dwHeight, r.height) << "video frame " << video - 1;
    });
    EXPECT_EQ(video, r.videoFrames);
    EXPECT_EQ(pictures, r.videoFrames);
    EXPECT_EQ(QV_PLAY2_Close(h), 0);
  }
}

TEST(Play2Positions, TheFrameIndexRunsOnFromASeekWithoutAnIndex) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.frames = 100;
  recipe.video.gop = 25;
  recipe.audio = fixtures::AudioRecipe{};
  recipe.audio->packets = 100;
  const TempRecordingFile file(fixtures::v30::MakeRecording(recipe).bytes);
  const PLAY_HANDLE h = OpenWithoutIndex(file);
  ASSERT_NE(h, nullptr);
  ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_VIDEO_DECODE), 0);
  ASSERT_GE(QV_PLAY2_Pause(h), 0);
  ASSERT_GE(QV_PLAY2_SeekByRatio(h, 0.5f), 0);
  // The seek shows the first key frame from the middle of the file on.
  DWORD landed = 0;
  ASSERT_EQ(QV_PLAY2_GetPlayVideoFrameIndex(h, &landed), 0);
  EXPECT_TRUE(landed == 50 || landed == 75) << landed;
  // Then the frames after it, pulled.
  ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE), 0);
  // The frames count from the file's first, numbered 0: each read-out is
  // the frame's number, past the next key frame too.
  std::vector<DWORD> following;
  for (DWORD number = landed + 1; number < 100; ++number) following.push_back(number);
  std::vector<DWORD> numbers, indexes;
  PullVideo(h, [&](const PLAY2_FRAME_INFO &info) {
    DWORD index = 0;
    EXPECT_EQ(QV_PLAY2_GetPlayVideoFrameIndex(h, &index), 0);
    numbers.push_back(info.video.dwFrameNumber);
    indexes.push_back(index);
  });
  EXPECT_EQ(numbers, following);
  EXPECT_EQ(indexes, following);
  EXPECT_EQ(QV_PLAY2_Close(h), 0);
}

// Recordings of 48 video frames, 25 a second, one of whose time stamps is
// damaged; each closed by the mark its last frame waits for.
std::vector<Recording> DamagedRecordings(const fixtures::DamagedStamp &damage) {
  fixtures::VideoRecipe video;
  video.frames = 48;
  video.gop = 12;
  const auto closed = [](fixtures::FormatRecording recording, std::vector<uint8_t> mark) {
    recording.bytes.insert(recording.bytes.end(), mark.begin(), mark.end());
    return recording.bytes;
  };
  fixtures::v30::RecordingRecipe v30;
  v30.video = video;
  v30.audio = fixtures::AudioRecipe{};
  v30.audio->packets = video.frames;
  v30.damagedStamp = damage;
  fixtures::v10::RecordingRecipe v10{video, "QVTKBMTW", true, 1400000000, damage};
  std::vector<uint8_t> v10Mark = fixtures::v10::ChunkId();
  v10Mark.resize(8, 0);  // recognition looks 4 bytes past the next id
  fixtures::v20::RecordingRecipe v20{video, true, 1400000000, {}, damage};
  fixtures::rz::RecordingRecipe rz{video, true, 1400000000, damage};
  fixtures::stream15::RecordingRecipe stream15;
  stream15.head.width = uint32_t(video.width);
  stream15.head.height = uint32_t(video.height);
  stream15.frames = uint32_t(video.frames);
  stream15.gop = uint32_t(video.gop);
  stream15.damagedStamp = damage;
  const DWORD width = DWORD(video.width), height = DWORD(video.height);
  return {
      {"v30", fixtures::v30::MakeRecording(v30).bytes, 48, width, height},
      {"v10", closed(fixtures::v10::MakeRecording(v10), v10Mark), 48, width, height},
      {"v20", closed(fixtures::v20::MakeRecording(v20), fixtures::v20::Sync()), 48, width, height},
      {"rz", closed(fixtures::rz::MakeRecording(rz), fixtures::rz::Sync()), 48, width, height},
      {"stream15", closed(fixtures::stream15::MakeRecording(stream15), fixtures::stream15::ChunkId()), 48, width,
       height},
  };
}

void OnIndexed(PLAY_HANDLE, void *tally) { static_cast<testsync::Tally *>(tally)->Add(); }

TEST(Play2Durations, ADamagedTimeStampLeavesTheFileDurationAndPlayedTimeAsTheSoundStampsMakeThem) {
  constexpr int64_t kDaysAhead = 30LL * 24 * 3600 * 1000;
  constexpr int64_t kHoursBack = -44LL * 3600 * 1000;
  // 47 gaps of 40 ms; a damaged stamp may take the gaps to and from its
  // frame with it.
  constexpr DWORD kSound = 47 * 40;
  constexpr DWORD kLeastSound = kSound - 2 * 40;
  const fixtures::DamagedStamp damages[] = {
      {20, kDaysAhead}, {20, kHoursBack},  // a P frame
      {24, kDaysAhead},                     // a key frame
      {0, kDaysAhead},  {0, kHoursBack},   // the first key frame
      {47, kDaysAhead}, {47, kHoursBack},  // the last frame
  };
  for (const fixtures::DamagedStamp &damage : damages) {
    for (const Recording &r : DamagedRecordings(damage)) {
      SCOPED_TRACE(r.name + ", frame " + std::to_string(damage.frame) + " off by " + std::to_string(damage.shift) +
                   " ms");
      const TempRecordingFile file(r.bytes);
      PLAY_HANDLE h = nullptr;
      ASSERT_GE(QV_PLAY2_OpenFileW(&h, file.Wide().c_str()), 0);
      testsync::Tally indexed;
      ASSERT_EQ(QV_PLAY2_RegisterFileIndexCompletedCallback(h, &OnIndexed, &indexed), 0);
      ASSERT_TRUE(indexed.WaitFor(1, std::chrono::seconds(30)));
      DWORD duration = 0;
      ASSERT_EQ(QV_PLAY2_GetFileDuration(h, &duration), 0);
      EXPECT_GE(duration, kLeastSound);
      EXPECT_LE(duration, kSound);
      // Played from the start, the time read after each frame only grows,
      // and no further than the file lasts.
      ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_PULL_MODE), 0);
      std::vector<DWORD> played;
      PullVideo(h, [&](const PLAY2_FRAME_INFO &) {
        DWORD ms = 0;
        EXPECT_EQ(QV_PLAY2_GetPlayDuration(h, &ms), 0);
        played.push_back(ms);
      });
      // Stream15 stamps follow the frame numbers, and a damaged frame number
      // ends a file early: its durations still hold.
      if (r.name != "stream15") {
        EXPECT_EQ(played.size(), r.videoFrames);
      }
      EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
      ASSERT_FALSE(played.empty());
      EXPECT_LE(played.back(), duration);
      EXPECT_EQ(QV_PLAY2_Close(h), 0);
    }
  }
}

}  // namespace
