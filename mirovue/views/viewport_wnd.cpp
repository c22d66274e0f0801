#include "mirovue/views/viewport_wnd.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "mirovue/frame/main_frame.h"
#include "mirovue/views/video_zone.h"

CViewportWnd::CViewportWnd(wxWindow *parent, int cell)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_nCell(cell),
      m_pZone(new CVideoZone(this)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_pZone->Hide();
  Bind(wxEVT_PAINT, &CViewportWnd::OnPaint, this);
  Bind(wxEVT_SIZE, &CViewportWnd::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CViewportWnd::OnLeftDown, this);
}

void CViewportWnd::ShowZone(bool show) {
  if (show == m_pZone->IsShown()) return;
  m_pZone->SetSize(GetClientSize());
  m_pZone->Show(show);
  Refresh();
}

void CViewportWnd::OnPaint(wxPaintEvent &) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  if (m_pZone->IsShown()) return;
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  dc.SetTextForeground(wxColour(0xC4, 0xC4, 0xC4));
  wxString number = wxString::Format("%d", m_nCell + 1);
  wxSize text = dc.GetTextExtent(number);
  wxSize client = GetClientSize();
  dc.DrawText(number, (client.x - text.x) / 2, (client.y - text.y) / 2);
}

void CViewportWnd::OnSize(wxSizeEvent &event) {
  m_pZone->SetSize(GetClientSize());
  event.Skip();
}

void CViewportWnd::OnLeftDown(wxMouseEvent &event) {
  if (CMainFrame *frame = g_pMainFrame.load()) frame->SelectCell(m_nCell);
  event.Skip();
}
