#include "platform/window/window_dc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/window/present_image.h"
#include "platform/window/window_cache.h"

namespace platform {
namespace {

struct Canvas {
  HWND window;
  Visual *visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  PresentImage *image = nullptr;
  UINT width = 0, height = 0;
  int openDCs = 0;  // while any is open, the image stays where it is
  bool destroyed = false;  // its window went while contexts were open
};

// One connection for every canvas; all X calls on it and all canvas state
// are under the lock. Expose watches are made and ended outside it: the
// repaint callback takes it while the watcher holds its own lock.
struct Canvases {
  std::mutex lock;
  Display *display = nullptr;
  std::map<HWND, Canvas *> byWindow;
  std::map<HDC, Canvas *> byDC;
};

Canvases &All() {
  static auto *canvases = new Canvases;
  return *canvases;
}

void Show(Canvas &canvas, const RECT &area) {
  RECT clipped{std::max(area.left, LONG(0)), std::max(area.top, LONG(0)), std::min(area.right, LONG(canvas.width)),
               std::min(area.bottom, LONG(canvas.height))};
  if (canvas.image && !IsRectEmpty(&clipped))
    canvas.image->Put(XIdOf(canvas.window), canvas.gc, clipped, clipped.left, clipped.top);
}

void FreeCanvas(Canvases &all, Canvas *canvas) {
  delete canvas->image;
  if (canvas->gc) XFreeGC(all.display, canvas->gc);
  delete canvas;
}

// Under the lock: canvases of windows destroyed since the last look leave
// the map, so a new window that gets the same id starts without their pixels.
void DropDestroyed(Canvases &all, std::vector<Canvas *> *gone) {
  while (XPending(all.display) > 0) {
    XEvent event;
    XNextEvent(all.display, &event);
    if (event.type != DestroyNotify) continue;
    auto found = all.byWindow.find(reinterpret_cast<HWND>(uintptr_t(event.xdestroywindow.window)));
    if (found == all.byWindow.end()) continue;
    // Contexts still open keep drawing on it; it goes with the last of them.
    found->second->destroyed = true;
    if (found->second->openDCs == 0) gone->push_back(found->second);
    all.byWindow.erase(found);
  }
}

// Under the lock: a new canvas for the window, or null when its pixels are
// not XRGB.
Canvas *MakeCanvas(Canvases &all, HWND window, const WindowPlace &place) {
  Visual *visual = PresentImage::XrgbVisual(all.display, place);
  if (visual == nullptr) return nullptr;
  auto *canvas = new Canvas{window, visual, place.depth};
  canvas->gc = XCreateGC(all.display, XIdOf(window), 0, nullptr);
  XSelectInput(all.display, XIdOf(window), StructureNotifyMask);
  return canvas;
}

// Under the lock: the window's canvas at the window's present size; a new
// canvas is reported through made so that its watch is started unlocked.
Canvas *Prepare(Canvases &all, HWND window, bool *made) {
  WindowPlace place;
  if (!FindWindowPlace(window, &place) || place.width <= 0 || place.height <= 0) return nullptr;
  auto found = all.byWindow.find(window);
  Canvas *canvas = found == all.byWindow.end() ? nullptr : found->second;
  if (canvas == nullptr) {
    canvas = MakeCanvas(all, window, place);
    if (canvas == nullptr) return nullptr;
    all.byWindow[window] = canvas;
    *made = true;
  }
  const UINT width = UINT(place.width), height = UINT(place.height);
  if (canvas->openDCs == 0 && (canvas->width != width || canvas->height != height || canvas->image == nullptr)) {
    delete canvas->image;
    canvas->image = PresentImage::Create(all.display, canvas->visual, canvas->depth, width, height);
    canvas->width = canvas->image ? width : 0;
    canvas->height = canvas->image ? height : 0;
  }
  return canvas->image ? canvas : nullptr;
}

// Unlocked: ends the watches of canvases that left the map, then frees them.
void Free(Canvases &all, const std::vector<Canvas *> &gone) {
  for (Canvas *canvas : gone) UnwatchExpose(canvas);
  std::lock_guard guard(all.lock);
  for (Canvas *canvas : gone) FreeCanvas(all, canvas);
}

// Runs use(all, canvas) under the lock on the window's canvas at its present
// size (null when it has none); watches and frees outside the lock.
template <class Use>
void WithCanvas(HWND window, Use use) {
  Canvases &all = All();
  bool made = false;
  std::vector<Canvas *> gone;
  Canvas *canvas = nullptr;
  {
    std::lock_guard guard(all.lock);
    if (all.display == nullptr) all.display = OpenLibraryDisplay();
    if (all.display == nullptr) return;
    DropDestroyed(all, &gone);
    canvas = Prepare(all, window, &made);
    use(all, canvas);
  }
  if (made) {
    WatchExpose(window, canvas, [canvas](const RECT &area) {
      Canvases &all = All();
      std::lock_guard guard(all.lock);
      Show(*canvas, area);
    });
  }
  Free(all, gone);
}

}  // namespace

HDC OpenWindowDC(HWND window) {
  HDC dc = nullptr;
  WithCanvas(window, [&](Canvases &all, Canvas *canvas) {
    if (canvas == nullptr) return;
    canvas->image->PrepareDrawing(false);
    dc = CreateImageDC(canvas->image->Bits(), int(canvas->width), int(canvas->height), canvas->image->Pitch());
    if (dc) {
      all.byDC[dc] = canvas;
      canvas->openDCs++;
    }
  });
  return dc;
}

bool DrawIntoWindow(HWND window, const BYTE *bits, int pitch, const RECT &area, int x, int y) {
  bool drawn = false;
  WithCanvas(window, [&](Canvases &, Canvas *canvas) {
    if (canvas == nullptr) return;
    drawn = true;
    // The part of the target inside the canvas, and where it starts in the source.
    const RECT target{std::max(x, 0), std::max(y, 0),
                      LONG(std::min<int64_t>(int64_t(x) + (area.right - area.left), canvas->width)),
                      LONG(std::min<int64_t>(int64_t(y) + (area.bottom - area.top), canvas->height))};
    if (IsRectEmpty(&target)) return;
    // Contexts left open draw into the rows where they are: those stay put.
    const RECT whole{0, 0, LONG(canvas->width), LONG(canvas->height)};
    canvas->image->PrepareDrawing(canvas->openDCs == 0 && EqualRect(&target, &whole));
    BYTE *to = canvas->image->Bits();
    const int toPitch = canvas->image->Pitch();
    const size_t rowBytes = size_t(target.right - target.left) * 4;
    for (LONG row = target.top; row < target.bottom; ++row) {
      const BYTE *from = bits + size_t(area.top + row - y) * pitch + size_t(area.left + target.left - x) * 4;
      std::memcpy(to + size_t(row) * toPitch + size_t(target.left) * 4, from, rowBytes);
    }
    Show(*canvas, target);
  });
  return drawn;
}

bool CloseWindowDC(HWND window, HDC dc) {
  Canvases &all = All();
  std::vector<Canvas *> gone;
  {
    std::lock_guard guard(all.lock);
    auto found = all.byDC.find(dc);
    if (found == all.byDC.end() || found->second->window != window) return false;
    Canvas *canvas = found->second;
    all.byDC.erase(found);
    DeleteImageDC(dc);
    canvas->openDCs--;
    if (canvas->destroyed) {
      if (canvas->openDCs == 0) gone.push_back(canvas);
    } else {
      Show(*canvas, RECT{0, 0, LONG(canvas->width), LONG(canvas->height)});
    }
  }
  Free(all, gone);
  return true;
}

}  // namespace platform
