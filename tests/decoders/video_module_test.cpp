// The video-decoder module's checks, decoder choice, size contract and
// statistics, driven through its module functions.
#include <gtest/gtest.h>

#include <algorithm>

#include "korvex/decoders/thread_budget.h"
#include "korvex/formats/stream_types.h"
#include "tests/decoders/video_decoding.h"

namespace {

using namespace video_decoding;
using test_streams::Codec;

// A null record and a null out-pointer give the same code. A record whose dwSize is 20 gets a
// different one, and codecs 0 and 10 a third. None of the refused calls writes to raw.
TEST(VideoModule, CreateRefusesBadRecordsAndUnknownCodecs) {
  CBaseVideoCodec *raw = nullptr;
  VDEC_CREATE_PARAM param = CreateParam(VIDEO_CODEC_MJPEG, 64, 64);
  EXPECT_EQ(VdecCreate(nullptr, &raw), LONG(0x8AB40012));
  EXPECT_EQ(VdecCreate(&param, nullptr), LONG(0x8AB40012));
  param.dwSize = 20;
  EXPECT_EQ(VdecCreate(&param, &raw), LONG(0x8AB40013));
  for (DWORD codec : {0u, 10u}) {
    LONG result = 0;
    EXPECT_EQ(Create(codec, 352, 288, 0, &result), nullptr);
    EXPECT_EQ(result, LONG(0x8AB40002)) << codec;
  }
  EXPECT_EQ(raw, nullptr);
}

// Each decoder is destroyed at the end of its loop pass, so at most one exists at a time, and the
// budget is the one for a single decoder at 352x288.
TEST(VideoModule, DecoderKindAndThreadsByCodec) {
  // The only decoder of the process gets the budget of its size to itself.
  const DWORD budgeted = BudgetedThreads(UsableProcessors(), 1, 352, 288);
  const DWORD twoAtMost = std::min(budgeted, 2u);
  struct Case {
    DWORD codec;
    DWORD flags;
    DWORD kind;
    DWORD threads;
  };
  const Case cases[] = {
      {VIDEO_CODEC_MPEG4, VDEC_FLAG_MULTI_THREAD, VDEC_KIND_MPEG4, 1},
      {VIDEO_CODEC_MPEG4_ISO, VDEC_FLAG_HARDWARE | VDEC_FLAG_QUALITY, VDEC_KIND_MPEG4_ISO, 1},
      {VIDEO_CODEC_H264, 0, VDEC_KIND_HISILICON, 1},
      {VIDEO_CODEC_H264, VDEC_FLAG_MULTI_THREAD, VDEC_KIND_HISILICON, budgeted},
      {VIDEO_CODEC_H264_V4, 0, VDEC_KIND_FFMPEG, 1},
      {VIDEO_CODEC_H264_V5, VDEC_FLAG_MULTI_THREAD, VDEC_KIND_FFMPEG, twoAtMost},
      {VIDEO_CODEC_H264_V6, VDEC_FLAG_QUALITY, VDEC_KIND_FFMPEG, 1},
      {VIDEO_CODEC_MJPEG, 0, VDEC_KIND_MJPEG, 1},
      {VIDEO_CODEC_MJPEG, VDEC_FLAG_HARDWARE, VDEC_KIND_MJPEG, 1},  // never offered to the GPU
      {VIDEO_CODEC_H265, 0, VDEC_KIND_HISILICON, 1},
      {VIDEO_CODEC_H265_V9, VDEC_FLAG_MULTI_THREAD, VDEC_KIND_HISILICON, budgeted},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " flags " << c.flags);
    Vdec decoder = Create(c.codec, 352, 288, c.flags);
    ASSERT_NE(decoder, nullptr);
    const VDEC_STATUS status = Status(decoder.get());
    // dwSize reads back as 32 for every decoder kind.
    EXPECT_EQ(status.dwSize, 32u);
    EXPECT_EQ(status.dwDecoderKind, c.kind);
    EXPECT_EQ(status.dwThreads, c.threads);
    EXPECT_EQ(status.dwFrames, 0u);
  }
}

// The argument checks come in a fixed order: a null decoder, then null data, a zero length, a null
// picture record, and a short record. Flush refuses the same short record that Decode does.
TEST(VideoModule, CallsCheckTheirArguments) {
  Vdec decoder = Create(VIDEO_CODEC_MJPEG, 64, 64);
  ASSERT_NE(decoder, nullptr);
  const BYTE data[8] = {};
  VIDEO_PICTURE picture{};
  picture.dwSize = sizeof(VIDEO_PICTURE);
  EXPECT_EQ(VdecDecode(nullptr, data, 8, &picture), LONG(0x8AB40011));
  EXPECT_EQ(VdecDecode(decoder.get(), nullptr, 8, &picture), LONG(0x8AB40012));
  EXPECT_EQ(VdecDecode(decoder.get(), data, 0, &picture), LONG(0x8AB40010));
  EXPECT_EQ(VdecDecode(decoder.get(), data, 8, nullptr), LONG(0x8AB40012));
  picture.dwSize = 28;
  EXPECT_EQ(VdecDecode(decoder.get(), data, 8, &picture), LONG(0x8AB40013));
  EXPECT_EQ(VdecFlush(decoder.get(), &picture), LONG(0x8AB40013));

  COLOR_ADJUST color{sizeof(COLOR_ADJUST), 64, 64, 64, 64, 0};
  EXPECT_EQ(VdecSetColor(nullptr, &color), LONG(0x8AB40011));
  EXPECT_EQ(VdecSetColor(decoder.get(), nullptr), LONG(0x8AB40012));
  color.dwSize = 32;
  EXPECT_EQ(VdecSetColor(decoder.get(), &color), LONG(0x8AB40013));

  VDEC_STATUS status{};
  status.dwSize = sizeof(VDEC_STATUS);
  EXPECT_EQ(VdecGetStatus(nullptr, &status), LONG(0x8AB40011));
  EXPECT_EQ(VdecGetStatus(decoder.get(), nullptr), LONG(0x8AB40012));
  status.dwSize = 24;
  EXPECT_EQ(VdecGetStatus(decoder.get(), &status), LONG(0x8AB40013));
}

// The 64x64 frame is the same in every case, yet the answer changes with the size the decoder was
// opened at. That shows the size query follows the open size. Non-field sizes take w * h * 3 / 2
// with truncation, so 33x17 needs 561 * 3 / 2 = 841. Field sizes count twice the height, so
// 704x288 needs 704 * 576 * 3 / 2 = 608256.
TEST(VideoModule, SizeQueryAndBufferTooSmall) {
  struct Case {
    DWORD width, height, needed;
  };
  // D1 field sizes are doubled; other sizes are not
  const Case cases[] = {{704, 288, 608256}, {720, 240, 518400}, {352, 288, 152064}, {720, 576, 622080}, {33, 17, 841}};
  const auto frames = test_streams::Encode({Codec::Mjpeg420, 64, 64, 1});
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Vdec decoder = Create(VIDEO_CODEC_MJPEG, c.width, c.height);
    ASSERT_NE(decoder, nullptr);
    VIDEO_PICTURE picture{};
    picture.dwSize = sizeof(VIDEO_PICTURE);
    picture.dwBufferSize = 99;  // a null buffer asks for the size whatever the capacity says
    // With no buffer the call succeeds and only reports the size. The later check that dwFrames is
    // 0 shows that this size query does not count as a decoded picture.
    EXPECT_EQ(VdecDecode(decoder.get(), frames[0].data(), DWORD(frames[0].size()), &picture), 0);
    EXPECT_EQ(picture.dwBufferSize, c.needed);

    Bytes buffer(c.needed, 0xEE);
    picture.pBuffer = buffer.data();
    // One byte short is refused with its own code. dwBufferSize is set back to the needed size,
    // and the 0xEE fill shows that nothing was written.
    picture.dwBufferSize = c.needed - 1;
    EXPECT_EQ(VdecDecode(decoder.get(), frames[0].data(), DWORD(frames[0].size()), &picture), LONG(0x8AB40020));
    EXPECT_EQ(picture.dwBufferSize, c.needed);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](BYTE b) { return b == 0xEE; })) << "nothing decoded";
    EXPECT_EQ(Status(decoder.get()).dwFrames, 0u);
  }
}

// 500 bytes of 0x5A fed to the FFmpeg-based H.264 decoder yield a code of their own and leave the
// picture count at 0.
TEST(VideoModule, NoPictureFromGarbage) {
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 64, 64);
  const Bytes garbage(500, 0x5A);
  EXPECT_EQ(DecodeFrame(decoder.get(), garbage).result, LONG(0x8AB40022));
  EXPECT_EQ(Status(decoder.get()).dwFrames, 0u);
}

TEST(VideoModule, FfmpegWritesNoLogOutput) {
  auto frames = test_streams::Encode({Codec::H264, 160, 96, 2});
  Bytes corrupt = frames[1];
  // Every third byte from offset 8 onward is flipped, which leaves the first eight bytes as they
  // were.
  for (size_t i = 8; i < corrupt.size(); i += 3) corrupt[i] ^= 0x5A;
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 160, 96);
  // The decode results are ignored. Only standard error is checked, and it must stay empty across
  // the corrupt frame, the good key frame and the corrupt frame again.
  testing::internal::CaptureStderr();
  DecodeFrame(decoder.get(), corrupt);  // no parameter sets yet: the decoder complains
  DecodeFrame(decoder.get(), frames[0]);
  DecodeFrame(decoder.get(), corrupt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Forty 64x48 pictures are decoded one at a time. After each one, the count matches the pictures
// so far and the total decode time never goes down.
TEST(VideoModule, StatisticsCountPicturesAndSetSpeedFromTheFourth) {
  const auto frames = test_streams::Encode({Codec::Mjpeg420, 64, 48, 40});
  Vdec decoder = Create(VIDEO_CODEC_MJPEG, 64, 48);
  ULONGLONG lastTime = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(DecodeFrame(decoder.get(), frames[i]).result, 0);
    const VDEC_STATUS status = Status(decoder.get());
    EXPECT_EQ(status.dwFrames, i + 1);
    EXPECT_GE(status.qwDecodeTime, lastTime);
    lastTime = status.qwDecodeTime;
    // The speed stays 0 for the first three pictures and is positive from the fourth picture on.
    if (i < 3)
      EXPECT_EQ(status.dwDecodeSpeed, 0u) << "picture " << i + 1;
    else
      EXPECT_GT(status.dwDecodeSpeed, 0u) << "picture " << i + 1;
  }
  EXPECT_GT(lastTime, 0u);
}

}  // namespace
