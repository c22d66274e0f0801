// Device contexts of windows. Each window has a canvas of its client size in
// 32-bit XRGB that its contexts draw on; releasing a context shows the canvas
// in the window, and exposed parts of the window are repainted from it, so
// what one context drew stays under what the next one draws.
#pragma once

#include "platform/gdi/gdi.h"

namespace platform {

// Null when the window does not exist or its pixels are not XRGB.
HDC OpenWindowDC(HWND window);
// False when the context is not a window context open on that window.
bool CloseWindowDC(HWND window, HDC dc);
// Copies an area of 32-bit XRGB rows (pitch bytes apart) onto the window's
// canvas with its top-left corner at (x, y) of the client area, clipped to
// it, and shows what changed. False when the window does not exist or its
// pixels are not XRGB.
bool DrawIntoWindow(HWND window, const BYTE *bits, int pitch, const RECT &area, int x, int y);

}  // namespace platform
