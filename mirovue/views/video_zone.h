// The render zone: a child window with a native X11 window of its own, which
// the library draws the cell's pictures into. The toolkit must never paint
// over those pixels, so the zone paints nothing itself.
#pragma once

#include <wx/window.h>

#include <atomic>

#include "korvex/api/korvex.h"

class CVideoZone : public wxWindow {
 public:
  CVideoZone(wxWindow *parent);

  // The zone's native window as the library's window handle, made on first
  // use; null when the toolkit cannot give one (not an X11 display).
  HWND GetViewportWindow();

 private:
  void OnPaint(wxPaintEvent &event);
  void OnMouse(wxMouseEvent &event);

  std::atomic<HWND> m_hWnd{nullptr};
};
