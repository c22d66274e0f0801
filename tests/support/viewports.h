// Viewport records as callers of the display fill them.
#pragma once

#include "korvex/render/display_types.h"

namespace testing_support {

inline VIEWPORT_INFO Viewport(DWORD id, HWND window, RECT source = {}, RECT dest = {}) {
  VIEWPORT_INFO info{};
  info.dwSize = sizeof(VIEWPORT_INFO);
  info.dwViewportId = id;
  info.hWnd = window;
  info.rcSource = source;
  info.rcDest = dest;
  return info;
}

}  // namespace testing_support
