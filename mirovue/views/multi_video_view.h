// The multi-picture view: the frame's client, laying out the cell windows of
// the current page in a square grid and outlining the current cell.
#pragma once

#include <wx/window.h>

#include <array>

#include "mirovue/frame/play_cell.h"

class CViewportWnd;

class CMultiVideoView : public wxWindow {
 public:
  explicit CMultiVideoView(wxWindow *parent);

  CViewportWnd *GetCellWindow(int cell) const { return m_pCells[cell]; }
  // Moves the outline to cell.
  void SetCurrentCell(int cell);

 private:
  void OnPaint(wxPaintEvent &event);
  void OnSize(wxSizeEvent &event);
  void LayoutCells();
  wxRect CalcCellRect(int position) const;

  std::array<CViewportWnd *, PLAY_CELL_COUNT> m_pCells{};
  int m_nGrid = 2;  // cells per row and column
  int m_nPage = 0;  // first cell of the page shown
  int m_nCurrentCell = 0;
};
