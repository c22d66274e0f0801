// The start-code framing against libavcodec's encoder and decoder.
#include <gtest/gtest.h>

#include "tests/decoders/mpeg4/decoder_harness.h"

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
    double psnr = Psnr(picture, stream.decoded[i]);
    printf("frame %zu psnr %.2f\n", i, psnr);
    EXPECT_GE(psnr, c.min_psnr) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StartCodeStreams,
                         testing::Values(StreamCase{176, 144, 4, 40}, StreamCase{104, 76, 2, 40},
                                         StreamCase{352, 288, 12, 40}));

}  // namespace
}  // namespace mpeg4_test
