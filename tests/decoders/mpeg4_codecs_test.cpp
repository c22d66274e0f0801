// The two MPEG-4 codec ids through the video-decoder module: frame-header
// frames from the test encoder, start-code streams from libavcodec, the
// packed 4:2:2 pictures they give and the decode contract around them.
#include <gtest/gtest.h>

#include <algorithm>

#include "korvex/decoders/mpeg4/mpeg4_decoder.h"
#include "korvex/formats/stream_types.h"
#include "tests/decoders/video_decoding.h"
#include "tests/formats/parser_support.h"
#include "tools/fixtures/mpeg4/libav_streams.h"
#include "tools/fixtures/mpeg4/mpeg4_fixture_encoder.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using namespace video_decoding;
using mpeg4_fixture::EncodeSettings;
using mpeg4_fixture::EncodeStream;
using mpeg4_fixture::Framing;
using mpeg4_fixture::IntraMacroblock;
using mpeg4_fixture::PictureOptions;
using mpeg4_fixture::PictureWriter;
using mpeg4_fixture::SceneFrame;
using mpeg4_fixture::YuvPicture;

std::vector<YuvPicture> Scene(int width, int height, int count) {
  std::vector<YuvPicture> pictures;
  for (int i = 0; i < count; ++i) pictures.push_back(SceneFrame(width, height, i));
  return pictures;
}

// An intra frame of the frame-header framing whose blocks all differ, with
// steps between them for the deblocking filter to smooth.
Bytes FramedIntra(int width, int height) {
  PictureWriter writer(Framing::FrameHeader, PictureOptions{false, 9});
  for (int m = 0; m < (width / 16) * (height / 16); ++m) {
    IntraMacroblock mb;
    for (int b = 0; b < 6; ++b) mb.blocks[b].dc_differential = (m * 7 + b * 5) % 13 - 6;
    mb.blocks[m % 4].codes = {{0, 3, false}, {2, -2, true}};
    writer.Intra(mb);
  }
  return writer.Finish();
}

// The decoder's own answer for the same frames, written as packed 4:2:2 at
// the open width: what the wrapper must hand back.
struct DirectDecoder {
  MPEG4_DEC_STATE *state;
  int width, height;
  DirectDecoder(DWORD codec, int w, int h)
      : state(codec == VIDEO_CODEC_MPEG4 ? Mpeg4DecCreate(w, h, nullptr) : Mpeg4IsoDecCreate(w, h, nullptr)),
        width(w),
        height(h) {
    Mpeg4DecSetOutput(state, 2 * w, MPEG4_FORMAT_YUY2);
  }
  ~DirectDecoder() { Mpeg4DecDestroy(state); }
  Bytes Decode(const Bytes &frame, DWORD options) {
    Bytes picture(size_t(width) * height * 2);
    EXPECT_NE(Mpeg4DecDecode(state, frame.data(), DWORD(frame.size()), picture.data(), options), 0u);
    return picture;
  }
};

// Luma and chroma of a packed 4:2:2 picture as planar 4:2:0 (chroma of the
// even rows), to set beside libavcodec's decode.
YuvPicture PlanarFromYuy2(const Bytes &yuy2, int w, int h) {
  YuvPicture out = YuvPicture::Blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.y()[y * w + x] = yuy2[(size_t(y) * w + x) * 2];
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      const size_t at = (size_t(2 * y) * w + 2 * x) * 2;
      out.u()[y * (w / 2) + x] = yuy2[at + 1];
      out.v()[y * (w / 2) + x] = yuy2[at + 3];
    }
  return out;
}

struct FramesCase {
  const char *name;
  DWORD codec;
  int width, height;
};

class Mpeg4Codecs : public testing::TestWithParam<FramesCase> {
 protected:
  std::vector<Bytes> Frames() const {
    const FramesCase &c = GetParam();
    if (c.codec == VIDEO_CODEC_MPEG4) return {FramedIntra(c.width, c.height), mpeg4_fixture::SolidFrame(0x50, {})};
    return EncodeStream(Scene(c.width, c.height, 4), EncodeSettings{6, 12}).frames;
  }
};

// Without the quality flag the decoder skips deblocking; with it the picture
// is deblocked. Either way the wrapper's picture is the decoder's, packed
// 4:2:2 at the open size, in a buffer of exactly the size the query gave
// (sizes that are not whole macroblocks included).
TEST_P(Mpeg4Codecs, PicturesAreTheDecodersWithDeblockingOnlyForQuality) {
  const FramesCase &c = GetParam();
  const std::vector<Bytes> frames = Frames();
  bool deblocking_changed_something = false;
  Vdec fast = Create(c.codec, c.width, c.height), quality = Create(c.codec, c.width, c.height, VDEC_FLAG_QUALITY);
  ASSERT_NE(fast, nullptr);
  ASSERT_NE(quality, nullptr);
  DirectDecoder plain(c.codec, c.width, c.height), deblocked(c.codec, c.width, c.height);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    const Decoded a = DecodeFrame(fast.get(), frames[i]), b = DecodeFrame(quality.get(), frames[i]);
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(a.fourcc, FOURCC_YUY2);
    EXPECT_EQ(a.width, DWORD(c.width));
    EXPECT_EQ(a.height, DWORD(c.height));
    EXPECT_EQ(a.data.size(), size_t(c.width) * c.height * 2);
    const Bytes expect_fast = plain.Decode(frames[i], MPEG4_DEC_NO_DEBLOCK);
    const Bytes expect_quality = deblocked.Decode(frames[i], 0);
    EXPECT_TRUE(a.data == expect_fast);
    EXPECT_TRUE(b.data == expect_quality);
    deblocking_changed_something |= expect_fast != expect_quality;
  }
  EXPECT_TRUE(deblocking_changed_something);
  EXPECT_EQ(Status(fast.get()).dwFrames, frames.size());
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg4Codecs,
                         testing::Values(FramesCase{"FrameHeader", VIDEO_CODEC_MPEG4, 64, 48},
                                         FramesCase{"StartCode", VIDEO_CODEC_MPEG4_ISO, 176, 144},
                                         FramesCase{"StartCodeOddSize", VIDEO_CODEC_MPEG4_ISO, 104, 76}),
                         [](const testing::TestParamInfo<FramesCase> &info) { return info.param.name; });

TEST(Mpeg4Codecs, StartCodeStreamLooksLikeLibavcodecsDecode) {
  const auto stream = EncodeStream(Scene(104, 76, 6), EncodeSettings{4, 12});
  Vdec decoder = Create(VIDEO_CODEC_MPEG4_ISO, 104, 76);
  for (size_t i = 0; i < stream.frames.size(); ++i) {
    const Decoded decoded = DecodeFrame(decoder.get(), stream.frames[i]);
    ASSERT_EQ(decoded.result, 0) << i;
    EXPECT_GE(mpeg4_fixture::Psnr(PlanarFromYuy2(decoded.data, 104, 76), stream.decoded[i]), 38) << i;
  }
}

TEST(Mpeg4Codecs, SolidFrameFillsThePicture) {
  Vdec decoder = Create(VIDEO_CODEC_MPEG4, 48, 32);
  const Decoded decoded = DecodeFrame(decoder.get(), mpeg4_fixture::SolidFrame(0x50, mpeg4_fixture::Storage::Swapped));
  ASSERT_EQ(decoded.result, 0);
  Bytes expected(48 * 32 * 2);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = i % 2 ? 0x80 : 0x50;
  EXPECT_TRUE(decoded.data == expected);
}

// A D1 field picture comes out doubled: 704 x 288 gives 704 x 576 YUY2.
TEST(Mpeg4Codecs, FieldPicturesAreDoubled) {
  const auto stream = EncodeStream(Scene(704, 288, 1), EncodeSettings{8, 12});
  Vdec decoder = Create(VIDEO_CODEC_MPEG4_ISO, 704, 288);
  const Decoded decoded = DecodeFrame(decoder.get(), stream.frames[0]);
  ASSERT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.width, 704u);
  EXPECT_EQ(decoded.height, 576u);
  ASSERT_EQ(decoded.data.size(), 811008u);
  DirectDecoder direct(VIDEO_CODEC_MPEG4_ISO, 704, 288);
  EXPECT_TRUE(decoded.data == DoubledYuy2(direct.Decode(stream.frames[0], MPEG4_DEC_NO_DEBLOCK), 704, 288));
}

TEST(Mpeg4Codecs, ColourAdjustmentAppliesToThePackedPicture) {
  const auto stream = EncodeStream(Scene(96, 64, 1), EncodeSettings{4, 12});
  Vdec decoder = Create(VIDEO_CODEC_MPEG4_ISO, 96, 64);
  const Decoded neutral = DecodeFrame(decoder.get(), stream.frames[0]);
  ASSERT_EQ(neutral.result, 0);
  const COLOR_ADJUST color = Color(90, 40, 70, 50);
  ASSERT_EQ(VdecSetColor(decoder.get(), &color), 0);
  const Decoded adjusted = DecodeFrame(decoder.get(), stream.frames[0]);
  ASSERT_EQ(adjusted.result, 0);
  EXPECT_TRUE(adjusted.data == ColorFormula(color).ApplyYuy2(neutral.data, 96, 64));
}

// Frames without a coded picture answer "no picture", leave the caller's
// buffer alone and the decoder usable; a buffer one byte short is refused
// before decoding.
TEST(Mpeg4Codecs, FramesWithoutPictureAndShortBuffers) {
  const auto stream = EncodeStream(Scene(64, 48, 2), EncodeSettings{4, 12});
  struct Case {
    DWORD codec;
    Bytes empty;    // holds no coded picture
    Bytes picture;  // a good intra frame
  };
  const Bytes header_only(stream.frames[0].begin(), stream.frames[0].begin() + 19);
  const Case cases[] = {
      {VIDEO_CODEC_MPEG4_ISO, header_only, stream.frames[0]},
      {VIDEO_CODEC_MPEG4_ISO, Bytes(200, 0x5A), stream.frames[0]},
      {VIDEO_CODEC_MPEG4, Bytes(200, 0x5A), FramedIntra(64, 48)},
      {VIDEO_CODEC_MPEG4, Bytes(3, 0x00), FramedIntra(64, 48)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " frame of " << c.empty.size());
    Vdec decoder = Create(c.codec, 64, 48);
    ASSERT_NE(decoder, nullptr);
    const DWORD needed = 64 * 48 * 2;
    Bytes buffer(needed, 0xEE);
    VIDEO_PICTURE picture{};
    picture.dwSize = sizeof(VIDEO_PICTURE);
    picture.pBuffer = buffer.data();
    picture.dwBufferSize = needed - 1;
    EXPECT_EQ(VdecDecode(decoder.get(), c.picture.data(), DWORD(c.picture.size()), &picture), LONG(0x8AB40020));
    EXPECT_EQ(picture.dwBufferSize, needed);
    EXPECT_EQ(VdecDecode(decoder.get(), c.empty.data(), DWORD(c.empty.size()), &picture), LONG(0x8AB40022));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](BYTE b) { return b == 0xEE; }));
    EXPECT_EQ(DecodeFrame(decoder.get(), c.picture).result, 0);
    EXPECT_EQ(Status(decoder.get()).dwFrames, 1u);
  }
}

TEST(Mpeg4Codecs, UnsupportedSizesFailToOpen) {
  for (auto [w, h] : {std::pair<DWORD, DWORD>{4096, 64}, {63, 48}}) {
    for (DWORD codec : {VIDEO_CODEC_MPEG4, VIDEO_CODEC_MPEG4_ISO}) {
      LONG result = 0;
      EXPECT_EQ(Create(codec, w, h, 0, &result), nullptr);
      EXPECT_EQ(result, LONG(0x8AB40021)) << w << "x" << h;
    }
  }
}

// Recordings of both framings from the fixture writer: the parser's video
// frames, handed to the decoder its codec id picks, all give pictures; the
// start-code stream's look like FFmpeg's decode of the same frames.
TEST(Mpeg4Codecs, FixtureRecordingsDecodeFrameByFrame) {
  struct Case {
    fixtures::VideoCodec video;
    DWORD codec;
  };
  for (const Case c : {Case{fixtures::VideoCodec::kMpeg4Framed, VIDEO_CODEC_MPEG4},
                       Case{fixtures::VideoCodec::kMpeg4, VIDEO_CODEC_MPEG4_ISO}}) {
    SCOPED_TRACE(fixtures::Name(c.video));
    fixtures::v30::RecordingRecipe recipe;
    recipe.video = {c.video, 176, 144, 8, 4};
    recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A};
    const fixtures::v30::Recording recording = fixtures::v30::MakeRecording(recipe);
    Vdec decoder;
    std::vector<Decoded> pictures;
    for (const formats_test::ParsedFrame &frame : formats_test::ParseAll(recording.bytes)) {
      if (frame.fields.dwFrameType == FRAME_TYPE_AUDIO) continue;
      ASSERT_EQ(frame.fields.dwCodec, c.codec);
      if (!decoder) decoder = Create(frame.fields.dwCodec, frame.fields.wWidth, frame.fields.wHeight);
      ASSERT_NE(decoder, nullptr);
      pictures.push_back(DecodeFrame(decoder.get(), frame.payload));
      ASSERT_EQ(pictures.back().result, 0) << "picture " << pictures.size();
    }
    ASSERT_EQ(pictures.size(), recording.video.size());
    if (c.codec != VIDEO_CODEC_MPEG4_ISO) continue;
    std::vector<Bytes> units;
    for (const auto &unit : recording.video) units.push_back(unit.bytes);
    const auto reference = test_streams::ReferenceDecode("mpeg4", units);
    ASSERT_EQ(reference.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      // YV12 and 4:2:0 share the luma plane; the chroma planes are swapped.
      const YuvPicture ours = PlanarFromYuy2(pictures[i].data, 176, 144);
      YuvPicture theirs = YuvPicture::Blank(176, 144);
      const Bytes &yv12 = reference[i].yv12;
      const size_t luma = 176 * 144, chroma = luma / 4;
      std::copy_n(yv12.begin(), luma, theirs.y());
      std::copy_n(yv12.begin() + luma + chroma, chroma, theirs.u());
      std::copy_n(yv12.begin() + luma, chroma, theirs.v());
      EXPECT_GE(mpeg4_fixture::Psnr(ours, theirs), 40) << "picture " << i;
    }
  }
}

}  // namespace
