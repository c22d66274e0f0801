// The post-filter's entry: the AVX2 build where the processor has it, the
// SSE2 build otherwise. Both compute the same pixels.
#include "korvex/decoders/mpeg4/deblock_filter.h"
#include "korvex/decoders/mpeg4/vector_ops_sse2.h"

namespace mpeg4 {

void DeblockSse2(const MPEG4_DEC_STATE *state, const Picture &in, const Picture &out, int qp) {
  DeblockPicture<Sse2Ops, Sse2Ops>(state, in, out, qp);
}

void Deblock(const MPEG4_DEC_STATE *state, const Picture &in, const Picture &out, int qp) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  (avx2 ? DeblockAvx2 : DeblockSse2)(state, in, out, qp);
}

}  // namespace mpeg4
