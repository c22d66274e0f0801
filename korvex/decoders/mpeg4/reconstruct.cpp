// Inverse transform, motion compensation and reference border extension.
#include <emmintrin.h>

#include <cstring>

#include "korvex/decoders/mpeg4/decoder_state.h"
#include "korvex/decoders/mpeg4/motion.h"

namespace mpeg4 {
namespace {

constexpr int16_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565, W0 = 2048;

// Products of interleaved pairs: lanes of (a, b) times (c, d) give a*c + b*d
// in 32 bits.
inline __m128i Pairs(int16_t c, int16_t d) { return _mm_set1_epi32((d << 16) | (c & 0xFFFF)); }

inline void Transpose(__m128i r[8]) {
  __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// One pass of the transform over eight lines at once: vector k holds element
// k of every line (lane = line). `terms(half, e, o)` gives the even parts
// (bias included) and odd parts of lines 0..3 (half 0) or 4..7 (half 1) as
// exact 32-bit sums; with kHalves 1, lines 4..7 are zero and give zero. The
// results are kept as 16-bit values, wrapped like a plain conversion would.
// The second pass needs no wrapping: on 16-bit inputs its results stay
// within +-7700 (the weights' magnitudes sum to 15303 per line).
template <int kShift, int kHalves, typename Terms>
inline void Pass(Terms terms, __m128i y[8]) {
  for (int half = 0; half < 2; ++half) {
    __m128i top[4], bottom[4];
    if (half < kHalves) {
      __m128i e[4], o[4];
      terms(half, e, o);
      for (int n = 0; n < 4; ++n) {
        top[n] = _mm_srai_epi32(_mm_add_epi32(e[n], o[n]), kShift);
        bottom[n] = _mm_srai_epi32(_mm_sub_epi32(e[n], o[n]), kShift);
        if constexpr (kShift < 16) {
          top[n] = _mm_srai_epi32(_mm_slli_epi32(top[n], 16), 16);
          bottom[n] = _mm_srai_epi32(_mm_slli_epi32(bottom[n], 16), 16);
        }
      }
    } else {
      for (int n = 0; n < 4; ++n) top[n] = bottom[n] = _mm_setzero_si128();
    }
    for (int n = 0; n < 4; ++n) {
      if (half == 0) {
        y[n] = top[n];
        y[7 - n] = bottom[n];
      } else {
        y[n] = _mm_packs_epi32(y[n], top[n]);
        y[7 - n] = _mm_packs_epi32(y[7 - n], bottom[n]);
      }
    }
  }
}

inline __m128i Mix(int half, __m128i a, __m128i b) {
  return half ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
}

// Weights of the even outputs on (x0, x2) and (x4, x6), and of the odd
// outputs on (x1, x3) and (x5, x7), for outputs 0..3.
constexpr int16_t kEvenLow[4][2] = {{W0, W2}, {W0, W6}, {W0, -W6}, {W0, -W2}};
constexpr int16_t kEvenHigh[4][2] = {{W0, W6}, {-W0, -W2}, {-W0, W2}, {W0, -W6}};
constexpr int16_t kOddLow[4][2] = {{W1, W3}, {W3, -W7}, {W5, -W1}, {W7, -W5}};
constexpr int16_t kOddHigh[4][2] = {{W5, W7}, {-W1, -W5}, {W7, W3}, {W3, -W1}};

// The terms of every line from elements 0..3, and 4..7 unless kLowElements
// (they are zero then and `x` holds four vectors).
template <int kShift, int kBias, int kHalves, bool kLowElements>
inline void TransformLanes(const __m128i *x, __m128i y[8]) {
  Pass<kShift, kHalves>(
      [x](int half, __m128i e[4], __m128i o[4]) {
        const __m128i bias = _mm_set1_epi32(kBias);
        __m128i x02 = Mix(half, x[0], x[2]), x13 = Mix(half, x[1], x[3]);
        for (int n = 0; n < 4; ++n) {
          e[n] = _mm_add_epi32(_mm_madd_epi16(x02, Pairs(kEvenLow[n][0], kEvenLow[n][1])), bias);
          o[n] = _mm_madd_epi16(x13, Pairs(kOddLow[n][0], kOddLow[n][1]));
        }
        if constexpr (!kLowElements) {
          __m128i x46 = Mix(half, x[4], x[6]), x57 = Mix(half, x[5], x[7]);
          for (int n = 0; n < 4; ++n) {
            e[n] = _mm_add_epi32(e[n], _mm_madd_epi16(x46, Pairs(kEvenHigh[n][0], kEvenHigh[n][1])));
            o[n] = _mm_add_epi32(o[n], _mm_madd_epi16(x57, Pairs(kOddHigh[n][0], kOddHigh[n][1])));
          }
        }
      },
      y);
}

// The first pass over the rows (stored transposed) and the second over the
// columns; kLowRows: rows 4..7 are zero, kLowColumns: columns 4..7 are.
template <bool kLowRows, bool kLowColumns>
inline void TransformBlock(__m128i rows[8]) {
  constexpr int kHalves = kLowRows ? 1 : 2;
  __m128i pass[8];
  Transpose(rows);
  TransformLanes<9, 256, kHalves, kLowColumns>(rows, pass);
  Transpose(pass);
  TransformLanes<16, 32768, 2, kLowRows>(pass, rows);
}

// Loads and stores of one row of a block: 16 or 8 pixels.
template <int kWidth>
inline __m128i LoadRow(const uint8_t *p) {
  if constexpr (kWidth == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}
template <int kWidth>
inline void StoreRow(uint8_t *p, __m128i v) {
  if constexpr (kWidth == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}

// (a + b + c + d + 2) >> 2 per byte, in 16-bit lanes.
inline __m128i RoundedMean4(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  auto sum = [&](auto unpack) {
    __m128i s = _mm_add_epi16(_mm_add_epi16(unpack(a, zero), unpack(b, zero)),
                              _mm_add_epi16(unpack(c, zero), unpack(d, zero)));
    return _mm_srli_epi16(_mm_add_epi16(s, two), 2);
  };
  return _mm_packus_epi16(sum([](__m128i x, __m128i z) { return _mm_unpacklo_epi8(x, z); }),
                          sum([](__m128i x, __m128i z) { return _mm_unpackhi_epi8(x, z); }));
}

// One block of prediction, kWidth pixels wide and `rows` high; averages
// round up, (a + b + 1) >> 1.
template <int kWidth>
void Predict(const uint8_t *src, uint8_t *dst, ptrdiff_t pitch, int rows, int hx, int hy,
             bool rounded_diagonal) {
  for (int r = 0; r < rows; ++r, src += pitch, dst += pitch) {
    __m128i a = LoadRow<kWidth>(src);
    if (!hx && !hy) {
      StoreRow<kWidth>(dst, a);
      continue;
    }
    __m128i b = LoadRow<kWidth>(src + 1);
    if (!hy) {
      StoreRow<kWidth>(dst, _mm_avg_epu8(a, b));
      continue;
    }
    __m128i c = LoadRow<kWidth>(src + pitch);
    if (!hx) {
      StoreRow<kWidth>(dst, _mm_avg_epu8(a, c));
      continue;
    }
    __m128i d = LoadRow<kWidth>(src + pitch + 1);
    StoreRow<kWidth>(dst, rounded_diagonal ? RoundedMean4(a, b, c, d)
                                           : _mm_avg_epu8(_mm_avg_epu8(a, b), _mm_avg_epu8(c, d)));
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

// Rows are transformed first (their results stored transposed), then the
// columns, which puts the block back in natural order. The first pass's
// results are rounded by adding 256 before a shift by 9, the second's by
// adding 32768 before a shift by 16; a lone DC of d gives d / 8 rounded.
// Blocks whose bottom rows or right columns (4..7) are all zero take passes
// that leave those terms out.
void InverseTransform(int16_t block[64]) {
  auto all_zero = [](__m128i v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
  };
  __m128i rows[8];
  for (int r = 0; r < 8; ++r)
    rows[r] = _mm_load_si128(reinterpret_cast<const __m128i *>(block + r * 8));
  __m128i bottom = _mm_or_si128(_mm_or_si128(rows[4], rows[5]), _mm_or_si128(rows[6], rows[7]));
  __m128i top = _mm_or_si128(_mm_or_si128(rows[1], rows[2]), rows[3]);
  __m128i ac = _mm_or_si128(_mm_or_si128(top, bottom), _mm_srli_si128(rows[0], 2));
  if (all_zero(ac)) {
    // The two passes on a lone DC, with the first pass's 16-bit store.
    int first = static_cast<int16_t>((block[0] * 2048 + 256) >> 9);
    __m128i dc = _mm_set1_epi16(static_cast<int16_t>((first * 2048 + 32768) >> 16));
    for (int r = 0; r < 8; ++r) _mm_store_si128(reinterpret_cast<__m128i *>(block + r * 8), dc);
    return;
  }
  bool low_rows = all_zero(bottom);
  bool low_columns = all_zero(_mm_srli_si128(_mm_or_si128(_mm_or_si128(rows[0], top), bottom), 8));
  if (low_rows && low_columns)
    TransformBlock<true, true>(rows);
  else if (low_rows)
    TransformBlock<true, false>(rows);
  else if (low_columns)
    TransformBlock<false, true>(rows);
  else
    TransformBlock<false, false>(rows);
  for (int r = 0; r < 8; ++r) _mm_store_si128(reinterpret_cast<__m128i *>(block + r * 8), rows[r]);
}

namespace {

// One 8-point line of the plain transform: even part from x0, x4, x2, x6,
// odd part from x1, x3, x5, x7; `bias` added before the shift, the result
// kept as a 16-bit value.
void TransformLine(const int16_t *in, int16_t *out, int out_step, int shift, int bias) {
  int a0 = W0 * (in[0] + in[4]) + bias, a1 = W0 * (in[0] - in[4]) + bias;
  int b0 = W2 * in[2] + W6 * in[6], b1 = W6 * in[2] - W2 * in[6];
  int e[4] = {a0 + b0, a1 + b1, a1 - b1, a0 - b0};
  int o[4] = {W1 * in[1] + W3 * in[3] + W5 * in[5] + W7 * in[7],
              W3 * in[1] - W7 * in[3] - W1 * in[5] - W5 * in[7],
              W5 * in[1] - W1 * in[3] + W7 * in[5] + W3 * in[7],
              W7 * in[1] - W5 * in[3] + W3 * in[5] - W1 * in[7]};
  for (int n = 0; n < 4; ++n) {
    out[n * out_step] = static_cast<int16_t>((e[n] + o[n]) >> shift);
    out[(7 - n) * out_step] = static_cast<int16_t>((e[n] - o[n]) >> shift);
  }
}

}  // namespace

void InverseTransformPlain(int16_t block[64]) {
  int16_t columns[64];
  for (int r = 0; r < 8; ++r) TransformLine(block + r * 8, columns + r, 8, 9, 256);
  for (int c = 0; c < 8; ++c) TransformLine(columns + c * 8, block + c, 8, 16, 32768);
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
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r, dst += pitch) {
    __m128i pixels = _mm_unpacklo_epi8(LoadRow<8>(dst), zero);
    __m128i residual = _mm_load_si128(reinterpret_cast<const __m128i *>(block + r * 8));
    __m128i sum = _mm_adds_epi16(pixels, residual);
    StoreRow<8>(dst, _mm_packus_epi16(sum, sum));
  }
}

void PutBlock(uint8_t *dst, ptrdiff_t pitch, const int16_t block[64]) {
  for (int r = 0; r < 8; ++r, dst += pitch) {
    __m128i values = _mm_load_si128(reinterpret_cast<const __m128i *>(block + r * 8));
    StoreRow<8>(dst, _mm_packus_epi16(values, values));
  }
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
