// The multi-picture view: the frame's client. It lays out the cell windows
// of the current page in a square grid of 1 x 1 to 10 x 10 above the
// position slider and the view's toolbar, outlines the current cell, and
// carries the commands of the grid, the pages, the display ratio, full
// screen, zoom windows and the window size.
#pragma once

#include <wx/toolbar.h>
#include <wx/timer.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <array>
#include <optional>

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/views/viewport_wnd.h"

class CCustomSliderCtrl;
class CVolumeWnd;
class FrameServices;
class PlayerCore;
class wxFrame;
struct FrameFacts;

class CMultiVideoView : public wxWindow, public ViewportHost {
 public:
  // The view shows the core's cells, follows the model's current cell and
  // news, and gives the cells' players their viewports.
  CMultiVideoView(wxWindow *parent, PlayerCore &core, FrameServices &services);
  ~CMultiVideoView() override;

  // The cell's window, made the first time it is asked for (on the UI
  // thread): a start shows one cell, and the other windows of the hundred
  // cost the toolkit's time at start and at every idle moment after.
  CViewportWnd *GetCellWindow(int cell);
  // The viewport of the cell's window while the cell is in sight; none for
  // a cell of another page, whose player decodes on without drawing (its
  // viewport comes back when its page shows, with the picture it has).
  std::optional<VIEWPORT_INFO> CellViewport(int cell);
  int GetGrid() const { return m_nRows; }
  int GetPageStart() const { return m_nPageStart; }
  CCustomSliderCtrl *GetPositionSlider() const { return m_wndSlider; }
  CVolumeWnd *GetVolumePopup() const { return m_wndVolume; }
  wxToolBar *GetToolBar() const { return m_wndToolBar; }
  // The full-screen window's cell, -1 while it is closed.
  int GetFullScreenCell() const;
  CViewportWnd *GetFullScreenWindow() const;
  CViewportWnd *GetZoomWindow(int cell) const;
  // Closes what shows a cell beside its grid window: its zoom window (and a
  // zoom selection armed or under way) and, when it shows the cell (or
  // always), the full-screen window.
  void CloseZoomWindow(int cell);
  void CloseFullScreen();
  // Fits the cell's window to its picture by a display-ratio mode, and the
  // full-screen window when it shows the cell.
  void FitPicture(int cell, wxSize picture, int mode);
  // The line over the cell's picture (empty: none), and over the
  // full-screen window's when it shows the cell.
  void SetCellBanner(int cell, const wxString &text);
  // What the cell windows ask of the view.
  void OnSelectCell(int cell) override;
  void DropFiles(int cell, const wxArrayString &files, bool overPage) override;
  wxMenu *BuildCellMenu(bool fullScreen) override;
  void PostPlayerCall(int cell, std::function<LONG(PLAY_HANDLE)> call) override;
  bool AcceptsFocus() const override { return true; }
  // The view's part of what the command rules look at.
  void ReadViewFacts(FrameFacts &facts);
  // Runs a command of the view's own (grids, pages, display ratios, full
  // screen, zoom, sizes); false for another. Only the frame's dispatcher
  // calls it, with a command the rules let through.
  bool RunCommand(wxCommandEvent &command) { return m_commands.ProcessEventLocally(command); }

 private:
  void RecalcLayout();
  // The commands of the view's windows (its toolbar, the cell windows'
  // menus and double clicks) go to the frame's dispatcher, not to the
  // view's handlers directly.
  bool TryBefore(wxEvent &event) override;
  // The keys go to the view; a full-screen window stays above it.
  void TakeFocus();
  void OnPaint(wxPaintEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnMouseWheel(wxMouseEvent &event);
  void OnKeyDown(wxKeyEvent &event);
  // Runs the command of a play-control or view key; false for other keys.
  bool HandleKey(const wxKeyEvent &event);
  void OnViewPicture(wxCommandEvent &event);
  void OnPage(wxCommandEvent &event);
  void OnViewDisplay(wxCommandEvent &event);
  void OnViewFullScreen(wxCommandEvent &event);
  void OnViewZoomIn(wxCommandEvent &event);
  void OnZoomRectDone(wxCommandEvent &event);
  void OnViewSize(wxCommandEvent &event);
  void OnUpdate(wxUpdateUIEvent &event);
  // The position slider follows the current cell's player, and seeks it.
  void UpdatePositionSlider();
  void OnHScroll(wxScrollEvent &event);
  wxString SliderTipText(int pos) const;
  // The volume popup over the toolbar's Sound button.
  void OnToolEnter(wxCommandEvent &event);
  void CreateToolBar();
  // A pop-up window holding a viewport window of a cell, at place.
  CViewportWnd *MakePopup(wxWeakRef<wxFrame> &frame, int viewport, int cell, const wxString &title, long style,
                          const wxRect &place);
  // Closes a pop-up window, which takes its viewport off the player.
  void ClosePopup(wxWeakRef<wxFrame> &frame);
  // What the view does on the cells' players' news.
  void OnPlayerChanged(int cell, CellModel::PlayerChange change);
  void OnPictureSize(int cell, int width, int height);
  void OnCellClosed(int cell);
  // A cell's live feed says over its picture what became of it.
  void OnFeedEvent(int cell, CellModel::FeedEvent event);

  PlayerCore &m_core;
  CellModel &m_model;
  FrameServices &m_services;
  wxEvtHandler m_commands;  // the view's command handlers (see RunCommand)
  int m_nRows = 1;
  int m_nCols = 1;
  int m_nPageStart = 0;
  int m_nCurrentCell = 0;
  std::array<CViewportWnd *, PLAY_CELL_COUNT> m_wndCells{};  // null until asked for
  std::array<wxWeakRef<wxFrame>, PLAY_CELL_COUNT> m_wndZooms;
  wxWeakRef<wxFrame> m_wndFullScreen;
  wxToolBar *m_wndToolBar = nullptr;
  CCustomSliderCtrl *m_wndSlider = nullptr;
  CVolumeWnd *m_wndVolume = nullptr;
  wxTimer m_sliderTimer;
  CellModel::Subscription m_currentCellChanged;
  CellModel::Subscription m_playerChanged;
  CellModel::Subscription m_pictureSize;
  CellModel::Subscription m_cellClosed;
  CellModel::Subscription m_feedEvent;
};

// Where a toolbar's tool is on the screen; empty when the bar has no such tool.
wxRect ToolRectOnScreen(const wxToolBar &bar, int id);
