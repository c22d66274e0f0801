// A cell window: the black frame of one picture, holding the render zone the
// library draws into and showing the cell's number while no picture is shown.
#pragma once

#include <wx/window.h>

class CVideoZone;

class CViewportWnd : public wxWindow {
 public:
  CViewportWnd(wxWindow *parent, int cell);

  int GetCell() const { return m_nCell; }
  CVideoZone *GetZone() const { return m_pZone; }
  // Shows the zone over the whole cell, or hides it and shows the number.
  void ShowZone(bool show);

 private:
  void OnPaint(wxPaintEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnLeftDown(wxMouseEvent &event);

  int m_nCell;
  CVideoZone *m_pZone;
};
