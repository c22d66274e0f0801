// An XImage the X server can read, put into windows: shared memory when the
// server offers it, a plain image otherwise. Every layer that shows pixels in
// a window presents through it.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "platform/surface/bounded_scaler.h"
#include "platform/window/window.h"

namespace platform {

class PresentImage {
 public:
  static PresentImage *Create(Display *display, Visual *visual, int depth, UINT width, UINT height);
  // Images are 32-bit XRGB: only true-colour windows of that layout take them.
  static bool TakesXrgb(const XWindowAttributes &attributes);
  ~PresentImage();
  PresentImage(const PresentImage &) = delete;
  PresentImage &operator=(const PresentImage &) = delete;
  // XRGB rows laid out for libswscale: aligned pitch and kScalePadding bytes
  // after the last row.
  BYTE *Bits() const { return reinterpret_cast<BYTE *>(image_->data); }
  int Pitch() const { return image_->bytes_per_line; }
  // Puts the area of the image at (x, y) of the drawable; false on an X error.
  bool Put(Drawable drawable, GC gc, const RECT &area, int x, int y);

 private:
  PresentImage(Display *display) : display_(display) {}
  Display *display_;
  XImage *image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shared_ = false;
};

}  // namespace platform
