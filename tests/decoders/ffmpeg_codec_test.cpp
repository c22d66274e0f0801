// H.264 and Motion JPEG through libavcodec, compared picture by picture with
// FFmpeg's own decode of the same streams.
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "korvex/decoders/thread_budget.h"
#include "korvex/formats/stream_types.h"
#include "tests/decoders/video_decoding.h"

namespace {

using namespace video_decoding;
using test_streams::Codec;
using test_streams::Picture;

// Three variants times two flag sets, each decode compared with the same reference.
TEST(FfmpegCodec, H264MatchesFfmpegForEveryVariant) {
  const auto frames = test_streams::Encode({Codec::H264, 320, 180, 12, 5});
  const auto reference = test_streams::ReferenceDecode("h264", frames);
  ASSERT_EQ(reference.size(), frames.size());
  for (DWORD codec : {VIDEO_CODEC_H264_V4, VIDEO_CODEC_H264_V5, VIDEO_CODEC_H264_V6}) {
    for (DWORD flags : {0u, VDEC_FLAG_QUALITY}) {
      SCOPED_TRACE(testing::Message() << "codec " << codec << " flags " << flags);
      Vdec decoder = Create(codec, 320, 180, flags);
      ExpectSamePictures(DecodeStream(decoder.get(), frames), reference);
    }
  }
}

TEST(FfmpegCodec, PicturesHeldByFrameThreadsAreDrainedAtTheEnd) {
  // Frame threads need at least two usable processors.
  if (UsableProcessors() < 2) GTEST_SKIP() << "one processor: no frame threads";
  const auto frames = test_streams::Encode({Codec::H264, 320, 180, 8});
  const auto reference = test_streams::ReferenceDecode("h264", frames);
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 320, 180, VDEC_FLAG_MULTI_THREAD);
  // Multi-threading runs two threads here.
  ASSERT_EQ(Status(decoder.get()).dwThreads, 2u);
  // The decoder reports that it may hold pictures back, so a caller must flush at the end.
  EXPECT_EQ(VdecHoldsPictures(decoder.get()), TRUE);
  std::vector<Decoded> pictures;
  for (const Bytes &frame : frames) {
    Decoded decoded = DecodeFrame(decoder.get(), frame);
    // Calls that return no picture are skipped; those pictures arrive later.
    if (decoded.result == 0) pictures.push_back(std::move(decoded));
  }
  EXPECT_LT(pictures.size(), frames.size()) << "frame threading holds pictures back";
  // Flushing goes on until a call returns no picture.
  for (Decoded decoded = Flush(decoder.get()); decoded.result == 0; decoded = Flush(decoder.get()))
    pictures.push_back(std::move(decoded));
  // A drained decoder keeps returning the same result.
  EXPECT_EQ(Flush(decoder.get()).result, LONG(0x8AB40022));
  ExpectSamePictures(pictures, reference);

  // decoding goes on after a drain
  const Decoded again = DecodeFrame(decoder.get(), frames[0]);
  // The first frame's picture may come at once or only with a flush.
  const Decoded held = again.result == 0 ? again : Flush(decoder.get());
  EXPECT_TRUE(held.data == reference[0].yv12);
}

// Where a picture must come for the frame just handed in, the threads share
// each picture instead.
TEST(FfmpegCodec, LowDelayGivesEveryFramesPictureAtOnce) {
  const auto frames = test_streams::Encode({Codec::H264, 320, 180, 8});
  const auto reference = test_streams::ReferenceDecode("h264", frames);
  // With low delay the decoder holds no pictures, so every call must return its frame's picture.
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 320, 180, VDEC_FLAG_MULTI_THREAD | VDEC_FLAG_LOW_DELAY);
  EXPECT_EQ(VdecHoldsPictures(decoder.get()), FALSE);
  std::vector<Decoded> pictures;
  for (const Bytes &frame : frames) {
    pictures.push_back(DecodeFrame(decoder.get(), frame));
    ASSERT_EQ(pictures.back().result, 0);
  }
  EXPECT_EQ(Flush(decoder.get()).result, LONG(0x8AB40022));
  ExpectSamePictures(pictures, reference);
}

TEST(FfmpegCodec, FullHdIsCroppedTo1080Lines) {
  const auto frames = test_streams::Encode({Codec::H264, 1920, 1080, 1});
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 1920, 1080);
  const auto pictures = DecodeStream(decoder.get(), frames);
  ASSERT_EQ(pictures.size(), 1u);
  // Cropped to 1080 although coded in 1088 lines.
  EXPECT_EQ(pictures[0].height, 1080u);
  ExpectSamePictures(pictures, test_streams::ReferenceDecode("h264", frames));
}

TEST(FfmpegCodec, MotionJpegIsDeliveredAsPlanar420) {
  // Widths whose rows libswscale converts in whole steps and not.
  for (const auto &[width, height] : {std::pair{160, 120}, std::pair{100, 62}, std::pair{352, 288}})
    for (Codec codec : {Codec::Mjpeg420, Codec::Mjpeg422}) {
      SCOPED_TRACE(testing::Message() << (codec == Codec::Mjpeg420 ? "4:2:0 " : "4:2:2 ") << width << "x" << height);
      const auto frames = test_streams::Encode({codec, width, height, 3});
      // 4:2:2 sources too must come out matching the reference decode as planar 4:2:0.
      Vdec decoder = Create(VIDEO_CODEC_MJPEG, width, height);
      ExpectSamePictures(DecodeStream(decoder.get(), frames), test_streams::ReferenceDecode("mjpeg", frames));
    }
}

TEST(FfmpegCodec, PicturesLargerThanTheOpenSizeNeverOverrunTheBuffer) {
  const auto frames = test_streams::Encode({Codec::Mjpeg420, 320, 180, 1});
  // Opened at half the stream's size, 160 × 90 against 320 × 180.
  Vdec decoder = Create(VIDEO_CODEC_MJPEG, 160, 90);
  struct Case {
    DWORD capacity;
    LONG result;
  };
  // a buffer of the needed size cannot hold the picture: no picture; a
  // larger one holds it, but the picture exceeds the open size
  for (const Case &c : {Case{160 * 90 * 3 / 2, LONG(0x8AB40022)}, Case{320 * 180 * 3 / 2, LONG(0x8AB40020)}}) {
    // 64 guard bytes of 0xEE past the capacity show any write beyond dwBufferSize.
    Bytes buffer(c.capacity + 64, 0xEE);
    VIDEO_PICTURE picture{};
    picture.dwSize = sizeof(VIDEO_PICTURE);
    picture.pBuffer = buffer.data();
    // 21600 bytes is the 4:2:0 size of the open size, 86400 that of the real picture.
    picture.dwBufferSize = c.capacity;
    EXPECT_EQ(VdecDecode(decoder.get(), frames[0].data(), DWORD(frames[0].size()), &picture), c.result);
    EXPECT_TRUE(std::all_of(buffer.begin() + c.capacity, buffer.end(), [](BYTE b) { return b == 0xEE; }));
  }
}

}  // namespace
