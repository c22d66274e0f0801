// The render zone: a child window with a native X11 window of its own, which
// the library draws a cell's pictures into. The toolkit must never paint
// over those pixels, so the zone paints nothing itself. It passes clicks on
// to its cell window and carries the mouse drag of a zoom selection, whose
// rectangle the library's drawing thread reads from the zone's ZoomDrag.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/window.h>

#include <vector>

#include "korvex/korvex.h"
#include "mirovue/views/zoom_overlay.h"

#define ZONE_STATE_IDLE 0
#define ZONE_STATE_ARMED 1
#define ZONE_STATE_DRAGGING 2

class CVideoZone : public wxWindow {
 public:
  explicit CVideoZone(wxWindow *parent);

  // The zone's native window as the library's window handle; null when the
  // toolkit cannot give one (not an X11 display). Asked again whenever it is
  // needed: the toolkit makes a new native window when it re-creates a
  // widget, and the old id is gone then.
  HWND GetViewportWindow();
  // Makes the native windows of several zones, with one round trip to the
  // server for all of them: done for a page of cells when it is laid out,
  // so that opening files into its cells waits for the server no more.
  static void PrepareViewportWindows(const std::vector<CVideoZone *> &zones);

  // Arms a zoom selection: the next left-button drag in the zone is a
  // selection, whose end is sent to owner as a zoom-done event.
  void Arm(wxEvtHandler *owner);
  // Ends a selection armed or under way; nothing is sent.
  void Disarm();
  // The selection as stored (first corner where the button went down, second
  // the latest mouse position) and the zone's size, copied together.
  void GetDrag(RECT *drag, wxSize *zone) const;
  // The same for the library's drawing thread, which reads it while the
  // mouse moves: the user pointer of DrawZoomDrag.
  ZoomDrag &GetZoomDrag() { return m_drag; }
  int GetDragState() const { return m_nDragState; }

 private:
  void OnPaint(wxPaintEvent &event);
  void OnButton(wxMouseEvent &event);
  void OnMotion(wxMouseEvent &event);
  void OnLeftUp(wxMouseEvent &event);
  void OnSized(wxSizeEvent &event);
  void SetDragCorner(const wxPoint &at, bool first);

  int m_nDragState = ZONE_STATE_IDLE;
  wxEvtHandler *m_pOwner = nullptr;
  HWND m_hSynced = nullptr;  // the native window, known to exist on the server
  ZoomDrag m_drag;
};

// Sent to the zoom owner when a selection ends: the release point in screen
// coordinates.
wxDECLARE_EVENT(EVT_ZOOM_RECT_DONE, wxCommandEvent);

// A line of text over a zone's pictures. Its window is native, as the
// zone's is, and stacked above it: the library draws into the zone's own
// window, which the server clips where the line lies over it, so the line
// stays above every picture drawn.
class CZoneBanner : public wxWindow {
 public:
  explicit CZoneBanner(wxWindow *parent);
  // Shows the text centred over area and above the parent's other children,
  // in a size that grows with the area, or hides the line for an empty text.
  void ShowText(const wxString &text, const wxRect &area);
  const wxString &GetText() const { return m_strText; }
  // The line's colour behind its white text.
  static wxColour Background() { return wxColour(0x90, 0x10, 0x10); }

 private:
  void OnPaint(wxPaintEvent &event);

  wxFont m_baseFont;  // the toolkit's, which the line's size starts from
  wxString m_strText;
};
