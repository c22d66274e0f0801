// The converter module: every accepted pair of formats, scaling, and the
// codes of its checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

#include "korvex/render/swscale.h"
#include "tests/render/picture_samples.h"
#include "tests/support/guarded_bytes.h"

using namespace render_test;
using testing_support::GuardedBytes;

namespace {

// The twelve formats the converter accepts; the pair tests run every one of the 12x12 pairs.
constexpr DWORD kFormats[] = {FOURCC_I420,       FOURCC_YV12,       FOURCC_NV12,      FOURCC_NV21,
                              FOURCC_YUY2,       FOURCC_UYVY,       PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGR24,
                              PIXEL_FORMAT_ARGB, PIXEL_FORMAT_RGBA, PIXEL_FORMAT_ABGR, PIXEL_FORMAT_BGRA};

std::string FormatName(DWORD format) {
  // Values below 256 are printed as numbers. Larger values are printed as four characters, lowest
  // byte first.
  if (format < 256) return "pixel format " + std::to_string(format);
  return std::string{char(format), char(format >> 8), char(format >> 16), char(format >> 24)};
}

// Four quadrants of different colours, so a swapped plane, channel or row
// order shows.
Colour Quadrant(int x, int y, int width, int height) {
  // With an odd size, width / 2 rounds down, so the right or bottom quadrant gets the extra column
  // or row; for width 5, columns 2 to 4 are the right half.
  const bool right = x >= width / 2, bottom = y >= height / 2;
  return bottom ? (right ? kGrey : kBlue) : (right ? kGreen : kRed);
}

SCALE_CREATE_PARAM Param(DWORD src, int sw, int sh, DWORD dst, int dw, int dh, DWORD flags = SCALE_AREA) {
  // 16 is the size of each picture-format record, as in PICTURE_FORMAT {16, ...}; the one default
  // flag is SCALE_AREA.
  return {sizeof(SCALE_CREATE_PARAM), {16, src, sw, sh}, {16, dst, dw, dh}, flags, {}};
}

template <class Bytes>
DATA_BUFFER Buffer(Bytes &bytes, size_t length) {
  // `length` can be less than the bytes held, which lets the tests declare a buffer one byte
  // short.
  return {sizeof(DATA_BUFFER), DWORD(length), bytes.data(), 0};
}

void ExpectNear(int actual, int expected, int tolerance, const std::string &what) {
  EXPECT_LE(std::abs(actual - expected), tolerance) << what << ": " << actual << " vs " << expected;
}

// Converts a quadrant picture from src to dst, each in a buffer of exactly
// its size that ends at a page the process may not touch, and checks the
// middle and the outer corner of each quadrant in the destination's own
// colour space: every pixel up to the last column and row is converted.
void CheckConversion(DWORD src, int sw, int sh, DWORD dst, int dw, int dh, DWORD flags) {
  // Labels every failure with the pair, both sizes and the flags.
  const std::string pair = FormatName(src) + " " + std::to_string(sw) + "x" + std::to_string(sh) + " -> " +
                           FormatName(dst) + " " + std::to_string(dw) + "x" + std::to_string(dh) + " flags " +
                           std::to_string(flags);
  SCALE_CREATE_PARAM param = Param(src, sw, sh, dst, dw, dh, flags);
  CSwScale *converter = nullptr;
  // An ASSERT in this void helper returns only from the helper, so the calling loop goes on to the
  // next pair.
  ASSERT_EQ(CreatePictureConverter(&param, &converter), 0) << pair;
  const std::vector<uint8_t> picture = MakePicture(src, sw, sh, [&](int x, int y) { return Quadrant(x, y, sw, sh); });
  const GuardedBytes in(picture.data(), picture.size());
  GuardedBytes out(PictureBytes(dst, dw, dh));
  DATA_BUFFER source = Buffer(in, in.size()), destination = Buffer(out, out.size());
  ASSERT_EQ(ConvertPicture(converter, &source, &destination), 0) << pair;
  // On success, the destination's length is set to the exact picture size.
  EXPECT_EQ(destination.dwLength, PictureBytes(dst, dw, dh)) << pair;

  const bool scaled = sw != dw || sh != dh;
  // 0 for the same format at the same size, 6 for a change of format alone, and 12 whenever the
  // picture is scaled.
  const int tolerance = src == dst && !scaled ? 0 : scaled ? 12 : 6;
  // At 32x16 the rows are 0, 4, 12 and 15 and the columns 0, 8, 24 and 31: the middle and the
  // outer edge of each quadrant, including the last row and column.
  for (int qy : {0, dh / 4, dh * 3 / 4, dh - 1}) {
    for (int qx : {0, dw / 4, dw * 3 / 4, dw - 1}) {
      // The expected colour is computed at the destination size, because scaling moves the
      // quadrant borders.
      const Colour want = Quadrant(qx, qy, dw, dh);
      const std::string at = pair + " at " + std::to_string(qx) + "," + std::to_string(qy);
      // RGB destinations are read as RGB; all others are read as YUV.
      if (IsRgbFormat(dst)) {
        const Rgb got = ReadRgb(dst, out.data(), dw, qx, qy);
        ExpectNear(got.r, want.rgb.r, tolerance, at + " R");
        ExpectNear(got.g, want.rgb.g, tolerance, at + " G");
        ExpectNear(got.b, want.rgb.b, tolerance, at + " B");
      } else {
        const Yuv got = ReadYuv(dst, out.data(), dw, dh, qx, qy);
        ExpectNear(got.y, want.yuv.y, tolerance, at + " Y");
        ExpectNear(got.u, want.yuv.u, tolerance, at + " U");
        ExpectNear(got.v, want.yuv.v, tolerance, at + " V");
      }
    }
  }
  EXPECT_EQ(DestroyPictureConverter(converter), 0);
}

TEST(PictureConverter, ConvertsEveryAcceptedPairOfFormats) {
  for (DWORD src : kFormats)
    for (DWORD dst : kFormats) CheckConversion(src, 32, 16, dst, 32, 16, SCALE_AREA);
}

// Widths libswscale converts in whole steps and widths it does not, planes
// of aligned and unaligned lengths, and pictures smaller than its steps.
TEST(PictureConverter, ConvertsEveryAcceptedPairAtSizesLibswscaleDoesNotRoundItself) {
  // Each size runs all 144 pairs.
  for (const auto &[width, height] : {std::pair{36, 20}, std::pair{100, 62}, std::pair{720, 48}, std::pair{352, 288}})
    for (DWORD src : kFormats)
      for (DWORD dst : kFormats) CheckConversion(src, width, height, dst, width, height, SCALE_AREA);
}

TEST(PictureConverter, ScalesWithEveryAlgorithm) {
  for (DWORD flags : {SCALE_FAST_BILINEAR, SCALE_BILINEAR, SCALE_BICUBIC, SCALE_EXPERIMENTAL, SCALE_POINT, SCALE_AREA,
                      SCALE_GAUSS, SCALE_SINC, SCALE_LANCZOS, SCALE_SPLINE}) {
    // Each algorithm scales down from planar to RGB and up from semi-planar to planar, then at odd
    // ratios and sizes.
    CheckConversion(FOURCC_I420, 128, 64, PIXEL_FORMAT_BGR24, 64, 32, flags);
    CheckConversion(FOURCC_NV12, 64, 32, FOURCC_YV12, 128, 64, flags);
    // Down and up by odd ratios, between widths of no whole step; quadrants
    // wider than the longest filters reach.
    CheckConversion(FOURCC_YV12, 196, 124, PIXEL_FORMAT_RGB24, 100, 62, flags);
    CheckConversion(FOURCC_UYVY, 52, 44, FOURCC_NV21, 100, 62, flags);
    CheckConversion(PIXEL_FORMAT_BGRA, 352, 288, FOURCC_I420, 98, 46, flags);
    CheckConversion(FOURCC_NV12, 98, 46, PIXEL_FORMAT_ARGB, 720, 144, flags);
  }
}

// Planar 4:2:0 pictures scaled to another size are read where they lie:
// libswscale's filtering scaler reads nothing past a source. At the sizes of
// recorders and of grid cells, with every algorithm, each source ends at a
// page the process may not touch.
TEST(PictureConverter, ScaledPlanarSourcesAreReadWhereTheyLieAndNoFurther) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // Cases include down- and upscaling from common recorder sizes to small and large targets, each
  // run for both planar layouts and every algorithm.
  const Case cases[] = {
      {704, 576, 478, 270},  {704, 576, 480, 270}, {704, 576, 1280, 720}, {704, 576, 238, 134},
      {720, 576, 478, 270},  {720, 576, 960, 540}, {352, 288, 478, 270},  {352, 288, 1280, 720},
      {1920, 1080, 478, 270}, {1920, 1080, 960, 540},
  };
  for (DWORD flags : {SCALE_FAST_BILINEAR, SCALE_BILINEAR, SCALE_BICUBIC, SCALE_EXPERIMENTAL, SCALE_POINT, SCALE_AREA,
                      SCALE_GAUSS, SCALE_SINC, SCALE_LANCZOS, SCALE_SPLINE})
    for (DWORD format : {FOURCC_I420, FOURCC_YV12})
      for (const Case &c : cases) CheckConversion(format, c.sw, c.sh, PIXEL_FORMAT_BGRA, c.dw, c.dh, flags);
  // The narrowest sources read in place, with filters short enough that
  // their small quadrants keep their colours.
  for (DWORD flags : {SCALE_BILINEAR, SCALE_POINT, SCALE_AREA})
    for (DWORD format : {FOURCC_I420, FOURCC_YV12}) {
      // At 16x16 and 18x10, each quadrant is only 8 or 9 pixels wide.
      CheckConversion(format, 16, 16, PIXEL_FORMAT_BGRA, 100, 62, flags);
      CheckConversion(format, 18, 10, PIXEL_FORMAT_BGRA, 478, 270, flags);
    }
}

// The fast bilinear upscaler of libswscale reads past the end of a source's
// rows (the converter copies such sources first): the guard of these tests
// catches it at the first byte.
void UpscaleFastFromAGuardedSource() {
  // Calls libswscale directly, without the converter, on a 176x144 source exactly as long as its
  // three planes.
  constexpr int kWidth = 176, kHeight = 144, kTargetWidth = 480, kTargetHeight = 270;
  const GuardedBytes source(size_t(kWidth) * kHeight * 3 / 2);
  // The target has 4096 spare bytes, so only a read past the source can fault.
  std::vector<uint8_t> target(size_t(kTargetWidth) * kTargetHeight * 4 + 4096);
  SwsContext *context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kTargetWidth, kTargetHeight,
                                       AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  // Luma at 0, the first chroma plane at w*h, the second at w*h*5/4; chroma rows are w/2 bytes.
  const uint8_t *planes[4] = {source.data(), source.data() + kWidth * kHeight,
                              source.data() + kWidth * kHeight * 5 / 4, nullptr};
  const int linesizes[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
  uint8_t *out[4] = {target.data(), nullptr, nullptr, nullptr};
  const int outLinesizes[4] = {kTargetWidth * 4, 0, 0, 0};
  sws_scale(context, planes, linesizes, 0, kHeight, out, outLinesizes);
  sws_freeContext(context);
}

TEST(PictureConverterDeathTest, TheGuardCatchesLibswscaleReadingPastASource) {
  // Any death passes, whatever is printed; the guard's fault is what ends the process.
  EXPECT_DEATH(UpscaleFastFromAGuardedSource(), "");
}

TEST(PictureConverter, AcceptsOnlyItsFormats) {
  // Formats the converter rejects, including small numbers and RGB3.
  for (DWORD format : kFormats) EXPECT_TRUE(IsConvertFormat(format)) << FormatName(format);
  // FFmpeg's own numbers for these formats differ from ours and are refused
  // unless they happen to be one of ours.
  for (DWORD format : {FOURCC_YVYU, FOURCC_IYU2, 0u, 1u, 4u, 25u, 26u, 31u, MAKE_FOURCC('R', 'G', 'B', '3')})
    EXPECT_FALSE(IsConvertFormat(format)) << FormatName(format);
}

// Two cases also carry flags 3 yet expect a format or height code, which shows those fields are
// checked before the flags. 702 is refused for RGB24 sources and BGR24 destinations, but accepted
// for YV12 and NV21 sources, and flags 0, 3 and 64 are all refused.
TEST(PictureConverter, CreateChecksInOrder) {
  struct Case {
    const char *what;
    SCALE_CREATE_PARAM param;
    LONG code;
  };
  SCALE_CREATE_PARAM wrongSize = Param(FOURCC_I420, 64, 64, PIXEL_FORMAT_BGR24, 64, 64);
  wrongSize.dwSize = 44;
  const Case cases[] = {
      {"record size", wrongSize, CONVERT_E_RECORD_SIZE},
      {"source YVYU", Param(FOURCC_YVYU, 64, 64, PIXEL_FORMAT_BGR24, 64, 64, 3), CONVERT_E_FORMAT},
      {"source IYU2", Param(FOURCC_IYU2, 64, 64, PIXEL_FORMAT_BGR24, 64, 64), CONVERT_E_FORMAT},
      {"source width 0", Param(FOURCC_I420, 0, 64, PIXEL_FORMAT_BGR24, 64, 64), CONVERT_E_WIDTH},
      {"source width odd", Param(FOURCC_YUY2, 63, 64, PIXEL_FORMAT_BGR24, 64, 64), CONVERT_E_WIDTH},
      {"source RGB24 width 702", Param(PIXEL_FORMAT_RGB24, 702, 64, FOURCC_I420, 64, 64), CONVERT_E_WIDTH},
      {"source height negative", Param(FOURCC_I420, 64, -64, PIXEL_FORMAT_BGR24, 64, 64), CONVERT_E_HEIGHT},
      {"source height odd", Param(FOURCC_I420, 64, 63, PIXEL_FORMAT_BGR24, 64, 64, 3), CONVERT_E_HEIGHT},
      {"destination format", Param(FOURCC_I420, 64, 64, 99, 64, 64), CONVERT_E_FORMAT},
      {"destination BGR24 width 702", Param(FOURCC_YV12, 702, 64, PIXEL_FORMAT_BGR24, 702, 64), CONVERT_E_WIDTH},
      {"destination height 0", Param(FOURCC_I420, 64, 64, PIXEL_FORMAT_BGRA, 64, 0), CONVERT_E_HEIGHT},
      {"flags 0", Param(FOURCC_I420, 64, 64, PIXEL_FORMAT_BGR24, 64, 64, 0), CONVERT_E_FLAGS},
      {"two flags", Param(FOURCC_I420, 64, 64, PIXEL_FORMAT_BGR24, 64, 64, 3), CONVERT_E_FLAGS},
      {"flag 64", Param(FOURCC_I420, 64, 64, PIXEL_FORMAT_BGR24, 64, 64, 64), CONVERT_E_FLAGS},
      {"YV12 width 702", Param(FOURCC_YV12, 702, 64, FOURCC_I420, 702, 64), 0},
      {"ARGB width 702", Param(FOURCC_NV21, 702, 64, PIXEL_FORMAT_ARGB, 702, 64), 0},
  };
  for (const Case &c : cases) {
    CSwScale *converter = nullptr;
    EXPECT_EQ(CreatePictureConverter(&c.param, &converter), c.code) << c.what;
    // The converter is set only on success and stays null on failure.
    EXPECT_EQ(converter != nullptr, c.code == 0) << c.what;
    if (converter) DestroyPictureConverter(converter);
  }
  SCALE_CREATE_PARAM param = Param(FOURCC_I420, 64, 64, PIXEL_FORMAT_BGR24, 64, 64);
  CSwScale *converter = nullptr;
  // Null pointers are checked for both arguments.
  EXPECT_EQ(CreatePictureConverter(nullptr, &converter), CONVERT_E_NULL_POINTER);
  EXPECT_EQ(CreatePictureConverter(&param, nullptr), CONVERT_E_NULL_POINTER);
}

// Planar and semi-planar 4:2:0 need w*h*3/2 bytes, packed 4:2:2 needs w*h*2, RGB24 needs 3 bytes
// per pixel and 32-bit formats 4; for example, 702x2 RGB24 is 4212.
TEST(PictureConverter, BufferSizes) {
  struct Case {
    DWORD format;
    LONG width, height, size;
  };
  const Case cases[] = {
      {FOURCC_I420, 704, 576, 704 * 576 * 3 / 2}, {FOURCC_NV21, 352, 288, 352 * 288 * 3 / 2},
      {FOURCC_UYVY, 320, 240, 320 * 240 * 2},     {PIXEL_FORMAT_RGB24, 702, 2, 702 * 2 * 3},
      {PIXEL_FORMAT_ABGR, 1920, 1080, 1920 * 1080 * 4},
  };
  for (const Case &c : cases) {
    PICTURE_FORMAT format = {16, c.format, c.width, c.height};
    LONG size = -1;
    EXPECT_EQ(GetPictureBufferSize(&format, &size), 0);
    EXPECT_EQ(size, c.size) << FormatName(c.format);
  }
  LONG size = 0;
  PICTURE_FORMAT format = {16, FOURCC_I420, 64, 64};
  EXPECT_EQ(GetPictureBufferSize(nullptr, &size), CONVERT_E_NULL_POINTER);
  EXPECT_EQ(GetPictureBufferSize(&format, nullptr), CONVERT_E_NULL_POINTER);
  format.dwSize = 12;
  EXPECT_EQ(GetPictureBufferSize(&format, &size), CONVERT_E_RECORD_SIZE);
  format = {16, FOURCC_YVYU, 64, 64};
  EXPECT_EQ(GetPictureBufferSize(&format, &size), CONVERT_E_FORMAT);
  format = {16, FOURCC_I420, 0, 64};
  // A zero width here gives the general failure, not the width code that creation returns.
  EXPECT_EQ(GetPictureBufferSize(&format, &size), CONVERT_E_FAILURE);
  // Sizes past what a 32-bit size can say are refused, not wrapped.
  format = {16, PIXEL_FORMAT_BGRA, 0x40000, 0x40000};
  // 0x40000 * 0x40000 * 4 is 2^38 bytes, whose low 32 bits are all zero.
  EXPECT_EQ(GetPictureBufferSize(&format, &size), CONVERT_E_FAILURE);
}

class ConverterCalls : public testing::Test {
 protected:
  void SetUp() override {
    // A 64x32 planar source to BGR24: in_ is exactly the source size, and outBytes_ is 64*32*3 =
    // 6144.
    SCALE_CREATE_PARAM param = Param(FOURCC_I420, 64, 32, PIXEL_FORMAT_BGR24, 64, 32);
    ASSERT_EQ(CreatePictureConverter(&param, &converter_), 0);
    in_ = MakePicture(FOURCC_I420, 64, 32, [](int x, int y) { return Quadrant(x, y, 64, 32); });
  }
  void TearDown() override { DestroyPictureConverter(converter_); }

  CSwScale *converter_ = nullptr;
  std::vector<uint8_t> in_;
  const size_t outBytes_ = 64 * 32 * 3;
};

TEST_F(ConverterCalls, ChecksRecordsAndPointers) {
  std::vector<uint8_t> out(outBytes_);
  DATA_BUFFER source = Buffer(in_, in_.size()), destination = Buffer(out, out.size());
  // A null converter is reported before any pointer or record check.
  EXPECT_EQ(ConvertPicture(nullptr, &source, &destination), CONVERT_E_INVALID_OBJECT);
  EXPECT_EQ(ConvertPicture(converter_, nullptr, &destination), CONVERT_E_NULL_POINTER);
  EXPECT_EQ(ConvertPicture(converter_, &source, nullptr), CONVERT_E_NULL_POINTER);
  DATA_BUFFER wrong = source;
  // A record size one past 16 is refused.
  wrong.dwSize = 16 + 1;
  EXPECT_EQ(ConvertPicture(converter_, &wrong, &destination), CONVERT_E_RECORD_SIZE);
  wrong = destination;
  wrong.pData = nullptr;
  // A null data pointer inside the destination record is refused as well.
  EXPECT_EQ(ConvertPicture(converter_, &source, &wrong), CONVERT_E_NULL_POINTER);
  EXPECT_EQ(DestroyPictureConverter(nullptr), CONVERT_E_INVALID_OBJECT);
}

TEST_F(ConverterCalls, ShortBuffersAreRefusedUntouched) {
  std::vector<uint8_t> out(outBytes_, 0xEE);
  // One byte short on either side is refused before anything is written.
  DATA_BUFFER shortSource = Buffer(in_, in_.size() - 1), destination = Buffer(out, out.size());
  EXPECT_EQ(ConvertPicture(converter_, &shortSource, &destination), CONVERT_E_BUFFER_TOO_SMALL);
  DATA_BUFFER source = Buffer(in_, in_.size()), shortDestination = Buffer(out, outBytes_ - 1);
  EXPECT_EQ(ConvertPicture(converter_, &source, &shortDestination), CONVERT_E_BUFFER_TOO_SMALL);
  // The destination keeps its declared length, its bytes stay 0xEE, and the refused calls are not
  // counted as conversions.
  EXPECT_EQ(shortDestination.dwLength, outBytes_ - 1);
  EXPECT_EQ(out, std::vector<uint8_t>(outBytes_, 0xEE));

  CONVERT_STATUS status = {};
  status.dwSize = sizeof(CONVERT_STATUS);
  ASSERT_EQ(GetConverterStatus(converter_, &status), 0);
  EXPECT_EQ(status.dwConversions, 0u);
}

TEST_F(ConverterCalls, CountsSuccessfulConversions) {
  std::vector<uint8_t> out(outBytes_);
  for (int i = 0; i < 3; ++i) {
    DATA_BUFFER source = Buffer(in_, in_.size()), destination = Buffer(out, out.size());
    ASSERT_EQ(ConvertPicture(converter_, &source, &destination), 0);
  }
  CONVERT_STATUS status = {};
  // A status record with dwSize 0 is refused before anything is filled; the null checks follow
  // once the size is set.
  EXPECT_EQ(GetConverterStatus(converter_, &status), CONVERT_E_RECORD_SIZE);
  status.dwSize = sizeof(CONVERT_STATUS);
  EXPECT_EQ(GetConverterStatus(nullptr, &status), CONVERT_E_INVALID_OBJECT);
  EXPECT_EQ(GetConverterStatus(converter_, nullptr), CONVERT_E_NULL_POINTER);
  ASSERT_EQ(GetConverterStatus(converter_, &status), 0);
  // After the call the record reads 24 bytes and counts the three conversions; the accumulated
  // time stays under 10,000,000.
  EXPECT_EQ(status.dwSize, 24u);
  EXPECT_EQ(status.dwConversions, 3u);
  EXPECT_LT(status.qwTime, 10'000'000u);
}

}  // namespace
