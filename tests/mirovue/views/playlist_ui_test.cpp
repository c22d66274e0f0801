// The playlist pane as a person uses it: its rows, the bold current file,
// adding files through the file dialog, removing rows with the Delete key
// and the toolbar, activating a row, choosing the play-list mode and what
// each mode plays when a file ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/aui/framemanager.h>
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/listctrl.h>
#include <wx/aui/auibar.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/playlist_wnd.h"
#include "mirovue/widgets/wx_text.h"
#include "tests/mirovue/modal_driver.h"
#include "tests/mirovue/ui_support.h"

namespace {

// The suite of this file's window tests, which share a process (CMakeLists.txt).
using PlaylistUi = MirovueUi;

CPlaylistWnd &PlaylistPane() {
  return *static_cast<CPlaylistWnd *>(Frame().GetAuiManager().GetPane("playlist").window);
}

// Three recordings in cell 0's list, the second playing, the pane shown.
struct ThreeFiles {
  std::string a = MakeRecording("v30", "list_a.v30", 250), b = MakeRecording("v20", "list_b.v20", 250),
              c = MakeRecording("rz", "list_c.rz", 250);
  ThreeFiles() {
    Command(ID_FILE_CLOSE_ALL);
    Model().SelectCell(0);
    Command(ID_VIEW_PICTURE_1);
    {
      std::lock_guard lock(Model().Cell(0).csLock);
      Model().Cell(0).lstPlaylist = {U16(a), U16(b), U16(c)};
    }
    OpenInCell(U16(b), 0);
    if (!Frame().GetAuiManager().GetPane("playlist").IsShown()) Command(ID_VIEW_PLAYLIST);
    PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 3 && PlaylistPane().GetCurrentRow() == 1; });
  }
};

void ClickTool(int id) { ClickToolOf(PlaylistPane().GetToolBar(), id); }

// The selected rows (the list's own count of them lags behind deletions).
std::vector<long> Selected() {
  std::vector<long> rows;
  for (long row = -1; (row = PlaylistPane().GetList()->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
    rows.push_back(row);
  return rows;
}

wxPoint RowOnScreen(long row) { return ::RowOnScreen(PlaylistPane().GetList(), row); }

TEST_F(PlaylistUi, ThePaneMirrorsTheCurrentCellsListWithItsFileInBold) {
  ThreeFiles files;
  ASSERT_EQ(3, PlaylistPane().GetList()->GetItemCount());
  EXPECT_EQ(files.a, PlaylistPane().GetList()->GetItemText(0));
  EXPECT_EQ(1, PlaylistPane().GetCurrentRow());
  EXPECT_EQ(wxFONTWEIGHT_BOLD, PlaylistPane().GetList()->GetItemFont(1).GetWeight());
  EXPECT_NE(wxFONTWEIGHT_BOLD, PlaylistPane().GetList()->GetItemFont(0).GetWeight());
  ASSERT_TRUE(Settle());
  Screenshot(Frame().GetAuiManager().GetPane("playlist").window, "playlist_pane");
  // Another cell shows its own (empty) list.
  Model().SelectCell(1);
  EXPECT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 0; }));
  Model().SelectCell(0);
  EXPECT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 3; }));
}

TEST_F(PlaylistUi, RemovingAnotherRowKeepsPlayAndRemovingThePlayingOneClosesTheCell) {
  ThreeFiles files;
  wxUIActionSimulator input;
  input.MouseMove(RowOnScreen(2));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Selected() == std::vector<long>{2}; }));
  input.Char(WXK_DELETE);
  EXPECT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 2; }));
  EXPECT_NE(nullptr, Model().Cell(0).hPlayer.load());
  input.MouseMove(RowOnScreen(1));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Selected() == std::vector<long>{1}; }));
  ClickTool(ID_PLAYLIST_REMOVE);
  EXPECT_TRUE(PumpUntil([] { return Model().Cell(0).hPlayer.load() == nullptr; }));
  EXPECT_TRUE(
      PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 1 && PlaylistPane().GetCurrentRow() == -1; }));
}

// The selection stays on its file when files are put at the head of the
// list, and moves to the next row after a removal; another cell's list
// shows no row of its own as selected.
TEST_F(PlaylistUi, TheSelectionFollowsItsFileWhenFilesArriveAtTheHead) {
  ThreeFiles files;
  std::string added = MakeRecording("v30", "list_added.v30", 250);
  wxUIActionSimulator input;
  input.MouseMove(RowOnScreen(2));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Selected() == std::vector<long>{2}; }));
  PLAY_HANDLE playing = Model().Cell(0).hPlayer.load();
  // A file dropped on the cell goes to the head of its list and plays.
  wxArrayString dropped;
  dropped.Add(added);
  Frame().GetView()->DropFiles(0, dropped, false);
  ASSERT_TRUE(SettleCells());
  ASSERT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 4; }));
  EXPECT_EQ(std::vector<long>{3}, Selected());
  EXPECT_EQ(files.c, PlaylistPane().GetList()->GetItemText(3));
  playing = Model().Cell(0).hPlayer.load();
  ASSERT_NE(nullptr, playing);
  Screenshot(Frame().GetAuiManager().GetPane("playlist").window, "playlist_selection_after_drop");
  input.Char(WXK_DELETE);
  ASSERT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 3; }));
  {
    std::lock_guard lock(Model().Cell(0).csLock);
    EXPECT_EQ((std::list<std::u16string>{U16(added), U16(files.a), U16(files.b)}), Model().Cell(0).lstPlaylist);
  }
  EXPECT_EQ(playing, Model().Cell(0).hPlayer.load());
  // The last row went: the new last row is selected; Delete goes on upwards.
  EXPECT_EQ(std::vector<long>{2}, Selected());
  input.MouseMove(RowOnScreen(1));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Selected() == std::vector<long>{1}; }));
  input.Char(WXK_DELETE);
  ASSERT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 2; }));
  EXPECT_EQ(files.b, PlaylistPane().GetList()->GetItemText(1));
  EXPECT_EQ(std::vector<long>{1}, Selected());
  // Cell 1 lists the same files; none of its rows is selected.
  {
    std::lock_guard lock(Model().Cell(1).csLock);
    Model().Cell(1).lstPlaylist = {U16(added), U16(files.b)};
  }
  Model().SelectCell(1);
  ASSERT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 2; }));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(std::vector<long>{}, Selected());
  {
    std::lock_guard lock(Model().Cell(1).csLock);
    Model().Cell(1).lstPlaylist.clear();
  }
  Model().SelectCell(0);
}

TEST_F(PlaylistUi, RemovingAllClosesAFileButNotALiveChannel) {
  ThreeFiles files;
  // A cell showing a device's channel keeps it when its list is emptied.
  Model().Cell(0).link = {1, 0};
  ClickTool(ID_PLAYLIST_REMOVE_ALL);
  EXPECT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 0; }));
  EXPECT_NE(nullptr, Model().Cell(0).hPlayer.load());
  Model().Cell(0).link = {};
  {
    std::lock_guard lock(Model().Cell(0).csLock);
    Model().Cell(0).lstPlaylist = {U16(files.a)};
  }
  ASSERT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 1; }));
  ClickTool(ID_PLAYLIST_REMOVE_ALL);
  EXPECT_TRUE(PumpUntil([] { return Model().Cell(0).hPlayer.load() == nullptr; }));
}

TEST_F(PlaylistUi, ActivatingARowOpensItsFileAndTheModeButtonsSetTheMode) {
  ThreeFiles files;
  wxUIActionSimulator input;
  input.MouseMove(RowOnScreen(2));
  input.MouseDblClick();
  EXPECT_TRUE(PumpUntil([&] {
    std::lock_guard lock(Model().Cell(0).csLock);
    return Model().Cell(0).strCurrentFile == U16(files.c);
  }));
  EXPECT_TRUE(PumpUntil([] { return PlaylistPane().GetCurrentRow() == 2; }));
  ClickTool(ID_PLAYLIST_SINGLE_LOOP);
  EXPECT_TRUE(PumpUntil([] { return Model().Cell(0).nPlaylistMode == PLAYLIST_MODE_SINGLE_LOOP; }));
  EXPECT_EQ(PLAYLIST_MODE_ORDER, Model().Cell(1).nPlaylistMode);
  // Under synchronous operation every cell takes the mode.
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  ClickTool(ID_PLAYLIST_LIST_LOOP);
  EXPECT_TRUE(PumpUntil([] { return Model().Cell(99).nPlaylistMode == PLAYLIST_MODE_LIST_LOOP; }));
  EXPECT_EQ(PLAYLIST_MODE_LIST_LOOP, Model().Cell(0).nPlaylistMode);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  ClickTool(ID_PLAYLIST_ORDER);
  EXPECT_TRUE(PumpUntil([] { return Model().Cell(0).nPlaylistMode == PLAYLIST_MODE_ORDER; }));
  for (int i = 1; i < PLAY_CELL_COUNT; ++i) Model().Cell(i).nPlaylistMode = PLAYLIST_MODE_ORDER;
}

std::u16string CurrentFile(PLAY_CELL &cell) {
  std::lock_guard lock(cell.csLock);
  return cell.strCurrentFile;
}

// The files the cell opens one after the other from now on, each as it
// opens: until most have opened, or until nothing followed the end of the
// last one for two seconds.
std::vector<std::u16string> FilesPlayed(PLAY_CELL &cell, size_t most) {
  std::vector<std::u16string> played{CurrentFile(cell)};
  uint32_t serial = cell.nPlayerSerial.load();
  int quietTicks = 0;  // of the event loop's 10 ms since the last file ended
  PumpUntil(
      [&] {
        if (cell.nPlayerSerial.load() != serial) {
          serial = cell.nPlayerSerial.load();
          played.push_back(CurrentFile(cell));
          quietTicks = 0;
        }
        DWORD ended = 0;
        if (QV_PLAY2_IsFileEnded(cell.hPlayer.load(), &ended) >= 0 && ended) ++quietTicks;
        return played.size() >= most || quietTicks > 200;
      },
      30000);
  return played;
}

// Short recordings end quickly: each mode's follower shows within seconds.
TEST_F(PlaylistUi, TheModeDecidesWhatFollowsTheEndOfAFile) {
  const std::u16string a = U16(MakeRecording("v30", "mode_a.v30", 10)), b = U16(MakeRecording("v20", "mode_b.v20", 10));
  ASSERT_FALSE(a.empty() || b.empty());
  struct Case {
    const char *name;
    int tool;
    std::vector<std::u16string> played;  // from the first file, a, on
    bool ends;                           // nothing follows the last
  } cases[] = {
      {"order: the next, nothing after the last", ID_PLAYLIST_ORDER, {a, b}, true},
      {"single loop: the same file again", ID_PLAYLIST_SINGLE_LOOP, {a, a, a}, false},
      {"list loop: after the last the first", ID_PLAYLIST_LIST_LOOP, {a, b, a}, false},
      {"single: nothing", ID_PLAYLIST_SINGLE, {a}, true},
  };
  Model().SelectCell(0);
  Command(ID_VIEW_PICTURE_1);
  if (!Frame().GetAuiManager().GetPane("playlist").IsShown()) Command(ID_VIEW_PLAYLIST);
  PLAY_CELL &cell = Model().Cell(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A looping list of the case before stops here.
    Command(ID_FILE_CLOSE_ALL);
    {
      std::lock_guard lock(cell.csLock);
      cell.lstPlaylist = {a, b};
    }
    ASSERT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 2; }));
    ClickTool(c.tool);
    ASSERT_TRUE(PumpUntil([&] { return cell.nPlaylistMode == c.tool - ID_PLAYLIST_ORDER; }));
    const uint32_t before = cell.nPlayerSerial.load();
    wxUIActionSimulator input;
    input.MouseMove(RowOnScreen(0));
    input.MouseDblClick();
    ASSERT_TRUE(PumpUntil([&] { return cell.nPlayerSerial.load() != before && CurrentFile(cell) == a; }));
    EXPECT_EQ(c.played, FilesPlayed(cell, c.played.size() + (c.ends ? 1 : 0)));
  }
  Command(ID_FILE_CLOSE_ALL);
  std::lock_guard lock(cell.csLock);
  cell.lstPlaylist.clear();
  cell.nPlaylistMode = PLAYLIST_MODE_ORDER;
}

// The file list of an open dialog: the tree view one of whose columns holds
// the files; its column in file.
GtkTreeView *FileList(GtkWidget *widget, int *fileColumn) {
  if (GTK_IS_TREE_VIEW(widget)) {
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    for (int column = 0; model != nullptr && column < gtk_tree_model_get_n_columns(model); ++column)
      if (gtk_tree_model_get_column_type(model, column) == G_TYPE_FILE) {
        *fileColumn = column;
        return GTK_TREE_VIEW(widget);
      }
  }
  struct Search {
    int *fileColumn;
    GtkTreeView *found = nullptr;
  } search{fileColumn};
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget *child, gpointer data) {
          auto *search = static_cast<Search *>(data);
          if (search->found == nullptr) search->found = FileList(child, search->fileColumn);
        },
        &search);
  return search.found;
}

// Selects the rows of the named files in the dialog's list and only them,
// as a click on one and Ctrl and a click on each other would.
void SelectInFileList(GtkWidget *dialog, const std::filesystem::path &folder, const std::vector<std::string> &names) {
  int fileColumn = -1;
  GtkTreeView *list = FileList(dialog, &fileColumn);
  if (list == nullptr) return;
  GtkTreeModel *model = gtk_tree_view_get_model(list);
  gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(list));
  GtkTreeIter row;
  for (bool more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
    GFile *file = nullptr;
    gtk_tree_model_get(model, &row, fileColumn, &file, -1);
    if (file == nullptr) continue;
    char *path = g_file_get_path(file);
    for (const std::string &name : names)
      if (path != nullptr && folder / name == path)
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(list), &row);
    g_free(path);
    g_object_unref(file);
  }
}

// The open dialog the Add button shows: the files are chosen in its folder,
// and its Open button is clicked. Answers what the dialog held as chosen,
// in its order.
std::vector<std::string> ChooseInAddDialog(const std::filesystem::path &folder, const std::vector<std::string> &names) {
  ModalWatch watch;
  std::vector<std::string> reported;
  bool asked = false;
  wxUIActionSimulator input;
  Driver driver(
      [&] {
        auto *dialog = dynamic_cast<wxFileDialog *>(watch.running);
        if (dialog == nullptr || !gtk_widget_get_mapped(dialog->m_widget)) return false;
        GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog->m_widget);
        if (!asked) {
          gtk_file_chooser_set_current_folder(chooser, folder.c_str());
          asked = true;
          return false;
        }
        SelectInFileList(dialog->m_widget, folder, names);  // once the folder has been read
        GSList *chosen = gtk_file_chooser_get_filenames(chooser);
        reported.clear();
        for (GSList *file = chosen; file != nullptr; file = file->next) {
          reported.push_back(static_cast<char *>(file->data));
          g_free(file->data);
        }
        g_slist_free(chosen);
        if (reported.size() < names.size()) return false;
        GtkWidget *open = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog->m_widget), GTK_RESPONSE_ACCEPT);
        GtkAllocation place;
        gtk_widget_get_allocation(open, &place);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(open), &x, &y);
        input.MouseMove(wxPoint(x + place.x + place.width / 2, y + place.y + place.height / 2));
        input.MouseClick();
        return true;
      },
      [&] {
        if (watch.running) watch.running->EndModal(wxID_CANCEL);
      });
  ClickTool(ID_PLAYLIST_ADD);
  PumpUntil([&] { return driver.Done() && watch.running == nullptr; }, 25000);
  return reported;
}

std::vector<wxString> RecentFiles() {
  wxFileHistory &recent = wxGetApp().GetFileHistory();
  std::vector<wxString> files;
  for (size_t i = 0; i < recent.GetCount(); ++i) files.push_back(recent.GetHistoryFile(i));
  return files;
}

// Each chosen file goes to the head of the list in the dialog's order, so
// the dialog's A, B, C on X gives C, B, A, X; a file the list holds keeps
// its place and is not listed again. The first chosen file opens.
TEST_F(PlaylistUi, TheAddButtonPutsTheChosenFilesAtTheHeadAndOpensTheFirst) {
  namespace fs = std::filesystem;
  const fs::path folder = TestFolder() / "to_add";
  fs::create_directories(folder);
  std::vector<std::string> made;
  for (const char *name : {"add_a.v30", "add_b.v30", "add_c.v30"})
    made.push_back(MakeRecording("v30", "to_add/" + std::string(name), 250));
  const std::string x = MakeRecording("v20", "add_x.v20", 250);
  ASSERT_FALSE(x.empty());
  const std::u16string a = U16(made[0]), b = U16(made[1]), c = U16(made[2]);
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
  Command(ID_VIEW_PICTURE_1);
  PLAY_CELL &cell = Model().Cell(0);
  {
    std::lock_guard lock(cell.csLock);
    cell.lstPlaylist = {U16(x)};
  }
  if (!Frame().GetAuiManager().GetPane("playlist").IsShown()) Command(ID_VIEW_PLAYLIST);
  ASSERT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 1; }));

  // Chosen C, B, A: the dialog holds them in its own order, by name.
  const std::vector<wxString> recentBefore = RecentFiles();
  EXPECT_EQ((std::vector<std::string>{made[0], made[1], made[2]}),
            ChooseInAddDialog(folder, {"add_c.v30", "add_b.v30", "add_a.v30"}));
  EXPECT_TRUE(PumpUntil([&] { return CurrentFile(cell) == a && cell.hPlayer.load() != nullptr; }));
  {
    std::lock_guard lock(cell.csLock);
    EXPECT_EQ((std::list<std::u16string>{c, b, a, U16(x)}), cell.lstPlaylist);
  }
  ASSERT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 4; }));
  EXPECT_EQ(made[2], PlaylistPane().GetList()->GetItemText(0));
  EXPECT_EQ(x, PlaylistPane().GetList()->GetItemText(3));
  // The new paths join the recent files, the last added first.
  std::vector<wxString> recent = RecentFiles();
  ASSERT_GE(recent.size(), 3u);
  EXPECT_EQ((std::vector<wxString>{made[2], made[1], made[0]}),
            std::vector<wxString>(recent.begin(), recent.begin() + 3));
  EXPECT_EQ(std::min<size_t>(recentBefore.size() + 3, 8), recent.size());

  // B again: no new row, the recent files as they were, and B opens.
  EXPECT_EQ(std::vector<std::string>{made[1]}, ChooseInAddDialog(folder, {"add_b.v30"}));
  EXPECT_TRUE(PumpUntil([&] { return CurrentFile(cell) == b && cell.hPlayer.load() != nullptr; }));
  {
    std::lock_guard lock(cell.csLock);
    EXPECT_EQ((std::list<std::u16string>{c, b, a, U16(x)}), cell.lstPlaylist);
  }
  ASSERT_TRUE(Settle());
  EXPECT_EQ(4, PlaylistPane().GetList()->GetItemCount());
  EXPECT_EQ(recent, RecentFiles());
  Command(ID_FILE_CLOSE_ALL);
  std::lock_guard lock(cell.csLock);
  cell.lstPlaylist.clear();
}

// A path the row cuts short shows whole as the row's tool tip when the
// mouse rests on it; a path that fits its row has no tip.
TEST_F(PlaylistUi, APathLongerThanItsRowShowsWholeAsTheRowsTip) {
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
  const wxString shortPath = "/a.v30";
  const wxString longPath = (TestFolder() / "recordings_of_the_north_gate_camera_for_the_whole_week" /
                             "north_gate_monday_morning_from_six_to_eight.v30")
                                .string();
  {
    std::lock_guard lock(Model().Cell(0).csLock);
    Model().Cell(0).lstPlaylist = {FromWx(longPath), FromWx(shortPath)};
  }
  if (!Frame().GetAuiManager().GetPane("playlist").IsShown()) Command(ID_VIEW_PLAYLIST);
  ASSERT_TRUE(
      PumpUntil([] { return PlaylistPane().IsShownOnScreen() && PlaylistPane().GetList()->GetItemCount() == 2; }));
  ASSERT_TRUE(Settle());
  Screenshot(PlaylistPane().GetList(), "playlist_long_path");
  const struct {
    long row;
    wxString tip;
  } cases[] = {{0, longPath}, {1, wxString()}, {0, longPath}};
  wxUIActionSimulator input;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(c.tip, PlaylistPane().GetRowTip(c.row));
    input.MouseMove(RowOnScreen(c.row));
    EXPECT_TRUE(PumpUntil([&] { return PlaylistPane().GetRowsWindow()->GetToolTipText() == c.tip; }))
        << PlaylistPane().GetRowsWindow()->GetToolTipText();
  }
  // Below the rows there is no file and no tip.
  EXPECT_EQ(wxString(), PlaylistPane().GetRowTip(2));
  {
    std::lock_guard lock(Model().Cell(0).csLock);
    Model().Cell(0).lstPlaylist.clear();
  }
  ASSERT_TRUE(PumpUntil([] { return PlaylistPane().GetList()->GetItemCount() == 0; }));
}

}  // namespace
