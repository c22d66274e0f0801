// The decoder's state block and the pieces every part of the decoder shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvex/decoders/mpeg4/mpeg4_decoder.h"

namespace mpeg4 {

// A picture in the internal layout: pitch S = W + 32; luma with 16 border
// pixels on every side, the chroma rows holding U (8 border pixels, W/2
// pixels, 8 border pixels) followed by V in the same layout, with 8 border
// rows above and below.
struct Picture {
  uint8_t *luma;    // top-left picture pixel
  uint8_t *chroma;  // top-left U pixel; V at chroma + S/2
};

// One row of pixels of every plane of an output picture: luma row y and the
// chroma rows y / 2.
using PixelWriter = void (*)(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v,
                             int width);
using SolidFill = void (*)(uint8_t *out, int width, int height, ptrdiff_t pitch, uint8_t luma);

struct OutputFormat {
  int index;           // format bits 8..10; 0: no output format set
  PixelWriter writer;  // row writer; null for planar output, written by planes
  SolidFill fill;
  int bytes_per_pixel;
};

enum class Variant : uint8_t { FrameHeader, StartCode };

}  // namespace mpeg4

struct MPEG4_DEC_STATE {
  void *allocation;  // the block the decoder allocated; null for caller memory
  mpeg4::Variant variant;
  bool sse;          // the SSE build's header checks and vector clamping

  int width, height;  // open size
  int W, H, S;        // rounded size and internal pitch
  int mbw, mbh;

  mpeg4::Picture pictures[2];
  mpeg4::Picture spare;  // deblocking output
  int reference;         // index of the reference picture

  uint16_t *info;  // info entry of macroblock (0, 0); row pitch mbw + 2
  int info_pitch;
  int16_t *records[2];  // prediction records of the current and previous row
  uint8_t *swap;        // input copy of swapped storage
  uint8_t *deblock_columns;  // 32 bytes per luma column: a band of 16 rows turned

  mpeg4::OutputFormat output;
  ptrdiff_t stride;

  // Per picture.
  bool predicted;
  int qp, round, dc_scaler[2];
  alignas(16) int16_t default_record[2][16];  // luma, chroma
  alignas(16) int16_t blocks[6][64];
};

namespace mpeg4 {

// The entry words before every state: they make the variant and build
// self-describing, and the exported calls dispatch through them.
struct Entry {
  void (*set_output)(MPEG4_DEC_STATE *state, LONG stride, DWORD format);
  DWORD (*decode)(MPEG4_DEC_STATE *state, const BYTE *frame, DWORD length, BYTE *destination,
                  DWORD options);
  void (*output_picture)(MPEG4_DEC_STATE *state, const BYTE *picture, BYTE *destination,
                         DWORD options);
  void (*destroy)(MPEG4_DEC_STATE *state);
};

inline bool HasOutput(const MPEG4_DEC_STATE *state, DWORD options) {
  return (options & MPEG4_DEC_RAW_OUTPUT) || state->output.index != 0;
}

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Per-picture quantiser values.
void SetQuantiser(MPEG4_DEC_STATE *state, int qp);
// Decodes every macroblock of the picture into the current picture buffer.
// False when the frame ended early or held an invalid or unsupported code.
bool DecodeMacroblocks(MPEG4_DEC_STATE *state, class BitReader &reader);
// Writes the finished current picture to the destination and makes it the
// reference.
void FinishPicture(MPEG4_DEC_STATE *state, uint8_t *destination, DWORD options);
// The solid picture of a not-coded frame.
void WriteSolid(MPEG4_DEC_STATE *state, uint8_t *destination, DWORD options, uint8_t luma);

// Reconstruction pieces.
// In place, rows then columns, in SSE2; the plain version computes the same
// values line by line.
void InverseTransform(int16_t block[64]);
void InverseTransformPlain(int16_t block[64]);
void ExtendBorders(const MPEG4_DEC_STATE *state, const Picture &picture);
void Deblock(const MPEG4_DEC_STATE *state, const Picture &in, const Picture &out, int qp);
// The two builds Deblock chooses between; DeblockAvx2 only where the
// processor has AVX2.
void DeblockSse2(const MPEG4_DEC_STATE *state, const Picture &in, const Picture &out, int qp);
void DeblockAvx2(const MPEG4_DEC_STATE *state, const Picture &in, const Picture &out, int qp);
void WritePicture(const MPEG4_DEC_STATE *state, const Picture &picture, uint8_t *destination);
void CopyRaw(const MPEG4_DEC_STATE *state, const Picture &picture, uint8_t *destination);
bool SelectOutput(int index, int bytes_per_pixel, OutputFormat *format);

inline Picture &CurrentPicture(MPEG4_DEC_STATE *s) { return s->pictures[s->reference ^ 1]; }
inline Picture &ReferencePicture(MPEG4_DEC_STATE *s) { return s->pictures[s->reference]; }

}  // namespace mpeg4
