// The start-code framing against libavcodec's encoder and decoder.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/decoders/mpeg4/decoder_harness.h"
#include "tests/decoders/mpeg4/picture_model.h"

namespace mpeg4_test {
namespace {

std::vector<YuvPicture> Scene(int width, int height, int count) {
  std::vector<YuvPicture> pictures;
  for (int i = 0; i < count; ++i) pictures.push_back(SceneFrame(width, height, i));
  return pictures;
}

struct StreamCase {
  int width, height, qscale;
  double min_psnr;
};

class StartCodeStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(StartCodeStreams, MatchLibavcodecDecode) {
  const StreamCase &c = GetParam();
  EncodedStream stream = EncodeStream(Scene(c.width, c.height, 14), EncodeSettings{c.qscale, 12});
  ASSERT_EQ(stream.frames.size(), stream.decoded.size());
  PlanarDecoder decoder = IsoDecoder(c.width, c.height);
  for (size_t i = 0; i < stream.frames.size(); ++i) {
    YuvPicture picture;
    DWORD result = decoder.Decode(stream.frames[i], &picture);
    ASSERT_NE(result, 0u) << "frame " << i;
    // The transforms differ slightly; predicted planes drift further because
    // the rounding type is ignored, as the recorders' decoders do.
    bool intra = stream.frames[i][3] == 0x00;
    EXPECT_GE(Psnr(picture, stream.decoded[i]), intra ? 55 : c.min_psnr) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StartCodeStreams,
                         testing::Values(StreamCase{176, 144, 4, 38}, StreamCase{104, 76, 2, 38},
                                         StreamCase{352, 288, 12, 38}));

}  // namespace
}  // namespace mpeg4_test

namespace mpeg4_test {
namespace {

using mpeg4_fixture::IntraMacroblock;
using mpeg4_fixture::PictureOptions;
using mpeg4_fixture::PictureWriter;

// Flat 8 x 8 blocks at a DC scaler of 8 reconstruct exactly in both
// decoders, so the intra picture must match libavcodec's to the byte.
TEST(StartCode, FlatIntraPictureMatchesLibavcodecExactly) {
  std::vector<YuvPicture> pictures = {FlatBlocksFrame(176, 144, 0), FlatBlocksFrame(176, 144, 1)};
  EncodedStream stream = EncodeStream(pictures, EncodeSettings{2, 12});
  PlanarDecoder decoder = IsoDecoder(176, 144);
  YuvPicture picture;
  ASSERT_NE(decoder.Decode(stream.frames[0], &picture), 0u);
  EXPECT_EQ(picture.data, stream.decoded[0].data);
  EXPECT_EQ(picture.data, pictures[0].data);
}

TEST(StartCode, LayerHeaderIsSkipped) {
  std::vector<YuvPicture> pictures = {SceneFrame(64, 48, 0)};
  EncodedStream stream = EncodeStream(pictures, EncodeSettings{});
  std::vector<uint8_t> with_header = stream.frames[0];
  ASSERT_EQ(with_header[3], 0x00);  // an intra frame keeps its 19 header bytes
  std::vector<uint8_t> plane(with_header.begin() + 19, with_header.end());
  PlanarDecoder a = IsoDecoder(64, 48), b = IsoDecoder(64, 48);
  YuvPicture pa, pb;
  DWORD ra = a.Decode(with_header, &pa), rb = b.Decode(plane, &pb);
  ASSERT_NE(rb, 0u);
  EXPECT_EQ(ra, rb + 19);
  EXPECT_EQ(pa.data, pb.data);
}

// Frames that carry no picture answer 0, write nothing and leave the
// reference for the next predicted plane.
TEST(StartCode, FramesWithoutPictureAnswerZero) {
  EncodedStream stream = EncodeStream({SceneFrame(64, 48, 0), SceneFrame(64, 48, 1)}, {});
  PictureWriter no_quantiser(Framing::StartCode, PictureOptions{true, 0});
  std::vector<uint8_t> unsupported = stream.frames[1];
  unsupported[4] = (unsupported[4] & 0x3F) | 0x80;  // a B plane
  mpeg4_fixture::BitWriter not_coded;  // a P plane header with vop_coded 0
  for (auto [value, bits] : {std::pair{0x1B6u, 32}, {1u, 2}, {0u, 1}, {1u, 1}, {0u, 5}, {1u, 1}, {0u, 1}})
    not_coded.Put(value, bits);
  not_coded.Align();
  const std::vector<uint8_t> kCases[] = {
      no_quantiser.Finish(),
      not_coded.Bytes(),
      {0, 0, 1, 0xB3, 1, 2, 3, 4},  // no plane start code
      {},
      unsupported,
  };
  for (const auto &frame : kCases) {
    PlanarDecoder decoder = IsoDecoder(64, 48);
    YuvPicture first, out = YuvPicture::Blank(64, 48), next;
    ASSERT_NE(decoder.Decode(stream.frames[0], &first), 0u);
    std::fill(out.data.begin(), out.data.end(), 0xEE);
    EXPECT_EQ(Mpeg4DecDecode(decoder.get(), frame.data(), static_cast<DWORD>(frame.size()),
                             out.data.data(), 0),
              0u);
    EXPECT_TRUE(std::all_of(out.data.begin(), out.data.end(), [](uint8_t v) { return v == 0xEE; }));
    ASSERT_NE(decoder.Decode(stream.frames[1], &next), 0u);
    EXPECT_GE(Psnr(next, stream.decoded[1]), 40);
  }
}

// Every prefix of an intra and a predicted frame: no over-read, and no
// picture from a plane whose macroblocks were cut off.
TEST(StartCode, TruncatedFramesGiveNoPicture) {
  EncodedStream stream = EncodeStream({SceneFrame(48, 32, 0), SceneFrame(48, 32, 1)}, {});
  for (size_t f = 0; f < 2; ++f) {
    const std::vector<uint8_t> &good = stream.frames[f];
    for (size_t length = 0; length + 2 < good.size(); length += 3) {
      PlanarDecoder decoder = IsoDecoder(48, 32);
      YuvPicture out;
      if (f == 1) {
        ASSERT_NE(decoder.Decode(stream.frames[0], &out), 0u);
      }
      std::vector<uint8_t> cut(good.begin(), good.begin() + length);
      EXPECT_EQ(decoder.Decode(cut, &out), 0u) << "frame " << f << " cut at " << length;
    }
  }
}

}  // namespace
}  // namespace mpeg4_test
