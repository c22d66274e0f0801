// Coefficient reading of one block: variable-length (run, level, last)
// codes and escapes, inverse-quantised into the block in scan order.
#pragma once

#include <cstdint>

struct MPEG4_DEC_STATE;

namespace mpeg4 {

class BitReader;
struct CoefTable;

// Reads the coefficients of one block from scan position `position` on into
// `block` (which the caller has cleared). The short codes are resolved with
// their sign by one lookup in a window kept in a register; longer codes and
// escapes go through ReadCoefficientsStepwise's path.
void ReadCoefficients(const MPEG4_DEC_STATE *state, BitReader &reader, const CoefTable &table,
                      const uint8_t *scan, int position, int16_t *block);
// The same, one code at a time straight from the reader: the reference the
// fast reader is checked against.
void ReadCoefficientsStepwise(const MPEG4_DEC_STATE *state, BitReader &reader,
                              const CoefTable &table, const uint8_t *scan, int position,
                              int16_t *block);

// Which of the two readers the macroblock layer uses, process-wide; tests
// decode a stream with each and compare.
enum class CoefficientReader { Table, Stepwise };
void SelectCoefficientReader(CoefficientReader reader);
CoefficientReader SelectedCoefficientReader();

}  // namespace mpeg4
