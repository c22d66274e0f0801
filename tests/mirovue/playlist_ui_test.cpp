// The playlist pane as a person uses it: its rows, the bold current file,
// removing rows with the Delete key and the toolbar, activating a row and
// choosing the play-list mode.
#include <gtest/gtest.h>
#include <wx/aui/framemanager.h>
#include <wx/listctrl.h>
#include <wx/aui/auibar.h>
#include <wx/uiaction.h>

#include "mirovue/frame/commands.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/wx_text.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/playlist_wnd.h"
#include "tests/mirovue/ui_support.h"

namespace {

CPlaylistWnd &Pane() {
  return *static_cast<CPlaylistWnd *>(Frame().GetAuiManager().GetPane("playlist").window);
}

// Three recordings in cell 0's list, the second playing, the pane shown.
struct ThreeFiles {
  std::string a = MakeRecording("v30", "list_a.v30", 250), b = MakeRecording("v20", "list_b.v20", 250),
              c = MakeRecording("rz", "list_c.rz", 250);
  ThreeFiles() {
    Command(ID_FILE_CLOSE_ALL);
    Frame().SelectCell(0);
    Command(ID_VIEW_PICTURE_1);
    {
      std::lock_guard lock(Frame().GetCell(0).csLock);
      Frame().GetCell(0).lstPlaylist = {U16(a), U16(b), U16(c)};
    }
    Frame().OpenFileInCell(U16(b), 0);
    if (!Frame().GetAuiManager().GetPane("playlist").IsShown()) Command(ID_VIEW_PLAYLIST);
    PumpUntil([this] { return Pane().GetList()->GetItemCount() == 3 && Pane().GetCurrentRow() == 1; });
  }
};

void ClickTool(int id) { ClickToolOf(Pane().GetToolBar(), id); }

// The selected rows (the list's own count of them lags behind deletions).
std::vector<long> Selected() {
  std::vector<long> rows;
  for (long row = -1; (row = Pane().GetList()->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
    rows.push_back(row);
  return rows;
}

wxPoint RowOnScreen(long row) {
  wxRect rect;
  Pane().GetList()->GetItemRect(row, rect);
  return Pane().GetList()->ClientToScreen(rect.GetPosition() + wxPoint(10, rect.height / 2));
}

TEST_F(MirovueUi, ThePaneMirrorsTheCurrentCellsListWithItsFileInBold) {
  ThreeFiles files;
  ASSERT_EQ(3, Pane().GetList()->GetItemCount());
  EXPECT_EQ(files.a, Pane().GetList()->GetItemText(0));
  EXPECT_EQ(1, Pane().GetCurrentRow());
  EXPECT_EQ(wxFONTWEIGHT_BOLD, Pane().GetList()->GetItemFont(1).GetWeight());
  EXPECT_NE(wxFONTWEIGHT_BOLD, Pane().GetList()->GetItemFont(0).GetWeight());
  Pump(300);
  Screenshot(Frame().GetAuiManager().GetPane("playlist").window, "playlist_pane");
  // Another cell shows its own (empty) list.
  Frame().SelectCell(1);
  EXPECT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 0; }));
  Frame().SelectCell(0);
  EXPECT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 3; }));
}

TEST_F(MirovueUi, RemovingAnotherRowKeepsPlayAndRemovingThePlayingOneClosesTheCell) {
  ThreeFiles files;
  wxUIActionSimulator input;
  input.MouseMove(RowOnScreen(2));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Selected() == std::vector<long>{2}; }));
  input.Char(WXK_DELETE);
  EXPECT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 2; }));
  EXPECT_NE(nullptr, Frame().GetCell(0).hPlayer.load());
  input.MouseMove(RowOnScreen(1));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Selected() == std::vector<long>{1}; }));
  ClickTool(ID_PLAYLIST_REMOVE);
  EXPECT_TRUE(PumpUntil([] { return Frame().GetCell(0).hPlayer.load() == nullptr; }));
  EXPECT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 1 && Pane().GetCurrentRow() == -1; }));
}

// The selection stays on its file when files are put at the head of the
// list, and moves to the next row after a removal; another cell's list
// shows no row of its own as selected.
TEST_F(MirovueUi, TheSelectionFollowsItsFileWhenFilesArriveAtTheHead) {
  ThreeFiles files;
  std::string added = MakeRecording("v30", "list_added.v30", 250);
  wxUIActionSimulator input;
  input.MouseMove(RowOnScreen(2));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Selected() == std::vector<long>{2}; }));
  PLAY_HANDLE playing = Frame().GetCell(0).hPlayer.load();
  // A file dropped on the cell goes to the head of its list and plays.
  wxArrayString dropped;
  dropped.Add(added);
  Frame().GetView()->DropFiles(0, dropped, false);
  ASSERT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 4; }));
  EXPECT_EQ(std::vector<long>{3}, Selected());
  EXPECT_EQ(files.c, Pane().GetList()->GetItemText(3));
  playing = Frame().GetCell(0).hPlayer.load();
  ASSERT_NE(nullptr, playing);
  Screenshot(Frame().GetAuiManager().GetPane("playlist").window, "playlist_selection_after_drop");
  input.Char(WXK_DELETE);
  ASSERT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 3; }));
  {
    std::lock_guard lock(Frame().GetCell(0).csLock);
    EXPECT_EQ((std::list<std::u16string>{U16(added), U16(files.a), U16(files.b)}), Frame().GetCell(0).lstPlaylist);
  }
  EXPECT_EQ(playing, Frame().GetCell(0).hPlayer.load());
  // The last row went: the new last row is selected; Delete goes on upwards.
  EXPECT_EQ(std::vector<long>{2}, Selected());
  input.MouseMove(RowOnScreen(1));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Selected() == std::vector<long>{1}; }));
  input.Char(WXK_DELETE);
  ASSERT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 2; }));
  EXPECT_EQ(files.b, Pane().GetList()->GetItemText(1));
  EXPECT_EQ(std::vector<long>{1}, Selected());
  // Cell 1 lists the same files; none of its rows is selected.
  {
    std::lock_guard lock(Frame().GetCell(1).csLock);
    Frame().GetCell(1).lstPlaylist = {U16(added), U16(files.b)};
  }
  Frame().SelectCell(1);
  ASSERT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 2; }));
  Pump(100);
  EXPECT_EQ(std::vector<long>{}, Selected());
  {
    std::lock_guard lock(Frame().GetCell(1).csLock);
    Frame().GetCell(1).lstPlaylist.clear();
  }
  Frame().SelectCell(0);
}

TEST_F(MirovueUi, RemovingAllClosesAFileButNotALiveChannel) {
  ThreeFiles files;
  // A cell showing a device's channel keeps it when its list is emptied.
  auto *device = reinterpret_cast<DEVICE_ITEM *>(&files);
  Frame().GetCell(0).pDevice = device;
  ClickTool(ID_PLAYLIST_REMOVE_ALL);
  EXPECT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 0; }));
  EXPECT_NE(nullptr, Frame().GetCell(0).hPlayer.load());
  Frame().GetCell(0).pDevice = nullptr;
  {
    std::lock_guard lock(Frame().GetCell(0).csLock);
    Frame().GetCell(0).lstPlaylist = {U16(files.a)};
  }
  ASSERT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 1; }));
  ClickTool(ID_PLAYLIST_REMOVE_ALL);
  EXPECT_TRUE(PumpUntil([] { return Frame().GetCell(0).hPlayer.load() == nullptr; }));
}

TEST_F(MirovueUi, ActivatingARowOpensItsFileAndTheModeButtonsSetTheMode) {
  ThreeFiles files;
  wxUIActionSimulator input;
  input.MouseMove(RowOnScreen(2));
  input.MouseDblClick();
  EXPECT_TRUE(PumpUntil([&] {
    std::lock_guard lock(Frame().GetCell(0).csLock);
    return Frame().GetCell(0).strCurrentFile == U16(files.c);
  }));
  EXPECT_TRUE(PumpUntil([] { return Pane().GetCurrentRow() == 2; }));
  ClickTool(ID_PLAYLIST_SINGLE_LOOP);
  EXPECT_TRUE(PumpUntil([] { return Frame().GetCell(0).nPlaylistMode == PLAYLIST_MODE_SINGLE_LOOP; }));
  EXPECT_EQ(PLAYLIST_MODE_ORDER, Frame().GetCell(1).nPlaylistMode);
  // Under synchronous operation every cell takes the mode.
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  ClickTool(ID_PLAYLIST_LIST_LOOP);
  EXPECT_TRUE(PumpUntil([] { return Frame().GetCell(99).nPlaylistMode == PLAYLIST_MODE_LIST_LOOP; }));
  EXPECT_EQ(PLAYLIST_MODE_LIST_LOOP, Frame().GetCell(0).nPlaylistMode);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  ClickTool(ID_PLAYLIST_ORDER);
  EXPECT_TRUE(PumpUntil([] { return Frame().GetCell(0).nPlaylistMode == PLAYLIST_MODE_ORDER; }));
  for (int i = 1; i < PLAY_CELL_COUNT; ++i) Frame().GetCell(i).nPlaylistMode = PLAYLIST_MODE_ORDER;
}

// A path the row cuts short shows whole as the row's tool tip when the
// mouse rests on it; a path that fits its row has no tip.
TEST_F(MirovueUi, APathLongerThanItsRowShowsWholeAsTheRowsTip) {
  Command(ID_FILE_CLOSE_ALL);
  Frame().SelectCell(0);
  const wxString shortPath = "/a.v30";
  const wxString longPath = (TestFolder() / "recordings_of_the_north_gate_camera_for_the_whole_week" /
                             "north_gate_monday_morning_from_six_to_eight.v30")
                                .string();
  {
    std::lock_guard lock(Frame().GetCell(0).csLock);
    Frame().GetCell(0).lstPlaylist = {FromWx(longPath), FromWx(shortPath)};
  }
  if (!Frame().GetAuiManager().GetPane("playlist").IsShown()) Command(ID_VIEW_PLAYLIST);
  ASSERT_TRUE(PumpUntil([] { return Pane().IsShownOnScreen() && Pane().GetList()->GetItemCount() == 2; }));
  Pump(300);
  Screenshot(Pane().GetList(), "playlist_long_path");
  const struct {
    long row;
    wxString tip;
  } cases[] = {{0, longPath}, {1, wxString()}, {0, longPath}};
  wxUIActionSimulator input;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(c.tip, Pane().GetRowTip(c.row));
    input.MouseMove(RowOnScreen(c.row));
    EXPECT_TRUE(PumpUntil([&] { return Pane().GetRowsWindow()->GetToolTipText() == c.tip; }, 3000))
        << Pane().GetRowsWindow()->GetToolTipText();
  }
  // Below the rows there is no file and no tip.
  EXPECT_EQ(wxString(), Pane().GetRowTip(2));
  {
    std::lock_guard lock(Frame().GetCell(0).csLock);
    Frame().GetCell(0).lstPlaylist.clear();
  }
  ASSERT_TRUE(PumpUntil([] { return Pane().GetList()->GetItemCount() == 0; }));
}

}  // namespace
