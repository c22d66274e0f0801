// Elementary-stream frames: an optional video object and layer header of
// fixed size, then one rectangular I or P video object plane of the subset
// the recorders' encoders produce.
#include "korvex/decoders/mpeg4/bit_reader.h"
#include "korvex/decoders/mpeg4/decoder_state.h"
#include "korvex/decoders/mpeg4/variants.h"

namespace mpeg4 {
namespace {

constexpr BYTE kObjectStart[4] = {0, 0, 1, 0x00};
constexpr BYTE kPlaneStart[4] = {0, 0, 1, 0xB6};
constexpr DWORD kLayerHeaderSize = 19;  // object start code and a 15-byte layer header
constexpr int kTimeIncrementBits = 5;

bool StartsWith(const BYTE *p, DWORD length, const BYTE (&code)[4]) {
  return length >= 4 && p[0] == code[0] && p[1] == code[1] && p[2] == code[2] && p[3] == code[3];
}

}  // namespace

DWORD DecodeStartCodeFrame(MPEG4_DEC_STATE *state, const BYTE *frame, DWORD length,
                           BYTE *destination, DWORD options) {
  if (!frame) return 0;
  DWORD offset = StartsWith(frame, length, kObjectStart) ? kLayerHeaderSize : 0;
  if (offset > length || !StartsWith(frame + offset, length - offset, kPlaneStart)) return 0;

  BitReader reader(frame, length);
  reader.Skip(static_cast<int>((offset + 4) * 8));
  uint32_t coding_type = reader.Read(2);
  if (coding_type > 1) return 0;  // only I and P planes
  while (reader.ReadBit() && !reader.Broken()) {
  }  // modulo_time_base: whole seconds, ended by a 0
  reader.Skip(1 + kTimeIncrementBits + 1);  // marker, time increment, marker
  if (!reader.ReadBit()) return 0;          // vop_coded 0: a plane without picture data
  bool predicted = coding_type == 1;
  if (predicted) reader.Skip(1);  // rounding type: the recorders' decoders ignore it
  // intra_dc_vlc_thr must be 0; it is read with the 5-bit quantiser as one value.
  uint32_t qp = reader.Read(8);
  if (qp > 31) return 0;
  if (predicted && reader.Read(3) != 1) return 0;  // only fcode 1
  // A plane without a quantiser carries no picture.
  if (qp == 0 || reader.Broken()) return 0;
  if (destination && !HasOutput(state, options)) return 0;

  state->predicted = predicted;
  SetQuantiser(state, static_cast<int>(qp));
  if (!DecodeMacroblocks(state, reader)) return 0;
  FinishPicture(state, destination, options);
  return static_cast<DWORD>(reader.BitPosition() / 8 + 1);
}

}  // namespace mpeg4
