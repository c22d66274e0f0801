// Test-side knowledge of picture layouts: where each pixel's samples sit in
// every format the converters and the OSD read or write, written per pixel
// so it shares nothing with the code under test.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "korvex/render/convert_types.h"

namespace render_test {

struct Yuv {
  int y, u, v;
};
struct Rgb {
  int r, g, b;
};

// A colour in both spaces (BT.601, limited range).
struct Colour {
  Rgb rgb;
  Yuv yuv;
};
inline constexpr Colour kRed = {{255, 0, 0}, {81, 90, 240}};
inline constexpr Colour kGreen = {{0, 255, 0}, {145, 54, 34}};
inline constexpr Colour kBlue = {{0, 0, 255}, {41, 240, 110}};
inline constexpr Colour kGrey = {{128, 128, 128}, {126, 128, 128}};

bool IsRgbFormat(DWORD format);
size_t PictureBytes(DWORD format, int width, int height);
std::vector<uint8_t> MakePicture(DWORD format, int width, int height, const std::function<Colour(int, int)> &colour);
Yuv ReadYuv(DWORD fourcc, const uint8_t *picture, int width, int height, int x, int y);
void WriteYuv(DWORD fourcc, uint8_t *picture, int width, int height, int x, int y, Yuv sample);
Rgb ReadRgb(DWORD format, const uint8_t *picture, int width, int x, int y);

}  // namespace render_test
