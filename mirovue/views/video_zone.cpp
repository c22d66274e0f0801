#include "mirovue/views/video_zone.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/dcclient.h>

CVideoZone::CVideoZone(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CVideoZone::OnPaint, this);
  // Clicks belong to the cell window around the zone.
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP})
    Bind(type, &CVideoZone::OnMouse, this);
}

HWND CVideoZone::GetViewportWindow() {
  if (HWND known = m_hWnd.load()) return known;
  GtkWidget *widget = static_cast<GtkWidget *>(GetHandle());
  if (widget == nullptr) return nullptr;
  gtk_widget_realize(widget);
  GdkWindow *window = gtk_widget_get_window(widget);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window) || !gdk_window_ensure_native(window)) return nullptr;
  // The library talks to the server on a connection of its own: the window
  // must exist there before its id is handed over.
  gdk_display_sync(gdk_window_get_display(window));
  HWND handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(GDK_WINDOW_XID(window)));
  m_hWnd = handle;
  return handle;
}

void CVideoZone::OnPaint(wxPaintEvent &) { wxPaintDC validates(this); }

void CVideoZone::OnMouse(wxMouseEvent &event) {
  wxMouseEvent forwarded(event);
  wxPoint at = ClientToScreen(event.GetPosition());
  forwarded.SetPosition(GetParent()->ScreenToClient(at));
  forwarded.SetEventObject(GetParent());
  GetParent()->GetEventHandler()->ProcessEvent(forwarded);
}
