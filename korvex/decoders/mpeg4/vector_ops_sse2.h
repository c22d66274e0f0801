// The 128-bit vector operations the post-filter is written over: one block
// of eight lines per vector. Named after the instructions they stand for.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace mpeg4 {
namespace {

// Wraps each SSE2 intrinsic in a static member so generic filter code can be written against this
// type; every member is stateless and forwards to its one intrinsic.
struct Sse2Ops {
  using V = __m128i;
  // One block per vector, which is why the load and store members ignore their stride argument.
  static constexpr int kBlocks = 1;

  static V setzero() { return _mm_setzero_si128(); }
  static V set1_epi16(int16_t a) { return _mm_set1_epi16(a); }
  static V set1_epi32(int32_t a) { return _mm_set1_epi32(a); }
  static V add_epi16(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub_epi16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V add_epi32(V a, V b) { return _mm_add_epi32(a, b); }
  static V slli_epi16(V a, int n) { return _mm_slli_epi16(a, n); }
  // Arithmetic shift, so negative lanes stay negative: -7 shifted by 1 gives -4.
  static V srai_epi16(V a, int n) { return _mm_srai_epi16(a, n); }
  static V and_(V a, V b) { return _mm_and_si128(a, b); }
  static V or_(V a, V b) { return _mm_or_si128(a, b); }
  static V xor_(V a, V b) { return _mm_xor_si128(a, b); }
  // Computes (not a) and b; the first argument is the one inverted.
  static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }
  static V max_epi16(V a, V b) { return _mm_max_epi16(a, b); }
  static V min_epi16(V a, V b) { return _mm_min_epi16(a, b); }
  // Signed 16-bit compares; each lane becomes all ones where true and zero otherwise, ready for
  // and_, andnot and any.
  static V cmpgt_epi16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  static V cmplt_epi16(V a, V b) { return _mm_cmplt_epi16(a, b); }
  static V cmpgt_epi32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
  static V cmpeq_epi32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
  // Multiplies the eight 16-bit lane pairs and adds each adjacent pair of products into four
  // 32-bit lanes.
  static V madd_epi16(V a, V b) { return _mm_madd_epi16(a, b); }
  static V unpacklo_epi8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V unpackhi_epi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V unpacklo_epi16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V unpackhi_epi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V unpacklo_epi32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V unpackhi_epi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V unpacklo_epi64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  static V unpackhi_epi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
  // Saturates signed 16-bit lanes to 0..255, a's eight lanes first, then b's.
  static V packus_epi16(V a, V b) { return _mm_packus_epi16(a, b); }
  // 32-bit lanes 1, 0, 3, 2.
  static V swap_pairs_epi32(V a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)); }
  // 64-bit lanes 1, 0.
  static V swap_halves_epi64(V a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)); }
  // Lane 0 into lanes 0..3, lane 4 into lanes 4..7.
  static V first_of_quads_epi16(V a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0), 0); }
  // movemask gathers the top bit of every byte, so a compare mask gives true when any lane
  // matched.
  static bool any(V a) { return _mm_movemask_epi8(a) != 0; }

  // Sixteen and eight bytes of a line of the block.
  static V load_blocks16(const uint8_t *p, ptrdiff_t) {
    return _mm_loadu_si128(reinterpret_cast<const V *>(p));
  }
  static V load_blocks8(const uint8_t *p, ptrdiff_t) {
    // Reads only eight bytes and zeroes the upper half of the vector.
    return _mm_loadl_epi64(reinterpret_cast<const V *>(p));
  }
  static void store_blocks16(uint8_t *p, ptrdiff_t, V a) { _mm_storeu_si128(reinterpret_cast<V *>(p), a); }
  static void store_blocks8(uint8_t *p, ptrdiff_t, V a) { _mm_storel_epi64(reinterpret_cast<V *>(p), a); }
  // Eight pixels as 16-bit lanes, and back.
  static V load_widened(const uint8_t *p) { return _mm_unpacklo_epi8(load_blocks8(p, 0), setzero()); }
  // Packs a with itself and stores the low eight bytes, so a lane of -5 is written as 0 and one of
  // 300 as 255.
  static void store_narrowed(uint8_t *p, V a) { store_blocks8(p, 0, _mm_packus_epi16(a, a)); }
};

}  // namespace
}  // namespace mpeg4
