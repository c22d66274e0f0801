/*
 * Finds the bytes that hold a pixel's luma and shared chroma in six YUV layouts, then writes and
 * reads colours through those offsets. Locate turns a position into the three offsets, and
 * OsdFillRect and OsdCellColour call it per pixel or per 2×2 block. OsdPixelWriter calls Locate
 * once at (0, 0) and keeps pitches and steps, so Set needs no per-pixel format test. Bits per
 * pixel decide which FourCCs the OSD can draw.
 */
#include "korvex/render/osd_picture.h"

#include <algorithm>

namespace korvex::render {
namespace {

bool IsPlanar(DWORD fourcc) { return fourcc == FOURCC_I420 || fourcc == FOURCC_YV12; }
bool IsSemiPlanar(DWORD fourcc) { return fourcc == FOURCC_NV12 || fourcc == FOURCC_NV21; }
bool IsPacked(DWORD fourcc) { return fourcc == FOURCC_YUY2 || fourcc == FOURCC_UYVY; }

// Where the samples of one pixel sit: its luma and the chroma it shares.
struct SampleAt {
  size_t y, u, v;
};

// Packed rows take 2 bytes per pixel, and each pixel pair shares 4 bytes: Y0 U Y1 V for YUY2, U Y0
// V Y1 for UYVY. In YUY2, pixel (3, 0) has luma at 6, U at 5 and V at 7. Semi-planar formats put
// one interleaved chroma row of w bytes after the luma for every two luma rows.
SampleAt Locate(const OsdPicture &p, int x, int y) {
  const size_t w = p.width, luma = w * p.height;
  if (IsPacked(p.fourcc)) {
    const size_t pair = size_t(y) * w * 2 + size_t(x & ~1) * 2;
    if (p.fourcc == FOURCC_YUY2) return {size_t(y) * w * 2 + size_t(x) * 2, pair + 1, pair + 3};
    return {size_t(y) * w * 2 + size_t(x) * 2 + 1, pair, pair + 2};
  }
  if (IsSemiPlanar(p.fourcc)) {
    const size_t pair = luma + size_t(y / 2) * w + size_t(x & ~1);
    return p.fourcc == FOURCC_NV12 ? SampleAt{size_t(y) * w + x, pair, pair + 1}
                                   : SampleAt{size_t(y) * w + x, pair + 1, pair};
  }
  // Planar chroma is two quarter-size planes, U then V for I420 and V then U for YV12. At width 8,
  // pixel (3, 5) uses chroma index 2 × 4 + 1 = 9 in each plane.
  const size_t chroma = size_t(y / 2) * (w / 2) + x / 2;
  const size_t first = luma + chroma, second = luma + (w / 2) * size_t(p.height / 2) + chroma;
  return p.fourcc == FOURCC_I420 ? SampleAt{size_t(y) * w + x, first, second}
                                 : SampleAt{size_t(y) * w + x, second, first};
}

}  // namespace

OsdYuv OsdRgbToYuv(BYTE red, BYTE green, BYTE blue) {
  auto clamp = [](int value) { return BYTE(std::clamp(value, 0, 255)); };
  const int r = red, g = green, b = blue;
  // Studio-range coefficients are scaled by 128, and the divisions truncate toward zero. White
  // (255, 255, 255) gives Y 28305 / 128 + 16 = 237, with U and V at 128.
  return {clamp((33 * r + 65 * g + 13 * b) / 128 + 16), clamp((-19 * r - 37 * g + 56 * b) / 128 + 128),
          clamp((56 * r - 47 * g - 9 * b) / 128 + 128)};
}

void OsdFillRect(const OsdPicture &p, const OsdRect &rect, OsdYuv colour) {
  const size_t w = p.width;
  if (IsPacked(p.fourcc)) {
    const BYTE pair[4] = {colour.y, colour.u, colour.y, colour.v};
    const BYTE swapped[4] = {colour.u, colour.y, colour.v, colour.y};
    const BYTE *pattern = p.fourcc == FOURCC_YUY2 ? pair : swapped;
    for (int y = rect.top; y < rect.bottom; ++y) {
      BYTE *row = p.buffer + size_t(y) * w * 2;
      // Each copy covers two pixels, so the rectangle needs an even right edge, or the last pair
      // reaches one pixel past it.
      for (int x = rect.left; x < rect.right; x += 2) std::copy_n(pattern, 4, row + size_t(x) * 2);
    }
    return;
  }
  for (int y = rect.top; y < rect.bottom; ++y) std::fill_n(p.buffer + size_t(y) * w + rect.left, rect.Width(), colour.y);
  // Chroma is written once per 2×2 block, at the block's even top-left position.
  for (int y = rect.top; y < rect.bottom; y += 2) {
    for (int x = rect.left; x < rect.right; x += 2) {
      const SampleAt at = Locate(p, x, y);
      p.buffer[at.u] = colour.u;
      p.buffer[at.v] = colour.v;
    }
  }
}

OsdYuv OsdCellColour(const OsdPicture &p, int left, int top) {
  const SampleAt at = Locate(p, left, top);
  if (IsPacked(p.fourcc)) {
    const SampleAt odd = Locate(p, left + 1, top);
    // Packed luma is the average of the pair at left and left + 1, so 100 and 51 give 75. The
    // chroma is the pair's shared U and V.
    return {BYTE((p.buffer[at.y] + p.buffer[odd.y]) >> 1), p.buffer[at.u], p.buffer[at.v]};
  }
  return {p.buffer[at.y], p.buffer[at.u], p.buffer[at.v]};
}

OsdPixelWriter::OsdPixelWriter(const OsdPicture &p) {
  // Width and height stay 0, so every Set returns at once.
  if (!p.buffer) return;  // draws nothing
  // Only even widths can be drawn. Packed formats keep every row because each row has its own
  // chroma, while 4:2:0 drops an odd last row.
  width_ = p.width & ~1;
  height_ = IsPacked(p.fourcc) ? p.height : p.height & ~1;
  // The samples of pixel (0, 0) and the distances between those of others.
  const SampleAt origin = Locate(p, 0, 0);
  luma_ = p.buffer + origin.y;
  u_ = p.buffer + origin.u;
  v_ = p.buffer + origin.v;
  const size_t w = p.width;
  if (IsPacked(p.fourcc)) {
    // Packed luma steps 2 bytes per pixel, and chroma steps 4 bytes per pixel pair on the same
    // row, so the row shift is 0.
    lumaPitch_ = chromaPitch_ = w * 2;
    lumaStep_ = 2;
    chromaStep_ = 4;
    chromaRowShift_ = 0;
  } else {
    // The luma step keeps its default of 1, and the chroma row shift keeps 1. Semi-planar chroma
    // rows are w bytes with U and V interleaved, so the step is 2; planar rows are w/2 bytes with
    // a step of 1.
    lumaPitch_ = w;
    chromaPitch_ = IsSemiPlanar(p.fourcc) ? w : w / 2;
    chromaStep_ = IsSemiPlanar(p.fourcc) ? 2 : 1;
  }
}

}  // namespace korvex::render

// A FourCC can be drawn when it has a nonzero bits-per-pixel value.
BOOL IsOsdFourCC(DWORD fourcc) { return GetOsdBitsPerPixel(fourcc) != 0; }

DWORD GetOsdBitsPerPixel(DWORD fourcc) {
  using namespace korvex::render;
  // 4:2:0 stores 8 luma bits plus one U and one V byte per four pixels, which makes 12 bits per
  // pixel.
  if (IsPlanar(fourcc) || IsSemiPlanar(fourcc)) return 12;
  return IsPacked(fourcc) ? 16 : 0;
}
