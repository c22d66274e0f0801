// The frame-header framing: storage orders, the header word, not-coded
// frames, and frames whose header or length cannot be trusted.
#include <gtest/gtest.h>

#include "tests/decoders/mpeg4/decoder_harness.h"
#include "tests/decoders/mpeg4/picture_model.h"

namespace mpeg4_test {
namespace {

using mpeg4_fixture::IntraMacroblock;
using mpeg4_fixture::PictureOptions;
using mpeg4_fixture::PictureWriter;
using mpeg4_fixture::SolidFrame;
using mpeg4_fixture::Storage;

constexpr int kWidth = 48, kHeight = 32, kMacroblocks = 6;

// An intra picture whose macroblocks differ from each other.
PictureWriter IntraPicture(int qp = 5) {
  PictureWriter writer(Framing::FrameHeader, PictureOptions{false, qp});
  for (int m = 0; m < kMacroblocks; ++m) {
    IntraMacroblock mb;
    for (int b = 0; b < 6; ++b) mb.blocks[b].dc_differential = (m * 7 + b * 3) % 11 - 5;
    mb.blocks[0].codes = {{0, 4, false}, {3, -2, true}};
    writer.Intra(mb);
  }
  return writer;
}

std::vector<uint8_t> AllSkipped(int qp = 5) {
  PictureWriter writer(Framing::FrameHeader, PictureOptions{true, qp});
  for (int m = 0; m < kMacroblocks; ++m) writer.Skip();
  return writer.Finish();
}

class FrameHeaderBuilds : public testing::TestWithParam<MPEG4_DEC_BUILD> {
 protected:
  void SetUp() override { Mpeg4DecSelectBuild(GetParam()); }
  void TearDown() override { Mpeg4DecSelectBuild(MPEG4_BUILD_AUTO); }
  bool Sse() const { return GetParam() == MPEG4_BUILD_SSE; }
};

TEST_P(FrameHeaderBuilds, BothStorageOrdersDecodeAlike) {
  PlanarDecoder plain = FramedDecoder(kWidth, kHeight), swapped = FramedDecoder(kWidth, kHeight);
  PictureWriter writer = IntraPicture();
  std::vector<uint8_t> plain_frame = writer.Finish(Storage::Plain);
  std::vector<uint8_t> swapped_frame = writer.Finish(Storage::Swapped);
  ASSERT_NE(plain_frame, swapped_frame);
  YuvPicture a, b;
  EXPECT_EQ(plain.Decode(plain_frame, &a), plain_frame.size());
  EXPECT_EQ(swapped.Decode(swapped_frame, &b), swapped_frame.size());
  EXPECT_EQ(a.data, b.data);
}

TEST_P(FrameHeaderBuilds, SolidFrameFillsAndKeepsTheReference) {
  for (Storage storage : {Storage::Plain, Storage::Swapped}) {
    PlanarDecoder decoder = FramedDecoder(kWidth, kHeight);
    YuvPicture intra, solid, skipped;
    ASSERT_NE(decoder.Decode(IntraPicture().Finish(), &intra), 0u);
    EXPECT_EQ(decoder.Decode(SolidFrame(0x80, storage), &solid), 8u);
    YuvPicture expected = YuvPicture::Blank(kWidth, kHeight);
    std::fill(expected.data.begin(), expected.data.end(), 128);
    EXPECT_EQ(solid.data, expected.data);
    // The next predicted frame still predicts from the intra picture.
    ASSERT_NE(decoder.Decode(AllSkipped(), &skipped), 0u);
    EXPECT_EQ(skipped.data, intra.data);
  }
}

TEST_P(FrameHeaderBuilds, DecodeWithoutDestinationStillAdvancesTheReference) {
  PlanarDecoder decoder = FramedDecoder(kWidth, kHeight), twin = FramedDecoder(kWidth, kHeight);
  std::vector<uint8_t> frame = IntraPicture().Finish();
  EXPECT_EQ(Mpeg4DecDecode(decoder.get(), frame.data(), static_cast<DWORD>(frame.size()), nullptr,
                           0),
            frame.size());
  YuvPicture skipped, intra;
  ASSERT_NE(decoder.Decode(AllSkipped(), &skipped), 0u);
  ASSERT_NE(twin.Decode(frame, &intra), 0u);
  EXPECT_EQ(skipped.data, intra.data);
}

// Frames that cannot be trusted produce no picture and leave the
// destination and the reference alone; nothing is read past the frame
// (the sanitizer build checks the reads).
TEST_P(FrameHeaderBuilds, UntrustedFramesGiveNoPicture) {
  PictureWriter writer = IntraPicture();
  std::vector<uint8_t> good = writer.Finish();
  struct Case {
    const char *what;
    std::vector<uint8_t> frame;
    size_t passed_length;
  };
  std::vector<Case> cases = {
      {"swapped, length 0", writer.Finish(Storage::Swapped, 0), 0},
      {"swapped, longer than the frame", writer.Finish(Storage::Swapped, 0x3FFFC), 0},
      {"plain, longer than the frame", writer.Finish(Storage::Plain, 0x3FFFC), 0},
      {"cut in the middle", good, good.size() / 2},
      {"cut before the quantiser", good, 4},
      {"too short for a header", good, 3},
  };
  for (Case &c : cases) {
    PlanarDecoder decoder = FramedDecoder(kWidth, kHeight);
    YuvPicture first;
    ASSERT_NE(decoder.Decode(good, &first), 0u);
    size_t length = c.passed_length ? c.passed_length : c.frame.size();
    std::vector<uint8_t> exact(c.frame.begin(), c.frame.begin() + length);
    YuvPicture out = YuvPicture::Blank(kWidth, kHeight);
    std::fill(out.data.begin(), out.data.end(), 0xEE);
    EXPECT_EQ(Mpeg4DecDecode(decoder.get(), exact.data(), static_cast<DWORD>(exact.size()),
                             out.data.data(), MPEG4_DEC_NO_DEBLOCK),
              0u)
        << c.what;
    EXPECT_TRUE(std::all_of(out.data.begin(), out.data.end(), [](uint8_t v) { return v == 0xEE; }))
        << c.what;
    YuvPicture skipped;
    ASSERT_NE(decoder.Decode(AllSkipped(), &skipped), 0u) << c.what;
    EXPECT_EQ(skipped.data, first.data) << c.what;
  }
}

// Every prefix of a frame: never an over-read (the sanitizer build checks
// the reads); a frame that states its length gives no picture unless whole,
// and one that states none gives either no picture or its full length.
TEST_P(FrameHeaderBuilds, EveryTruncationIsSafe) {
  PictureWriter writer = IntraPicture();
  for (int declared : {-1, 0}) {
    std::vector<uint8_t> good = writer.Finish(Storage::Plain, declared);
    for (size_t length = 0; length < good.size(); ++length) {
      PlanarDecoder decoder = FramedDecoder(kWidth, kHeight);
      std::vector<uint8_t> cut(good.begin(), good.begin() + length);
      YuvPicture out;
      DWORD result = decoder.Decode(cut, &out);
      if (declared < 0)
        EXPECT_EQ(result, 0u) << length;
      else
        EXPECT_TRUE(result == 0 || result == length) << length;
    }
  }
}

// A plain frame that states no length is decoded to the caller's length and
// reported with it, consistent with the picture it wrote.
TEST_P(FrameHeaderBuilds, PlainFrameWithoutLengthUsesTheRealLength) {
  PlanarDecoder decoder = FramedDecoder(kWidth, kHeight), twin = FramedDecoder(kWidth, kHeight);
  PictureWriter writer = IntraPicture();
  std::vector<uint8_t> unstated = writer.Finish(Storage::Plain, 0), stated = writer.Finish();
  YuvPicture a, b;
  EXPECT_EQ(decoder.Decode(unstated, &a), unstated.size());
  ASSERT_NE(twin.Decode(stated, &b), 0u);
  EXPECT_EQ(a.data, b.data);
}

// Only the SSE build checks the header markers and the minimum length.
TEST_P(FrameHeaderBuilds, HeaderMarkerChecks) {
  std::vector<uint8_t> frame = IntraPicture().Finish();
  frame[3] &= 0xFE;  // plain storage: marker bit 0 of the header word cleared
  PlanarDecoder decoder = FramedDecoder(kWidth, kHeight);
  YuvPicture out;
  DWORD result = decoder.Decode(frame, &out);
  if (Sse())
    EXPECT_EQ(result, 0u);
  else
    EXPECT_EQ(result, frame.size());

  std::vector<uint8_t> swapped = IntraPicture().Finish(Storage::Swapped);
  swapped[3] |= 0x01;  // swapped storage: header bit 24 set
  PlanarDecoder second = FramedDecoder(kWidth, kHeight);
  result = second.Decode(swapped, &out);
  if (Sse())
    EXPECT_EQ(result, 0u);
  else
    EXPECT_EQ(result, swapped.size());
}

INSTANTIATE_TEST_SUITE_P(Builds, FrameHeaderBuilds,
                         testing::Values(MPEG4_BUILD_PORTABLE, MPEG4_BUILD_SSE),
                         [](const testing::TestParamInfo<MPEG4_DEC_BUILD> &info) {
                           return info.param == MPEG4_BUILD_SSE ? "Sse" : "Portable";
                         });

}  // namespace
}  // namespace mpeg4_test
