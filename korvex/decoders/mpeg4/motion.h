// Pixel work of the reconstruction: motion-compensated prediction, residual
// addition and intra block output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpeg4 {

// Predicts the 16 x 16 luma block and the 8 x 8 U and V blocks of one
// macroblock from the reference with vector (x, y) in half samples.
// `rounded_diagonal` selects (a + b + c + d + 2) >> 2 for the diagonal
// half-sample position instead of the average of two averages.
void PredictMacroblock(const uint8_t *ref_luma, const uint8_t *ref_chroma, uint8_t *luma,
                       uint8_t *chroma, ptrdiff_t pitch, int x, int y, bool rounded_diagonal);

// Adds an 8 x 8 residual to the predicted pixels, clamped to 0..255.
void AddResidual(uint8_t *dst, ptrdiff_t pitch, const int16_t block[64]);
// Writes an 8 x 8 block clamped to 0..255.
void PutBlock(uint8_t *dst, ptrdiff_t pitch, const int16_t block[64]);

}  // namespace mpeg4
