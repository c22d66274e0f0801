// The vectorised inverse transform against its integer definition, line by
// line in plain arithmetic.
#include <gtest/gtest.h>

#include <random>

#include "korvex/decoders/mpeg4/decoder_state.h"

namespace mpeg4_test {
namespace {

// One 8-point line: even part from x0, x4, x2, x6, odd part from x1, x3,
// x5, x7; `bias` added to the even terms before the shift.
void DefinitionLine(const int16_t *in, int16_t *out, int out_step, int shift, int bias) {
  const int w1 = 2841, w2 = 2676, w3 = 2408, w5 = 1609, w6 = 1108, w7 = 565;
  int a0 = 2048 * (in[0] + in[4]) + bias, a1 = 2048 * (in[0] - in[4]) + bias;
  int b0 = w2 * in[2] + w6 * in[6], b1 = w6 * in[2] - w2 * in[6];
  int e[4] = {a0 + b0, a1 + b1, a1 - b1, a0 - b0};
  int o[4] = {w1 * in[1] + w3 * in[3] + w5 * in[5] + w7 * in[7],
              w3 * in[1] - w7 * in[3] - w1 * in[5] - w5 * in[7],
              w5 * in[1] - w1 * in[3] + w7 * in[5] + w3 * in[7],
              w7 * in[1] - w5 * in[3] + w3 * in[5] - w1 * in[7]};
  for (int n = 0; n < 4; ++n) {
    out[n * out_step] = static_cast<int16_t>((e[n] + o[n]) >> shift);
    out[(7 - n) * out_step] = static_cast<int16_t>((e[n] - o[n]) >> shift);
  }
}

void Definition(int16_t block[64]) {
  int16_t scratch[64];
  for (int r = 0; r < 8; ++r) DefinitionLine(block + r * 8, scratch + r, 8, 9, 256);
  for (int r = 0; r < 8; ++r) DefinitionLine(scratch + r * 8, block + r, 8, 16, 32768);
}

TEST(InverseTransform, MatchesTheIntegerDefinition) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20000; ++trial) {
    alignas(16) int16_t block[64] = {};
    int kind = trial % 4;
    int range = kind == 0 ? 32767 : kind == 1 ? 2048 : 300;
    int count = kind == 3 ? 1 : static_cast<int>(rng() % 64) + 1;  // kind 3: DC alone
    for (int i = 0; i < count; ++i) {
      int position = kind == 3 ? 0 : static_cast<int>(rng() % 64);
      block[position] = static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
    }
    alignas(16) int16_t expected[64];
    std::copy(block, block + 64, expected);
    Definition(expected);
    mpeg4::InverseTransform(block);
    ASSERT_TRUE(std::equal(block, block + 64, expected)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace mpeg4_test
