// The post-filter built for AVX2: sixteen lines per vector, two blocks of
// eight side by side (two strips of a horizontal edge, or the two 8-row
// halves of a 16-row band of vertical edges). Rows and columns left over
// go through the 128-bit operations, built here with the same instruction
// set. This file alone is compiled with -mavx2; Deblock calls in only when
// the processor has it.
#include <immintrin.h>

#include "korvex/decoders/mpeg4/deblock_filter.h"
#include "korvex/decoders/mpeg4/vector_ops_sse2.h"

namespace mpeg4 {
namespace {

// Two blocks per vector, one per 128-bit half; every operation but the
// loads and stores keeps within a half.
struct Avx2Ops {
  using V = __m256i;
  static constexpr int kBlocks = 2;

  static V setzero() { return _mm256_setzero_si256(); }
  static V set1_epi16(int16_t a) { return _mm256_set1_epi16(a); }
  static V set1_epi32(int32_t a) { return _mm256_set1_epi32(a); }
  static V add_epi16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V sub_epi16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V add_epi32(V a, V b) { return _mm256_add_epi32(a, b); }
  static V slli_epi16(V a, int n) { return _mm256_slli_epi16(a, n); }
  static V srai_epi16(V a, int n) { return _mm256_srai_epi16(a, n); }
  static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
  static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static V max_epi16(V a, V b) { return _mm256_max_epi16(a, b); }
  static V min_epi16(V a, V b) { return _mm256_min_epi16(a, b); }
  static V cmpgt_epi16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  static V cmplt_epi16(V a, V b) { return _mm256_cmpgt_epi16(b, a); }
  static V cmpgt_epi32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
  static V cmpeq_epi32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
  static V madd_epi16(V a, V b) { return _mm256_madd_epi16(a, b); }
  static V unpacklo_epi8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V unpackhi_epi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V unpacklo_epi16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V unpackhi_epi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V unpacklo_epi32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static V unpackhi_epi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  static V unpacklo_epi64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
  static V unpackhi_epi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
  static V packus_epi16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V swap_pairs_epi32(V a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)); }
  static V swap_halves_epi64(V a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)); }
  static V first_of_quads_epi16(V a) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0), 0);
  }
  static bool any(V a) { return !_mm256_testz_si256(a, a); }

  // A line of the first block at p, the same line of the second block
  // `block_pitch` further on.
  static V load_blocks16(const uint8_t *p, ptrdiff_t block_pitch) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(p + block_pitch),
                               reinterpret_cast<const __m128i *>(p));
  }
  static V load_blocks8(const uint8_t *p, ptrdiff_t block_pitch) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Sse2Ops::load_blocks8(p, 0)),
                                   Sse2Ops::load_blocks8(p + block_pitch, 0), 1);
  }
  static void store_blocks16(uint8_t *p, ptrdiff_t block_pitch, V a) {
    _mm256_storeu2_m128i(reinterpret_cast<__m128i *>(p + block_pitch), reinterpret_cast<__m128i *>(p), a);
  }
  static void store_blocks8(uint8_t *p, ptrdiff_t block_pitch, V a) {
    Sse2Ops::store_blocks8(p, 0, _mm256_castsi256_si128(a));
    Sse2Ops::store_blocks8(p + block_pitch, 0, _mm256_extracti128_si256(a, 1));
  }
  // Sixteen pixels as 16-bit lanes (the first eight in the low half), and back.
  static V load_widened(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(Sse2Ops::load_blocks16(p, 0));
  }
  static void store_narrowed(uint8_t *p, V a) {
    Sse2Ops::store_blocks16(p, 0, _mm_packus_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
  }
};

}  // namespace

void DeblockAvx2(const MPEG4_DEC_STATE *state, const Picture &in, const Picture &out, int qp) {
  DeblockPicture<Avx2Ops, Sse2Ops>(state, in, out, qp);
}

}  // namespace mpeg4
