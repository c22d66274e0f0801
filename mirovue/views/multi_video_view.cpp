#include "mirovue/views/multi_video_view.h"

#include <wx/dcbuffer.h>

#include "mirovue/views/viewport_wnd.h"

CMultiVideoView::CMultiVideoView(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) m_pCells[i] = new CViewportWnd(this, i);
  Bind(wxEVT_PAINT, &CMultiVideoView::OnPaint, this);
  Bind(wxEVT_SIZE, &CMultiVideoView::OnSize, this);
  LayoutCells();
}

void CMultiVideoView::SetCurrentCell(int cell) {
  m_nCurrentCell = cell;
  Refresh();
}

// Cells share the client area with one-pixel gaps around them, in which the
// current cell's outline is drawn.
wxRect CMultiVideoView::CalcCellRect(int position) const {
  wxSize area = GetClientSize();
  int width = std::max(0, (area.x - m_nGrid - 1) / m_nGrid);
  int height = std::max(0, (area.y - m_nGrid - 1) / m_nGrid);
  int column = position % m_nGrid, row = position / m_nGrid;
  return wxRect(column * (width + 1) + 1, row * (height + 1) + 1, width, height);
}

void CMultiVideoView::LayoutCells() {
  int perPage = m_nGrid * m_nGrid;
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) {
    bool onPage = i >= m_nPage && i < m_nPage + perPage;
    if (onPage) m_pCells[i]->SetSize(CalcCellRect(i - m_nPage));
    m_pCells[i]->Show(onPage);
  }
  Refresh();
}

void CMultiVideoView::OnSize(wxSizeEvent &event) {
  LayoutCells();
  event.Skip();
}

void CMultiVideoView::OnPaint(wxPaintEvent &) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(wxColour(0x40, 0x40, 0x40)));
  dc.Clear();
  int position = m_nCurrentCell - m_nPage;
  if (position < 0 || position >= m_nGrid * m_nGrid) return;
  wxRect cell = CalcCellRect(position);
  dc.SetPen(wxPen(wxColour(0x01, 0xD3, 0x29)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(cell.Inflate(1));
}
