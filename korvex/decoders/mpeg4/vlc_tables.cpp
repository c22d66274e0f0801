/*
 * Builds the decoder's lookup tables once, from the code lists defined here, into one
 * function-local Tables that GetTables hands out. Each code is written into every window of bits
 * that starts with it. The 12-bit lookups are first filled into a zeroed 4096-entry scratch table,
 * then sampled into the three 128-entry ranges of a WindowTable, and every window is checked
 * against the scratch copy. The coefficient tables also get a direct table of short codes with
 * their sign bit, and the largest level per run and run per level. The colour conversion terms are
 * computed last.
 */
#include "korvex/decoders/mpeg4/vlc_tables.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mpeg4 {

// Parallel arrays by code index: vlc, run, level, then first_last, 67, from which on codes mark
// the last coefficient of their block.
const CoefCodes kIntraCoefCodes = {
    {{0x2, 2},   {0x6, 3},   {0xf, 4},   {0xd, 5},   {0xc, 5},   {0x15, 6},  {0x13, 6},  {0x12, 6},
     {0x17, 7},  {0x1f, 8},  {0x1e, 8},  {0x1d, 8},  {0x25, 9},  {0x24, 9},  {0x23, 9},  {0x21, 9},
     {0x21, 10}, {0x20, 10}, {0xf, 10},  {0xe, 10},  {0x7, 11},  {0x6, 11},  {0x20, 11}, {0x21, 11},
     {0x50, 12}, {0x51, 12}, {0x52, 12}, {0xe, 4},   {0x14, 6},  {0x16, 7},  {0x1c, 8},  {0x20, 9},
     {0x1f, 9},  {0xd, 10},  {0x22, 11}, {0x53, 12}, {0x55, 12}, {0xb, 5},   {0x15, 7},  {0x1e, 9},
     {0xc, 10},  {0x56, 12}, {0x11, 6},  {0x1b, 8},  {0x1d, 9},  {0xb, 10},  {0x10, 6},  {0x22, 9},
     {0xa, 10},  {0xd, 6},   {0x1c, 9},  {0x8, 10},  {0x12, 7},  {0x1b, 9},  {0x54, 12}, {0x14, 7},
     {0x1a, 9},  {0x57, 12}, {0x19, 8},  {0x9, 10},  {0x18, 8},  {0x23, 11}, {0x17, 8},  {0x19, 9},
     {0x18, 9},  {0x7, 10},  {0x58, 12}, {0x7, 4},   {0xc, 6},   {0x16, 8},  {0x17, 9},  {0x6, 10},
     {0x5, 11},  {0x4, 11},  {0x59, 12}, {0xf, 6},   {0x16, 9},  {0x5, 10},  {0xe, 6},   {0x4, 10},
     {0x11, 7},  {0x24, 11}, {0x10, 7},  {0x25, 11}, {0x13, 7},  {0x5a, 12}, {0x15, 8},  {0x5b, 12},
     {0x14, 8},  {0x13, 8},  {0x1a, 8},  {0x15, 9},  {0x14, 9},  {0x13, 9},  {0x12, 9},  {0x11, 9},
     {0x26, 11}, {0x27, 11}, {0x5c, 12}, {0x5d, 12}, {0x5e, 12}, {0x5f, 12}},
    {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,
     3,  3,  3,  3,  4,  4,  4,  5,  5,  5,  6,  6,  6,  7,  7,  7,  8,  8,  9,  9,  10,
     11, 12, 13, 14, 0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  2,  2,  3,  3,  4,  4,
     5,  5,  6,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
     22, 23, 24, 25, 26, 27, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5,
     1, 2, 3, 4, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 1, 2, 1,
     1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 1, 2, 1, 2, 1, 2,
     1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    67,
};

// Same layout; here codes from index 58 on mark the last coefficient.
const CoefCodes kInterCoefCodes = {
    {{0x2, 2},   {0xf, 4},   {0x15, 6},  {0x17, 7},  {0x1f, 8},  {0x25, 9},  {0x24, 9},  {0x21, 10},
     {0x20, 10}, {0x7, 11},  {0x6, 11},  {0x20, 11}, {0x6, 3},   {0x14, 6},  {0x1e, 8},  {0xf, 10},
     {0x21, 11}, {0x50, 12}, {0xe, 4},   {0x1d, 8},  {0xe, 10},  {0x51, 12}, {0xd, 5},   {0x23, 9},
     {0xd, 10},  {0xc, 5},   {0x22, 9},  {0x52, 12}, {0xb, 5},   {0xc, 10},  {0x53, 12}, {0x13, 6},
     {0xb, 10},  {0x54, 12}, {0x12, 6},  {0xa, 10},  {0x11, 6},  {0x9, 10},  {0x10, 6},  {0x8, 10},
     {0x16, 7},  {0x55, 12}, {0x15, 7},  {0x14, 7},  {0x1c, 8},  {0x1b, 8},  {0x21, 9},  {0x20, 9},
     {0x1f, 9},  {0x1e, 9},  {0x1d, 9},  {0x1c, 9},  {0x1b, 9},  {0x1a, 9},  {0x22, 11}, {0x23, 11},
     {0x56, 12}, {0x57, 12}, {0x7, 4},   {0x19, 9},  {0x5, 11},  {0xf, 6},   {0x4, 11},  {0xe, 6},
     {0xd, 6},   {0xc, 6},   {0x13, 7},  {0x12, 7},  {0x11, 7},  {0x10, 7},  {0x1a, 8},  {0x19, 8},
     {0x18, 8},  {0x17, 8},  {0x16, 8},  {0x15, 8},  {0x14, 8},  {0x13, 8},  {0x18, 9},  {0x17, 9},
     {0x16, 9},  {0x15, 9},  {0x14, 9},  {0x13, 9},  {0x12, 9},  {0x11, 9},  {0x7, 10},  {0x6, 10},
     {0x5, 10},  {0x4, 10},  {0x24, 11}, {0x25, 11}, {0x26, 11}, {0x27, 11}, {0x58, 12}, {0x59, 12},
     {0x5a, 12}, {0x5b, 12}, {0x5c, 12}, {0x5d, 12}, {0x5e, 12}, {0x5f, 12}},
    {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  2,  2,  2,
     2,  3,  3,  3,  4,  4,  4,  5,  5,  5,  6,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
     11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 0,  0,  0,  1,  1,
     2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
     23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 1, 2, 3,
     4, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 1, 2, 1, 2, 1, 2,
     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 1, 2,
     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    58,
};

// Indexed by magnitude; the longest codes are 12 bits, so they fit the 12-bit window table.
const VlcCode kMotionCodes[33] = {
    {1, 1},  {1, 2},  {1, 3},  {1, 4},  {3, 6},  {5, 7},  {4, 7},  {3, 7},  {11, 9},
    {10, 9}, {9, 9},  {17, 10}, {16, 10}, {15, 10}, {14, 10}, {13, 10}, {12, 10}, {11, 10},
    {10, 10}, {9, 10}, {8, 10}, {7, 10}, {6, 10}, {5, 10}, {4, 10}, {7, 11}, {6, 11},
    {5, 11}, {4, 11}, {3, 11}, {2, 11}, {3, 12}, {2, 12}};

const VlcCode kCbpyCodes[16] = {{3, 4},  {5, 5}, {4, 5}, {9, 4},  {3, 5}, {7, 4}, {2, 6}, {11, 4},
                                {2, 5},  {3, 6}, {5, 4}, {10, 4}, {4, 4}, {8, 4}, {6, 4}, {3, 2}};

const VlcCode kDcSizeLuma[13] = {{3, 3}, {3, 2}, {2, 2}, {2, 3}, {1, 3},  {1, 4},  {1, 5},
                                 {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}};
const VlcCode kDcSizeChroma[13] = {{3, 2}, {2, 2}, {1, 2}, {1, 3},  {1, 4},  {1, 5},  {1, 6},
                                   {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}, {1, 12}};

const uint8_t kZigzagScan[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const uint8_t kAlternateHorizontalScan[64] = {
    0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14, 13, 12, 19, 18, 24, 25,
    32, 33, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37,
    38, 39, 44, 45, 46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63};
const uint8_t kAlternateVerticalScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

namespace {

// Fills every window of `bits` bits that starts with `code` with `entry`.
template <typename Entry>
void FillWindows(Entry *table, int bits, VlcCode code, Entry entry) {
  // Precondition: code.length must not exceed bits, else the shift count is negative.
  int spare = bits - code.length;
  // The code fills the top bits; e.g. {0x2, 2} in 12 bits gives spare 10 and fills windows 2048 to
  // 3071.
  int first = code.code << spare;
  for (int i = 0; i < (1 << spare); ++i) table[first + i] = entry;
}

// Every code of a 12-bit window table must fit its range; the ranges are
// filled by sampling the full table.
template <typename Entry>
void Compress(const Entry (&full)[4096], WindowTable<Entry> &table) {
  // Each range slot takes the first window it covers: high[i] stands for windows i*32 to i*32+31,
  // middle[i] for i*4 to i*4+3.
  for (int i = 0; i < 128; ++i) {
    table.high[i] = full[i << 5];
    table.middle[i] = full[i << 2];
    table.low[i] = full[i];
  }
  // Reads every window back through operator[] and aborts on any difference, so a code too long
  // for its range stops the process while the tables are built.
  for (uint32_t w = 0; w < 4096; ++w) {
    Entry entry = table[w];
    if (std::memcmp(&entry, &full[w], sizeof(Entry)) != 0) std::abort();
  }
}

void BuildCoefTable(CoefTable &table, const CoefCodes &codes) {
  // The scratch table is static and shared by both calls, so it is cleared before each use.
  static CoefEntry full[4096];
  std::memset(full, 0, sizeof(full));
  for (int i = 0; i < kCoefCodeCount; ++i) {
    // E.g. intra code 67 and every later one get last = 1.
    uint8_t last = i >= codes.first_last ? 1 : 0;
    FillWindows(full, 12, codes.vlc[i],
                CoefEntry{codes.vlc[i].length, codes.run[i], codes.level[i], last});
    VlcCode code = codes.vlc[i];
    // Only codes shorter than kShortCoefBits go in, since the appended sign bit makes them one
    // longer: {0x2, 2} with run 0, level 1 becomes 100 (level +1, windows 1024..1279) and 101
    // (level -1, windows 1280..1535).
    for (int sign = 0; sign < 2 && code.length < kShortCoefBits; ++sign) {
      int level = sign ? -codes.level[i] : codes.level[i];
      FillWindows(table.short_codes, kShortCoefBits,
                  VlcCode{static_cast<uint16_t>(code.code << 1 | sign),
                          static_cast<uint8_t>(code.length + 1)},
                  ShortCoefEntry{static_cast<uint8_t>(code.length + 1), codes.run[i],
                                 static_cast<int8_t>(level), last});
    }
    // Largest level seen for each (last, run) and largest run for each (last, level); runs here
    // reach 40 and levels 27, inside the 64- and 32-wide rows.
    uint8_t &level = table.max_level[last][codes.run[i]];
    if (codes.level[i] > level) level = codes.level[i];
    uint8_t &run = table.max_run[last][codes.level[i]];
    if (codes.run[i] > run) run = codes.run[i];
  }
  // The escape code is written after the codes, with zero run and level but length 7, so its
  // nonzero length tells it apart from an empty window.
  FillWindows(full, 12, kCoefEscape, CoefEntry{kCoefEscape.length, 0, 0, 0});
  Compress(full, table.window);
}

// One MCBPC code and the value its table entry holds.
struct McbpcCode {
  VlcCode vlc;
  int8_t value;
};

// Intra-picture and predicted-picture macroblock type codes of the start-code
// streams, value = kind << 2 | CBPC.
constexpr McbpcCode kIsoIntraMcbpc[] = {
    {{1, 1}, 12},  {{1, 3}, 13},  {{2, 3}, 14},  {{3, 3}, 15},  {{1, 4}, 16},
    {{1, 6}, 17},  {{2, 6}, 18},  {{3, 6}, 19},  {{1, 9}, 28}};
// E.g. value 12 is kind 3, intra, with CBPC 0, and 28 is kind 7.
constexpr McbpcCode kIsoInterMcbpc[] = {
    {{1, 1}, 0},   {{3, 4}, 1},   {{2, 4}, 2},   {{5, 6}, 3},   {{3, 5}, 12},  {{4, 8}, 13},
    {{3, 8}, 14},  {{3, 7}, 15},  {{3, 3}, 4},   {{7, 7}, 5},   {{6, 7}, 6},   {{5, 9}, 7},
    {{4, 6}, 16},  {{4, 9}, 17},  {{3, 9}, 18},  {{2, 9}, 19},  {{2, 3}, 8},   {{5, 7}, 9},
    {{4, 7}, 10},  {{5, 8}, 11},  {{1, 9}, 28}};
// The recorders' own codes of the frame-header streams.
constexpr McbpcCode kRecorderIntraMcbpc[] = {
    {{1, 1}, 12}, {{1, 2}, 15}, {{1, 3}, 14}, {{0, 3}, 13}};
// Codes of at most four bits, so every entry fits the 16-entry tables.
constexpr McbpcCode kRecorderInterMcbpc[] = {
    {{1, 1}, 0},  {{3, 3}, 12}, {{5, 4}, 15}, {{4, 4}, 14},
    {{3, 4}, 13}, {{2, 4}, 3},  {{1, 4}, 2},  {{0, 4}, 1}};

// Writes straight into a direct table of 1 << bits entries; bits must be at least the longest
// code. The target starts zeroed, so windows no code reaches keep length 0.
template <size_t N>
void BuildMcbpc(SmallEntry *table, int bits, const McbpcCode (&codes)[N]) {
  for (const McbpcCode &code : codes)
    FillWindows(table, bits, code.vlc, SmallEntry{code.value, code.vlc.length});
}

// The entry's value is the code's index: cbpy code 15, {3, 2}, fills windows 48..63 of the 6-bit
// table with value 15.
template <size_t N>
void BuildSizes(SmallEntry *table, int bits, const VlcCode (&codes)[N]) {
  for (size_t i = 0; i < N; ++i)
    FillWindows(table, bits, codes[i], SmallEntry{static_cast<int8_t>(i), codes[i].length});
}

// Same as the direct form but through the 12-bit scratch table and Compress; that table is static
// and shared by every call, so it is cleared first.
template <size_t N>
void BuildSizes(WindowTable<SmallEntry> &table, const VlcCode (&codes)[N]) {
  static SmallEntry full[4096];
  std::memset(full, 0, sizeof(full));
  BuildSizes(full, 12, codes);
  Compress(full, table);
}

// Rounds half away from zero after adding 0.5, as the conversion tables do.
int16_t Term(double value) { return static_cast<int16_t>(std::trunc(value + 0.5)); }

Tables *BuildTables() {
  // Zero-initialized static, so every window no code reaches reads as length 0; built only once,
  // through GetTables.
  static Tables tables{};
  BuildCoefTable(tables.intra, kIntraCoefCodes);
  BuildCoefTable(tables.inter, kInterCoefCodes);
  BuildSizes(tables.motion, kMotionCodes);
  BuildSizes(tables.cbpy, 6, kCbpyCodes);
  BuildSizes(tables.dc_luma, kDcSizeLuma);
  BuildSizes(tables.dc_chroma, kDcSizeChroma);
  BuildMcbpc(tables.mcbpc_iso_intra, 9, kIsoIntraMcbpc);
  BuildMcbpc(tables.mcbpc_iso_inter, 9, kIsoInterMcbpc);
  BuildMcbpc(tables.mcbpc_rec_intra, 4, kRecorderIntraMcbpc);
  BuildMcbpc(tables.mcbpc_rec_inter, 4, kRecorderInterMcbpc);
  // Terms are zero at i = 16 for luma and i = 128 for chroma; i = 17 gives luma_term Term(74.496)
  // = 74.
  for (int i = 0; i < 256; ++i) {
    tables.luma_term[i] = Term(74.496 * (i - 16));
    tables.u_terms[i][0] = Term(129.152 * (i - 128));
    // u_terms[i][1] and v_terms[i][0] hold negated products: i = 129 gives -25 and -52.
    tables.u_terms[i][1] = static_cast<int16_t>(-Term(25.024 * (i - 128)));
    tables.v_terms[i][0] = static_cast<int16_t>(-Term(52.032 * (i - 128)));
    tables.v_terms[i][1] = Term(102.144 * (i - 128));
  }
  return &tables;
}

}  // namespace

const Tables &GetTables() {
  // The static initializer runs BuildTables once, on the first call, and C++ makes concurrent
  // first calls wait for it; a failed Compress check aborts during that call.
  static const Tables *tables = BuildTables();
  return *tables;
}

}  // namespace mpeg4
