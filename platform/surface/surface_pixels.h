// Pixels of display surfaces kept in host memory, in the layout a locked
// surface shows its caller, and their conversion and scaling with libswscale.
// The Direct3D 9 and DirectDraw 7 layers both keep their surfaces this way.
#pragma once

#include "platform/surface/bounded_scaler.h"
#include "platform/window/window.h"

struct SwsContext;

namespace platform {

// 32-bit XRGB rows (B, G, R, X bytes); no FourCC has this value.
constexpr DWORD kSurfaceXrgb = 22;

// The YUV FourCCs a surface can hold: I420, YV12, NV12, NV21 (the chroma
// after the luma, planar ones at half pitch), YUY2, YVYU, UYVY and IYU2.
bool IsSurfaceFourCC(DWORD format);

// Bytes per pixel of the first plane (1 for the planar and semi-planar formats).
int FirstPlaneBytes(DWORD format);

// One surface's pixels: own memory for YUV surfaces and plain XRGB ones, or
// rows that belong to someone else (a presented image, a caller's picture).
class SurfacePixels {
 public:
  // Own memory, zeroed, laid out for libswscale: rows aligned to 64 bytes
  // (half-pitch chroma rows to 32), a spare row and padding after the last.
  SurfacePixels(DWORD format, UINT width, UINT height);
  // XRGB rows of another owner, pitch bytes apart, laid out for libswscale
  // too (see PresentImage).
  SurfacePixels(BYTE *bits, int pitch, UINT width, UINT height);
  // A picture of another owner in the format, tightly packed (chroma planes
  // of half the width after the luma) and ending where its pixels end: read
  // where it lies only as far as libswscale keeps inside it (see
  // BoundedScaler).
  SurfacePixels(DWORD format, UINT width, UINT height, BYTE *bits);
  ~SurfacePixels();
  SurfacePixels(const SurfacePixels &) = delete;
  SurfacePixels &operator=(const SurfacePixels &) = delete;

  DWORD Format() const { return format_; }
  UINT Width() const { return width_; }
  UINT Height() const { return height_; }
  int Pitch() const { return pitch_; }
  BYTE *Bits() const { return bits_; }
  // Rows of another owner that moved (a presented image changing buffers);
  // same pitch and size.
  void Rebind(BYTE *bits) { bits_ = bits; }
  RECT Whole() const { return RECT{0, 0, LONG(width_), LONG(height_)}; }
  // True when the area is not empty and lies inside the surface.
  bool Holds(const RECT &area) const;
  // The first byte of the area's top-left pixel in the first plane.
  BYTE *At(const RECT &area) const;

  // Converts and scales the source area of a YUV or XRGB surface into the
  // target area of this XRGB surface; false when either is of another
  // format or libswscale has no context for it.
  bool StretchFrom(const SurfacePixels &source, const RECT &sourceArea, const RECT &targetArea);

 private:
  DWORD format_;
  UINT width_, height_;
  int pitch_ = 0;
  BYTE *bits_ = nullptr;
  bool padded_ = true;  // laid out for libswscale (false: a caller's packed picture)
  ScaleBytes memory_;
  // Converts the shrunk picture into the target area, `width` pixels of its
  // rows; `wholeRows` when the area is whole rows down to the last.
  bool ConvertShrunk(const RECT &to, int width, bool wholeRows);

  KeptScaler scaler_;
  KeptScaler shrinker_;           // 4:2:0 sources to 4:2:2 of a smaller target's size
  KeptScaler lastRow_;            // the last row of a shrunk picture of odd height
  BoundedScaler bounded_;         // for target areas that leave part of the rows to other pixels
  ScaleImage unpacked_;           // planar copy of packed 4:4:4 sources
  ScaleImage shrunk_;             // a 4:2:0 source shrunk to the target's size
  ScaleImage lastRows_;           // that last row converted
};

}  // namespace platform
