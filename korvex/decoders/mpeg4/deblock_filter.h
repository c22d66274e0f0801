// The post-filter over the 8 x 8 block edges of a finished picture, written
// once over a vector-ops type `O` and built once per instruction set (SSE2,
// AVX2): a DC-offset mode for flat neighbourhoods and a default mode
// elsewhere. It reads the decoded picture and writes a filtered copy; the
// reference stays unfiltered.
//
// One line across an edge per 16-bit lane. A vector holds O::kBlocks
// independent blocks of eight lines, one per 128-bit half, and every step
// keeps within a half: eight columns of a horizontal edge (one strip, one
// mode decision), or eight rows of a vertical edge (two groups of four rows,
// a decision each).
//
// Everything here sits in an anonymous namespace: each instruction set's
// translation unit gets copies of its own, so a copy built for AVX2 can
// never stand in for the SSE2 one at link time. For the same reason it uses
// no template or inline function from elsewhere.
#pragma once

#include <cstring>

#include "korvex/decoders/mpeg4/decoder_state.h"

namespace mpeg4 {
namespace {

template <class O>
using Vec = typename O::V;

template <class O>
inline Vec<O> Abs16(Vec<O> x) {
  Vec<O> sign = O::srai_epi16(x, 15);
  return O::sub_epi16(O::xor_(x, sign), sign);
}
template <class O>
inline Vec<O> AbsDiff(Vec<O> a, Vec<O> b) {
  return O::sub_epi16(O::max_epi16(a, b), O::min_epi16(a, b));
}
template <class O>
inline Vec<O> Select(Vec<O> mask, Vec<O> yes, Vec<O> no) {
  return O::or_(O::and_(mask, yes), O::andnot(mask, no));
}
// a <= b, or a < b when `strict`, per lane.
template <class O>
inline Vec<O> Within(Vec<O> a, Vec<O> b, bool strict) {
  return strict ? O::cmplt_epi16(a, b) : O::cmplt_epi16(a, O::add_epi16(b, O::set1_epi16(1)));
}

// Number of the pairs (v1, v2) .. (v7, v8) that differ by at most 1, per
// lane: d + 1 lies in 0..2, which after moving it by 0x8000 is a signed
// comparison.
template <class O>
[[gnu::always_inline]] inline Vec<O> FlatPairs(const Vec<O> *v) {
  const Vec<O> shift = O::set1_epi16(static_cast<int16_t>(0x8001));
  const Vec<O> limit = O::set1_epi16(static_cast<int16_t>(-32768 + 3));
  Vec<O> count = O::setzero();
  for (int i = 1; i < 8; ++i)
    count = O::sub_epi16(count, O::cmplt_epi16(O::add_epi16(O::sub_epi16(v[i], v[i + 1]), shift), limit));
  return count;
}

// The 9-tap smoothing of v1..v8 with the outer pixels p0 and p9 standing in
// beyond them: (1, 1, 2, 2, 4, 2, 2, 1, 1) / 16, rounded. Each output is
// built from sums of neighbouring pairs, shared between the outputs.
template <class O>
[[gnu::always_inline]] inline void DcOffset(const Vec<O> *v, Vec<O> p0, Vec<O> p9, Vec<O> out[8]) {
  Vec<O> p[17];
  for (int m = 0; m < 17; ++m) {
    int k = m - 4;
    p[m] = k < 1 ? p0 : k > 8 ? p9 : v[k];
  }
  Vec<O> pair[16];  // pair[m] = p[m] + p[m + 1]
  for (int m = 0; m < 16; ++m) pair[m] = O::add_epi16(p[m], p[m + 1]);
  const Vec<O> eight = O::set1_epi16(8);
  for (int n = 1; n <= 8; ++n) {
    // taps p[n] .. p[n + 8], centre p[n + 4]
    Vec<O> twice = O::add_epi16(pair[n + 2], pair[n + 5]);
    Vec<O> sum = O::add_epi16(O::add_epi16(pair[n], pair[n + 7]), eight);
    sum = O::add_epi16(sum, O::slli_epi16(O::add_epi16(twice, O::add_epi16(p[n + 4], p[n + 4])), 1));
    out[n - 1] = O::srai_epi16(sum, 4);
  }
}

// The default mode: moves v4 and v5 towards each other by at most half
// their difference, where the edge looks like a blocking step rather than
// picture content.
template <class O>
[[gnu::always_inline]] inline void DefaultMode(const Vec<O> *v, int qp, Vec<O> *v4, Vec<O> *v5) {
  using V = Vec<O>;
  const V zero = O::setzero();
  V step = O::sub_epi16(v[4], v[5]);
  // (v4 - v5) / 2, truncated towards zero.
  V half = O::srai_epi16(O::sub_epi16(step, O::srai_epi16(step, 15)), 1);
  auto energy = [](V a, V b, V c, V d) {
    V outer = O::slli_epi16(O::sub_epi16(a, d), 1);
    V inner = O::sub_epi16(b, c);
    return O::sub_epi16(outer, O::add_epi16(O::slli_epi16(inner, 2), inner));
  };
  V a30 = energy(v[3], v[4], v[5], v[6]);
  V a31 = energy(v[1], v[2], v[3], v[4]);
  V a32 = energy(v[5], v[6], v[7], v[8]);
  V opposite = O::or_(O::and_(O::cmpgt_epi16(a30, zero), O::cmplt_epi16(half, zero)),
                      O::and_(O::cmplt_epi16(a30, zero), O::cmpgt_epi16(half, zero)));
  V abs30 = Abs16<O>(a30);
  V filter = O::and_(opposite, O::cmplt_epi16(abs30, O::set1_epi16(static_cast<int16_t>(8 * qp))));
  if (!O::any(filter)) {
    *v4 = v[4];
    *v5 = v[5];
    return;
  }
  V excess = O::max_epi16(O::sub_epi16(abs30, O::min_epi16(Abs16<O>(a31), Abs16<O>(a32))), zero);
  V d = O::srai_epi16(O::add_epi16(O::add_epi16(O::slli_epi16(excess, 2), excess), O::set1_epi16(32)), 6);
  d = O::and_(O::min_epi16(d, Abs16<O>(half)), filter);
  // Towards each other: v4 - d, v5 + d when v4 > v5, the other way round otherwise.
  V sign = O::srai_epi16(half, 15);
  V signed_d = O::sub_epi16(O::xor_(d, sign), sign);
  *v4 = O::sub_epi16(v[4], signed_d);
  *v5 = O::add_epi16(v[5], signed_d);
}

// Sums of the lanes of `groups` lanes each (4 or 8), in every lane of the
// group, as 32-bit values.
template <class O>
inline Vec<O> GroupSums(Vec<O> v, int groups) {
  Vec<O> pairs = O::madd_epi16(v, O::set1_epi16(1));
  Vec<O> sums = O::add_epi32(pairs, O::swap_pairs_epi32(pairs));
  if (groups == 8) sums = O::add_epi32(sums, O::swap_halves_epi64(sums));
  return sums;
}

// Filters the lines. `groups` lanes share one mode decision (4 for vertical
// edges, 8 for horizontal ones), which also sets the comparisons: strict
// with groups of 4 rows, inclusive with strips of 8 columns.
template <class O>
[[gnu::always_inline]] inline void FilterLines(Vec<O> *v, int qp, int groups) {
  using V = Vec<O>;
  bool strict = groups == 4;
  V qp_v = O::set1_epi16(static_cast<int16_t>(qp));
  V flat = GroupSums<O>(FlatPairs<O>(v), groups);
  V dc_mode = O::cmpgt_epi32(flat, O::set1_epi32(strict ? 15 : 32));
  // The DC-offset filter applies where |v1 - v8| is within 2 x QP: in the
  // group's first row (vertical edges), or in every column of the strip.
  V close = Within<O>(AbsDiff<O>(v[1], v[8]), O::add_epi16(qp_v, qp_v), strict);
  close = strict ? O::first_of_quads_epi16(close)
                 : O::cmpeq_epi32(GroupSums<O>(close, 8), O::set1_epi32(-8));
  V use_dc = O::and_(dc_mode, close);
  V use_default = O::andnot(dc_mode, O::set1_epi32(-1));

  if (O::any(use_dc)) {
    V p0 = Select<O>(Within<O>(AbsDiff<O>(v[1], v[0]), qp_v, strict), v[0], v[1]);
    V p9 = Select<O>(Within<O>(AbsDiff<O>(v[8], v[9]), qp_v, strict), v[9], v[8]);
    V smooth[8];
    DcOffset<O>(v, p0, p9, smooth);
    for (int n = 1; n <= 8; ++n) v[n] = Select<O>(use_dc, smooth[n - 1], v[n]);
  }
  if (O::any(use_default)) {
    // Lanes in default mode were not touched by the DC-offset filter above.
    V v4, v5;
    DefaultMode<O>(v, qp, &v4, &v5);
    v[4] = Select<O>(use_default, v4, v[4]);
    v[5] = Select<O>(use_default, v5, v[5]);
  }
}

// 8 x 8 transpose of 16-bit lanes, in each half.
template <class O>
[[gnu::always_inline]] inline void Transpose(Vec<O> r[8]) {
  Vec<O> a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = O::unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = O::unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    b[4 * i] = O::unpacklo_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 1] = O::unpackhi_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 2] = O::unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
    b[4 * i + 3] = O::unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    r[2 * i] = O::unpacklo_epi64(b[i], b[i + 4]);
    r[2 * i + 1] = O::unpackhi_epi64(b[i], b[i + 4]);
  }
}

// Two 8 x 8 byte blocks side by side, one in the low and one in the high
// quarters of each half of the eight vectors, each transposed in place.
template <class O>
[[gnu::always_inline]] inline void TransposeBlockPair(Vec<O> v[8]) {
  Vec<O> e[8], f[8];
  for (int i = 0; i < 4; ++i) {
    e[i] = O::unpacklo_epi8(v[2 * i], v[2 * i + 1]);      // low block, lines 2i, 2i+1
    e[4 + i] = O::unpackhi_epi8(v[2 * i], v[2 * i + 1]);  // high block
  }
  for (int h = 0; h < 8; h += 4) {
    f[h] = O::unpacklo_epi16(e[h], e[h + 1]);      // lines 0..3, elements 0..3
    f[h + 1] = O::unpackhi_epi16(e[h], e[h + 1]);  // lines 0..3, elements 4..7
    f[h + 2] = O::unpacklo_epi16(e[h + 2], e[h + 3]);  // lines 4..7, elements 0..3
    f[h + 3] = O::unpackhi_epi16(e[h + 2], e[h + 3]);  // lines 4..7, elements 4..7
  }
  for (int h = 0; h < 8; h += 4) {
    e[h] = O::unpacklo_epi32(f[h], f[h + 2]);  // elements 0, 1 of all lines
    e[h + 1] = O::unpackhi_epi32(f[h], f[h + 2]);
    e[h + 2] = O::unpacklo_epi32(f[h + 1], f[h + 3]);
    e[h + 3] = O::unpackhi_epi32(f[h + 1], f[h + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    v[2 * i] = O::unpacklo_epi64(e[i], e[4 + i]);
    v[2 * i + 1] = O::unpackhi_epi64(e[i], e[4 + i]);
  }
}

// Vertical edges of a band of 8 x O::kBlocks rows (groups of four), left to
// right: each edge sees the results of the one before. The rows of `in` are
// turned into columns once (`columns[x]`: column x of the band, one row per
// lane, each 8-row block in its own half), filtered there, and turned back
// into the rows of `out`; sixteen columns at a time as bytes, a last eight
// as 16-bit lanes.
template <class O>
void FilterVerticalEdges(const uint8_t *in, uint8_t *out, ptrdiff_t pitch, int width, int qp,
                         Vec<O> *columns) {
  const Vec<O> zero = O::setzero();
  const ptrdiff_t block_pitch = 8 * pitch;
  int wide = width & ~15;
  for (int x = 0; x < wide; x += 16) {
    Vec<O> v[8];
    for (int r = 0; r < 8; ++r) v[r] = O::load_blocks16(in + r * pitch + x, block_pitch);
    TransposeBlockPair<O>(v);
    for (int k = 0; k < 8; ++k) {
      columns[x + k] = O::unpacklo_epi8(v[k], zero);
      columns[x + 8 + k] = O::unpackhi_epi8(v[k], zero);
    }
  }
  for (int x = wide; x < width; x += 8) {
    Vec<O> *block = columns + x;
    for (int r = 0; r < 8; ++r)
      block[r] = O::unpacklo_epi8(O::load_blocks8(in + r * pitch + x, block_pitch), zero);
    Transpose<O>(block);
  }
  for (int x = 8; x <= width - 8; x += 8) FilterLines<O>(columns + x - 5, qp, 4);
  for (int x = 0; x < wide; x += 16) {
    Vec<O> v[8];
    for (int k = 0; k < 8; ++k) v[k] = O::packus_epi16(columns[x + k], columns[x + 8 + k]);
    TransposeBlockPair<O>(v);
    for (int r = 0; r < 8; ++r) O::store_blocks16(out + r * pitch + x, block_pitch, v[r]);
  }
  for (int x = wide; x < width; x += 8) {
    Vec<O> *block = columns + x;
    Transpose<O>(block);
    for (int r = 0; r < 8; ++r)
      O::store_blocks8(out + r * pitch + x, block_pitch, O::packus_epi16(block[r], block[r]));
  }
}

// The horizontal edge below the row `top` + 4 x pitch, over 8 x O::kBlocks
// columns: strips of eight, a mode decision each.
template <class O>
[[gnu::always_inline]] inline void FilterHorizontalEdge(uint8_t *top, ptrdiff_t pitch, int qp) {
  Vec<O> v[10];
  for (int k = 0; k < 10; ++k) v[k] = O::load_widened(top + k * pitch);
  FilterLines<O>(v, qp, 8);
  for (int k = 1; k <= 8; ++k) O::store_narrowed(top + k * pitch, v[k]);
}

// The band of rows y .. y + 8 x Wide::kBlocks - 1: its vertical edges, then
// the horizontal edges whose lines are all final by now, top to bottom.
// Filtering band by band keeps the rows in cache between the two passes.
template <class Wide, class Narrow>
void FilterBand(const uint8_t *in, uint8_t *out, ptrdiff_t pitch, int width, int height, int y,
                int qp, void *columns) {
  const int lines = 8 * Wide::kBlocks;  // rows of the band, columns of a strip group
  if (width > 8) {
    FilterVerticalEdges<Wide>(in + y * pitch, out + y * pitch, pitch, width, qp,
                              static_cast<Vec<Wide> *>(columns));
  } else {
    for (int r = 0; r < lines; ++r) std::memcpy(out + (y + r) * pitch, in + (y + r) * pitch, width);
  }
  // An edge at e reads rows e - 5 .. e + 4, all within this band or above.
  for (int e = y < 8 ? 8 : y; e < y + lines && e <= height - 8; e += 8) {
    uint8_t *top = out + (e - 5) * pitch;
    int x = 0;
    for (; x + lines <= width; x += lines) FilterHorizontalEdge<Wide>(top + x, pitch, qp);
    for (; x + 8 <= width; x += 8) FilterHorizontalEdge<Narrow>(top + x, pitch, qp);
  }
}

// `Narrow` takes the rows and columns left over by `Wide`'s bands and strips.
template <class Wide, class Narrow>
void DeblockPlane(const uint8_t *in, uint8_t *out, ptrdiff_t pitch, int width, int height, int qp,
                  void *columns) {
  int y = 0;
  for (; y + 8 * Wide::kBlocks <= height; y += 8 * Wide::kBlocks)
    FilterBand<Wide, Narrow>(in, out, pitch, width, height, y, qp, columns);
  for (; y < height; y += 8) FilterBand<Narrow, Narrow>(in, out, pitch, width, height, y, qp, columns);
}

template <class Wide, class Narrow>
void DeblockPicture(const MPEG4_DEC_STATE *state, const Picture &in, const Picture &out, int qp) {
  ptrdiff_t S = state->S;
  void *columns = state->deblock_columns;
  DeblockPlane<Wide, Narrow>(in.luma, out.luma, S, state->W, state->H, qp, columns);
  int half = state->W / 2, rows = state->H / 2;
  DeblockPlane<Wide, Narrow>(in.chroma, out.chroma, S, half, rows, qp, columns);
  DeblockPlane<Wide, Narrow>(in.chroma + S / 2, out.chroma + S / 2, S, half, rows, qp, columns);
}

}  // namespace
}  // namespace mpeg4
