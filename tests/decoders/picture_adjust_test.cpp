// Colour adjustment and D1 field doubling of decoded pictures, checked
// against the fixed-point formulas on small Motion JPEG pictures.
#include <gtest/gtest.h>

#include <cmath>

#include "korvex/formats/stream_types.h"
#include "tests/decoders/video_decoding.h"

namespace {

using namespace video_decoding;
using test_streams::Codec;
using test_streams::Picture;

// C and G are scaled by 1024 and K and S by 1024 as well, so Chroma divides by 1024 * 1024. For
// the hue of 0, the angle is -3.14159, and cos gives just above -1024, which truncates to -1023.
// For Chroma(138, 108), u = 10 and v = -20. Then -10230 * 1024 / 1048576 is -9.99, which truncates
// toward zero to -9, giving 119. The V side, +19.98, becomes 19, giving 147.
TEST(ColorFormula, EdgeValuesOfTheFixedPointForms) {
  EXPECT_EQ(ColorFormula(Color(0, 64, 64, 64)).Luma(16), 16);     // 16 - 100 is limited to 16
  EXPECT_EQ(ColorFormula(Color(127, 64, 64, 64)).Luma(16), 116);  // B = 100
  const ColorFormula half(Color(64, 32, 64, 64));
  EXPECT_EQ(half.C, 512);
  // (216 - 16) * 512 / 1024 is 100, plus 16, which gives 116.
  EXPECT_EQ(half.Luma(216), 116);
  EXPECT_EQ(half.Chroma(228, 28), std::make_pair(178, 78));  // chroma scaled by 0.5 too
  const ColorFormula turned(Color(64, 64, 64, 0));
  EXPECT_EQ(turned.K, -1023);
  EXPECT_EQ(turned.S, 0);
  EXPECT_EQ(turned.Chroma(138, 108), std::make_pair(119, 147));  // inverted around 128
}

// Each test gets a fresh decoder and a single 64x48 frame. The frame's decode with no adjustment
// set is the baseline that the formulas are applied to, rather than FFmpeg's picture.
class ColorAdjust : public testing::Test {
 protected:
  static constexpr int kWidth = 64, kHeight = 48;
  void SetUp() override {
    frame_ = test_streams::Encode({Codec::Mjpeg420, kWidth, kHeight, 1})[0];
    decoder_ = Create(VIDEO_CODEC_MJPEG, kWidth, kHeight);
    neutral_ = DecodeFrame(decoder_.get(), frame_);
    ASSERT_EQ(neutral_.result, 0);
  }
  Bytes frame_;
  Vdec decoder_;
  Decoded neutral_;
};

// Every case runs on the same decoder in turn. Because each picture is expected to match its own
// colour alone, a new setting must replace the one before it rather than add to it.
TEST_F(ColorAdjust, EveryPictureFollowsTheFormulas) {
  const COLOR_ADJUST cases[] = {
      Color(0, 64, 64, 64),   Color(127, 64, 64, 64), Color(200, 64, 64, 64),  // values above 127 count as 127
      Color(64, 32, 64, 64),  Color(64, 110, 64, 64), Color(64, 64, 0, 64),
      Color(64, 64, 127, 64), Color(64, 64, 64, 0),   Color(64, 64, 64, 90),
      Color(20, 100, 40, 30),
  };
  for (const COLOR_ADJUST &color : cases) {
    SCOPED_TRACE(testing::Message() << color.dwBrightness << "/" << color.dwContrast << "/" << color.dwSaturation
                                    << "/" << color.dwHue);
    ASSERT_EQ(VdecSetColor(decoder_.get(), &color), 0);
    const Decoded adjusted = DecodeFrame(decoder_.get(), frame_);
    ASSERT_EQ(adjusted.result, 0);
    EXPECT_EQ(adjusted.data, ColorFormula(color).ApplyYv12(neutral_.data, kWidth, kHeight));
  }
}

// Brightness 300 and hue 128 both read back as 127. dwSize and dwReserved are preset to odd values
// and must come back unchanged: GetColor writes only the four adjustment values.
TEST_F(ColorAdjust, StoredValuesAreLimitedAndNeutralAgainLeavesPicturesAlone) {
  COLOR_ADJUST color = Color(300, 10, 127, 128);
  ASSERT_EQ(VdecSetColor(decoder_.get(), &color), 0);
  COLOR_ADJUST stored{};
  stored.dwSize = 77;
  stored.dwReserved = 5;
  EXPECT_EQ(decoder_->GetColor(&stored), 0);
  EXPECT_EQ(stored.dwBrightness, 127u);
  EXPECT_EQ(stored.dwContrast, 10u);
  EXPECT_EQ(stored.dwSaturation, 127u);
  EXPECT_EQ(stored.dwHue, 127u);
  EXPECT_EQ(stored.dwSize, 77u);
  EXPECT_EQ(stored.dwReserved, 5u);
  EXPECT_NE(DecodeFrame(decoder_.get(), frame_).data, neutral_.data);

  // Setting all four values back to 64 must return the decoder to output identical to the
  // unadjusted baseline.
  color = Color(64, 64, 64, 64);
  ASSERT_EQ(VdecSetColor(decoder_.get(), &color), 0);
  EXPECT_EQ(DecodeFrame(decoder_.get(), frame_).data, neutral_.data);
}

// Each expected picture is FFmpeg's field, doubled by the rule, at the stream's width and twice
// its height.
TEST(FieldDoubling, D1FieldPicturesComeOutFullHeight) {
  struct Case {
    int streamWidth, streamHeight;
    DWORD openWidth, openHeight;
  };
  const Case cases[] = {
      {704, 288, 704, 288},
      {720, 240, 720, 240},
      // a field stream in a decoder opened at the frame size: the planes are
      // found by the picture decoded, not by the open size
      {720, 288, 720, 576},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.streamWidth << "x" << c.streamHeight);
    const auto frames = test_streams::Encode({Codec::Mjpeg420, c.streamWidth, c.streamHeight, 1});
    const Picture field = test_streams::ReferenceDecode("mjpeg", frames)[0];
    Vdec decoder = Create(VIDEO_CODEC_MJPEG, c.openWidth, c.openHeight);
    const Decoded decoded = DecodeFrame(decoder.get(), frames[0]);
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.fourcc, FOURCC_YV12);
    EXPECT_EQ(decoded.width, DWORD(c.streamWidth));
    EXPECT_EQ(decoded.height, DWORD(c.streamHeight * 2));
    EXPECT_TRUE(decoded.data == DoubledYv12(field.yv12, c.streamWidth, c.streamHeight));
  }
}

// The expectation adjusts the field first and then doubles it. Doubling averages rows with
// truncation, and the formulas clamp, so applying them in the other order could give different
// bytes.
TEST(FieldDoubling, ColourComesBeforeDoubling) {
  const auto frames = test_streams::Encode({Codec::Mjpeg420, 704, 240, 1});
  const Picture field = test_streams::ReferenceDecode("mjpeg", frames)[0];
  Vdec decoder = Create(VIDEO_CODEC_MJPEG, 704, 240);
  const COLOR_ADJUST color = Color(90, 40, 70, 50);
  ASSERT_EQ(VdecSetColor(decoder.get(), &color), 0);
  const Decoded decoded = DecodeFrame(decoder.get(), frames[0]);
  ASSERT_EQ(decoded.result, 0);
  EXPECT_TRUE(decoded.data == DoubledYv12(ColorFormula(color).ApplyYv12(field.yv12, 704, 240), 704, 240));
}

// 704x256 is not a field size, so the picture keeps its own height even though the decoder was
// opened at 704x288, and it must equal FFmpeg's picture unchanged.
TEST(FieldDoubling, OtherSizesAreLeftAlone) {
  const auto frames = test_streams::Encode({Codec::Mjpeg420, 704, 256, 1});
  Vdec decoder = Create(VIDEO_CODEC_MJPEG, 704, 288);
  const Decoded decoded = DecodeFrame(decoder.get(), frames[0]);
  ASSERT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.height, 256u);
  EXPECT_TRUE(decoded.data == test_streams::ReferenceDecode("mjpeg", frames)[0].yv12);
}

}  // namespace
