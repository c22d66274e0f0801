/*
 * Implements the three DrawDib exports as a registry of handles plus a pass-through to drawing.
 * DrawDibOpen allocates an empty handle object and records it in a locked, process-wide set.
 * DrawDibClose frees a handle only when it finds it in that set. DrawDibDraw checks the handle and
 * the header, then hands both rectangles to StretchDib24. Msvfw32Exports lists the functions by
 * name so they can be looked up.
 */
#include <array>
#include <mutex>
#include <set>

#include "platform/kernel/modules.h"
#include "platform/vfw/vfw.h"

struct HDRAWDIB__ {};

namespace {

// Handles given out and not closed yet: closing anything else fails.
struct OpenHandles {
  std::mutex lock;
  std::set<HDRAWDIB> handles;
};

OpenHandles &Handles() {
  // The set is never destroyed, so calls made during static destruction still find it.
  static auto *handles = new OpenHandles;
  return *handles;
}

bool IsOpen(HDRAWDIB drawDib) {
  auto &open = Handles();
  std::lock_guard guard(open.lock);
  return open.handles.count(drawDib) != 0;
}

}  // namespace

HDRAWDIB DrawDibOpen() {
  auto *made = new HDRAWDIB__;
  auto &open = Handles();
  std::lock_guard guard(open.lock);
  open.handles.insert(made);
  return made;
}

BOOL DrawDibClose(HDRAWDIB drawDib) {
  auto &open = Handles();
  std::lock_guard guard(open.lock);
  // The erase runs under the same lock as DrawDibOpen's insert, so a handle closed twice, or never
  // opened, returns FALSE without its memory being touched.
  if (open.handles.erase(drawDib) == 0) return FALSE;
  delete drawDib;
  return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB drawDib, HDC dc, int xDest, int yDest, int destWidth, int destHeight,
                 const BITMAPINFOHEADER *header, const void *bits, int xSource, int ySource, int sourceWidth,
                 int sourceHeight, UINT flags) {
  // A biSize smaller than BITMAPINFOHEADER means the header cannot be read in full.
  if (!IsOpen(drawDib) || header == nullptr || header->biSize < sizeof(BITMAPINFOHEADER)) return FALSE;
  // Each rectangle is built as origin plus extent: xDest 10 with destWidth 100 gives left 10 and
  // right 110.
  const RECT dest{xDest, yDest, xDest + destWidth, yDest + destHeight};
  const RECT source{xSource, ySource, xSource + sourceWidth, ySource + sourceHeight};
  return platform::StretchDib24(dc, dest, header, bits, source);
}

namespace platform {

// The span refers to a static array, so it stays valid for the life of the process.
std::span<const ProcEntry> Msvfw32Exports() {
  static const std::array<ProcEntry, 3> exports = {{
      {"DrawDibOpen", AsProc(DrawDibOpen)},
      {"DrawDibClose", AsProc(DrawDibClose)},
      {"DrawDibDraw", AsProc(DrawDibDraw)},
  }};
  return exports;
}

}  // namespace platform
