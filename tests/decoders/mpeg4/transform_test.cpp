// The vectorised inverse transform against the plain one: a table of chosen
// blocks (extremes, single coefficients everywhere, the sparse shapes the
// vector code treats apart: zero right half, zero bottom half, both) and random blocks of every density.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "korvex/decoders/mpeg4/decoder_state.h"

namespace mpeg4_test {
namespace {

struct Block {
  alignas(16) int16_t c[64] = {};
};

// Every position at value v, or only those inside a w x h top-left corner.
Block Fill(int16_t v, int w = 8, int h = 8) {
  Block b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.c[y * 8 + x] = v;
  return b;
}
Block Pattern(const std::function<int16_t(int x, int y)> &f) {
  Block b;
  for (int i = 0; i < 64; ++i) b.c[i] = f(i % 8, i / 8);
  return b;
}

struct Case {
  std::string name;
  Block block;
};

std::vector<Case> ChosenBlocks() {
  std::vector<Case> cases = {
      {"zero", Fill(0)},
      {"max", Fill(32767)},
      {"min", Fill(-32768)},
      {"max 4x4", Fill(32767, 4, 4)},
      {"min 4x4", Fill(-32768, 4, 4)},
      {"max 5x4", Fill(32767, 5, 4)},
      {"max 4x5", Fill(32767, 4, 5)},
      {"max 8x4", Fill(32767, 8, 4)},
      {"min 8x4", Fill(-32768, 8, 4)},
      {"max 4x8", Fill(32767, 4, 8)},
      {"min 4x8", Fill(-32768, 4, 8)},
      {"checker", Pattern([](int x, int y) { return int16_t((x + y) & 1 ? 32767 : -32768); })},
      {"checker 4x4",
       Pattern([](int x, int y) { return int16_t(x < 4 && y < 4 ? ((x + y) & 1 ? 32767 : -32768) : 0); })},
      {"rows alternate", Pattern([](int, int y) { return int16_t(y & 1 ? -32768 : 32767); })},
      {"columns alternate", Pattern([](int x, int) { return int16_t(x & 1 ? -32768 : 32767); })},
      {"odd signs", Pattern([](int x, int y) { return int16_t((x * 5 + y * 3) % 7 < 3 ? 32767 : -32768); })},
      {"ramp", Pattern([](int x, int y) { return int16_t((x * 8 + y) * 1000 - 32000); })},
      {"dequantised range",
       Pattern([](int x, int y) { return int16_t(((x * 13 + y * 7) % 5 - 2) * 2047); })},
  };
  for (int dc : {-32768, -2048, -1, 1, 7, 8, 2047, 32767}) {
    Block b;
    b.c[0] = static_cast<int16_t>(dc);
    cases.push_back({"dc " + std::to_string(dc), b});
  }
  for (int i = 0; i < 64; ++i)
    for (int v : {32767, -32768, 1, -1}) {
      Block b;
      b.c[i] = static_cast<int16_t>(v);
      cases.push_back({"position " + std::to_string(i) + " = " + std::to_string(v), b});
    }
  return cases;
}

void ExpectSameAsPlain(const Block &input, const std::string &name) {
  Block vector = input, plain = input;
  mpeg4::InverseTransform(vector.c);
  mpeg4::InverseTransformPlain(plain.c);
  ASSERT_TRUE(std::equal(vector.c, vector.c + 64, plain.c)) << name;
}

TEST(InverseTransform, ChosenBlocksMatchThePlainTransform) {
  for (const Case &c : ChosenBlocks()) ExpectSameAsPlain(c.block, c.name);
}

TEST(InverseTransform, RandomBlocksMatchThePlainTransform) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20000; ++trial) {
    Block block;
    int kind = trial % 7;
    int range = kind == 0 ? 32767 : kind == 1 ? 2048 : 300;
    int count = kind == 3 ? 1 : static_cast<int>(rng() % 64) + 1;  // kind 3: DC alone
    // Kinds 4..6: coefficients in the top-left 4 x 4, the top four rows, or
    // the left four columns only.
    int rows = kind == 4 || kind == 5 ? 4 : 8, columns = kind == 4 || kind == 6 ? 4 : 8;
    for (int i = 0; i < count; ++i) {
      int position = kind == 3 ? 0
                               : static_cast<int>(rng() % rows) * 8 + static_cast<int>(rng() % columns);
      block.c[position] = static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
    }
    ExpectSameAsPlain(block, "trial " + std::to_string(trial));
  }
}

// The plain transform itself on blocks whose results are known.
TEST(InverseTransform, PlainTransformOfKnownBlocks) {
  Block dc;
  dc.c[0] = 80;  // a lone DC of d gives d / 8 everywhere
  mpeg4::InverseTransformPlain(dc.c);
  EXPECT_TRUE(std::all_of(dc.c, dc.c + 64, [](int16_t v) { return v == 10; }));
  Block horizontal;
  horizontal.c[1] = 64;  // first horizontal frequency: falls left to right, constant down
  mpeg4::InverseTransformPlain(horizontal.c);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(horizontal.c[y * 8 + x], horizontal.c[x]) << x << "," << y;
    for (int x = 0; x < 4; ++x) EXPECT_EQ(horizontal.c[y * 8 + x], -horizontal.c[y * 8 + 7 - x]);
  }
  for (int x = 1; x < 8; ++x) EXPECT_LT(horizontal.c[x], horizontal.c[x - 1]);
}

}  // namespace
}  // namespace mpeg4_test
