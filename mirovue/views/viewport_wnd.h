// The window of one picture: a cell window in the grid, a cell's zoom window
// or the full-screen window. It holds the render zone the library draws
// into, places it by its display-ratio mode, shows the cell's number while
// no picture is shown, turns clicks into cell selection (double click: full
// screen, right click: the cell menu) and, as a cell window, takes dropped
// files.
#pragma once

#include <wx/window.h>

#include <functional>

#include "korvex/korvex.h"
#include "mirovue/core/views/view_layout.h"

#define VIEWPORT_CELL 0
#define VIEWPORT_ZOOM 1
#define VIEWPORT_FULL_SCREEN 2

class CVideoZone;
class CZoneBanner;
class wxArrayString;
class wxMenu;

// What a viewport window asks of the view it shows a cell for.
class ViewportHost {
 public:
  // A cell window was clicked.
  virtual void OnSelectCell(int cell) = 0;
  // Files dropped on a cell window (overPage: spread over the page).
  virtual void DropFiles(int cell, const wxArrayString &files, bool overPage) = 0;
  // The menu of a right click; the caller owns it.
  virtual wxMenu *BuildCellMenu(bool fullScreen) = 0;
  // A call of the cell's player, made on the cell's worker after the work
  // posted before; nothing for a cell without a player.
  virtual void PostPlayerCall(int cell, std::function<LONG(PLAY_HANDLE)> call) = 0;

 protected:
  ~ViewportHost() = default;
};

class CViewportWnd : public wxWindow {
 public:
  // host: the view, which also takes the window's commands (a double click
  // is its full-screen command).
  CViewportWnd(wxWindow *parent, ViewportHost &host, int viewport, int cell);

  int GetCell() const { return m_nCell; }
  int GetViewport() const { return m_nViewport; }
  int GetDisplayRatio() const { return m_nDisplayRatio; }
  CVideoZone *GetZone() const { return m_pZone; }
  // Shows the zone, or hides it and shows the number.
  void ShowZone(bool show);
  // A line under the number (and the window's tool tip); empty for none.
  void SetNotice(const wxString &notice);
  // A line over the picture, for a picture that no longer shows what goes
  // on (its live source is lost); empty for none.
  void SetBanner(const wxString &text);
  // The line shown over the picture; empty for none.
  wxString GetBanner() const;
  // Gives the cell's player this window's zone as its viewport (with a
  // source rectangle in picture pixels; empty: the whole picture). Adding a
  // viewport waits while the player decodes a picture, so it is done on the
  // cell's worker.
  void AddViewport(const RECT &source = RECT{});
  // What AddViewport gives the player, for a player that is not in the
  // cell yet.
  VIEWPORT_INFO Viewport(const RECT &source = RECT{}) const;
  // Takes this window's viewport off its cell's player, on the cell's
  // worker too: after an add still on its way there.
  void RemoveViewport();
  // Applies a display-ratio mode; false (nothing changes) when the mode
  // needs a picture size that is not known.
  bool FitDisplayRatio(int pictureWidth, int pictureHeight, int mode);

 private:
  void OnPaint(wxPaintEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnButtonDown(wxMouseEvent &event);
  void OnDoubleClick(wxMouseEvent &event);
  void OnContextMenu(wxContextMenuEvent &event);

  ViewportHost &m_host;
  int m_nViewport;
  CVideoZone *m_pZone;
  int m_nCell;
  int m_nDisplayRatio = DISPLAY_RATIO_ORIGINAL;
  int m_nPictureWidth = 0;
  int m_nPictureHeight = 0;
  wxString m_strNotice;
  CZoneBanner *m_pBanner = nullptr;  // made at the first line: most cells never need one
};
