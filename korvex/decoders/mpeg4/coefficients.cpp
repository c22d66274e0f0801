// Coefficient reading: a fast path for the short codes over a bit window
// held in a register, and the code-by-code path for everything else.
#include "korvex/decoders/mpeg4/coefficients.h"

#include <atomic>

#include "korvex/decoders/mpeg4/bit_reader.h"
#include "korvex/decoders/mpeg4/decoder_state.h"
#include "korvex/decoders/mpeg4/vlc_tables.h"

namespace mpeg4 {
namespace {

std::atomic<CoefficientReader> selected_reader{CoefficientReader::Table};

struct Code {
  int run, level, last;
};

// One code (table code or escape) read at the reader's position; false on a
// window that matches no code, with the reader marked failed.
bool ReadCode(BitReader &reader, const CoefTable &table, Code *out) {
  // A table code is at most 12 bits; the 13th bit of the window is then
  // its sign when the code is exactly 12 bits long.
  uint32_t window = reader.Peek(13);
  CoefEntry entry = table.window[window >> 1];
  if (entry.length == 0) {
    reader.Fail();
    return false;
  }
  int run = entry.run, level = entry.level, last = entry.last;
  if (level != 0) {
    if ((window >> (12 - entry.length)) & 1) level = -level;
    reader.Skip(entry.length + 1);
  } else {
    reader.Skip(entry.length);
    // Escape: "0" a table code with its level offset, "10" with its run
    // offset, "11" last, run and level at fixed length.
    int mode = reader.ReadBit() ? (reader.ReadBit() ? 3 : 2) : 1;
    if (mode == 3) {
      last = static_cast<int>(reader.Read(1));
      run = static_cast<int>(reader.Read(6));
      reader.Skip(1);
      level = static_cast<int>(reader.Read(12) << 20) >> 20;
      reader.Skip(1);
    } else {
      CoefEntry code = table.window[reader.Peek(12)];
      if (code.length == 0 || code.level == 0) {
        reader.Fail();
        return false;
      }
      reader.Skip(code.length);
      run = code.run;
      level = code.level;
      last = code.last;
      if (mode == 2)
        run += table.max_run[last][level] + 1;
      else
        level += table.max_level[last][run];
      if (reader.ReadBit()) level = -level;
    }
  }
  *out = Code{run, level, last};
  return true;
}

// One code (table code or escape) at the top of `bits`, which holds at least
// 57 valid bits. Returns the bits used, or minus the bits consumed before a
// window that matches no code.
int ReadLongCode(const CoefTable &table, uint64_t bits, int *run, int *level, int *last) {
  auto top = [&bits](int n) { return static_cast<uint32_t>(bits >> (64 - n)); };
  if (top(kCoefEscape.length) != kCoefEscape.code) {
    uint32_t window = top(13);
    CoefEntry entry = table.window[window >> 1];
    if (entry.length == 0) return 0;
    *run = entry.run;
    *last = entry.last;
    *level = (window >> (12 - entry.length)) & 1 ? -entry.level : entry.level;
    return entry.length + 1;
  }
  bits <<= kCoefEscape.length;
  int used = kCoefEscape.length;
  if (top(2) == 3) {
    // "11": last (1), run (6), marker, level (12, two's complement), marker.
    *last = static_cast<int>(top(3) & 1);
    *run = static_cast<int>(top(9) & 63);
    *level = static_cast<int>(top(22) << 20) >> 20;
    return used + 23;
  }
  int mode_bits = top(1) ? 2 : 1;  // "10": run offset, "0": level offset
  bits <<= mode_bits;
  used += mode_bits;
  // The table code after the mode, with its sign: short ones in one lookup.
  int code_run, code_level, code_last, negative;
  ShortCoefEntry code = table.short_codes[top(kShortCoefBits)];
  if (code.length != 0) {
    code_run = code.run;
    code_level = code.level < 0 ? -code.level : code.level;
    negative = code.level < 0;
    code_last = code.last;
    used += code.length;
  } else {
    CoefEntry entry = table.window[top(12)];
    if (entry.length == 0 || entry.level == 0) return -used;
    code_run = entry.run;
    code_level = entry.level;
    code_last = entry.last;
    negative = static_cast<int>(top(entry.length + 1) & 1);
    used += entry.length + 1;
  }
  if (mode_bits == 2)
    code_run += table.max_run[code_last][code_level] + 1;
  else
    code_level += table.max_level[code_last][code_run];
  *run = code_run;
  *level = negative ? -code_level : code_level;
  *last = code_last;
  return used;
}

// Inverse quantisation: 2 x QP x level, moved away from zero by the rounding
// offset; 0 stays 0.
inline int16_t Dequantise(int level, int two_qp, int round) {
  int sign = level >> 31;
  int offset = level ? (round ^ sign) - sign : 0;
  return static_cast<int16_t>(two_qp * level + offset);
}

}  // namespace

void ReadCoefficientsStepwise(const MPEG4_DEC_STATE *state, BitReader &reader,
                              const CoefTable &table, const uint8_t *scan, int position,
                              int16_t *block) {
  int two_qp = 2 * state->qp, round = state->round;
  for (;;) {
    Code code;
    if (!ReadCode(reader, table, &code)) return;
    position += code.run;
    block[scan[position & 63]] = Dequantise(code.level, two_qp, round);
    ++position;
    if (code.last || position >= 64) return;
  }
}

void ReadCoefficients(const MPEG4_DEC_STATE *state, BitReader &reader, const CoefTable &table,
                      const uint8_t *scan, int position, int16_t *block) {
  int two_qp = 2 * state->qp, round = state->round;
  // `bits` holds the stream from bit `pos` on, MSB first, `available` of
  // them valid (zeros past the end of the frame, as the reader gives).
  size_t pos = reader.BitPosition();
  uint64_t bits = reader.Window64(pos);
  int available = 64 - static_cast<int>(pos & 7);
  for (;;) {
    if (available < kShortCoefBits) {
      bits = reader.Window64(pos);
      available = 64 - static_cast<int>(pos & 7);
    }
    ShortCoefEntry entry = table.short_codes[bits >> (64 - kShortCoefBits)];
    int run, level, last;
    if (entry.length != 0) {
      bits <<= entry.length;
      available -= entry.length;
      pos += entry.length;
      run = entry.run;
      level = entry.level;
      last = entry.last;
    } else {
      // A longer code or an escape: at most 30 bits, all inside a refilled
      // window.
      bits = reader.Window64(pos);
      available = 64 - static_cast<int>(pos & 7);
      int used = ReadLongCode(table, bits, &run, &level, &last);
      if (used <= 0) {
        reader.SeekBit(pos - used);
        reader.Fail();
        return;
      }
      bits <<= used;
      available -= used;
      pos += used;
    }
    position += run;
    block[scan[position & 63]] = Dequantise(level, two_qp, round);
    ++position;
    if (last || position >= 64) break;
  }
  reader.SeekBit(pos);
}

void SelectCoefficientReader(CoefficientReader reader) {
  selected_reader.store(reader, std::memory_order_relaxed);
}
CoefficientReader SelectedCoefficientReader() {
  return selected_reader.load(std::memory_order_relaxed);
}

}  // namespace mpeg4
