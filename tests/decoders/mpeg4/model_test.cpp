// Pictures of hand-chosen macroblocks, written by the fixture writer in both
// framings and decoded by both builds, against the independent model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/decoders/mpeg4/decoder_harness.h"
#include "tests/decoders/mpeg4/picture_model.h"

namespace mpeg4_test {
namespace {

using mpeg4_fixture::BlockCodes;
using mpeg4_fixture::Coefficient;
using mpeg4_fixture::Escape;
using mpeg4_fixture::InterMacroblock;
using mpeg4_fixture::IntraMacroblock;
using mpeg4_fixture::PictureOptions;
using mpeg4_fixture::PictureWriter;
using mpeg4_fixture::Storage;

struct Case {
  Framing framing;
  MPEG4_DEC_BUILD build;
  int width, height;
  Storage storage;
};

std::string CaseName(const testing::TestParamInfo<Case> &info) {
  const Case &s = info.param;
  std::string name = s.framing == Framing::StartCode ? "StartCode" : "FrameHeader";
  name += s.build == MPEG4_BUILD_SSE ? "Sse" : "Portable";
  name += s.storage == Storage::Swapped ? "Swapped" : "";
  return name + std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Where the picture differs from the model by more than `tolerance`.
::testing::AssertionResult Matches(const YuvPicture &decoded, const YuvPicture &expected,
                                   int tolerance) {
  for (size_t i = 0; i < decoded.data.size(); ++i) {
    if (std::abs(decoded.data[i] - expected.data[i]) > tolerance)
      return ::testing::AssertionFailure()
             << "byte " << i << ": decoded " << int(decoded.data[i]) << ", expected "
             << int(expected.data[i]);
  }
  return ::testing::AssertionSuccess();
}

// Makes random macroblock descriptions for one picture; DC-only content
// reconstructs exactly, so the model must match to the byte.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // An intra macroblock and the quantised DC values its blocks should get:
  // mostly near their neighbours', sometimes at the far ends of the pixel
  // range (long DC codes; below zero only for the start-code framing, whose
  // larger DC sizes need it).
  IntraMacroblock DcIntra(Framing framing, int qp, int targets[6]) {
    IntraMacroblock mb;
    for (int b = 0; b < 6; ++b) {
      int scaler = PictureModel::DcScaler(qp, b >= 4);
      int low = framing == Framing::StartCode ? -2000 / scaler : 0, high = 2040 / scaler;
      int pick = Uniform(0, 9);
      targets[b] = pick == 0 ? low : pick == 1 ? high : (Uniform(90, 110) + last_shift_) * 8 / scaler;
      mb.blocks[b].ac_prediction = Uniform(0, 1);
    }
    last_shift_ = Uniform(-20, 20);
    mb.ac_prediction = Uniform(0, 1);
    return mb;
  }

  // A DC-only inter residual in one of the codings.
  BlockCodes DcResidual() {
    switch (Uniform(0, 4)) {
      case 0: return {Coefficient{0, Uniform(1, 3) * (Uniform(0, 1) ? 1 : -1), true}};
      case 1: return {Coefficient{0, Uniform(4, 6) * (Uniform(0, 1) ? 1 : -1), true, Escape::LevelOffset}};
      case 2: return {Coefficient{0, Uniform(-60, 60) | 1, true, Escape::FixedLength}};
      default: return {};
    }
  }

  InterMacroblock DcInter(Framing framing) {
    InterMacroblock mb;
    int range = framing == Framing::StartCode ? 32 : 48;
    mb.dx = Uniform(-range, range) / (Uniform(0, 2) ? 4 : 1);
    mb.dy = Uniform(-range, range) / (Uniform(0, 2) ? 4 : 1);
    for (auto &block : mb.blocks) block = DcResidual();
    return mb;
  }

 private:
  std::mt19937 rng_;
  int last_shift_ = 0;
};

class ModelPictures : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { Mpeg4DecSelectBuild(GetParam().build); }
  void TearDown() override { Mpeg4DecSelectBuild(MPEG4_BUILD_AUTO); }

  PlanarDecoder MakeDecoder() const {
    const Case &s = GetParam();
    return s.framing == Framing::StartCode ? IsoDecoder(s.width, s.height)
                                           : FramedDecoder(s.width, s.height);
  }
  PictureModel MakeModel() const {
    const Case &s = GetParam();
    return PictureModel(s.width, s.height, s.framing, s.build == MPEG4_BUILD_SSE);
  }
  int Macroblocks() const {
    const Case &s = GetParam();
    return (s.width + 15) / 16 * ((s.height + 15) / 16);
  }
  std::vector<uint8_t> Finish(PictureWriter &writer) const {
    return writer.Finish(GetParam().storage);
  }
};

TEST_P(ModelPictures, RandomDcPicturesMatchExactly) {
  const Case &s = GetParam();
  PlanarDecoder decoder = MakeDecoder();
  PictureModel model = MakeModel();
  Generator gen(1234);
  for (int picture = 0; picture < 6; ++picture) {
    bool predicted = picture % 3 != 0;
    // The first picture's small DC scaler makes room for the longest DC codes.
    int qp = picture == 0 ? 2 : gen.Uniform(1, 31);
    PictureWriter writer(s.framing, PictureOptions{predicted, qp, picture == 0});
    model.Begin(predicted, qp);
    for (int m = 0; m < Macroblocks(); ++m) {
      int kind = predicted ? gen.Uniform(0, 5) : 0;
      if (kind == 0) {
        int targets[6];
        IntraMacroblock mb = gen.DcIntra(s.framing, qp, targets);
        model.Intra(mb, targets);
        writer.Intra(mb);
      } else if (kind == 1) {
        writer.Skip();
        model.Skip();
      } else {
        InterMacroblock mb = gen.DcInter(s.framing);
        writer.Inter(mb);
        model.Inter(mb);
      }
    }
    model.End();
    YuvPicture decoded;
    ASSERT_NE(decoder.Decode(Finish(writer), &decoded), 0u) << "picture " << picture;
    EXPECT_TRUE(Matches(decoded, model.Picture(), 0)) << "picture " << picture;
  }
}

// Coefficients beyond DC in every coding: table codes, the three escapes,
// AC prediction on and off; the transform may differ from the model's by 1.
TEST_P(ModelPictures, AcCoefficientsAndEscapesMatchWithinOne) {
  const Case &s = GetParam();
  PlanarDecoder decoder = MakeDecoder();
  PictureModel model = MakeModel();
  Generator gen(99);
  const BlockCodes kIntraCodes[] = {
      {{0, 3, false}, {2, -1, false}, {0, 1, true}},
      {{1, 12, false, Escape::LevelOffset}, {0, -2, true}},
      {{20, 1, false, Escape::RunOffset}, {3, 1, true}},
      {{5, -21, false, Escape::FixedLength}, {1, 1, true, Escape::FixedLength}},
      {{0, 12, true, Escape::LevelOffset}},
  };
  const BlockCodes kInterCodes[] = {
      {{0, 2, false}, {1, -1, true}},
      {{1, 9, false, Escape::LevelOffset}, {0, 1, true}},
      {{45, 1, true, Escape::RunOffset}},
      {{0, -17, false, Escape::FixedLength}, {62, 2, true, Escape::FixedLength}},
  };
  for (int picture = 0; picture < 3; ++picture) {
    bool predicted = picture > 0;
    int qp = picture == 0 ? 4 : 7;
    PictureWriter writer(s.framing, PictureOptions{predicted, qp});
    model.Begin(predicted, qp);
    for (int m = 0; m < Macroblocks(); ++m) {
      if (!predicted || m % 3 == 0) {
        int targets[6];
        IntraMacroblock mb = gen.DcIntra(s.framing, qp, targets);
        for (int b = 0; b < 6; ++b)
          if (gen.Uniform(0, 2)) mb.blocks[b].codes = kIntraCodes[gen.Uniform(0, 4)];
        model.Intra(mb, targets);
        writer.Intra(mb);
      } else {
        InterMacroblock mb = gen.DcInter(s.framing);
        for (auto &block : mb.blocks)
          block = gen.Uniform(0, 1) ? kInterCodes[gen.Uniform(0, 3)] : BlockCodes{};
        writer.Inter(mb);
        model.Inter(mb);
      }
    }
    model.End();
    YuvPicture decoded;
    ASSERT_NE(decoder.Decode(Finish(writer), &decoded), 0u) << "picture " << picture;
    // Differences can carry over through prediction from the picture before.
    EXPECT_TRUE(Matches(decoded, model.Picture(), 1 + picture)) << "picture " << picture;
  }
}

// The vector sums at the edge of the range: wrapped (start codes), zeroed
// (portable) or clamped (SSE build), and the first-row predictor.
TEST_P(ModelPictures, VectorRangeEdges) {
  const Case &s = GetParam();
  PlanarDecoder decoder = MakeDecoder();
  PictureModel model = MakeModel();
  Generator gen(7);
  PictureWriter intra(s.framing, PictureOptions{false, 3});
  model.Begin(false, 3);
  for (int m = 0; m < Macroblocks(); ++m) {
    int targets[6];
    IntraMacroblock mb = gen.DcIntra(s.framing, 3, targets);
    model.Intra(mb, targets);
    intra.Intra(mb);
  }
  model.End();
  YuvPicture decoded;
  ASSERT_NE(decoder.Decode(Finish(intra), &decoded), 0u);
  // Predictor 31 plus 2 (and -31 minus 2, 31 plus 1) in the first row; the
  // differences after the first macroblock are relative to the left vector.
  const int kDifferences[][2] = {{31, -31}, {2, -2}, {-62, 62}, {1, 0}, {0, 1}};
  PictureWriter writer(s.framing, PictureOptions{true, 3});
  model.Begin(true, 3);
  for (int m = 0; m < Macroblocks(); ++m) {
    InterMacroblock mb;
    mb.dx = kDifferences[m % 5][0];
    mb.dy = kDifferences[m % 5][1];
    int limit = s.framing == Framing::StartCode ? 32 : 48;
    mb.dx = std::clamp(mb.dx, -limit, limit);
    mb.dy = std::clamp(mb.dy, -limit, limit);
    writer.Inter(mb);
    model.Inter(mb);
  }
  model.End();
  ASSERT_NE(decoder.Decode(Finish(writer), &decoded), 0u);
  EXPECT_TRUE(Matches(decoded, model.Picture(), 0));
}

INSTANTIATE_TEST_SUITE_P(
    Builds, ModelPictures,
    testing::Values(Case{Framing::FrameHeader, MPEG4_BUILD_PORTABLE, 48, 32, Storage::Plain},
                    Case{Framing::FrameHeader, MPEG4_BUILD_SSE, 48, 32, Storage::Plain},
                    Case{Framing::FrameHeader, MPEG4_BUILD_PORTABLE, 40, 22, Storage::Swapped},
                    Case{Framing::FrameHeader, MPEG4_BUILD_SSE, 40, 22, Storage::Swapped},
                    Case{Framing::StartCode, MPEG4_BUILD_PORTABLE, 48, 32, Storage::Plain},
                    Case{Framing::StartCode, MPEG4_BUILD_PORTABLE, 72, 18, Storage::Plain}),
    CaseName);

}  // namespace
}  // namespace mpeg4_test
