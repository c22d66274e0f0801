// A picture in the decoder's internal layout (pitch = rounded width + 32,
// luma rows, then chroma rows holding U and then V), as raw output writes
// it and Mpeg4DecOutputPicture takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mpeg4_test {

struct RawPicture {
  RawPicture(int width, int height, uint8_t y = 16, uint8_t u = 128, uint8_t v = 128)
      : W((width + 15) / 16 * 16), H((height + 15) / 16 * 16), S(W + 32),
        data(static_cast<size_t>(S) * H * 3 / 2) {
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < W; ++x) Y(x, r) = y;
    for (int r = 0; r < H / 2; ++r)
      for (int x = 0; x < W / 2; ++x) {
        U(x, r) = u;
        V(x, r) = v;
      }
  }
  uint8_t &Y(int x, int y) { return data[static_cast<size_t>(y) * S + x]; }
  uint8_t &U(int x, int y) { return data[static_cast<size_t>(H + y) * S + x]; }
  uint8_t &V(int x, int y) { return data[static_cast<size_t>(H + y) * S + S / 2 + x]; }

  int W, H, S;
  std::vector<uint8_t> data;
};

}  // namespace mpeg4_test
