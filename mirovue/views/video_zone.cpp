#include "mirovue/views/video_zone.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#include "mirovue/core/views/view_layout.h"

wxDEFINE_EVENT(EVT_ZOOM_RECT_DONE, wxCommandEvent);

// Without a size until its cell window places it: an empty zone is what the
// cell window fills before the first picture size is known.
CVideoZone::CVideoZone(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(0, 0), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CVideoZone::OnPaint, this);
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP})
    Bind(type, &CVideoZone::OnButton, this);
  Bind(wxEVT_MOTION, &CVideoZone::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CVideoZone::OnLeftUp, this);
  Bind(wxEVT_SIZE, &CVideoZone::OnSized, this);
}

namespace {

GdkWindow *NativeWindowOf(wxWindow &zone) {
  GtkWidget *widget = static_cast<GtkWidget *>(zone.GetHandle());
  if (widget == nullptr) return nullptr;
  gtk_widget_realize(widget);
  GdkWindow *window = gtk_widget_get_window(widget);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window) || !gdk_window_ensure_native(window)) return nullptr;
  return window;
}

HWND HandleOf(GdkWindow *window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(GDK_WINDOW_XID(window))); }

}  // namespace

// The library talks to the server on a connection of its own: a window must
// exist there before its id is handed over. Once is enough for each window,
// and a round trip to a server busy with every cell's pictures is not cheap.
HWND CVideoZone::GetViewportWindow() {
  PrepareViewportWindows({this});
  return m_hSynced;
}

void CVideoZone::PrepareViewportWindows(const std::vector<CVideoZone *> &zones) {
  GdkDisplay *unsynced = nullptr;
  for (CVideoZone *zone : zones) {
    GdkWindow *window = NativeWindowOf(*zone);
    if (window == nullptr) {
      zone->m_hSynced = nullptr;
    } else if (HandleOf(window) != zone->m_hSynced) {
      unsynced = gdk_window_get_display(window);
      zone->m_hSynced = HandleOf(window);
    }
  }
  if (unsynced != nullptr) gdk_display_sync(unsynced);
}

void CVideoZone::Arm(wxEvtHandler *owner) {
  m_pOwner = owner;
  SetDragCorner(wxPoint(0, 0), true);
  m_nDragState = ZONE_STATE_ARMED;
  SetCursor(wxCursor(wxCURSOR_CROSS));
}

void CVideoZone::Disarm() {
  m_nDragState = ZONE_STATE_IDLE;
  SetCursor(wxNullCursor);
}

void CVideoZone::GetDrag(RECT *drag, wxSize *zone) const {
  const ZoomDrag::Shape shape = m_drag.Read();
  *drag = shape.drag;
  *zone = wxSize(shape.zoneWidth, shape.zoneHeight);
}

void CVideoZone::SetDragCorner(const wxPoint &at, bool first) { m_drag.SetCorner(at.x, at.y, first); }

void CVideoZone::OnSized(wxSizeEvent &event) {
  m_drag.SetZoneSize(event.GetSize().x, event.GetSize().y);
  event.Skip();
}

void CVideoZone::OnPaint(wxPaintEvent &) { wxPaintDC validates(this); }

void CVideoZone::OnButton(wxMouseEvent &event) {
  if (event.GetEventType() == wxEVT_LEFT_DOWN && m_nDragState == ZONE_STATE_ARMED) {
    SetDragCorner(event.GetPosition(), true);
    m_nDragState = ZONE_STATE_DRAGGING;
    SetCursor(wxCursor(wxCURSOR_SIZENWSE));
  }
  // Clicks belong to the cell window around the zone.
  wxMouseEvent forwarded(event);
  forwarded.SetPosition(GetParent()->ScreenToClient(ClientToScreen(event.GetPosition())));
  forwarded.SetEventObject(GetParent());
  forwarded.SetId(GetParent()->GetId());
  GetParent()->GetEventHandler()->ProcessEvent(forwarded);
  // The default handling follows: a right click becomes a context-menu
  // event, which goes up to the cell window's menu.
  event.Skip();
}

void CVideoZone::OnMotion(wxMouseEvent &event) {
  if (m_nDragState == ZONE_STATE_DRAGGING) SetDragCorner(event.GetPosition(), false);
  event.Skip();
}

void CVideoZone::OnLeftUp(wxMouseEvent &event) {
  event.Skip();
  if (m_nDragState != ZONE_STATE_DRAGGING) return;
  SetDragCorner(event.GetPosition(), false);
  m_nDragState = ZONE_STATE_IDLE;
  SetCursor(wxNullCursor);
  if (m_pOwner == nullptr) return;
  wxPoint screen = ClientToScreen(event.GetPosition());
  auto *done = new wxCommandEvent(EVT_ZOOM_RECT_DONE);
  done->SetInt(screen.x);
  done->SetExtraLong(screen.y);
  m_pOwner->QueueEvent(done);
}

CZoneBanner::CZoneBanner(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(1, 1), wxBORDER_NONE),
      m_baseFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold()) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetFont(m_baseFont);
  Hide();
  Bind(wxEVT_PAINT, &CZoneBanner::OnPaint, this);
}

void CZoneBanner::ShowText(const wxString &text, const wxRect &area) {
  m_strText = text;
  if (text.empty()) {
    Hide();
    return;
  }
  // The text is measured in the toolkit's size, then drawn at the size the
  // window calls for.
  int baseWidth = 0, baseHeight = 0;
  GetTextExtent(text, &baseWidth, &baseHeight, nullptr, nullptr, &m_baseFont);
  baseHeight = std::max(baseHeight, 1);
  const int height = BannerTextHeight(area.width, area.height, double(baseWidth) / baseHeight, baseHeight);
  SetFont(m_baseFont.Scaled(float(height) / float(baseHeight)));
  const wxSize textSize = GetTextExtent(text);
  const BannerBox box = BannerBoxFor(textSize.x, textSize.y, area.width);
  const wxSize size(box.width, box.height);
  SetSize(wxRect(area.GetPosition() + (area.GetSize() - size) / 2, size));
  Show();
  // A window shown is raised, and so is the zone when it is shown again:
  // this one goes on top whatever was shown last.
  if (NativeWindowOf(*this) != nullptr) Raise();
  Refresh();
}

void CZoneBanner::OnPaint(wxPaintEvent &) {
  wxPaintDC dc(this);
  dc.SetBackground(wxBrush(Background()));
  dc.Clear();
  dc.SetTextForeground(*wxWHITE);
  const wxSize text = dc.GetTextExtent(m_strText);
  dc.DrawText(m_strText, (GetClientSize().x - text.x) / 2, (GetClientSize().y - text.y) / 2);
}
