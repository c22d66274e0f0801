// Test pictures in the display FourCCs, tightly packed as decoders deliver
// them, and the colours they should show (BT.601, limited range).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_window.h"

namespace testing_support {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct Yuv {
  uint8_t y, u, v;
};

Rgb Bt601(const Yuv &colour);

// A picture of the colours `at` gives each pixel (x, y); subsampled chroma
// is that of the first pixel of its pair or square.
std::vector<uint8_t> YuvPicture(uint32_t fourcc, int width, int height, const std::function<Yuv(int, int)> &at);

// The four quadrants (top-left, top-right, bottom-left, bottom-right) split
// at width / 2 and height / 2.
std::vector<uint8_t> QuadrantPicture(uint32_t fourcc, int width, int height, const Yuv (&quadrants)[4]);

// Quadrants that convert to clearly different colours.
extern const Yuv kQuadrants[4];

// Rows of 32-bit XRGB pixels (B, G, R, X bytes), as a locked surface shows them.
struct XrgbRows {
  const uint8_t *bits;
  int pitch;
  int width, height;
  Rgb At(int x, int y) const;
  void Fill(Rgb colour) const;
};

// What differs from the quadrant picture converted into `area` (the corners
// and the middles of its quadrants, which meet at `middle`) and from
// `outside` everywhere else in the rows; empty when nothing does.
std::string QuadrantsOnlyIn(const XrgbRows &rows, const RECT &area, POINT middle, Rgb outside, int tolerance);

}  // namespace testing_support
