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
// Writes pixels into one picture, its layout worked out once: texts set
// thousands of pixels into every picture.
class OsdPixelWriter {
 public:
  explicit OsdPixelWriter(const OsdPicture &picture);
  // Writes one pixel; positions outside the picture are ignored, a component
  // of value 0 is not written, chroma only when both U and V are non-zero.
  void Set(int x, int y, OsdYuv colour) const {
    // Only pixels whose chroma lies inside the picture: with an odd width
    // or (for 4:2:0) an odd height, the last column or row shares none.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    if (colour.y) luma_[size_t(y) * lumaPitch_ + size_t(x) * lumaStep_] = colour.y;
    if (colour.u && colour.v) {
      const size_t at = size_t(y >> chromaRowShift_) * chromaPitch_ + size_t(x >> 1) * chromaStep_;
      u_[at] = colour.u;
      v_[at] = colour.v;
    }
  }

 private:
  int width_ = 0, height_ = 0;  // of the drawable pixels
  BYTE *luma_ = nullptr, *u_ = nullptr, *v_ = nullptr;
  size_t lumaPitch_ = 0, lumaStep_ = 1, chromaPitch_ = 0, chromaStep_ = 1;
  int chromaRowShift_ = 1;
};

}  // namespace korvex::render
