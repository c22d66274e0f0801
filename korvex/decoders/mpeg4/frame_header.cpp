// Frames of the recorders' own framing: a 32-bit frame-header word (marker,
// picture type, length) in plain or 4-byte-swapped storage, a 5-bit
// quantiser, then the macroblocks.
#include "korvex/decoders/mpeg4/bit_reader.h"
#include "korvex/decoders/mpeg4/decoder_state.h"
#include "korvex/decoders/mpeg4/variants.h"

namespace mpeg4 {
namespace {

constexpr DWORD kLengthMask = 0x3FFFC;
constexpr DWORD kSolidResult = 8;

uint32_t LoadLittle32(const BYTE *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t LoadBig32(const BYTE *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

}  // namespace

DWORD DecodeFrameHeaderFrame(MPEG4_DEC_STATE *state, const BYTE *frame, DWORD length,
                             BYTE *destination, DWORD options) {
  if (!frame || length < 4) return 0;
  uint32_t stored = LoadLittle32(frame);
  bool swapped = stored & 1;
  const BYTE *bitstream = frame;
  DWORD declared;
  if (swapped) {
    declared = stored & kLengthMask;
    // The copy may only take bytes the frame really has.
    if (declared == 0 || declared > length) return 0;
    for (DWORD i = 0; i < declared; i += 4) {
      for (int k = 0; k < 4; ++k) state->swap[i + k] = frame[i + 3 - k];
    }
    bitstream = state->swap;
  } else {
    declared = LoadBig32(frame) & kLengthMask;
    if (declared > length) return 0;
  }
  // A plain frame may state no length: it then ends where the caller's does.
  DWORD size = declared ? declared : length;
  uint32_t header = LoadBig32(bitstream);
  if (state->sse && (swapped ? (header >> 24) & 1 : !(header & 1))) return 0;
  if (state->sse && size < 8) return 0;
  if (size < 6) return 0;

  if (destination && !HasOutput(state, options)) return 0;

  int qp = bitstream[4] >> 3;
  if (qp == 0) {
    if (destination) WriteSolid(state, destination, options, bitstream[5]);
    return kSolidResult;
  }
  state->predicted = (header >> 1) & 1;
  SetQuantiser(state, qp);
  BitReader reader(bitstream, size);
  reader.Skip(37);
  if (!DecodeMacroblocks(state, reader)) return 0;
  FinishPicture(state, destination, options);
  return size;
}

}  // namespace mpeg4
