// Pixel access to the YUV pictures the OSD draws into.
#pragma once

#include "korvex/decoders/video_picture.h"
#include "korvex/render/convert_types.h"

BOOL IsOsdFourCC(DWORD fourcc);
// 12 for the 4:2:0 FourCCs, 16 for the packed 4:2:2 ones, 0 for the others.
DWORD GetOsdBitsPerPixel(DWORD fourcc);

namespace korvex::render {

struct OsdYuv {
  BYTE y, u, v;
};

// A checked picture: a drawable FourCC, positive size, a buffer that holds
// the whole picture.
struct OsdPicture {
  DWORD fourcc;
  int width, height;
  BYTE *buffer;
};

struct OsdRect {
  int left, top, right, bottom;
  bool Empty() const { return right <= left || bottom <= top; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

OsdYuv OsdRgbToYuv(BYTE red, BYTE green, BYTE blue);
// Fills a rectangle whose edges are even.
void OsdFillRect(const OsdPicture &picture, const OsdRect &rect, OsdYuv colour);
// The colour a mosaic cell takes: its top-left sample.
OsdYuv OsdCellColour(const OsdPicture &picture, int left, int top);
// Writes one pixel; positions outside the picture are ignored, a component
// of value 0 is not written, chroma only when both U and V are non-zero.
void OsdSetPixel(const OsdPicture &picture, int x, int y, OsdYuv colour);

}  // namespace korvex::render
