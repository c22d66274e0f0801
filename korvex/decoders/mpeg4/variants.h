// The decode operations of the two framings.
#pragma once

#include "korvex/decoders/mpeg4/decoder_state.h"

namespace mpeg4 {

DWORD DecodeFrameHeaderFrame(MPEG4_DEC_STATE *state, const BYTE *frame, DWORD length,
                             BYTE *destination, DWORD options);
DWORD DecodeStartCodeFrame(MPEG4_DEC_STATE *state, const BYTE *frame, DWORD length,
                           BYTE *destination, DWORD options);

}  // namespace mpeg4
