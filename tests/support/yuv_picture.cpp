/*
 * Builds tightly packed YUV test pictures (planar I420 and YV12, semi-planar NV12 and NV21, packed
 * IYU2 and 4:2:2), converts YUV colours to the RGB a display should show, and checks XRGB rows
 * against them. QuadrantPicture hands YuvPicture a colour per pixel, Bt601 gives the RGB expected
 * of each colour, and QuadrantsOnlyIn reads rows through XrgbRows::At and reports every mismatch
 * as text.
 */
#include "tests/support/yuv_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace testing_support {
namespace {

// Rounds to the nearest whole value, then limits it to a byte: 254.9 gives 255, -3.2 gives 0.
int Clamp(double value) { return std::clamp(int(std::lround(value)), 0, 255); }

}  // namespace

const Yuv kQuadrants[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {170, 166, 16}};

Rgb Bt601(const Yuv &c) {
  // Limited range: Y=16 with U=V=128 gives 0,0,0, and Y=235 gives 1.164 * 219 = 254.9, rounded to
  // 255 in each channel.
  double y = 1.164 * (c.y - 16), u = c.u - 128, v = c.v - 128;
  return Rgb{Clamp(y + 1.596 * v), Clamp(y - 0.813 * v - 0.391 * u), Clamp(y + 2.018 * u)};
}

std::vector<uint8_t> QuadrantPicture(uint32_t fourcc, int width, int height, const Yuv (&quadrants)[4]) {
  // The index is row * 2 + column: with width 8, pixel (4, 0) takes quadrants[1], the top-right
  // one.
  return YuvPicture(fourcc, width, height,
                    [&](int x, int y) { return quadrants[(y >= height / 2) * 2 + (x >= width / 2)]; });
}

std::vector<uint8_t> YuvPicture(uint32_t fourcc, int width, int height, const std::function<Yuv(int, int)> &at) {
  // Sizes in size_t, so that products such as w * h * 3 cannot overflow an int.
  const size_t w = size_t(width), h = size_t(height);
  std::vector<uint8_t> picture;
  if (fourcc == FourCC('I', '4', '2', '0') || fourcc == FourCC('Y', 'V', '1', '2')) {
    // Luma plane, then two quarter-size chroma planes: for 4x2 that is 12 bytes, Y at 0 to 7, the
    // first chroma plane at 8 and 9, the second at 10 and 11.
    picture.assign(w * h * 3 / 2, 0);
    bool vFirst = fourcc == FourCC('Y', 'V', '1', '2');
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) picture[y * w + x] = at(int(x), int(y)).y;
    for (size_t y = 0; y < h / 2; ++y)
      for (size_t x = 0; x < w / 2; ++x) {
        // Each 2x2 square takes the chroma of its top-left pixel.
        const Yuv c = at(int(2 * x), int(2 * y));
        picture[w * h + y * (w / 2) + x] = vFirst ? c.v : c.u;
        // w * h * 5 / 4 is w * h plus the w * h / 4 bytes of the first chroma plane.
        picture[w * h * 5 / 4 + y * (w / 2) + x] = vFirst ? c.u : c.v;
      }
  } else if (fourcc == FourCC('N', 'V', '1', '2') || fourcc == FourCC('N', 'V', '2', '1')) {
    picture.assign(w * h * 3 / 2, 0);
    bool vFirst = fourcc == FourCC('N', 'V', '2', '1');
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) picture[y * w + x] = at(int(x), int(y)).y;
    for (size_t y = 0; y < h / 2; ++y)
      for (size_t x = 0; x + 1 < w; x += 2) {
        const Yuv c = at(int(x), int(2 * y));
        picture[w * h + y * w + x] = vFirst ? c.v : c.u;
        picture[w * h + y * w + x + 1] = vFirst ? c.u : c.v;
      }
  } else if (fourcc == FourCC('I', 'Y', 'U', '2')) {
    // Three bytes per pixel, U, Y, V, with no subsampling.
    picture.assign(w * h * 3, 0);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const Yuv c = at(int(x), int(y));
        uint8_t *p = &picture[(y * w + x) * 3];
        p[0] = c.u, p[1] = c.y, p[2] = c.v;
      }
  } else {
    // 4:2:2 packed: byte order per pixel pair by FourCC.
    picture.assign(w * h * 2, 0);
    // Two pixels share four bytes; any FourCC other than YUY2 and YVYU gets the U, Y, V, Y order,
    // and with an odd width the last pixel of a row stays 0.
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x + 1 < w; x += 2) {
        const Yuv c = at(int(x), int(y));
        uint8_t y0 = c.y, y1 = at(int(x + 1), int(y)).y;
        uint8_t *p = &picture[(y * w + x) * 2];
        if (fourcc == FourCC('Y', 'U', 'Y', '2'))
          p[0] = y0, p[1] = c.u, p[2] = y1, p[3] = c.v;
        else if (fourcc == FourCC('Y', 'V', 'Y', 'U'))
          p[0] = y0, p[1] = c.v, p[2] = y1, p[3] = c.u;
        else
          p[0] = c.u, p[1] = y0, p[2] = c.v, p[3] = y1;
      }
  }
  return picture;
}

Rgb XrgbRows::At(int x, int y) const {
  // Rows start pitch bytes apart, which may be more than width * 4.
  const uint8_t *p = bits + size_t(y) * pitch + size_t(x) * 4;
  return Rgb{p[2], p[1], p[0]};
}

void XrgbRows::Fill(Rgb colour) const {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Writes through the const pointer; the X byte is set to 0.
      auto *p = const_cast<uint8_t *>(bits) + size_t(y) * pitch + size_t(x) * 4;
      p[0] = uint8_t(colour.b), p[1] = uint8_t(colour.g), p[2] = uint8_t(colour.r), p[3] = 0;
    }
}

std::string QuadrantsOnlyIn(const XrgbRows &rows, const RECT &area, POINT middle, Rgb outside, int tolerance) {
  std::ostringstream wrong;
  auto describe = [&](int x, int y, const Rgb &want) {
    const Rgb got = rows.At(x, y);
    wrong << " (" << x << "," << y << ") is " << got.r << "," << got.g << "," << got.b << " not " << want.r << ","
          << want.g << "," << want.b << ";";
  };
  // Samples the outer edges and the middle of each quadrant; right - 1 and bottom - 1 are the last
  // pixels inside the area.
  const LONG xs[] = {area.left, (area.left + middle.x) / 2, (middle.x + area.right) / 2, area.right - 1};
  const LONG ys[] = {area.top, (area.top + middle.y) / 2, (middle.y + area.bottom) / 2, area.bottom - 1};
  for (LONG y : ys)
    for (LONG x : xs) {
      // The colour expected there is that of the quadrant the sample lies in, as seen from
      // `middle`.
      const Rgb want = Bt601(kQuadrants[(y >= middle.y) * 2 + (x >= middle.x)]);
      if (!Near(rows.At(x, y), want, tolerance)) describe(x, y, want);
    }
  // Every pixel outside the area must match `outside` exactly; only the first four that do not are
  // described, the rest only counted.
  int strays = 0;
  for (int y = 0; y < rows.height; ++y)
    for (int x = 0; x < rows.width; ++x) {
      if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) continue;
      if (!Near(rows.At(x, y), outside, 0) && strays++ < 4) describe(x, y, outside);
    }
  if (strays > 4) wrong << " and " << strays - 4 << " more outside";
  return wrong.str();
}

}  // namespace testing_support
