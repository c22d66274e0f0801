// What the library knows of windows and monitors without asking the server
// each time. The first question about a window reads it from the server once
// and starts following it; from then on its size, its place on the screen and
// its end come from the server's structure events, read on a connection and
// thread of the library's own, and every answer is a lookup. The monitors are
// read again only when the screen layout changes. The same thread hands
// exposed areas of watched windows to their repainters.
#pragma once

#include <functional>
#include <vector>

#include "platform/window/window.h"

namespace platform {

struct WindowPlace {
  LONG width, height;     // the client area
  LONG screenX, screenY;  // its origin on the screen
  unsigned long visual;   // the X visual id of its pixels
  int depth;
};

// False when the window does not exist as far as the events have told, or
// there is no display.
bool FindWindowPlace(HWND window, WindowPlace *place);

struct MonitorArea {
  RECT rect;
  bool primary;  // exactly one is
};

// The monitors as the screen layout last announced them; the whole screen
// when the server describes none, nothing without a display.
std::vector<MonitorArea> CurrentMonitors();

using ExposeCallback = std::function<void(const RECT &area)>;
// Exposed areas of a watched window are repainted by the watcher's callback,
// called on the library's event thread with the exposed rectangle in client
// coordinates. The key identifies the watch for UnwatchExpose, which returns
// only when no callback of that key runs any more.
void WatchExpose(HWND window, const void *key, ExposeCallback callback);
void UnwatchExpose(const void *key);

}  // namespace platform
