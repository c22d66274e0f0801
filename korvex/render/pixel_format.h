// The picture formats the converters accept and their FFmpeg equivalents.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "korvex/render/convert_types.h"

namespace korvex::render {

// FFmpeg's format for one of ours, by name (FFmpeg renumbered its formats;
// our numbers are our own). YV12 maps to planar 4:2:0 with the chroma planes
// exchanged by the caller. AV_PIX_FMT_NONE for any other value.
AVPixelFormat ToAvPixelFormat(DWORD format);

// Width rule of the converter: packed 24-bit RGB rows must be a multiple of 4
// pixels, every other format an even number.
bool IsConvertWidth(DWORD format, LONG width);

}  // namespace korvex::render
