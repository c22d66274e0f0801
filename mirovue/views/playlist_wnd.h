// The playlist pane: the current cell's play list, one path a row with the
// cell's current file in bold, a toolbar to add files, remove the selected
// ones or all, and choose the cell's play-list mode. A row opens its file in
// the current cell when activated (double click or Enter); Delete removes
// the selection. The rows follow the model's news of the current cell, and
// what was written into its record directly in every idle moment.
#pragma once

#include <wx/panel.h>

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/views/playlist_mirror.h"

class CellPlayers;
class FrameServices;
class PlayerCore;
class wxListCtrl;
class wxListEvent;
class wxAuiToolBar;

class CPlaylistWnd : public wxPanel {
 public:
  CPlaylistWnd(wxWindow *parent, FrameServices &frame, PlayerCore &core);

  wxListCtrl *GetList() const { return m_wndList; }
  // The window of the list that draws its rows and takes the mouse.
  wxWindow *GetRowsWindow() const;
  wxAuiToolBar *GetToolBar() const { return m_wndToolBar; }
  int GetCurrentRow() const { return m_rows.currentRow; }
  // Brings the rows in line with the current cell.
  void UpdatePlaylist();
  // The pane's focus is its list's.
  void SetFocus() override;
  // The tool tip of a row: its whole path when the path is cut short in the
  // list, else empty.
  wxString GetRowTip(long row) const;

 private:
  void OnAdd(wxCommandEvent &event);
  void OnRemove(wxCommandEvent &event);
  void OnRemoveAll(wxCommandEvent &event);
  void OnMode(wxCommandEvent &event);
  void OnUpdateCommand(wxUpdateUIEvent &event);
  void OnKeyDown(wxListEvent &event);
  void OnActivate(wxListEvent &event);
  void OnRowsMotion(wxMouseEvent &event);

  FrameServices &m_frame;
  CellModel &m_model;
  CellPlayers &m_cells;
  wxAuiToolBar *m_wndToolBar;
  wxListCtrl *m_wndList;
  PlaylistRows m_rows;
  int m_nShownCell = -1;  // the cell whose list the rows show
  CellModel::Subscription m_cellChanged;
  CellModel::Subscription m_currentCellChanged;
};
