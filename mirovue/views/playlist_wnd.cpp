#include "mirovue/views/playlist_wnd.h"

#include <wx/arrstr.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/aui/auibar.h>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/player/player_core.h"
#include "mirovue/services/frame_services.h"
#include "mirovue/widgets/pane_background.h"
#include "mirovue/widgets/pane_layout.h"
#include "mirovue/widgets/toolbar_icons.h"
#include "mirovue/widgets/wx_text.h"

namespace {

constexpr std::u16string_view kSection = u"Playlist Window";
// A row's text has its column's width less this much; a longer one is cut
// and ends in dots.
constexpr int kTextMargin = 8;

constexpr TOOL_BUTTON kTools[] = {
    {ID_PLAYLIST_ADD, u"IDS_PLAYLIST_ADD_TOP"},
    {ID_PLAYLIST_REMOVE, u"IDS_PLAYLIST_REMOVE_TOP"},
    {ID_PLAYLIST_REMOVE_ALL, u"IDS_PLAYLIST_REMOVE_ALL_TOP"},
    {0, {}},
    {ID_PLAYLIST_ORDER, u"IDS_PLAYLIST_ORDER_TOP"},
    {ID_PLAYLIST_LIST_LOOP, u"IDS_PLAYLIST_LIST_LOOP_TOP"},
    {ID_PLAYLIST_SINGLE, u"IDS_PLAYLIST_SINGLE_TOP"},
    {ID_PLAYLIST_SINGLE_LOOP, u"IDS_PLAYLIST_SINGLE_LOOP_TOP"},
};

}  // namespace

CPlaylistWnd::CPlaylistWnd(wxWindow *parent, FrameServices &frame, PlayerCore &core)
    : wxPanel(parent), m_frame(frame), m_model(core.Model()), m_cells(core.Cells()) {
  // A compact bar that draws itself: the pane is narrow, and the native
  // bar's padded buttons would not all fit.
  m_wndToolBar = new wxAuiToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxAUI_TB_HORZ_LAYOUT | wxAUI_TB_PLAIN_BACKGROUND);
  m_wndToolBar->SetToolBitmapSize(wxSize(16, 16));
  for (const auto &tool : kTools) {
    if (tool.id == 0) {
      m_wndToolBar->AddSeparator();
      continue;
    }
    bool mode = tool.id >= ID_PLAYLIST_ORDER;
    m_wndToolBar->AddTool(tool.id, wxEmptyString, ToolIcon(tool.id), frame.Text(kSection, tool.tipKey),
                          mode ? wxITEM_CHECK : wxITEM_NORMAL);
  }
  m_wndToolBar->Realize();
  m_wndList = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxLC_REPORT | wxLC_NO_HEADER | wxBORDER_NONE);
  m_wndList->SetBackgroundColour(kPaneBackground);
  m_wndList->AppendColumn(wxEmptyString);
  m_wndList->SetMinSize(ScrollBarsRoom(m_wndList));
  KeepPaneLayout(this, m_wndToolBar, m_wndList);
  m_wndList->Bind(wxEVT_SIZE, [this](wxSizeEvent &event) {
    m_wndList->SetColumnWidth(0, std::max(0, m_wndList->GetClientSize().x));
    event.Skip();
  });
  Bind(wxEVT_TOOL, &CPlaylistWnd::OnAdd, this, ID_PLAYLIST_ADD);
  Bind(wxEVT_TOOL, &CPlaylistWnd::OnRemove, this, ID_PLAYLIST_REMOVE);
  Bind(wxEVT_TOOL, &CPlaylistWnd::OnRemoveAll, this, ID_PLAYLIST_REMOVE_ALL);
  Bind(wxEVT_TOOL, &CPlaylistWnd::OnMode, this, ID_PLAYLIST_ORDER, ID_PLAYLIST_SINGLE_LOOP);
  Bind(wxEVT_UPDATE_UI, &CPlaylistWnd::OnUpdateCommand, this, ID_PLAYLIST_ADD, ID_PLAYLIST_SINGLE_LOOP);
  m_wndList->Bind(wxEVT_LIST_KEY_DOWN, &CPlaylistWnd::OnKeyDown, this);
  m_wndList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CPlaylistWnd::OnActivate, this);
  GetRowsWindow()->Bind(wxEVT_MOTION, &CPlaylistWnd::OnRowsMotion, this);
  // The rows follow the model's news at once, and in idle moments what
  // was written into the cell's record directly (a file that ended moves
  // the current file on the library's thread).
  m_cellChanged = m_model.OnCellChanged([this](int cell) {
    if (cell == m_model.CurrentCell()) UpdatePlaylist();
  });
  m_currentCellChanged = m_model.OnCurrentCellChanged([this](int) { UpdatePlaylist(); });
  Bind(wxEVT_IDLE, [this](wxIdleEvent &event) {
    UpdatePlaylist();
    event.Skip();
  });
}

void CPlaylistWnd::UpdatePlaylist() {
  const int current = m_model.CurrentCell();
  const std::list<std::u16string> list = m_model.Playlist(current);
  const std::u16string currentFile = m_model.CurrentFile(current);
  // Rows selected in another cell's list mean nothing in this one.
  if (current != m_nShownCell) {
    m_nShownCell = current;
    for (long row = -1; (row = m_wndList->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
      m_wndList->SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  // The control makes the mirror's own edits, so a selected row stays on
  // its file when files are put before it.
  bool changed = false;
  bool moved = MirrorPlaylist(m_rows, list, currentFile, [this, &changed](size_t row) {
    if (!changed) m_wndList->Freeze();
    changed = true;
    m_wndList->InsertItem(long(row), ToWx(m_rows.rows[row]));
  });
  if (!changed && !moved && m_wndList->GetItemCount() == int(m_rows.rows.size())) return;
  if (!changed) m_wndList->Freeze();
  while (m_wndList->GetItemCount() > int(m_rows.rows.size())) m_wndList->DeleteItem(m_wndList->GetItemCount() - 1);
  wxFont bold = m_wndList->GetFont().Bold();
  for (size_t i = 0; i < m_rows.rows.size(); ++i)
    m_wndList->SetItemFont(long(i), int(i) == m_rows.currentRow ? bold : m_wndList->GetFont());
  m_wndList->Thaw();
}

void CPlaylistWnd::SetFocus() { m_wndList->SetFocus(); }

// The toolkit's list draws its rows in a child window of its own, its only
// child as the list has no header.
wxWindow *CPlaylistWnd::GetRowsWindow() const { return m_wndList->GetChildren().front(); }

wxString CPlaylistWnd::GetRowTip(long row) const {
  if (row < 0 || row >= m_wndList->GetItemCount()) return wxString();
  const wxString path = m_wndList->GetItemText(row);
  wxFont font = m_wndList->GetItemFont(row);  // the current file's is bold
  if (!font.IsOk()) font = m_wndList->GetFont();
  int width = 0;
  m_wndList->GetTextExtent(path, &width, nullptr, nullptr, nullptr, &font);
  return width > m_wndList->GetColumnWidth(0) - kTextMargin ? path : wxString();
}

void CPlaylistWnd::OnRowsMotion(wxMouseEvent &event) {
  event.Skip();
  int flags = 0;
  const wxString tip = GetRowTip(m_wndList->HitTest(event.GetPosition(), flags));
  wxWindow *rows = GetRowsWindow();
  if (tip == rows->GetToolTipText()) return;
  if (tip.empty())
    rows->UnsetToolTip();
  else
    rows->SetToolTip(tip);
}

void CPlaylistWnd::OnAdd(wxCommandEvent &) {
  wxArrayString chosen;
  if (!m_frame.ChooseFilesToOpen(kSection, &chosen)) return;
  const int current = m_model.CurrentCell();
  wxString first;
  // Each goes to the head in the dialog's order: A, B, C on X gives C, B, A, X.
  for (const wxString &path : chosen) {
    if (path.empty()) continue;
    if (first.empty()) first = path;
    m_frame.AddToPlaylist(current, wxArrayString(1, path));
  }
  if (!first.empty()) m_cells.OpenFileInCell(FromWx(first), current);
}

void CPlaylistWnd::OnRemove(wxCommandEvent &) {
  long first = m_wndList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  std::vector<std::u16string> paths;
  for (long row = first; row != -1; row = m_wndList->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    paths.push_back(FromWx(m_wndList->GetItemText(row)));
  // Closing waits for the player's callbacks, one of which may wait for
  // the cell's lock: only once the list has released it.
  if (m_model.RemoveFromPlaylist(m_model.CurrentCell(), paths)) m_cells.CloseCell(m_model.CurrentCell());
  // The row after the removed ones takes the selection, so Delete goes on
  // down the list.
  UpdatePlaylist();
  long count = m_wndList->GetItemCount();
  if (first != -1 && count > 0) {
    long next = std::min(first, count - 1);
    m_wndList->SetItemState(next, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_wndList->EnsureVisible(next);
  }
}

void CPlaylistWnd::OnRemoveAll(wxCommandEvent &) {
  const int current = m_model.CurrentCell();
  m_model.ClearPlaylist(current);
  // The files of the list are gone; a live channel shown in the cell is not
  // one of them and plays on.
  if (!m_model.Cell(current).link.Linked()) m_cells.CloseCell(current);
}

void CPlaylistWnd::OnMode(wxCommandEvent &event) {
  m_model.SetPlaylistMode(event.GetId() - ID_PLAYLIST_ORDER);
}

void CPlaylistWnd::OnUpdateCommand(wxUpdateUIEvent &event) {
  int id = event.GetId();
  if (id == ID_PLAYLIST_REMOVE) {
    // The list's own count of selected rows lags behind deletions.
    event.Enable(m_wndList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != -1);
  } else if (id == ID_PLAYLIST_REMOVE_ALL) {
    event.Enable(m_wndList->GetItemCount() > 0);
  } else if (id >= ID_PLAYLIST_ORDER && id <= ID_PLAYLIST_SINGLE_LOOP) {
    const int mode = m_model.PlaylistMode(m_model.CurrentCell());
    if (mode >= PLAYLIST_MODE_ORDER && mode <= PLAYLIST_MODE_SINGLE_LOOP) event.Check(id - ID_PLAYLIST_ORDER == mode);
  }
}

void CPlaylistWnd::OnKeyDown(wxListEvent &event) {
  if (event.GetKeyCode() == WXK_DELETE) {
    wxCommandEvent remove(wxEVT_TOOL, ID_PLAYLIST_REMOVE);
    OnRemove(remove);
    return;
  }
  event.Skip();
}

void CPlaylistWnd::OnActivate(wxListEvent &event) {
  long row = event.GetIndex();
  if (row >= 0 && row < m_wndList->GetItemCount())
    m_cells.OpenFileInCell(FromWx(m_wndList->GetItemText(row)), m_model.CurrentCell());
}
