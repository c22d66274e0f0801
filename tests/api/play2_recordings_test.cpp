// Recordings of every format as an outside program meets them through the
// QV_PLAY2_ family: every video frame pulled with decoding on comes with a
// picture.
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

}  // namespace
