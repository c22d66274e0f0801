// An XImage the X server can read, put into windows: shared memory when the
// server offers it, a plain image otherwise. Every layer that shows pixels in
// a window presents through it.
//
// Puts are sent, never waited for. The server reads shared rows after the put
// has left, so rows that were put are not drawn into again before the
// server's completion event for that put has come; drawing that renews every
// pixel goes to a second set of rows instead of waiting. Errors of puts are
// not reported: a put fails only when its window went away, and that the
// window's own end reports (window_cache.h).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <mutex>

#include "platform/surface/bounded_scaler.h"
#include "platform/window/window.h"
#include "platform/window/window_cache.h"

namespace platform {

class PresentImage {
 public:
  static PresentImage *Create(Display *display, Visual *visual, int depth, UINT width, UINT height);
  // Images are 32-bit XRGB: only true-colour windows of that layout take
  // them. The connection's visual of the window's pixels (window_cache.h)
  // when it has that layout, else null; no round trip.
  static Visual *XrgbVisual(Display *display, const WindowPlace &window);
  ~PresentImage();
  PresentImage(const PresentImage &) = delete;
  PresentImage &operator=(const PresentImage &) = delete;

  // The rows drawing goes into: XRGB laid out for libswscale (aligned pitch
  // and kScalePadding bytes after the last row). Call PrepareDrawing first;
  // the rows may move then.
  BYTE *Bits() const;
  int Pitch() const { return pitch_; }
  // Makes Bits() safe to draw into. `renewsAll`: the caller draws every
  // pixel anew, so what the rows held does not matter.
  void PrepareDrawing(bool renewsAll);
  // Puts the area of the drawn rows at (x, y) of the drawable.
  void Put(Drawable drawable, GC gc, const RECT &area, int x, int y);
  // Puts the area of the rows put last at (x, y) again: what the window
  // shows, for a repaint. Nothing before the first put.
  void PutShown(Drawable drawable, GC gc, const RECT &area, int x, int y);

 private:
  struct Rows {
    XImage *image = nullptr;
    XShmSegmentInfo shm{};
    unsigned long lastPut = 0;  // request number of its last unfinished put, 0: none
  };

  PresentImage(Display *display, Visual *visual, int depth, UINT width, UINT height)
      : display_(display), visual_(visual), depth_(depth), width_(width), height_(height) {}
  // The server's answer to the first attachment is waited for (a server on
  // another machine refuses it); it holds for every later one.
  bool MakeShared(Rows &rows);
  bool MakePlain(Rows &rows);
  void Free(Rows &rows);
  void PutRows(Rows &rows, Drawable drawable, GC gc, const RECT &area, int x, int y);
  // Waits (bounded) until the server has handled the rows' last put.
  void Settle(Rows &rows);
  // Takes this image's completion events out of the connection's queue.
  void DropCompletions();

  Display *display_;
  Visual *visual_;
  int depth_;
  UINT width_, height_;
  int pitch_ = 0;
  bool shared_ = false;
  int completionType_ = -1;
  int shmOpcode_ = 0;  // the extension's request code, with shared rows
  mutable std::mutex lock_;  // drawing and presenting threads against repaints
  Rows rows_[2];             // the second is made the first time drawing would wait
  int drawing_ = 0;
  int shown_ = -1;
};

}  // namespace platform
