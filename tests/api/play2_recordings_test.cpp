// Recordings as an outside program meets them through the QV_PLAY2_ family:
// every video frame of every format pulled with decoding on comes with a
// picture; the position read-outs of a file player without a key-frame
// index run on from where a seek put it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tools/fixtures/short_recordings.h"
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

// A file player without a key-frame index: it reads the file to its last
// byte.
PLAY_HANDLE OpenWithoutIndex(const TempRecordingFile &file) {
  const std::u16string path = file.Wide();
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwExtensionSize = sizeof(PLAY2_EXTENSION);
  param.dwMode = PLAY_MODE_FILE;
  param.pSource = path.c_str();
  param.dwSourceParam = 1;
  PLAY_HANDLE handle = nullptr;
  EXPECT_GE(Play_CreateW(&handle, &param), 0);
  return handle;
}

TEST(Play2Pictures, EveryVideoFrameOfEveryFormatDecodesToAPicture) {
  for (const Recording &r : EveryFormat()) {
    SCOPED_TRACE(r.name);
    const TempRecordingFile file(r.bytes);
    const PLAY_HANDLE h = OpenWithoutIndex(file);
    ASSERT_NE(h, nullptr);
    ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE), 0);
    size_t video = 0, pictures = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      PLAY2_FRAME_INFO info{};
      const LONG result = QV_PLAY2_GetDecodeFrame(h, 0, &info);
      if (result == PLAY_E_END) break;
      ASSERT_GE(result, 0);
      if (IsVideo(info.dwFrameType)) {
        ++video;
        if (info.video.pPicture != nullptr && info.video.dwPictureLen != 0) {
          ++pictures;
          EXPECT_EQ(info.video.dwWidth, r.width) << "video frame " << video - 1;
          EXPECT_EQ(info.video.dwHeight, r.height) << "video frame " << video - 1;
        }
      }
      EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(h, &info), 0);
    }
    EXPECT_EQ(video, r.videoFrames);
    EXPECT_EQ(pictures, r.videoFrames);
    EXPECT_EQ(QV_PLAY2_Close(h), 0);
  }
}

// Frames pulled one by one; after each video frame the position read-outs.
struct Positions {
  std::vector<DWORD> numbers, indexes;
};

Positions PullPositions(PLAY_HANDLE h) {
  Positions positions;
  for (int guard = 0; guard < 1000; ++guard) {
    PLAY2_FRAME_INFO info{};
    const LONG result = QV_PLAY2_GetDecodeFrame(h, 0, &info);
    if (result == PLAY_E_END) break;
    EXPECT_GE(result, 0);
    if (result < 0) break;
    if (IsVideo(info.dwFrameType)) {
      DWORD index = 0;
      EXPECT_EQ(QV_PLAY2_GetPlayVideoFrameIndex(h, &index), 0);
      positions.numbers.push_back(info.video.dwFrameNumber);
      positions.indexes.push_back(index);
    }
    EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(h, &info), 0);
  }
  return positions;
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
  const Positions positions = PullPositions(h);
  EXPECT_EQ(positions.numbers, following);
  EXPECT_EQ(positions.indexes, following);
  EXPECT_EQ(QV_PLAY2_Close(h), 0);
}

}  // namespace
