// The command rules in the running program: what the menu bar's entries and
// the view's toolbar show after real actions on a recording, and that keys
// and direct commands do nothing while their entry is disabled.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "mirovue/frame/command_rules.h"
#include "mirovue/frame/commands.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "tests/mirovue/ui_support.h"

void PrintTo(const CommandState &state, std::ostream *out) {
  *out << (state.enabled ? "enabled" : "disabled") << (state.checked ? ", marked" : "");
}

namespace {

constexpr CommandState kOn{true, false}, kOff{false, false}, kMarked{true, true};

CMultiVideoView &View() { return *Frame().GetView(); }
PLAY_HANDLE Player(int cell) { return Frame().GetCell(cell).hPlayer.load(); }

DWORD State(int cell) {
  DWORD state = 99;
  QV_PLAY2_GetState(Player(cell), &state);
  return state;
}

// What the menu bar's entry of a command shows once the frame has brought
// its menus up to date, as it does when a menu opens.
CommandState MenuState(int id) {
  Frame().DoMenuUpdates();
  wxMenuItem *item = Frame().GetMenuBar()->FindItem(id);
  EXPECT_NE(nullptr, item) << id;
  if (item == nullptr) return {};
  return {item->IsEnabled(), item->IsCheckable() && item->IsChecked()};
}

void StartClean() {
  if (Frame().IsSyncOperate()) Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  Command(ID_FILE_CLOSE_ALL);
  Frame().SelectCell(0);
  Command(ID_VIEW_PICTURE_1);
  for (int cell : {0, 1}) Frame().GetCell(cell).nSeekMode = SEEK_MODE_TIME;
}

void OpenAndShow(int cell, const std::string &file) {
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(Frame().OpenFileInCell(U16(file), cell));
  ASSERT_TRUE(PumpUntil([cell] { return View().GetCellWindow(cell)->GetZone()->IsShown(); }));
}

// Clicks a cell, which makes it current and gives the view the keys, and
// presses a key of play control there, as a person would.
void PressInCell(int cell, int key) {
  wxUIActionSimulator input;
  input.MouseMove(View().GetCellWindow(cell)->GetScreenPosition() + wxPoint(10, 10));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([cell] { return Frame().GetCurrentCell() == cell; }));
  Pump(200);
  input.Char(key);
  Pump(300);
}

TEST_F(MirovueUi, TheMenusFollowTheCurrentPlayerThroughOpenPauseIndexAndStop) {
  StartClean();
  for (int id : {ID_FILE_CLOSE, ID_FILE_CLOSE_ALL, ID_FILE_SNAPSHOT, ID_PLAY_PLAY_FORWARD, ID_PLAY_PLAY_BACKWARD,
                 ID_PLAY_PAUSE, ID_PLAY_STOP, ID_PLAY_NEXT_FRAME, ID_PLAY_PREVIOUS_TIME, ID_PLAY_SOUND,
                 ID_PLAY_VOLUME, ID_VIEW_SIZE_FULL_SCREEN, ID_VIEW_SIZE_ZOOM_IN, ID_VIEW_SIZE_1X})
    EXPECT_EQ(kOff, MenuState(id)) << "empty cell, command " << id;
  EXPECT_EQ(kOn, MenuState(ID_FILE_OPEN));
  EXPECT_EQ(kMarked, MenuState(ID_PLAY_SEEK_TIME));
  EXPECT_EQ(kMarked, MenuState(ID_VIEW_PICTURE_1));

  OpenAndShow(0, MakeRecording("v30", "menus.v30", 500));
  EXPECT_EQ(kMarked, MenuState(ID_PLAY_PLAY_FORWARD));
  for (int id : {ID_FILE_CLOSE, ID_FILE_CLOSE_ALL, ID_FILE_SNAPSHOT, ID_PLAY_PAUSE, ID_PLAY_STOP, ID_PLAY_FASTER,
                 ID_VIEW_SIZE_FULL_SCREEN, ID_VIEW_SIZE_ZOOM_IN, ID_VIEW_SIZE_1X})
    EXPECT_EQ(kOn, MenuState(id)) << "playing, command " << id;

  // Paused: the mark moves, the picture can still be written or shown full screen.
  Command(ID_PLAY_PAUSE);
  ASSERT_EQ(PLAY_STATE_PAUSE, State(0));
  EXPECT_EQ(kMarked, MenuState(ID_PLAY_PAUSE));
  EXPECT_EQ(kOn, MenuState(ID_PLAY_PLAY_FORWARD));
  EXPECT_EQ(kOn, MenuState(ID_FILE_SNAPSHOT));
  EXPECT_EQ(kOn, MenuState(ID_VIEW_SIZE_FULL_SCREEN));
  EXPECT_EQ(kOff, MenuState(ID_VIEW_SIZE_ZOOM_IN));

  // Backward play, steps and jumps come with the index, in the menus and on the view's toolbar.
  wxToolBar *bar = View().GetToolBar();
  ASSERT_TRUE(PumpUntil([] { return MenuState(ID_PLAY_PLAY_BACKWARD).enabled; }, 20000));
  for (int id : {ID_PLAY_NEXT_FRAME, ID_PLAY_PREVIOUS_FRAME, ID_PLAY_NEXT_TIME, ID_PLAY_PREVIOUS_TIME})
    EXPECT_EQ(kOn, MenuState(id)) << "index built, command " << id;
  EXPECT_TRUE(PumpUntil([bar] { return bar->GetToolEnabled(ID_PLAY_PLAY_BACKWARD) && bar->GetToolEnabled(ID_PLAY_NEXT_FRAME); }));

  // Sound decoding off: the volume steps go with it.
  if (MenuState(ID_PLAY_SOUND).checked) Command(ID_PLAY_SOUND);
  EXPECT_EQ(kOn, MenuState(ID_PLAY_SOUND));
  EXPECT_EQ(kOff, MenuState(ID_PLAY_VOLUME_UP));
  Command(ID_PLAY_SOUND);
  EXPECT_EQ(kMarked, MenuState(ID_PLAY_SOUND));
  EXPECT_EQ(kOn, MenuState(ID_PLAY_VOLUME_DOWN));

  Command(ID_PLAY_STOP);
  EXPECT_EQ(kMarked, MenuState(ID_PLAY_STOP));
  EXPECT_EQ(kOff, MenuState(ID_FILE_SNAPSHOT));
  EXPECT_EQ(kOff, MenuState(ID_VIEW_SIZE_FULL_SCREEN));
  EXPECT_TRUE(PumpUntil([bar] { return !bar->GetToolEnabled(ID_VIEW_SIZE_FULL_SCREEN); }));

  // Synchronous operation offers the ratio only.
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  EXPECT_EQ(kMarked, MenuState(ID_PLAY_SYNCHRONOUS_OPERATE));
  EXPECT_EQ((CommandState{false, true}), MenuState(ID_PLAY_SEEK_TIME));  // the cell's mode is still shown
  EXPECT_EQ(kOff, MenuState(ID_PLAY_SEEK_INDEX));
  Command(ID_PLAY_SEEK_RATIO);
  EXPECT_EQ(kMarked, MenuState(ID_PLAY_SEEK_RATIO));
  EXPECT_EQ(kOff, MenuState(ID_PLAY_SEEK_TIME));
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  EXPECT_EQ(kOn, MenuState(ID_PLAY_SEEK_TIME));

  Command(ID_FILE_CLOSE);
  EXPECT_EQ(kOff, MenuState(ID_FILE_CLOSE));
  EXPECT_EQ(kOff, MenuState(ID_FILE_CLOSE_ALL));
  StartClean();
}

TEST_F(MirovueUi, KeysAndDirectCommandsDoNothingWhileTheirEntryIsDisabled) {
  StartClean();
  OpenAndShow(0, MakeRecording("v30", "disabled_keys.v30", 500));
  Command(ID_PLAY_PAUSE);
  ASSERT_EQ(PLAY_STATE_PAUSE, State(0));

  // With an empty current cell the play entries are off, also under
  // synchronous operation, and Enter leaves the other cell paused.
  Command(ID_VIEW_PICTURE_1 + 1);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  PressInCell(1, WXK_RETURN);
  EXPECT_EQ(kOff, MenuState(ID_PLAY_PLAY_FORWARD));
  EXPECT_EQ(PLAY_STATE_PAUSE, State(0));
  // The seek modes other than the ratio are off there, and stay unchosen.
  Command(ID_PLAY_SEEK_INDEX);
  EXPECT_EQ(SEEK_MODE_TIME, Frame().GetCell(0).nSeekMode);
  EXPECT_EQ(SEEK_MODE_TIME, Frame().GetCell(1).nSeekMode);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);

  // The same key on the cell that holds the player plays it.
  PressInCell(0, WXK_RETURN);
  EXPECT_TRUE(PumpUntil([] { return State(0) == PLAY_STATE_PLAY; }));

  // Full screen needs a shown picture: a stopped player gets none, not even
  // from Ctrl+Enter; paused, the same command opens and closes it.
  Command(ID_PLAY_STOP);
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  EXPECT_EQ(nullptr, View().GetFullScreenWindow());
  Command(ID_PLAY_PAUSE);
  ASSERT_EQ(PLAY_STATE_PAUSE, State(0));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_NE(nullptr, View().GetFullScreenWindow());
  EXPECT_EQ(kMarked, MenuState(ID_VIEW_SIZE_FULL_SCREEN));
  EXPECT_EQ(kOff, MenuState(ID_VIEW_SIZE_ZOOM_IN));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  EXPECT_EQ(nullptr, View().GetFullScreenWindow());

  // The size entries need a single cell shown whole: in 2 x 2 they are off
  // and the frame keeps its size.
  EXPECT_EQ(kOff, MenuState(ID_VIEW_SIZE_2X));
  const wxSize size = Frame().GetSize();
  Command(ID_VIEW_SIZE_2X);
  Pump(200);
  EXPECT_EQ(size, Frame().GetSize());
  StartClean();
}

}  // namespace
