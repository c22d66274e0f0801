/*
 * Builds test pictures and reads or writes single pixels in RGB and YUV layouts, with each offset
 * worked out per pixel. YuvOffsets gives each YUV pixel's Y, U and V byte positions for ReadYuv
 * and WriteYuv. kRgbLayouts gives each RGB channel's byte position for MakePicture and ReadRgb.
 * PictureBytes sizes the buffers MakePicture fills.
 */
#include "tests/render/picture_samples.h"

namespace render_test {
namespace {

struct Offsets {
  size_t y, u, v;
};

// Example for NV12 at 4x2, pixel (3,1): luma = 8, semi = 8 + 0*4 + 2 = 10, so Y is at 7, U at 10
// and V at 11.
Offsets YuvOffsets(DWORD fourcc, int width, int height, int x, int y) {
  const size_t w = width, h = height, luma = w * h;
  // 4:2:0 chroma is shared by 2x2 blocks, so both coordinates are halved; semi-planar rows hold w
  // bytes of interleaved chroma pairs.
  const size_t planar = (y / 2) * (w / 2) + x / 2;
  const size_t semi = luma + (y / 2) * w + (x & ~1);
  // Two pixels share four bytes. For YUY2 at 4x2, pixel (3,1): pair = 8 + 4 = 12, odd = 2, so Y is
  // at 14, U at 13 and V at 15.
  const size_t pair = y * w * 2 + (x / 2) * 4, odd = (x & 1) * 2;
  switch (fourcc) {
    case FOURCC_I420: return {y * w + x, luma + planar, luma + luma / 4 + planar};
    case FOURCC_YV12: return {y * w + x, luma + luma / 4 + planar, luma + planar};
    case FOURCC_NV12: return {y * w + x, semi, semi + 1};
    case FOURCC_NV21: return {y * w + x, semi + 1, semi};
    case FOURCC_YUY2: return {pair + odd, pair + 1, pair + 3};
    case FOURCC_UYVY: return {pair + 1 + odd, pair, pair + 2};
    case FOURCC_YVYU: return {pair + odd, pair + 3, pair + 1};
    // Every unlisted fourcc is read as three bytes per pixel in U, Y, V order.
    default /* IYU2 */: {
      const size_t at = (y * w + x) * 3;
      return {at + 1, at, at + 2};
    }
  }
}

struct RgbLayout {
  DWORD format;
  int r, g, b, bytes;
};
// Each entry gives the byte index of R, G and B inside one pixel, plus the pixel size.
constexpr RgbLayout kRgbLayouts[] = {
    {PIXEL_FORMAT_RGB24, 0, 1, 2, 3}, {PIXEL_FORMAT_BGR24, 2, 1, 0, 3}, {PIXEL_FORMAT_ARGB, 1, 2, 3, 4},
    {PIXEL_FORMAT_RGBA, 0, 1, 2, 4},  {PIXEL_FORMAT_ABGR, 3, 2, 1, 4},  {PIXEL_FORMAT_BGRA, 2, 1, 0, 4},
};

const RgbLayout *FindRgb(DWORD format) {
  for (const RgbLayout &layout : kRgbLayouts)
    if (layout.format == format) return &layout;
  return nullptr;
}

}  // namespace

bool IsRgbFormat(DWORD format) { return FindRgb(format) != nullptr; }

size_t PictureBytes(DWORD format, int width, int height) {
  const size_t pixels = size_t(width) * height;
  if (const RgbLayout *rgb = FindRgb(format)) return pixels * rgb->bytes;
  switch (format) {
    case FOURCC_YUY2:
    case FOURCC_UYVY:
    case FOURCC_YVYU: return pixels * 2;
    case FOURCC_IYU2: return pixels * 3;
    // Unlisted formats are sized as 4:2:0, at 1.5 bytes per pixel.
    default: return pixels * 3 / 2;
  }
}

std::vector<uint8_t> MakePicture(DWORD format, int width, int height, const std::function<Colour(int, int)> &colour) {
  // The 0x5A fill shows any byte that no pixel wrote.
  std::vector<uint8_t> picture(PictureBytes(format, width, height), 0x5A);
  const RgbLayout *rgb = FindRgb(format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Colour c = colour(x, y);
      if (rgb) {
        uint8_t *at = picture.data() + (size_t(y) * width + x) * rgb->bytes;
        // Alpha leads in ARGB and ABGR and trails in the other four-byte formats.
        if (rgb->bytes == 4) at[(rgb->format == PIXEL_FORMAT_ARGB || rgb->format == PIXEL_FORMAT_ABGR) ? 0 : 3] = 255;
        at[rgb->r] = c.rgb.r;
        at[rgb->g] = c.rgb.g;
        at[rgb->b] = c.rgb.b;
      } else {
        // Shared chroma is overwritten as the loops go on, so the last pixel of each block or pair
        // sets it.
        WriteYuv(format, picture.data(), width, height, x, y, c.yuv);
      }
    }
  }
  return picture;
}

Yuv ReadYuv(DWORD fourcc, const uint8_t *picture, int width, int height, int x, int y) {
  const Offsets at = YuvOffsets(fourcc, width, height, x, y);
  return {picture[at.y], picture[at.u], picture[at.v]};
}

void WriteYuv(DWORD fourcc, uint8_t *picture, int width, int height, int x, int y, Yuv sample) {
  const Offsets at = YuvOffsets(fourcc, width, height, x, y);
  picture[at.y] = sample.y;
  picture[at.u] = sample.u;
  picture[at.v] = sample.v;
}

// The format must be one of kRgbLayouts.
Rgb ReadRgb(DWORD format, const uint8_t *picture, int width, int x, int y) {
  const RgbLayout *rgb = FindRgb(format);
  const uint8_t *at = picture + (size_t(y) * width + x) * rgb->bytes;
  return {at[rgb->r], at[rgb->g], at[rgb->b]};
}

}  // namespace render_test
