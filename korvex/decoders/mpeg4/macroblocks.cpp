// The macroblock layer of both bitstreams: macroblock types, motion vectors,
// intra DC/AC prediction and coefficients, reconstructed into the current
// picture.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "korvex/decoders/mpeg4/bit_reader.h"
#include "korvex/decoders/mpeg4/coefficients.h"
#include "korvex/decoders/mpeg4/decoder_state.h"
#include "korvex/decoders/mpeg4/motion.h"
#include "korvex/decoders/mpeg4/vlc_tables.h"

namespace mpeg4 {
namespace {

// Each macroblock keeps six 16-entry prediction records, one per block, so a row's records start
// at mbx * 96. Entry 0 is the dequantised DC, 1..7 the first coefficient row, 8 the quantised DC
// and 9..15 the first coefficient column.
constexpr int kRecordsPerMacroblock = 6 * 16;

struct MacroblockHeader {
  int kind;
  int cbp;  // bit 5 = block 0 ... bit 0 = block 5
  bool ac_pred;
};

// Peeks six bits and, on a hit, consumes only the matched code's length. On no match it consumes
// nothing.
int ReadCbpy(BitReader &reader, const Tables &tables) {
  SmallEntry entry = tables.cbpy[reader.Peek(6)];
  if (entry.length == 0) return 15;  // 000000 and 000001 match no code: all coded
  reader.Skip(entry.length);
  return entry.value;
}

// The frame-header variant looks up 4 bits and the start-code variant 9, in the intra or inter
// table chosen by `predicted`. Only inter and intra kinds are accepted. CBPY is inverted for inter
// macroblocks. For example, cbpy 1010 with chroma bits 01 gives cbp 101001, so blocks 0, 2 and 5
// are coded.
bool ReadMacroblockHeader(const MPEG4_DEC_STATE *state, BitReader &reader, const Tables &tables,
                          MacroblockHeader *header) {
  SmallEntry entry;
  if (state->variant == Variant::FrameHeader) {
    entry = (state->predicted ? tables.mcbpc_rec_inter : tables.mcbpc_rec_intra)[reader.Peek(4)];
  } else {
    entry = (state->predicted ? tables.mcbpc_iso_inter : tables.mcbpc_iso_intra)[reader.Peek(9)];
  }
  header->kind = entry.value >> 2;
  if (entry.length == 0 || (header->kind != kKindInter && header->kind != kKindIntra)) {
    reader.Fail();  // no code, or a type outside the supported subset
    return false;
  }
  reader.Skip(entry.length);
  header->ac_pred = state->variant == Variant::StartCode && header->kind == kKindIntra &&
                    reader.ReadBit();
  int cbpy = ReadCbpy(reader, tables);
  if (header->kind == kKindInter) cbpy = 15 - cbpy;
  header->cbp = cbpy << 2 | (entry.value & 3);
  return true;
}

// The sign bit comes before the frame-header variant's extra low bit, which widens magnitude m to
// (m - 1) * 2 + bit + 1. For example, m 3 with bit 1 gives 6, and the largest accepted m of 24
// gives at most 48.
int ReadMotionDifference(const MPEG4_DEC_STATE *state, BitReader &reader, const Tables &tables) {
  SmallEntry entry = tables.motion[reader.Peek(12)];
  int magnitude = entry.value;
  bool framed = state->variant == Variant::FrameHeader;
  if (entry.length == 0 || (framed && magnitude > 24)) {
    reader.Fail();
    return 0;
  }
  reader.Skip(entry.length);
  if (magnitude == 0) return 0;
  bool negative = reader.ReadBit();
  if (framed) magnitude = (magnitude - 1) * 2 + static_cast<int>(reader.Read(1)) + 1;
  return negative ? -magnitude : magnitude;
}

// The start-code variant wraps the sum into -32..31 (30 + 5 = 35 becomes -29) and maps -32 to 0.
// The frame-header variant keeps -31..31; outside that range the plain build gives 0 and the SSE
// build clamps, so 40 gives 0 or 31.
int CombineVector(const MPEG4_DEC_STATE *state, int predictor, int difference) {
  int v = predictor + difference;
  if (state->variant == Variant::StartCode) {
    if (v > 31) v -= 64;
    if (v < -32) v += 64;
    return v == -32 ? 0 : v;
  }
  if (v >= -31 && v <= 31) return v;
  if (!state->sse) return 0;
  return v < 0 ? -31 : 31;
}

// For example, (5, -2, 3) gives max(-2, min(5, 3)) = 3.
int Median(int a, int b, int c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}
// Info entries hold the signed horizontal component in the low byte, the signed vertical one in
// bits 9..15, and bit 8 for a predicted macroblock; 0 means intra. For example, x -3 and y 2 pack
// to 0x05FD and unpack back to -3 and 2.
int HorizontalOf(uint16_t entry) { return static_cast<int8_t>(entry & 0xFF); }
int VerticalOf(uint16_t entry) { return static_cast<int16_t>(entry) >> 9; }

// A leading 0 bit marks a negative value, so 2^size - 1 is subtracted. With size 3, bits 010 give
// 2 - 7 = -5, while 110 stays 6.
int ReadDcDifferential(BitReader &reader, int size) {
  if (size == 0) return 0;
  int bits = static_cast<int>(reader.Read(size));
  if ((bits >> (size - 1)) == 0) bits -= (1 << size) - 1;
  return bits;
}

// The offset from the predicted value to the coefficient and back works on
// values with the quantiser's rounding offset removed.
int Unround(int x, int round) { return x > 0 ? x - round : x < 0 ? x + round : 0; }
int Reround(int x, int round) { return x > 0 ? x + round : x < 0 ? x - round : 0; }

// Holds the per-macroblock cursor (info entry, pixel pointers, column), which DecodePicture sets
// before each macroblock is read. The coefficient reader is chosen once, at construction.
class MacroblockDecoder {
 public:
  MacroblockDecoder(MPEG4_DEC_STATE *state, BitReader &reader)
      : s_(state),
        reader_(reader),
        tables_(GetTables()),
        read_coefficients_(SelectedCoefficientReader() == CoefficientReader::Table
                               ? ReadCoefficients
                               : ReadCoefficientsStepwise) {}

  // Reference borders are extended first so that vectors reaching outside the picture read border
  // pixels. Macroblocks go in raster order. Reading only marks failure, so Broken is checked after
  // every macroblock.
  bool DecodePicture() {
    Picture current = CurrentPicture(s_);
    Picture reference = ReferencePicture(s_);
    if (s_->predicted) ExtendBorders(s_, reference);
    int S = s_->S;
    for (int mby = 0; mby < s_->mbh; ++mby) {
      for (int mbx = 0; mbx < s_->mbw; ++mbx) {
        mbx_ = mbx;
        info_ = s_->info + mby * s_->info_pitch + mbx;
        ptrdiff_t luma = static_cast<ptrdiff_t>(mby) * 16 * S + mbx * 16;
        ptrdiff_t chroma = static_cast<ptrdiff_t>(mby) * 8 * S + mbx * 8;
        luma_ = current.luma + luma;
        chroma_ = current.chroma + chroma;
        ref_luma_ = reference.luma + luma;
        ref_chroma_ = reference.chroma + chroma;
        // In predicted pictures a set bit means the macroblock is not coded: it is copied with a
        // zero vector and marked as predicted.
        if (s_->predicted && reader_.ReadBit()) {
          *info_ = 0x100;
          PredictMacroblock(ref_luma_, ref_chroma_, luma_, chroma_, S, 0, 0, false);
        } else {
          MacroblockHeader header;
          if (!ReadMacroblockHeader(s_, reader_, tables_, &header)) return false;
          if (header.kind == kKindIntra)
            DecodeIntra(header);
          else
            DecodeInter(header);
        }
        if (reader_.Broken()) return false;
      }
      // The row just decoded becomes the row above for the next one.
      std::swap(s_->records[0], s_->records[1]);
    }
    return true;
  }

 private:
  // The vector predictor is the median of the left, above and above-right info entries; intra
  // neighbours (entry 0) count as zero vectors. The result is stored before prediction so that
  // later macroblocks predict from it. Only blocks whose cbp bit is set get a residual.
  void DecodeInter(const MacroblockHeader &header) {
    uint16_t left = info_[-1], above = info_[-s_->info_pitch],
             above_right = info_[-s_->info_pitch + 1];
    int px = Median(HorizontalOf(left), HorizontalOf(above), HorizontalOf(above_right));
    int py = Median(VerticalOf(left), VerticalOf(above), VerticalOf(above_right));
    int x = CombineVector(s_, px, ReadMotionDifference(s_, reader_, tables_));
    int y = CombineVector(s_, py, ReadMotionDifference(s_, reader_, tables_));
    *info_ = static_cast<uint16_t>((x & 0xFF) | (y << 9) | 0x100);
    PredictMacroblock(ref_luma_, ref_chroma_, luma_, chroma_, s_->S, x, y,
                      s_->variant == Variant::StartCode);
    for (int b = 0; b < 6; ++b) {
      if (!(header.cbp & (32 >> b))) continue;
      int16_t *block = s_->blocks[b];
      std::memset(block, 0, sizeof(s_->blocks[b]));
      read_coefficients_(s_, reader_, tables_.inter, kZigzagScan, 0, block);
      InverseTransform(block);
      AddResidual(BlockDestination(b), s_->S, block);
    }
  }

  // Info 0 marks this macroblock as intra, so neighbours may use its records. A neighbour that is
  // not intra yields a null pointer and, through `record`, the default record of the current
  // quantiser.
  void DecodeIntra(const MacroblockHeader &header) {
    *info_ = 0;
    int pitch = s_->info_pitch;
    int16_t *current = s_->records[0] + mbx_ * kRecordsPerMacroblock;
    int16_t *above_row = s_->records[1] + mbx_ * kRecordsPerMacroblock;
    // Guard info entries are non-zero, so at the left edge and top row these pointers stay null
    // and no record outside the arrays is read.
    const int16_t *left = info_[-1] == 0 ? current - kRecordsPerMacroblock : nullptr;
    const int16_t *above = info_[-pitch] == 0 ? above_row : nullptr;
    const int16_t *above_left = info_[-pitch - 1] == 0 ? above_row - kRecordsPerMacroblock : nullptr;
    for (int b = 0; b < 6; ++b) {
      int chroma = b >= 4;
      const int16_t *fallback = s_->default_record[chroma];
      auto record = [&](const int16_t *mb, int block) { return mb ? mb + block * 16 : fallback; };
      const int16_t *a, *bl, *c;
      // a, bl and c are the left, above-left and above records of each block of the 2 x 2 luma
      // layout; chroma uses the same block of the neighbouring macroblocks. Blocks go 0..5, so
      // records inside this macroblock are written before blocks 1 to 3 read them.
      switch (b) {
        case 0: a = record(left, 1); bl = record(above_left, 3); c = record(above, 2); break;
        case 1: a = current; bl = record(above, 2); c = record(above, 3); break;
        case 2: a = record(left, 3); bl = record(left, 1); c = current; break;
        case 3: a = current + 32; bl = current; c = current + 16; break;
        default: a = record(left, b); bl = record(above_left, b); c = record(above, b); break;
      }
      DecodeIntraBlock(b, header, a, bl, c, current + b * 16);
    }
    // Prediction works on coefficients, so pixels are written only after all six records are
    // final.
    for (int b = 0; b < 6; ++b) {
      InverseTransform(s_->blocks[b]);
      PutBlock(BlockDestination(b), s_->S, s_->blocks[b]);
    }
  }

  // Only the start-code variant uses a separate chroma DC-size table. A failed size is marked and
  // treated as 0, so decoding carries on until Broken is checked. The frame-header variant reads
  // ac_pred per block after the size.
  void DecodeIntraBlock(int b, const MacroblockHeader &header, const int16_t *a,
                        const int16_t *bl, const int16_t *c, int16_t *out) {
    int chroma = b >= 4;
    bool iso = s_->variant == Variant::StartCode;
    const WindowTable<SmallEntry> &sizes = iso && chroma ? tables_.dc_chroma : tables_.dc_luma;
    SmallEntry size = sizes[reader_.Peek(12)];
    if (size.length == 0 || (!iso && size.value > 8)) {
      reader_.Fail();
      size = SmallEntry{0, 0};
    }
    reader_.Skip(size.length);
    bool ac_pred = iso ? header.ac_pred : reader_.ReadBit();
    int differential = ReadDcDifferential(reader_, size.value);
    if (iso && size.value > 8) reader_.Skip(1);  // marker

    // Prediction comes from above when the DC gradient is smaller that way. For example, a 1024,
    // bl 1000 and c 900 give 24 < 100, so c is used.
    bool from_above = std::abs(bl[0] - a[0]) < std::abs(bl[0] - c[0]);
    const int16_t *predictor = from_above ? c : a;
    int16_t *block = s_->blocks[b];
    std::memset(block, 0, sizeof(s_->blocks[b]));
    // For example, with qp 10 and no intra neighbour, the predictor holds 57. A differential of 3
    // gives 60, and the luma scaler 18 gives a DC of 1080.
    int quantised = predictor[8] + differential;
    block[0] = static_cast<int16_t>(quantised * s_->dc_scaler[chroma]);

    const uint8_t *scan = !ac_pred ? kZigzagScan
                          : from_above ? kAlternateHorizontalScan
                                       : kAlternateVerticalScan;
    if (header.cbp & (32 >> b)) read_coefficients_(s_, reader_, tables_.intra, scan, 1, block);

    int round = s_->round;
    // AC prediction adds the predictor's first row (from above) or its first column (entries
    // 9..15, from the left), working without the rounding offset.
    if (ac_pred) {
      for (int i = 1; i < 8; ++i) {
        int16_t &coefficient = from_above ? block[i] : block[i * 8];
        int p = from_above ? predictor[i] : predictor[8 + i];
        coefficient = static_cast<int16_t>(
            Reround(Unround(coefficient, round) + Unround(p, round), round));
      }
    }
    // The record is stored after AC prediction so that later blocks predict from the final
    // coefficients.
    out[0] = block[0];
    out[8] = static_cast<int16_t>(quantised);
    for (int i = 1; i < 8; ++i) {
      out[i] = block[i];
      out[8 + i] = block[i * 8];
    }
  }

  // Luma blocks form a 2 x 2 grid (block 2 is 8 rows down). V follows U at S/2 in the same chroma
  // rows.
  uint8_t *BlockDestination(int b) const {
    int S = s_->S;
    if (b < 4) return luma_ + (b >> 1) * 8 * S + (b & 1) * 8;
    return chroma_ + (b == 5 ? S / 2 : 0);
  }

  MPEG4_DEC_STATE *s_;
  BitReader &reader_;
  const Tables &tables_;
  decltype(&ReadCoefficients) read_coefficients_;
  int mbx_ = 0;
  uint16_t *info_ = nullptr;
  uint8_t *luma_ = nullptr, *chroma_ = nullptr;
  const uint8_t *ref_luma_ = nullptr, *ref_chroma_ = nullptr;
};

}  // namespace

// round is qp for odd qp and qp - 1 for even qp (7 gives 7, 8 gives 7). For qp 10, the DC scalers
// are 18 for luma and (10 + 13) / 2 = 11 for chroma. Default records hold DC 1024 and its
// quantised value.
void SetQuantiser(MPEG4_DEC_STATE *state, int qp) {
  state->qp = qp;
  state->round = qp + (qp & 1) - 1;
  int luma = qp <= 4 ? 8 : qp <= 8 ? 2 * qp : qp <= 24 ? qp + 8 : 2 * qp - 16;
  int chroma = qp <= 4 ? 8 : qp <= 24 ? (qp + 13) / 2 : qp - 6;
  state->dc_scaler[0] = luma;
  state->dc_scaler[1] = chroma;
  for (int c = 0; c < 2; ++c) {
    int scaler = state->dc_scaler[c];
    std::memset(state->default_record[c], 0, sizeof(state->default_record[c]));
    state->default_record[c][0] = 1024;
    state->default_record[c][8] = static_cast<int16_t>((1024 + scaler / 2) / scaler);
  }
}

// A decoder object lives for one picture only.
bool DecodeMacroblocks(MPEG4_DEC_STATE *state, BitReader &reader) {
  return MacroblockDecoder(state, reader).DecodePicture();
}

}  // namespace mpeg4
