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

}  // namespace platform
