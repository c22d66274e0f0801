#include "mirovue/views/viewport_wnd.h"

#include <wx/dcbuffer.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>

#include "mirovue/core/commands/commands.h"
#include "mirovue/views/video_zone.h"

namespace {

// Files dropped on a cell window go into that cell, or over the page with
// Ctrl held or synchronous operation on.
class CellDropTarget : public wxFileDropTarget {
 public:
  CellDropTarget(ViewportHost &host, int cell) : m_host(host), m_nCell(cell) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString &files) override {
    m_host.DropFiles(m_nCell, files, wxGetKeyState(WXK_CONTROL));
    return true;
  }

 private:
  ViewportHost &m_host;
  int m_nCell;
};

RECT ToRect(const wxSize &size) { return RECT{0, 0, size.x, size.y}; }

}  // namespace

CViewportWnd::CViewportWnd(wxWindow *parent, ViewportHost &host, int viewport, int cell)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_host(host),
      m_nViewport(viewport),
      m_pZone(new CVideoZone(this)),
      m_nCell(cell) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_pZone->Hide();
  Bind(wxEVT_PAINT, &CViewportWnd::OnPaint, this);
  Bind(wxEVT_SIZE, &CViewportWnd::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CViewportWnd::OnButtonDown, this);
  Bind(wxEVT_RIGHT_DOWN, &CViewportWnd::OnButtonDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CViewportWnd::OnDoubleClick, this);
  Bind(wxEVT_CONTEXT_MENU, &CViewportWnd::OnContextMenu, this);
  if (viewport == VIEWPORT_CELL) SetDropTarget(new CellDropTarget(host, cell));
}

void CViewportWnd::ShowZone(bool show) {
  if (show == m_pZone->IsShown()) return;
  m_pZone->Show(show);
  Refresh();
}

void CViewportWnd::SetNotice(const wxString &notice) {
  if (notice == m_strNotice) return;
  m_strNotice = notice;
  if (notice.empty())
    UnsetToolTip();
  else
    SetToolTip(notice);
  Refresh();
}

void CViewportWnd::SetBanner(const wxString &text) {
  if (m_pBanner == nullptr) {
    if (text.empty()) return;
    m_pBanner = new CZoneBanner(this);
  }
  m_pBanner->ShowText(text, GetClientRect());
}

wxString CViewportWnd::GetBanner() const {
  return m_pBanner != nullptr ? m_pBanner->GetText() : wxString();
}

void CViewportWnd::AddViewport(const RECT &source) {
  const VIEWPORT_INFO viewport = Viewport(source);
  m_host.PostPlayerCall(m_nCell, [viewport](PLAY_HANDLE player) { return QV_PLAY2_AddViewport(player, &viewport); });
}

VIEWPORT_INFO CViewportWnd::Viewport(const RECT &source) const {
  VIEWPORT_INFO viewport{};
  viewport.dwSize = sizeof viewport;
  viewport.dwViewportId = static_cast<DWORD>(m_nViewport);
  viewport.hWnd = m_pZone->GetViewportWindow();
  viewport.rcSource = source;
  return viewport;
}

void CViewportWnd::RemoveViewport() {
  const auto id = static_cast<DWORD>(m_nViewport);
  m_host.PostPlayerCall(m_nCell, [id](PLAY_HANDLE player) { return QV_PLAY2_RemoveViewport(player, id); });
}

bool CViewportWnd::FitDisplayRatio(int pictureWidth, int pictureHeight, int mode) {
  auto zone = DisplayRatioRect(ToRect(GetClientSize()), mode, pictureWidth, pictureHeight);
  if (!zone) return false;
  m_nDisplayRatio = mode;
  if (mode == DISPLAY_RATIO_ORIGINAL) {
    m_nPictureWidth = pictureWidth;
    m_nPictureHeight = pictureHeight;
  }
  // At least a pixel each way: the toolkit leaves a native window that is
  // given no size at the size it had, which may reach past this window.
  m_pZone->SetSize(zone->left, zone->top, std::max(1, int(zone->right - zone->left)),
                   std::max(1, int(zone->bottom - zone->top)));
  Refresh();
  return true;
}

void CViewportWnd::OnSize(wxSizeEvent &event) {
  // Before the first picture size is known a zone without a size fills the
  // window; one that has a size stays where it is.
  if (!FitDisplayRatio(m_nPictureWidth, m_nPictureHeight, m_nDisplayRatio) && m_pZone->GetSize().x <= 0)
    m_pZone->SetSize(GetClientSize());
  if (m_pBanner != nullptr && m_pBanner->IsShown()) m_pBanner->ShowText(m_pBanner->GetText(), GetClientRect());
  event.Skip();
}

void CViewportWnd::OnPaint(wxPaintEvent &) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  if (m_pZone->IsShown() || m_nCell < 0) return;
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  dc.SetTextForeground(wxColour(0xC4, 0xC4, 0xC4));
  wxString number = wxString::Format("%d", m_nCell + 1);
  wxSize text = dc.GetTextExtent(number);
  wxSize client = GetClientSize();
  dc.DrawText(number, (client.x - text.x) / 2, (client.y - text.y) / 2);
  if (!m_strNotice.empty()) {
    wxSize notice = dc.GetTextExtent(m_strNotice);
    dc.DrawText(m_strNotice, (client.x - notice.x) / 2, (client.y + text.y) / 2 + 2);
  }
}

void CViewportWnd::OnButtonDown(wxMouseEvent &event) {
  int cell = m_nCell;
  ViewportHost *host = &m_host;
  // A right click's menu opens before a posted selection would run, and the
  // view taking the focus then raises the main window over the menu. A
  // posted selection is dropped with this window (and so with the view).
  if (cell >= 0 && event.RightDown())
    host->OnSelectCell(cell);
  else if (cell >= 0)
    CallAfter([host, cell] { host->OnSelectCell(cell); });
  event.Skip();
}

void CViewportWnd::OnDoubleClick(wxMouseEvent &event) {
  // A command goes up to the view, which holds this window or its pop-up.
  wxCommandEvent fullScreen(wxEVT_MENU, ID_VIEW_SIZE_FULL_SCREEN);
  wxPostEvent(this, fullScreen);
  event.Skip();
}

void CViewportWnd::OnContextMenu(wxContextMenuEvent &) {
  if (m_nViewport == VIEWPORT_ZOOM) return;
  std::unique_ptr<wxMenu> menu(m_host.BuildCellMenu(m_nViewport == VIEWPORT_FULL_SCREEN));
  PopupMenu(menu.get());
}
