// The table-driven coefficient reader against the code-by-code one: whole
// streams decoded once with each must give the same results and pictures,
// frame by frame, including frames cut short.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "korvex/decoders/mpeg4/coefficients.h"
#include "tests/decoders/mpeg4/decoder_harness.h"
#include "tools/fixtures/mpeg4/recorder_frames.h"

namespace mpeg4_test {
namespace {

using mpeg4::CoefficientReader;
using mpeg4_fixture::Framing;

struct ReaderCase {
  const char *name;
  Framing framing;
  int width, height, qscale, frames;
};

// Low quantisers give long codes and escapes of every mode, high ones
// short codes and many last codes.
const ReaderCase kCases[] = {
    {"StartCodeQ1", Framing::StartCode, 176, 144, 1, 6},
    {"StartCodeQ2", Framing::StartCode, 104, 76, 2, 6},
    {"StartCodeQ4", Framing::StartCode, 352, 288, 4, 5},
    {"StartCodeQ12", Framing::StartCode, 176, 144, 12, 8},
    {"StartCodeQ31", Framing::StartCode, 176, 144, 31, 8},
    {"FrameHeaderQ1", Framing::FrameHeader, 176, 144, 1, 8},
    {"FrameHeaderQ6", Framing::FrameHeader, 352, 288, 6, 8},
    {"FrameHeaderQ31", Framing::FrameHeader, 64, 48, 31, 8},
};

void PrintTo(const ReaderCase &c, std::ostream *os) { *os << c.name; }

std::vector<std::vector<uint8_t>> Frames(const ReaderCase &c) {
  if (c.framing == Framing::FrameHeader)
    return mpeg4_fixture::FramedStream(c.width, c.height, c.frames, 4, c.qscale);
  std::vector<YuvPicture> pictures;
  for (int i = 0; i < c.frames; ++i) pictures.push_back(SceneFrame(c.width, c.height, i));
  return EncodeStream(pictures, EncodeSettings{c.qscale, 4}).frames;
}

PlanarDecoder Decoder(const ReaderCase &c) {
  return c.framing == Framing::StartCode ? IsoDecoder(c.width, c.height)
                                         : FramedDecoder(c.width, c.height);
}

class CoefficientReaders : public testing::TestWithParam<ReaderCase> {
 protected:
  void TearDown() override { mpeg4::SelectCoefficientReader(CoefficientReader::Table); }

  // Decodes `frame` with each reader's decoder and expects the same result.
  void DecodeBoth(const std::vector<uint8_t> &frame, const std::string &what) {
    YuvPicture table_picture, stepwise_picture;
    mpeg4::SelectCoefficientReader(CoefficientReader::Table);
    DWORD table_result = table_.Decode(frame, &table_picture);
    mpeg4::SelectCoefficientReader(CoefficientReader::Stepwise);
    DWORD stepwise_result = stepwise_.Decode(frame, &stepwise_picture);
    ASSERT_EQ(table_result, stepwise_result) << what;
    ASSERT_TRUE(table_picture.data == stepwise_picture.data) << what;
  }

  PlanarDecoder table_ = Decoder(GetParam()), stepwise_ = Decoder(GetParam());
};

TEST_P(CoefficientReaders, DecodeStreamsAlike) {
  std::vector<std::vector<uint8_t>> frames = Frames(GetParam());
  for (size_t i = 0; i < frames.size(); ++i) DecodeBoth(frames[i], "frame " + std::to_string(i));
}

TEST_P(CoefficientReaders, DecodeCutFramesAlike) {
  std::vector<std::vector<uint8_t>> frames = Frames(GetParam());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Both decoders keep the same reference: the whole frame follows each cut one.
    for (size_t keep : {frames[i].size() * 2 / 3, frames[i].size() / 3}) {
      std::vector<uint8_t> cut(frames[i].begin(), frames[i].begin() + keep);
      DecodeBoth(cut, "frame " + std::to_string(i) + " cut to " + std::to_string(keep));
    }
    DecodeBoth(frames[i], "frame " + std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, CoefficientReaders, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReaderCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mpeg4_test
