// What a frame type code of STREAM_FRAME names, for the modules above the
// parsers that treat pictures and sound apart.
#pragma once

#include "korvex/formats/stream_types.h"

// Frame types 2 to 5: key, P, B and E pictures.
inline bool IsVideoFrameType(DWORD type) { return type >= FRAME_TYPE_I && type <= FRAME_TYPE_E; }
