// Post-filter over the 8 x 8 block edges of a finished picture: a DC-offset
// mode for flat neighbourhoods and a default mode elsewhere. It reads the
// decoded picture and writes a filtered copy; the reference stays unfiltered.
//
// Eight lines across an edge are filtered at once, one per 16-bit lane:
// eight columns of a horizontal edge (one strip, one mode decision), or
// eight rows of a vertical edge (two groups of four rows, a decision each).
#include <emmintrin.h>

#include <cstring>

#include "korvex/decoders/mpeg4/decoder_state.h"

namespace mpeg4 {
namespace {

// v[0..9]: the ten pixels across the edge, v4 | v5 being the edge.
using Lines = __m128i[10];

inline __m128i Abs16(__m128i x) {
  __m128i sign = _mm_srai_epi16(x, 15);
  return _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
}
inline __m128i AbsDiff(__m128i a, __m128i b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); }
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
// a <= b, or a < b when `strict`, per lane.
inline __m128i Within(__m128i a, __m128i b, bool strict) {
  return strict ? _mm_cmplt_epi16(a, b) : _mm_cmplt_epi16(a, _mm_add_epi16(b, _mm_set1_epi16(1)));
}

// Number of the pairs (v1, v2) .. (v7, v8) that differ by at most 1, per
// lane: d + 1 lies in 0..2, which after moving it by 0x8000 is a signed
// comparison.
[[gnu::always_inline]] inline __m128i FlatPairs(const Lines v) {
  const __m128i shift = _mm_set1_epi16(static_cast<int16_t>(0x8001));
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(-32768 + 3));
  __m128i count = _mm_setzero_si128();
  for (int i = 1; i < 8; ++i)
    count = _mm_sub_epi16(count, _mm_cmplt_epi16(_mm_add_epi16(_mm_sub_epi16(v[i], v[i + 1]), shift), limit));
  return count;
}

// The 9-tap smoothing of v1..v8 with the outer pixels p0 and p9 standing in
// beyond them: (1, 1, 2, 2, 4, 2, 2, 1, 1) / 16, rounded. Each output is
// built from sums of neighbouring pairs, shared between the outputs.
[[gnu::always_inline]] inline void DcOffset(const Lines v, __m128i p0, __m128i p9, __m128i out[8]) {
  __m128i p[17];
  for (int m = 0; m < 17; ++m) {
    int k = m - 4;
    p[m] = k < 1 ? p0 : k > 8 ? p9 : v[k];
  }
  __m128i pair[16];  // pair[m] = p[m] + p[m + 1]
  for (int m = 0; m < 16; ++m) pair[m] = _mm_add_epi16(p[m], p[m + 1]);
  const __m128i eight = _mm_set1_epi16(8);
  for (int n = 1; n <= 8; ++n) {
    // taps p[n] .. p[n + 8], centre p[n + 4]
    __m128i twice = _mm_add_epi16(pair[n + 2], pair[n + 5]);
    __m128i sum = _mm_add_epi16(_mm_add_epi16(pair[n], pair[n + 7]), eight);
    sum = _mm_add_epi16(sum, _mm_slli_epi16(_mm_add_epi16(twice, _mm_add_epi16(p[n + 4], p[n + 4])), 1));
    out[n - 1] = _mm_srai_epi16(sum, 4);
  }
}

// The default mode: moves v4 and v5 towards each other by at most half
// their difference, where the edge looks like a blocking step rather than
// picture content.
[[gnu::always_inline]] inline void DefaultMode(const Lines v, int qp, __m128i *v4, __m128i *v5) {
  const __m128i zero = _mm_setzero_si128();
  __m128i step = _mm_sub_epi16(v[4], v[5]);
  // (v4 - v5) / 2, truncated towards zero.
  __m128i half = _mm_srai_epi16(_mm_sub_epi16(step, _mm_srai_epi16(step, 15)), 1);
  auto energy = [](__m128i a, __m128i b, __m128i c, __m128i d) {
    __m128i outer = _mm_slli_epi16(_mm_sub_epi16(a, d), 1);
    __m128i inner = _mm_sub_epi16(b, c);
    return _mm_sub_epi16(outer, _mm_add_epi16(_mm_slli_epi16(inner, 2), inner));
  };
  __m128i a30 = energy(v[3], v[4], v[5], v[6]);
  __m128i a31 = energy(v[1], v[2], v[3], v[4]);
  __m128i a32 = energy(v[5], v[6], v[7], v[8]);
  __m128i opposite = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(a30, zero), _mm_cmplt_epi16(half, zero)),
                                  _mm_and_si128(_mm_cmplt_epi16(a30, zero), _mm_cmpgt_epi16(half, zero)));
  __m128i abs30 = Abs16(a30);
  __m128i filter = _mm_and_si128(opposite, _mm_cmplt_epi16(abs30, _mm_set1_epi16(static_cast<int16_t>(8 * qp))));
  if (_mm_movemask_epi8(filter) == 0) {
    *v4 = v[4];
    *v5 = v[5];
    return;
  }
  __m128i excess = _mm_max_epi16(_mm_sub_epi16(abs30, _mm_min_epi16(Abs16(a31), Abs16(a32))), zero);
  __m128i d = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(excess, 2), excess),
                                           _mm_set1_epi16(32)), 6);
  d = _mm_and_si128(_mm_min_epi16(d, Abs16(half)), filter);
  // Towards each other: v4 - d, v5 + d when v4 > v5, the other way round otherwise.
  __m128i sign = _mm_srai_epi16(half, 15);
  __m128i signed_d = _mm_sub_epi16(_mm_xor_si128(d, sign), sign);
  *v4 = _mm_sub_epi16(v[4], signed_d);
  *v5 = _mm_add_epi16(v[5], signed_d);
}

// Sums of the lanes of `groups` lanes each (4 or 8), in every lane of the
// group, as 32-bit values.
inline __m128i GroupSums(__m128i v, int groups) {
  __m128i pairs = _mm_madd_epi16(v, _mm_set1_epi16(1));
  __m128i sums = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
  if (groups == 8) sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
  return sums;
}

// Filters the eight lines. `groups` lanes share one mode decision (4 for
// vertical edges, 8 for horizontal ones), which also sets the comparisons:
// strict with groups of 4 rows, inclusive with strips of 8 columns.
[[gnu::always_inline]] inline void FilterLines(__m128i *v, int qp, int groups) {
  bool strict = groups == 4;
  __m128i qp_v = _mm_set1_epi16(static_cast<int16_t>(qp));
  __m128i flat = GroupSums(FlatPairs(v), groups);
  __m128i dc_mode = strict ? _mm_cmpgt_epi32(flat, _mm_set1_epi32(15))
                           : _mm_cmpgt_epi32(flat, _mm_set1_epi32(32));
  // The DC-offset filter applies where |v1 - v8| is within 2 x QP: in the
  // group's first row (vertical edges), or in every column of the strip.
  __m128i close = Within(AbsDiff(v[1], v[8]), _mm_add_epi16(qp_v, qp_v), strict);
  if (strict) {
    close = _mm_shufflehi_epi16(_mm_shufflelo_epi16(close, 0), 0);
  } else if (_mm_movemask_epi8(close) != 0xFFFF) {
    close = _mm_setzero_si128();
  }
  __m128i use_dc = _mm_and_si128(dc_mode, close);
  __m128i use_default = _mm_andnot_si128(dc_mode, _mm_set1_epi32(-1));
  bool any_dc = _mm_movemask_epi8(use_dc) != 0, any_default = _mm_movemask_epi8(use_default) != 0;

  if (any_dc) {
    __m128i p0 = Select(Within(AbsDiff(v[1], v[0]), qp_v, strict), v[0], v[1]);
    __m128i p9 = Select(Within(AbsDiff(v[8], v[9]), qp_v, strict), v[9], v[8]);
    __m128i smooth[8];
    DcOffset(v, p0, p9, smooth);
    for (int n = 1; n <= 8; ++n) v[n] = Select(use_dc, smooth[n - 1], v[n]);
  }
  if (any_default) {
    // Lanes in default mode were not touched by the DC-offset filter above.
    __m128i v4, v5;
    DefaultMode(v, qp, &v4, &v5);
    v[4] = Select(use_default, v4, v[4]);
    v[5] = Select(use_default, v5, v[5]);
  }
}

// 8 x 8 transpose of 16-bit lanes.
[[gnu::always_inline]] inline void Transpose(__m128i r[8]) {
  __m128i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    b[4 * i] = _mm_unpacklo_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 1] = _mm_unpackhi_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 2] = _mm_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
    b[4 * i + 3] = _mm_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    r[2 * i] = _mm_unpacklo_epi64(b[i], b[i + 4]);
    r[2 * i + 1] = _mm_unpackhi_epi64(b[i], b[i + 4]);
  }
}

// Two 8 x 8 byte blocks side by side, one in the low and one in the high
// halves of the eight vectors, each transposed in place.
[[gnu::always_inline]] inline void TransposeBlockPair(__m128i v[8]) {
  __m128i e[8], f[8];
  for (int i = 0; i < 4; ++i) {
    e[i] = _mm_unpacklo_epi8(v[2 * i], v[2 * i + 1]);      // low block, lines 2i, 2i+1
    e[4 + i] = _mm_unpackhi_epi8(v[2 * i], v[2 * i + 1]);  // high block
  }
  for (int h = 0; h < 8; h += 4) {
    f[h] = _mm_unpacklo_epi16(e[h], e[h + 1]);  // lines 0..3, elements 0..3
    f[h + 1] = _mm_unpackhi_epi16(e[h], e[h + 1]);  // lines 0..3, elements 4..7
    f[h + 2] = _mm_unpacklo_epi16(e[h + 2], e[h + 3]);  // lines 4..7, elements 0..3
    f[h + 3] = _mm_unpackhi_epi16(e[h + 2], e[h + 3]);  // lines 4..7, elements 4..7
  }
  for (int h = 0; h < 8; h += 4) {
    e[h] = _mm_unpacklo_epi32(f[h], f[h + 2]);  // elements 0, 1 of all lines
    e[h + 1] = _mm_unpackhi_epi32(f[h], f[h + 2]);
    e[h + 2] = _mm_unpacklo_epi32(f[h + 1], f[h + 3]);
    e[h + 3] = _mm_unpackhi_epi32(f[h + 1], f[h + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    v[2 * i] = _mm_unpacklo_epi64(e[i], e[4 + i]);
    v[2 * i + 1] = _mm_unpackhi_epi64(e[i], e[4 + i]);
  }
}

// Vertical edges of eight rows (two groups of four), left to right: each
// edge sees the results of the one before. The rows of `in` are turned into
// columns once (`columns[x]`: column x of the eight rows, one row per lane),
// filtered there, and turned back into the rows of `out`; sixteen columns
// at a time as bytes, a last eight as 16-bit lanes.
void FilterVerticalEdges(const uint8_t *in, uint8_t *out, ptrdiff_t pitch, int width, int qp,
                         __m128i *columns) {
  const __m128i zero = _mm_setzero_si128();
  int wide = width & ~15;
  for (int x = 0; x < wide; x += 16) {
    __m128i v[8];
    for (int r = 0; r < 8; ++r)
      v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + r * pitch + x));
    TransposeBlockPair(v);
    for (int k = 0; k < 8; ++k) {
      columns[x + k] = _mm_unpacklo_epi8(v[k], zero);
      columns[x + 8 + k] = _mm_unpackhi_epi8(v[k], zero);
    }
  }
  for (int x = wide; x < width; x += 8) {
    __m128i *block = columns + x;
    for (int r = 0; r < 8; ++r)
      block[r] = _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + r * pitch + x)), zero);
    Transpose(block);
  }
  for (int x = 8; x <= width - 8; x += 8) FilterLines(columns + x - 5, qp, 4);
  for (int x = 0; x < wide; x += 16) {
    __m128i v[8];
    for (int k = 0; k < 8; ++k) v[k] = _mm_packus_epi16(columns[x + k], columns[x + 8 + k]);
    TransposeBlockPair(v);
    for (int r = 0; r < 8; ++r)
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + r * pitch + x), v[r]);
  }
  for (int x = wide; x < width; x += 8) {
    __m128i *block = columns + x;
    Transpose(block);
    for (int r = 0; r < 8; ++r)
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out + r * pitch + x),
                       _mm_packus_epi16(block[r], block[r]));
  }
}

// Horizontal edges in strips of eight columns.
void FilterHorizontalEdges(uint8_t *plane, ptrdiff_t pitch, int width, int height, int qp) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 8; y <= height - 8; y += 8) {
    for (int x = 0; x + 8 <= width; x += 8) {
      uint8_t *top = plane + (y - 5) * pitch + x;
      __m128i v[10];
      for (int k = 0; k < 10; ++k)
        v[k] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(top + k * pitch)), zero);
      FilterLines(v, qp, 8);
      for (int k = 1; k <= 8; ++k)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(top + k * pitch), _mm_packus_epi16(v[k], v[k]));
    }
  }
}

void DeblockPlane(const uint8_t *in, uint8_t *out, ptrdiff_t pitch, int width, int height,
                  int qp, __m128i *columns) {
  for (int y = 0; y < height; y += 8) {
    if (width > 8) {
      FilterVerticalEdges(in + y * pitch, out + y * pitch, pitch, width, qp, columns);
    } else {
      for (int r = 0; r < 8; ++r) std::memcpy(out + (y + r) * pitch, in + (y + r) * pitch, width);
    }
  }
  FilterHorizontalEdges(out, pitch, width, height, qp);
}

}  // namespace

void Deblock(const MPEG4_DEC_STATE *state, const Picture &in, const Picture &out, int qp) {
  ptrdiff_t S = state->S;
  __m128i *columns = reinterpret_cast<__m128i *>(state->deblock_columns);
  DeblockPlane(in.luma, out.luma, S, state->W, state->H, qp, columns);
  int half = state->W / 2, rows = state->H / 2;
  DeblockPlane(in.chroma, out.chroma, S, half, rows, qp, columns);
  DeblockPlane(in.chroma + S / 2, out.chroma + S / 2, S, half, rows, qp, columns);
}

}  // namespace mpeg4
