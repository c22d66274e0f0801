// The deblocking filter on synthetic edges, hand-calculated.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "korvex/decoders/mpeg4/decoder_state.h"
#include "tests/decoders/mpeg4/deblock_model.h"
#include "tests/decoders/mpeg4/decoder_harness.h"
#include "tests/decoders/mpeg4/raw_picture.h"
#include "tools/fixtures/mpeg4/mpeg4_fixture_encoder.h"

namespace mpeg4_test {
namespace {

using mpeg4_fixture::PictureOptions;
using mpeg4_fixture::PictureWriter;

// A decoder whose last picture had quantiser `qp`, writing planar output.
PlanarDecoder DecoderAt(int width, int height, int qp) {
  PlanarDecoder decoder = FramedDecoder(width, height);
  PictureWriter writer(mpeg4_fixture::Framing::FrameHeader, PictureOptions{false, qp});
  for (int m = 0; m < (width + 15) / 16 * ((height + 15) / 16); ++m)
    writer.Intra(mpeg4_fixture::IntraMacroblock{});
  YuvPicture ignored;
  EXPECT_NE(decoder.Decode(writer.Finish(), &ignored), 0u);
  return decoder;
}

YuvPicture Deblocked(PlanarDecoder &decoder, const RawPicture &picture, int width, int height,
                     DWORD options = 0) {
  YuvPicture out = YuvPicture::Blank(width, height);
  Mpeg4DecOutputPicture(decoder.get(), picture.data.data(), out.data.data(), options);
  return out;
}

// Two flat halves meeting at x = 8 (or y = 8 when `horizontal`).
RawPicture Step(int size, int low, int high, bool horizontal) {
  RawPicture picture(size, size, static_cast<uint8_t>(low));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((horizontal ? y : x) >= 8) picture.Y(x, y) = static_cast<uint8_t>(high);
  return picture;
}

// A step of 10 at QP 31: flat on both sides, so the DC-offset filter spreads
// it over the eight pixels at the edge, across rows (vertical edge) and
// across columns (horizontal edge) alike.
TEST(Deblock, SmallStepIsSpreadByTheDcOffsetFilter) {
  const int kSpread[8] = {101, 101, 103, 104, 106, 108, 109, 109};
  for (bool horizontal : {false, true}) {
    PlanarDecoder decoder = DecoderAt(32, 32, 31);
    YuvPicture out = Deblocked(decoder, Step(32, 100, 110, horizontal), 32, 32);
    for (int line = 0; line < 32; ++line)
      for (int i = 0; i < 16; ++i) {
        int expected = i < 4 ? 100 : i < 12 ? kSpread[i - 4] : 110;
        int x = horizontal ? line : i, y = horizontal ? i : line;
        ASSERT_EQ(out.y()[y * 32 + x], expected) << "horizontal " << horizontal << " at " << x
                                                  << "," << y;
      }
  }
}

// A step of 100 at QP 1: flat neighbourhood, but |v1 - v8| fails against
// 2 x QP, so both passes leave it.
TEST(Deblock, LargeStepAtLowQuantiserIsKept) {
  for (bool horizontal : {false, true}) {
    PlanarDecoder decoder = DecoderAt(32, 32, 1);
    RawPicture picture = Step(32, 60, 160, horizontal);
    YuvPicture out = Deblocked(decoder, picture, 32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(out.y()[y * 32 + x], picture.Y(x, y));
  }
}

// Textured rows across a vertical edge choose the default filter, which
// moves only the two edge pixels, by d = 2 here.
TEST(Deblock, DefaultFilterOnTexturedEdge) {
  const uint8_t kRow[16] = {10, 10, 10, 10, 30, 10, 30, 50, 80, 60, 80, 60, 80, 80, 80, 80};
  RawPicture picture(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) picture.Y(x, y) = kRow[x];
  PlanarDecoder decoder = DecoderAt(16, 16, 20);
  YuvPicture out = Deblocked(decoder, picture, 16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      int expected = x == 7 ? 52 : x == 8 ? 78 : kRow[x];
      ASSERT_EQ(out.y()[y * 16 + x], expected) << x << "," << y;
    }
  // Below 8 x QP the filter holds back: at QP 10 |a30| = 90 is too large.
  PlanarDecoder strict = DecoderAt(16, 16, 10);
  out = Deblocked(strict, picture, 16, 16);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(out.y()[x], kRow[x]);
}

TEST(Deblock, FlatPictureAndNoDeblockOptionPassThrough) {
  PlanarDecoder decoder = DecoderAt(48, 32, 17);
  RawPicture flat(48, 32, 77, 90, 200);
  YuvPicture out = Deblocked(decoder, flat, 48, 32);
  EXPECT_TRUE(std::all_of(out.y(), out.y() + 48 * 32, [](uint8_t v) { return v == 77; }));
  EXPECT_TRUE(std::all_of(out.u(), out.u() + 24 * 16, [](uint8_t v) { return v == 90; }));
  RawPicture steps = Step(48, 100, 110, false);
  Deblocked(decoder, steps, 48, 32);
  YuvPicture kept = Deblocked(decoder, steps, 48, 32, MPEG4_DEC_NO_DEBLOCK);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(kept.y()[y * 48 + x], steps.Y(x, y));
}

// Chroma planes are filtered on their own grid: a step in U at chroma x = 8
// is spread, while V stays untouched.
TEST(Deblock, ChromaEdgesAreFilteredPerComponent) {
  PlanarDecoder decoder = DecoderAt(32, 32, 31);
  RawPicture picture(32, 32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) picture.U(x, y) = x >= 8 ? 110 : 100;
  YuvPicture out = Deblocked(decoder, picture, 32, 32);
  EXPECT_EQ(out.u()[4], 101);
  EXPECT_EQ(out.u()[11], 109);
  EXPECT_TRUE(std::all_of(out.v(), out.v() + 256, [](uint8_t v) { return v == 128; }));
}

}  // namespace
}  // namespace mpeg4_test

namespace mpeg4_test {
namespace {

// Pictures of every kind of neighbourhood (flat areas with steps, gentle
// ramps, noise, mixtures) at every quantiser: the filter against the
// line-by-line model of the rules.
TEST(Deblock, MatchesTheRulesOnRandomPictures) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 124; ++trial) {
    int qp = 1 + trial % 31;
    RawPicture picture(48, 32);
    auto value = [&](int x, int y) {
      int block = (x / 8 + 3 * (y / 8) + trial) % 4;
      int base = 60 + 20 * ((x / 8 * 7 + y / 8 * 3 + trial) % 5);
      switch (block) {
        case 0: return base;                                   // flat block
        case 1: return base + (x % 8) * (trial % 3);           // ramp
        case 2: return base + static_cast<int>(rng() % 3);     // nearly flat
        default: return base + static_cast<int>(rng() % 60);  // texture
      }
    };
    for (int y = 0; y < picture.H; ++y)
      for (int x = 0; x < picture.W; ++x) picture.Y(x, y) = static_cast<uint8_t>(value(x, y));
    for (int y = 0; y < picture.H / 2; ++y)
      for (int x = 0; x < picture.W / 2; ++x) {
        picture.U(x, y) = static_cast<uint8_t>(value(2 * x, 2 * y));
        picture.V(x, y) = static_cast<uint8_t>(255 - value(2 * x + 1, 2 * y));
      }
    RawPicture expected = picture;
    DeblockModel(expected, qp);
    PlanarDecoder decoder = DecoderAt(48, 32, qp);
    YuvPicture out = Deblocked(decoder, picture, 48, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x)
        ASSERT_EQ(out.y()[y * 48 + x], expected.Y(x, y)) << "qp " << qp << " at " << x << "," << y;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        ASSERT_EQ(out.u()[y * 24 + x], expected.U(x, y)) << "qp " << qp;
        ASSERT_EQ(out.v()[y * 24 + x], expected.V(x, y)) << "qp " << qp;
      }
  }
}

// Decoded pictures of real streams, deblocked at their own quantiser: the
// filter against the model on every picture of the stream.
TEST(Deblock, MatchesTheRulesOnDecodedStreams) {
  struct Case {
    int width, height, qscale;
  };
  for (const Case &c : {Case{176, 144, 2}, Case{176, 144, 4}, Case{352, 288, 9}, Case{104, 76, 31}}) {
    std::vector<YuvPicture> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(SceneFrame(c.width, c.height, i));
    EncodedStream stream = EncodeStream(pictures, EncodeSettings{c.qscale, 2});
    PlanarDecoder decoder = IsoDecoder(c.width, c.height);
    for (size_t f = 0; f < stream.frames.size(); ++f) {
      RawPicture raw(c.width, c.height);
      ASSERT_EQ(raw.data.size(), Mpeg4DecRawSize(decoder.get()));
      ASSERT_NE(Mpeg4DecDecode(decoder.get(), stream.frames[f].data(),
                               static_cast<DWORD>(stream.frames[f].size()), raw.data.data(),
                               MPEG4_DEC_RAW_OUTPUT),
                0u);
      RawPicture expected = raw;
      // The encoder may pick another quantiser than asked for; the picture's own counts.
      int qp = decoder.get()->qp;
      DeblockModel(expected, qp);
      YuvPicture out = Deblocked(decoder, raw, c.width, c.height);
      int w = c.width, h = c.height;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(out.y()[y * w + x], expected.Y(x, y))
              << w << "x" << h << " q" << qp << " frame " << f << " at " << x << "," << y;
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
          ASSERT_EQ(out.u()[y * (w / 2) + x], expected.U(x, y)) << "frame " << f;
          ASSERT_EQ(out.v()[y * (w / 2) + x], expected.V(x, y)) << "frame " << f;
        }
    }
  }
}

// Where the processor has AVX2, its build of the filter against the SSE2
// build on decoded pictures: luma and chroma planes whose widths and heights
// are and are not multiples of sixteen, chroma planes too narrow to have a
// vertical edge, at quantisers from the lowest to the highest.
TEST(Deblock, Avx2BuildMatchesSse2Build) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  struct Case {
    int width, height, qscale;
  };
  for (const Case &c : {Case{16, 16, 3}, Case{24, 16, 8}, Case{40, 24, 2}, Case{104, 76, 5},
                        Case{176, 144, 2}, Case{720, 576, 6}}) {
    std::vector<YuvPicture> pictures;
    for (int i = 0; i < 3; ++i) pictures.push_back(SceneFrame(c.width, c.height, i));
    EncodedStream stream = EncodeStream(pictures, EncodeSettings{c.qscale, 2});
    PlanarDecoder decoder = IsoDecoder(c.width, c.height);
    MPEG4_DEC_STATE *state = decoder.get();
    for (size_t f = 0; f < stream.frames.size(); ++f) {
      RawPicture raw(c.width, c.height);
      ASSERT_NE(Mpeg4DecDecode(state, stream.frames[f].data(), static_cast<DWORD>(stream.frames[f].size()),
                               raw.data.data(), MPEG4_DEC_RAW_OUTPUT),
                0u);
      auto planes = [&](RawPicture &p) { return mpeg4::Picture{&p.Y(0, 0), &p.U(0, 0)}; };
      for (int qp : {1, state->qp, 12, 31}) {
        RawPicture sse2 = raw, avx2 = raw;
        mpeg4::DeblockSse2(state, planes(raw), planes(sse2), qp);
        mpeg4::DeblockAvx2(state, planes(raw), planes(avx2), qp);
        auto differ = std::mismatch(avx2.data.begin(), avx2.data.end(), sse2.data.begin()).first;
        ASSERT_TRUE(differ == avx2.data.end())
            << c.width << "x" << c.height << " frame " << f << " qp " << qp << ": byte "
            << differ - avx2.data.begin() << " of the internal layout differs";
      }
    }
  }
}

}  // namespace
}  // namespace mpeg4_test
