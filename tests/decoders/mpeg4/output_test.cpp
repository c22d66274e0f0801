// The pixel writers, solid fills, raw output and the output settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/decoders/mpeg4/decoder_harness.h"
#include "tests/decoders/mpeg4/raw_picture.h"
#include "tools/fixtures/mpeg4/mpeg4_fixture_encoder.h"

namespace mpeg4_test {
namespace {

using mpeg4_fixture::PictureOptions;
using mpeg4_fixture::PictureWriter;
using mpeg4_fixture::SolidFrame;
using mpeg4_fixture::Storage;

// Creates a decoder for this size with a null block, so the decoder allocates its own memory, and
// sets the stride in bytes and the format before any decode.
DecoderPtr MakeDecoder(int width, int height, LONG stride, DWORD format) {
  DecoderPtr decoder(Mpeg4DecCreate(width, height, nullptr));
  Mpeg4DecSetOutput(decoder.get(), stride, format);
  return decoder;
}

// A heap buffer of exactly the given size, so the sanitizer build catches
// any write past it.
std::unique_ptr<uint8_t[]> ExactBuffer(size_t size, uint8_t fill = 0xEE) {
  // The 0xEE fill marks bytes the decoder never touched; the refused-format test checks that it
  // survives.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
  std::fill(buffer.get(), buffer.get() + size, fill);
  return buffer;
}

// Describes one flat colour, the output format, and the bytes that every pixel of the output is
// compared against.
struct ColourCase {
  uint8_t y, u, v;
  DWORD format;
  std::vector<uint8_t> first_pixel;  // bytes of the picture's first pixel
};

class Writers : public testing::TestWithParam<ColourCase> {};

TEST_P(Writers, ConvertKnownValues) {
  const ColourCase &c = GetParam();
  // The low three bits of the format are read as bytes per pixel, so the stride is 16 pixels times
  // that. I420 is sized separately below, as 384 bytes for its three planes.
  int bpp = static_cast<int>(c.format & 7);
  DecoderPtr decoder = MakeDecoder(16, 16, 16 * bpp, c.format);
  RawPicture picture(16, 16, c.y, c.u, c.v);
  size_t size = c.format == MPEG4_FORMAT_I420 ? 16 * 16 * 3 / 2 : 16 * 16 * bpp;
  auto out = ExactBuffer(size);
  Mpeg4DecOutputPicture(decoder.get(), picture.data.data(), out.get(), MPEG4_DEC_NO_DEBLOCK);
  // Every pixel of a flat picture is alike.
  size_t n = c.first_pixel.size();
  // Steps one pixel at a time, or one 4-byte pair for YUY2. Every size here is a whole multiple of
  // the step, e.g. 1024 bytes of BGRX in 256 steps. ASSERT stops at the first mismatch and reports
  // its byte.
  for (size_t i = 0; i < size; i += n)
    ASSERT_TRUE(std::equal(c.first_pixel.begin(), c.first_pixel.end(), out.get() + i))
        << "at byte " << i;
}

// The YUY2 expectation lists the bytes of one pixel pair in the order Y, U, Y, V, which is what
// the next test checks; the 16-bit formats list their two bytes in memory order.
INSTANTIATE_TEST_SUITE_P(
    Formats, Writers,
    testing::Values(
        ColourCase{16, 128, 128, MPEG4_FORMAT_BGRX, {0, 0, 0, 0}},
        ColourCase{235, 128, 128, MPEG4_FORMAT_BGRX, {254, 254, 254, 254}},
        ColourCase{100, 128, 128, MPEG4_FORMAT_BGR24, {97, 97, 97}},
        // Y 255 with U 255: blue clamps at 255 instead of wrapping.
        ColourCase{255, 255, 128, MPEG4_FORMAT_BGRX, {255, 228, 255, 255}},
        ColourCase{100, 255, 0, MPEG4_FORMAT_BGR24, {255, 152, 0}},
        ColourCase{100, 128, 128, MPEG4_FORMAT_RGB565, {0x0C, 0x63}},
        ColourCase{100, 128, 128, MPEG4_FORMAT_RGB555, {0x8C, 0x31}},
        ColourCase{90, 60, 200, MPEG4_FORMAT_YUY2, {90, 60, 90, 200}}));

// Every luma byte and every chroma sample gets a distinct value, so any swapped or shifted byte
// fails.
TEST(Writers, Yuy2KeepsPairsAndChromaRows) {
  DecoderPtr decoder = MakeDecoder(16, 16, 32, MPEG4_FORMAT_YUY2);
  RawPicture picture(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) picture.Y(x, y) = static_cast<uint8_t>(y * 16 + x);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      picture.U(x, y) = static_cast<uint8_t>(y * 8 + x);
      picture.V(x, y) = static_cast<uint8_t>(200 - y * 8 - x);
    }
  auto out = ExactBuffer(16 * 16 * 2);
  Mpeg4DecOutputPicture(decoder.get(), picture.data.data(), out.get(), MPEG4_DEC_NO_DEBLOCK);
  // Each 4-byte group holds two horizontal pixels sharing one chroma sample, and both rows of a
  // row pair read chroma row y / 2. Example: y 5, x 4 reads bytes 168..171 and expects Y(4,5),
  // U(2,2), Y(5,5), V(2,2).
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; x += 2) {
      const uint8_t *p = out.get() + y * 32 + x * 2;
      ASSERT_EQ(p[0], picture.Y(x, y));
      ASSERT_EQ(p[1], picture.U(x / 2, y / 2));
      ASSERT_EQ(p[2], picture.Y(x + 1, y));
      ASSERT_EQ(p[3], picture.V(x / 2, y / 2));
    }
}

TEST(Writers, PlanarWritesTheThreePlanes) {
  // For I420 the stride is the luma row length in bytes, here equal to the width of 32.
  DecoderPtr decoder = MakeDecoder(32, 16, 32, MPEG4_FORMAT_I420);
  RawPicture picture(32, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) picture.Y(x, y) = static_cast<uint8_t>(x + y);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      picture.U(x, y) = static_cast<uint8_t>(50 + x);
      picture.V(x, y) = static_cast<uint8_t>(150 + y);
    }
  auto out = ExactBuffer(32 * 16 * 3 / 2);
  Mpeg4DecOutputPicture(decoder.get(), picture.data.data(), out.get(), MPEG4_DEC_NO_DEBLOCK);
  // The planes follow each other tightly: U starts after the 512 luma bytes, and V starts after
  // U's 16 x 8 = 128 bytes, ending at byte 768.
  const uint8_t *u = out.get() + 32 * 16, *v = u + 16 * 8;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(out[y * 32 + x], picture.Y(x, y));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(u[y * 16 + x], picture.U(x, y));
      ASSERT_EQ(v[y * 16 + x], picture.V(x, y));
    }
}

// A negative stride names a bottom-up buffer: the top picture row goes last.
TEST(Writers, NegativeStrideWritesBottomUp) {
  // With stride -32 and out pointing at the buffer start, picture row 0 must land on the buffer's
  // last row.
  DecoderPtr decoder = MakeDecoder(16, 16, -32, MPEG4_FORMAT_YUY2);
  RawPicture picture(16, 16, 50);
  for (int x = 0; x < 16; ++x) picture.Y(x, 0) = 200;
  auto out = ExactBuffer(16 * 16 * 2);
  Mpeg4DecOutputPicture(decoder.get(), picture.data.data(), out.get(), MPEG4_DEC_NO_DEBLOCK);
  // Byte 480 (15 x 32) begins the buffer's last row and holds the top picture row's first luma;
  // byte 0 belongs to the bottom picture row.
  EXPECT_EQ(out[15 * 32], 200);
  EXPECT_EQ(out[0], 50);
}

struct FillCase {
  DWORD format;
  std::vector<uint8_t> pixel;  // bytes of one pixel (a pair for YUY2)
};

class SolidFills : public testing::TestWithParam<FillCase> {};

// Both storage layouts of the same not-coded frame must decode to the same fill, and each layout
// gets its own decoder.
TEST_P(SolidFills, NotCodedFrameFillsEveryPixel) {
  const FillCase &c = GetParam();
  int bpp = static_cast<int>(c.format & 7);
  for (Storage storage : {Storage::Plain, Storage::Swapped}) {
    DecoderPtr decoder = MakeDecoder(32, 16, 32 * bpp, c.format);
    auto out = ExactBuffer(32 * 16 * bpp);
    std::vector<uint8_t> frame = SolidFrame(0x80, storage);
    // The decode returns the frame's length of 8 bytes.
    EXPECT_EQ(Mpeg4DecDecode(decoder.get(), frame.data(), static_cast<DWORD>(frame.size()),
                             out.get(), 0),
              8u);
    // Steps by the size of the expected pattern; for YUY2 this is a 4-byte pair over 1024 bytes.
    for (size_t i = 0; i < 32u * 16 * bpp; i += c.pixel.size())
      ASSERT_TRUE(std::equal(c.pixel.begin(), c.pixel.end(), out.get() + i)) << "at byte " << i;
  }
}

// YUY2 carries the fill value as luma, with both chroma bytes at 128.
INSTANTIATE_TEST_SUITE_P(Formats, SolidFills,
                         testing::Values(FillCase{MPEG4_FORMAT_YUY2, {0x80, 128, 0x80, 128}},
                                         FillCase{MPEG4_FORMAT_BGRX, {0x80, 0x80, 0x80, 0}},
                                         FillCase{MPEG4_FORMAT_BGR24, {0x80, 0x80, 0x80}},
                                         FillCase{MPEG4_FORMAT_RGB565, {0x10, 0x84}},
                                         FillCase{MPEG4_FORMAT_RGB555, {0x10, 0x42}}));

TEST(SolidFills, PlanarFillHasNeutralChroma) {
  DecoderPtr decoder = MakeDecoder(32, 16, 32, MPEG4_FORMAT_I420);
  auto out = ExactBuffer(32 * 16 * 3 / 2);
  std::vector<uint8_t> frame = SolidFrame(0x30, Storage::Plain);
  EXPECT_EQ(Mpeg4DecDecode(decoder.get(), frame.data(), 8, out.get(), 0), 8u);
  // Luma fills the first 32 x 16 = 512 bytes; the two 16 x 8 chroma planes fill bytes 512 to 767
  // with 128.
  EXPECT_TRUE(std::all_of(out.get(), out.get() + 512, [](uint8_t v) { return v == 0x30; }));
  EXPECT_TRUE(std::all_of(out.get() + 512, out.get() + 768, [](uint8_t v) { return v == 128; }));
}

// Sizes that are not whole macroblocks write exactly the open size: the
// wrappers' buffer of width x height x 2 bytes at a stride of width x 2.
TEST(OpenSize, WritesNeverPassTheOpenSize) {
  struct Size {
    int width, height;
  };
  // Each size leaves part of a macroblock: 22 and 1080 are not multiples of 16, width 18 spills 2
  // pixels into a second column, and 2 rows fill only part of one macroblock row.
  for (Size size : {Size{40, 22}, Size{1920, 1080}, Size{18, 2}}) {
    DecoderPtr decoder = MakeDecoder(size.width, size.height, size.width * 2, MPEG4_FORMAT_YUY2);
    // Rounds up to whole macroblocks: 40x22 gives 3 x 2 = 6, 1920x1080 gives 120 x 68, and 18x2
    // gives 2 x 1.
    int mbs = ((size.width + 15) / 16) * ((size.height + 15) / 16);
    PictureWriter writer(mpeg4_fixture::Framing::FrameHeader, PictureOptions{false, 4});
    // Uses default intra macroblocks, which the check below expects to decode to flat grey.
    for (int m = 0; m < mbs; ++m) writer.Intra(mpeg4_fixture::IntraMacroblock{});
    std::vector<uint8_t> frame = writer.Finish();
    size_t bytes = static_cast<size_t>(size.width) * size.height * 2;
    auto out = ExactBuffer(bytes);
    // A complete decode returns the frame's byte count.
    EXPECT_EQ(Mpeg4DecDecode(decoder.get(), frame.data(), static_cast<DWORD>(frame.size()),
                             out.get(), 0),
              frame.size());
    // Flat grey everywhere: every byte was written.
    EXPECT_TRUE(std::all_of(out.get(), out.get() + bytes, [](uint8_t v) { return v == 128; }));
    // The solid-fill path must also stay within the same exact buffer, where the sanitizer build
    // would flag any write past its end.
    std::vector<uint8_t> solid = SolidFrame(9, Storage::Plain);
    EXPECT_EQ(Mpeg4DecDecode(decoder.get(), solid.data(), 8, out.get(), 0), 8u);
  }
}

TEST(RawOutput, CopiesTheInternalPlanes) {
  DecoderPtr decoder = MakeDecoder(40, 22, 80, MPEG4_FORMAT_YUY2);
  // The raw layout is 80 bytes per row over 32 rows, which is the height rounded up to two
  // macroblock rows, times 3/2 for chroma: 3840 bytes.
  ASSERT_EQ(Mpeg4DecRawSize(decoder.get()), size_t{80} * 32 * 3 / 2);
  PictureWriter writer(mpeg4_fixture::Framing::FrameHeader, PictureOptions{false, 4});
  // Six macroblocks cover the 3 x 2 grid of 40x22. Their DC differentials change per macroblock,
  // so the picture is not flat and a misplaced copy would show.
  for (int m = 0; m < 6; ++m) {
    mpeg4_fixture::IntraMacroblock mb;
    mb.blocks[0].dc_differential = m * 3;
    mb.blocks[4].dc_differential = -m;
    writer.Intra(mb);
  }
  std::vector<uint8_t> frame = writer.Finish();
  auto raw = ExactBuffer(Mpeg4DecRawSize(decoder.get()));
  // RAW_OUTPUT writes the internal planes instead of converting them to the output format.
  ASSERT_NE(Mpeg4DecDecode(decoder.get(), frame.data(), static_cast<DWORD>(frame.size()),
                           raw.get(), MPEG4_DEC_RAW_OUTPUT),
            0u);
  // Written from the raw copy, the picture equals the direct output.
  DecoderPtr twin = MakeDecoder(40, 22, 80, MPEG4_FORMAT_YUY2);
  // A second decoder with the same settings decodes the same frame straight to YUY2, which gives
  // the reference picture.
  auto direct = ExactBuffer(40 * 22 * 2), from_raw = ExactBuffer(40 * 22 * 2);
  ASSERT_NE(Mpeg4DecDecode(twin.get(), frame.data(), static_cast<DWORD>(frame.size()),
                           direct.get(), MPEG4_DEC_NO_DEBLOCK),
            0u);
  // The twin's output settings convert the first decoder's raw copy, and the result must equal the
  // twin's direct output byte for byte over 40 x 22 x 2 bytes.
  Mpeg4DecOutputPicture(twin.get(), raw.get(), from_raw.get(), MPEG4_DEC_NO_DEBLOCK);
  EXPECT_TRUE(std::equal(direct.get(), direct.get() + 40 * 22 * 2, from_raw.get()));

  // A not-coded frame in raw output: luma rows of the value, neutral chroma.
  RawPicture expected(40, 22, 0x44);
  // This buffer is sized from the first decoder, which now receives a swapped-storage solid frame.
  auto solid_raw = ExactBuffer(Mpeg4DecRawSize(decoder.get()));
  std::vector<uint8_t> solid = SolidFrame(0x44, Storage::Swapped);
  EXPECT_EQ(Mpeg4DecDecode(decoder.get(), solid.data(), 8, solid_raw.get(), MPEG4_DEC_RAW_OUTPUT),
            8u);
  // expected supplies only W, H and the raw stride S. Only the visible W x H luma is checked, not
  // the padding at the end of each row.
  for (int y = 0; y < expected.H; ++y)
    for (int x = 0; x < expected.W; ++x)
      ASSERT_EQ(solid_raw[y * expected.S + x], 0x44) << x << "," << y;
  for (int y = 0; y < expected.H / 2; ++y)
    for (int x = 0; x < expected.W / 2; ++x) {
      // Chroma rows follow the luma rows; within each row, U takes the first half of the stride
      // and V starts at S / 2.
      ASSERT_EQ(solid_raw[(expected.H + y) * expected.S + x], 128);
      ASSERT_EQ(solid_raw[(expected.H + y) * expected.S + expected.S / 2 + x], 128);
    }
}

// Formats without a writer, a byte count that does not fit the format and
// planar output with a negative stride leave no output format: a decode
// that names a destination then gives no picture and writes nothing.
TEST(OutputSettings, UnusableFormatsAreRefused) {
  // Each entry is a stride and a format. -16 with I420 is the planar negative-stride case, and the
  // rest are format values the test expects to be refused.
  const std::pair<LONG, DWORD> kRefused[] = {
      {32, 0x000}, {32, 0x700}, {32, 0x103}, {-16, MPEG4_FORMAT_I420}, {32, 0x801}};
  std::vector<uint8_t> frame = SolidFrame(0x50, Storage::Plain);
  for (auto [stride, format] : kRefused) {
    DecoderPtr decoder = MakeDecoder(16, 16, stride, format);
    auto out = ExactBuffer(16 * 16 * 4);
    // With no usable output format, the decode returns 0 even for a valid solid frame.
    EXPECT_EQ(Mpeg4DecDecode(decoder.get(), frame.data(), 8, out.get(), 0), 0u) << format;
    // All 1024 bytes must still hold ExactBuffer's 0xEE fill.
    EXPECT_TRUE(std::all_of(out.get(), out.get() + 1024, [](uint8_t v) { return v == 0xEE; }));
  }
}

// The caller may supply the decoder's memory; destroy leaves it to the caller.
TEST(Memory, CallerSuppliedBlock) {
  // The block size for a 64x48 decoder. Width 63 and width 4096 both give size 0, and width 0
  // gives a null state.
  size_t size = Mpeg4DecMemorySize(64, 48);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(Mpeg4DecMemorySize(63, 48), 0u);
  EXPECT_EQ(Mpeg4DecMemorySize(4096, 48), 0u);
  EXPECT_EQ(Mpeg4DecCreate(0, 16, nullptr), nullptr);
  std::vector<uint8_t> block(size);
  // Both create functions take the same caller block in turn, and each state is destroyed before
  // the next create reuses the block.
  for (auto create : {Mpeg4DecCreate, Mpeg4IsoDecCreate}) {
    MPEG4_DEC_STATE *state = create(64, 48, block.data());
    ASSERT_NE(state, nullptr);
    auto *p = reinterpret_cast<uint8_t *>(state);
    // The state must lie inside the block, at least 32 bytes past its start.
    EXPECT_GE(p - 32, block.data());
    EXPECT_LT(p, block.data() + size);
    // The stride is 64 pixels x 2 bytes for YUY2, which is 128 bytes.
    Mpeg4DecSetOutput(state, 128, MPEG4_FORMAT_YUY2);
    auto out = ExactBuffer(64 * 48 * 2);
    // The temporary RawPicture lives until the end of the full expression, so its data stays valid
    // while it is written.
    Mpeg4DecOutputPicture(state, RawPicture(64, 48, 16).data.data(), out.get(), 0);
    EXPECT_EQ(out[0], 16);
    // Destroy leaves the block to the caller; the vector frees it when the test ends.
    Mpeg4DecDestroy(state);
  }
}

}  // namespace
}  // namespace mpeg4_test
