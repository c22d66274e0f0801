// The QV_PLAY2_ family's description of a frame, filled from the engine's
// records. The builders write only their own fields.
#pragma once

#include "korvex/api/korvex.h"
#include "korvex/formats/frame_kind.h"

// The frame type, header and payload; for video also the parsed picture
// size, position, calendar time, frame number and time stamp.
void PutParsedFrame(PLAY2_FRAME_INFO *info, const STREAM_FRAME *frame);
// The decoded output of a frame of type `type`: audio format and PCM, or
// video picture (its size included).
void PutDecodedOutput(PLAY2_FRAME_INFO *info, DWORD type, const PLAY_DECODE_FRAME *frame);
