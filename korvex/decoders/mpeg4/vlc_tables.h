// Code tables of the two MPEG-4 bitstreams: the standard variable-length
// codes and scans, the recorders' own MCBPC codes, and lookup tables built
// from them once per process.
#pragma once

#include <cstdint>

namespace mpeg4 {

// One code of a variable-length table, MSB-first in the low `length` bits.
struct VlcCode {
  uint16_t code;
  uint8_t length;
};

// Coefficient codes: code i stands for (run[i], level[i]), the last
// coefficient of its block from index first_last on. The escape code is not
// part of these arrays.
constexpr int kCoefCodeCount = 102;
struct CoefCodes {
  VlcCode vlc[kCoefCodeCount];
  uint8_t run[kCoefCodeCount];
  uint8_t level[kCoefCodeCount];
  int first_last;
};
extern const CoefCodes kIntraCoefCodes;
extern const CoefCodes kInterCoefCodes;
constexpr VlcCode kCoefEscape = {0x03, 7};

// Motion codes 0..32 (magnitude; a sign bit follows every non-zero code).
extern const VlcCode kMotionCodes[33];
// Coded-block pattern of the luma blocks, indexed by the pattern value.
extern const VlcCode kCbpyCodes[16];
// DC size codes, indexed by size 0..12.
extern const VlcCode kDcSizeLuma[13];
extern const VlcCode kDcSizeChroma[13];

extern const uint8_t kZigzagScan[64];
extern const uint8_t kAlternateHorizontalScan[64];
extern const uint8_t kAlternateVerticalScan[64];

// Decoded lookups. A zero length marks a window that matches no code.
struct CoefEntry {
  uint8_t length;  // code length without the sign bit; 0 = invalid
  uint8_t run;
  uint8_t level;   // 0 for the escape code
  uint8_t last;
};
struct SmallEntry {
  int8_t value;
  uint8_t length;
};

// A lookup on a 12-bit window kept small: windows of 512 or more (codes of
// at most 7 bits) by their top 7 bits, 128..511 (at most 10 bits) by their
// top 10 bits, below 128 directly; 384 entries instead of 4096.
template <typename Entry>
struct WindowTable {
  Entry high[128];
  Entry middle[128];
  Entry low[128];
  Entry operator[](uint32_t window) const {
    if (window >= 512) return high[window >> 5];
    if (window >= 128) return middle[window >> 2];
    return low[window];
  }
};

// The codes of at most kShortCoefBits bits with their sign bit, looked up by
// that many bits at once; length 0 for every other window.
constexpr int kShortCoefBits = 11;
struct ShortCoefEntry {
  uint8_t length;  // code length with the sign bit; 0 = not a short code
  uint8_t run;
  int8_t level;    // signed
  uint8_t last;
};

struct CoefTable {
  ShortCoefEntry short_codes[1 << kShortCoefBits];
  WindowTable<CoefEntry> window;  // by the next 12 bits
  uint8_t max_level[2][64];       // by last, run
  uint8_t max_run[2][32];         // by last, level
};

struct Tables {
  CoefTable intra;
  CoefTable inter;
  WindowTable<SmallEntry> motion;  // next 12 bits -> magnitude 0..32 (sign not included)
  SmallEntry cbpy[64];             // next 6 bits
  WindowTable<SmallEntry> dc_luma;  // next 12 bits -> size
  WindowTable<SmallEntry> dc_chroma;
  // MCBPC, value = macroblock kind << 2 | CBPC with kind 0 inter, 3 intra,
  // other kinds unsupported (type 1 interQ, 2 four vectors, 4 intraQ, 7 stuffing).
  SmallEntry mcbpc_iso_intra[512];  // next 9 bits
  SmallEntry mcbpc_iso_inter[512];
  SmallEntry mcbpc_rec_intra[16];   // next 4 bits, recorders' codes
  SmallEntry mcbpc_rec_inter[16];
  // Colour conversion terms with 6 fraction bits.
  int16_t luma_term[256];
  int16_t u_terms[256][2];  // blue, green
  int16_t v_terms[256][2];  // green, red
};

constexpr int kKindInter = 0;
constexpr int kKindIntra = 3;

const Tables &GetTables();

}  // namespace mpeg4
