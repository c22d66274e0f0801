// Inverse transform, motion compensation and reference border extension.
#include <cstring>

#include "korvex/decoders/mpeg4/decoder_state.h"
#include "korvex/decoders/mpeg4/motion.h"

namespace mpeg4 {
namespace {

constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// One 8-point line of the transform; `bias` is added to the even terms
// before the final shift.
template <int kShift, int kBias>
inline void TransformLine(const int16_t *in, int16_t *out, int out_step) {
  int x0 = in[0], x1 = in[1], x2 = in[2], x3 = in[3];
  int x4 = in[4], x5 = in[5], x6 = in[6], x7 = in[7];
  int a0 = 2048 * (x0 + x4) + kBias, a1 = 2048 * (x0 - x4) + kBias;
  int b0 = W2 * x2 + W6 * x6, b1 = W6 * x2 - W2 * x6;
  int e0 = a0 + b0, e1 = a1 + b1, e2 = a1 - b1, e3 = a0 - b0;
  int o0 = W1 * x1 + W3 * x3 + W5 * x5 + W7 * x7;
  int o1 = W3 * x1 - W7 * x3 - W1 * x5 - W5 * x7;
  int o2 = W5 * x1 - W1 * x3 + W7 * x5 + W3 * x7;
  int o3 = W7 * x1 - W5 * x3 + W3 * x5 - W1 * x7;
  out[0 * out_step] = static_cast<int16_t>((e0 + o0) >> kShift);
  out[1 * out_step] = static_cast<int16_t>((e1 + o1) >> kShift);
  out[2 * out_step] = static_cast<int16_t>((e2 + o2) >> kShift);
  out[3 * out_step] = static_cast<int16_t>((e3 + o3) >> kShift);
  out[4 * out_step] = static_cast<int16_t>((e3 - o3) >> kShift);
  out[5 * out_step] = static_cast<int16_t>((e2 - o2) >> kShift);
  out[6 * out_step] = static_cast<int16_t>((e1 - o1) >> kShift);
  out[7 * out_step] = static_cast<int16_t>((e0 - o0) >> kShift);
}

inline int Avg(int a, int b) { return (a + b + 1) >> 1; }

// One block of prediction, kWidth pixels wide and `rows` high.
template <int kWidth>
void Predict(const uint8_t *src, uint8_t *dst, ptrdiff_t pitch, int rows, int hx, int hy,
             bool rounded_diagonal) {
  if (!hx && !hy) {
    for (int r = 0; r < rows; ++r, src += pitch, dst += pitch) std::memcpy(dst, src, kWidth);
  } else if (hx && !hy) {
    for (int r = 0; r < rows; ++r, src += pitch, dst += pitch)
      for (int i = 0; i < kWidth; ++i) dst[i] = static_cast<uint8_t>(Avg(src[i], src[i + 1]));
  } else if (!hx) {
    for (int r = 0; r < rows; ++r, src += pitch, dst += pitch)
      for (int i = 0; i < kWidth; ++i)
        dst[i] = static_cast<uint8_t>(Avg(src[i], src[i + pitch]));
  } else if (rounded_diagonal) {
    for (int r = 0; r < rows; ++r, src += pitch, dst += pitch)
      for (int i = 0; i < kWidth; ++i)
        dst[i] = static_cast<uint8_t>(
            (src[i] + src[i + 1] + src[i + pitch] + src[i + pitch + 1] + 2) >> 2);
  } else {
    for (int r = 0; r < rows; ++r, src += pitch, dst += pitch)
      for (int i = 0; i < kWidth; ++i)
        dst[i] = static_cast<uint8_t>(
            Avg(Avg(src[i], src[i + 1]), Avg(src[i + pitch], src[i + pitch + 1])));
  }
}

int ChromaComponent(int v) { return (v >> 1) | (v & 1); }

// Copies the first and last pixel of each of `rows` rows of `width` pixels
// into `border` pixels beside them.
void ExtendRows(uint8_t *first, ptrdiff_t pitch, int width, int rows, int border) {
  for (int r = 0; r < rows; ++r, first += pitch) {
    std::memset(first - border, first[0], border);
    std::memset(first + width, first[width - 1], border);
  }
}

// Copies the first and last full rows (pitch bytes from `row_start`) into
// `border` rows above and below.
void ExtendColumns(uint8_t *row_start, ptrdiff_t pitch, int rows, int border) {
  uint8_t *last = row_start + (rows - 1) * pitch;
  for (int r = 1; r <= border; ++r) {
    std::memcpy(row_start - r * pitch, row_start, pitch);
    std::memcpy(last + r * pitch, last, pitch);
  }
}

}  // namespace

void InverseTransform(int16_t block[64]) {
  int16_t scratch[64];
  for (int r = 0; r < 8; ++r) TransformLine<9, 256>(block + r * 8, scratch + r, 8);
  for (int r = 0; r < 8; ++r) TransformLine<16, 32768>(scratch + r * 8, block + r, 8);
}

void PredictMacroblock(const uint8_t *ref_luma, const uint8_t *ref_chroma, uint8_t *luma,
                       uint8_t *chroma, ptrdiff_t pitch, int x, int y, bool rounded_diagonal) {
  Predict<16>(ref_luma + (y >> 1) * pitch + (x >> 1), luma, pitch, 16, x & 1, y & 1,
              rounded_diagonal);
  int cx = ChromaComponent(x), cy = ChromaComponent(y);
  const uint8_t *src = ref_chroma + (cy >> 1) * pitch + (cx >> 1);
  ptrdiff_t v = pitch / 2;
  Predict<8>(src, chroma, pitch, 8, cx & 1, cy & 1, rounded_diagonal);
  Predict<8>(src + v, chroma + v, pitch, 8, cx & 1, cy & 1, rounded_diagonal);
}

void AddResidual(uint8_t *dst, ptrdiff_t pitch, const int16_t block[64]) {
  for (int r = 0; r < 8; ++r, dst += pitch)
    for (int i = 0; i < 8; ++i) dst[i] = Clamp255(dst[i] + block[r * 8 + i]);
}

void PutBlock(uint8_t *dst, ptrdiff_t pitch, const int16_t block[64]) {
  for (int r = 0; r < 8; ++r, dst += pitch)
    for (int i = 0; i < 8; ++i) dst[i] = Clamp255(block[r * 8 + i]);
}

void ExtendBorders(const MPEG4_DEC_STATE *state, const Picture &picture) {
  ptrdiff_t S = state->S;
  ExtendRows(picture.luma, S, state->W, state->H, 16);
  ExtendColumns(picture.luma - 16, S, state->H, 16);
  int half = state->W / 2, rows = state->H / 2;
  ExtendRows(picture.chroma, S, half, rows, 8);
  ExtendRows(picture.chroma + S / 2, S, half, rows, 8);
  ExtendColumns(picture.chroma - 8, S, rows, 8);
}

}  // namespace mpeg4
