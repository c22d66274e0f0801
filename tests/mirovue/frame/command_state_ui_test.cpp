// The command rules in the running program: what the menu bar's entries and
// the view's toolbar show after real actions on a recording, that keys and
// direct commands do nothing while their entry is disabled (also when they
// come from the cell windows, their menus and full screen), and how the
// commands reach every player under synchronous operation.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/rules/command_rules.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "tests/mirovue/ui_support.h"

// Last: its X11 names would clash with the headers above.
#include <gdk/gdkx.h>

void PrintTo(const CommandState &state, std::ostream *out) {
  *out << (state.enabled ? "enabled" : "disabled") << (state.checked ? ", marked" : "");
}

namespace {

// The suite of this file's window tests, which share a process (CMakeLists.txt).
using CommandStateUi = MirovueUi;

constexpr CommandState kOn{true, false}, kOff{false, false}, kMarked{true, true};

// The state of a cell's player, as the rules read it.
DWORD State(int cell) { return ReadCellFacts(Model().Cell(cell).hPlayer.load(), CELL_FACTS_STATE).state; }

// What the menu bar's entry of a command shows once the frame has brought
// its menus up to date, as it does when a menu opens.
CommandState MenuState(int id) {
  Frame().DoMenuUpdates();
  wxMenuItem *item = Frame().GetMenuBar()->FindItem(id);
  EXPECT_NE(nullptr, item) << id;
  if (item == nullptr) return {};
  return {item->IsEnabled(), item->IsCheckable() && item->IsChecked()};
}

// What the entry shows is what the rule says. The toolkit cannot show a
// radio group with none of it marked: a group with nothing chosen (no
// player) keeps its last mark on its disabled entries.
void ExpectMenu(int id, CommandState expected) {
  CommandState shown = MenuState(id);
  wxMenuItem *item = Frame().GetMenuBar()->FindItem(id);
  if (item != nullptr && item->GetKind() == wxITEM_RADIO && !expected.enabled && !expected.checked)
    shown.checked = false;
  EXPECT_EQ(expected, shown) << "command " << id;
}

void StartClean() {
  if (Model().IsSyncOperate()) Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
  Command(ID_VIEW_PICTURE_1);
  for (int cell : {0, 1}) Model().Cell(cell).nSeekMode = SEEK_MODE_TIME;
}

void OpenAndShow(int cell, const std::string &file) {
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(OpenInCell(U16(file), cell));
  ASSERT_TRUE(PumpUntil([cell] { return Frame().GetView()->GetCellWindow(cell)->GetZone()->IsShown(); }));
}

// Clicks a cell, which makes it current and gives the view the keys, and
// presses a key of play control there, as a person would; returns once the
// key has been handled and the players' work it started is done. Clicks
// alternate between two points apart, so that two in a row on one cell are
// two clicks and not a double click, which would open the cell full screen.
void PressInCell(int cell, int key, int modifiers = wxMOD_NONE) {
  static int side = 0;
  side = 1 - side;
  wxUIActionSimulator input;
  input.MouseMove(Frame().GetView()->GetCellWindow(cell)->GetScreenPosition() + wxPoint(10 + 20 * side, 10));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([cell] { return Model().CurrentCell() == cell && Frame().GetView()->HasFocus(); }));
  input.Char(key, modifiers);
  ASSERT_TRUE(Settle());
}

TEST_F(CommandStateUi, TheMenusFollowTheCurrentPlayerThroughOpenPauseIndexAndStop) {
  StartClean();
  const std::string file = MakeRecording("v30", "menus.v30", 500);
  wxToolBar *bar = Frame().GetView()->GetToolBar();
  struct Step {
    const char *after;
    std::function<void()> action;
    std::vector<std::pair<int, CommandState>> menu;
    std::vector<std::pair<int, bool>> tools;  // the view's toolbar: enabled
  };
  const Step steps[] = {
      {"nothing opened", [] {},
       {{ID_FILE_OPEN, kOn}, {ID_FILE_CLOSE, kOff}, {ID_FILE_CLOSE_ALL, kOff}, {ID_FILE_SNAPSHOT, kOff},
        {ID_PLAY_PLAY_FORWARD, kOff}, {ID_PLAY_PLAY_BACKWARD, kOff}, {ID_PLAY_PAUSE, kOff}, {ID_PLAY_STOP, kOff},
        {ID_PLAY_NEXT_FRAME, kOff}, {ID_PLAY_PREVIOUS_TIME, kOff}, {ID_PLAY_SOUND, kOff}, {ID_PLAY_VOLUME, kOff},
        {ID_PLAY_SEEK_TIME, kMarked}, {ID_VIEW_PICTURE_1, kMarked}, {ID_VIEW_SIZE_FULL_SCREEN, kOff},
        {ID_VIEW_SIZE_ZOOM_IN, kOff}, {ID_VIEW_SIZE_1X, kOff}},
       {{ID_PLAY_PAUSE, false}, {ID_VIEW_SIZE_FULL_SCREEN, false}}},
      {"opened, playing", [&file] { OpenAndShow(0, file); },
       {{ID_FILE_CLOSE, kOn}, {ID_FILE_CLOSE_ALL, kOn}, {ID_FILE_SNAPSHOT, kOn}, {ID_PLAY_PLAY_FORWARD, kMarked},
        {ID_PLAY_PAUSE, kOn}, {ID_PLAY_STOP, kOn}, {ID_PLAY_FASTER, kOn}, {ID_VIEW_SIZE_FULL_SCREEN, kOn},
        {ID_VIEW_SIZE_ZOOM_IN, kOn}, {ID_VIEW_SIZE_1X, kOn}},
       {{ID_PLAY_PAUSE, true}, {ID_VIEW_SIZE_FULL_SCREEN, true}}},
      {"paused", [] { Command(ID_PLAY_PAUSE); },
       {{ID_PLAY_PAUSE, kMarked}, {ID_PLAY_PLAY_FORWARD, kOn}, {ID_FILE_SNAPSHOT, kOn},
        {ID_VIEW_SIZE_FULL_SCREEN, kOn}, {ID_VIEW_SIZE_ZOOM_IN, kOff}},
       {}},
      {"the index built", [] { PumpUntil([] { return MenuState(ID_PLAY_PLAY_BACKWARD).enabled; }, 20000); },
       {{ID_PLAY_PLAY_BACKWARD, kOn}, {ID_PLAY_NEXT_FRAME, kOn}, {ID_PLAY_PREVIOUS_FRAME, kOn},
        {ID_PLAY_NEXT_TIME, kOn}, {ID_PLAY_PREVIOUS_TIME, kOn}},
       {{ID_PLAY_PLAY_BACKWARD, true}, {ID_PLAY_NEXT_FRAME, true}}},
      {"sound decoding off",
       [] {
         if (MenuState(ID_PLAY_SOUND).checked) Command(ID_PLAY_SOUND);
       },
       {{ID_PLAY_SOUND, kOn}, {ID_PLAY_VOLUME_UP, kOff}, {ID_PLAY_VOLUME_DOWN, kOff}},
       {}},
      {"sound decoding on", [] { Command(ID_PLAY_SOUND); },
       {{ID_PLAY_SOUND, kMarked}, {ID_PLAY_VOLUME_UP, kOn}, {ID_PLAY_VOLUME_DOWN, kOn}},
       {}},
      {"stopped", [] { Command(ID_PLAY_STOP); },
       {{ID_PLAY_STOP, kMarked}, {ID_PLAY_PAUSE, kOn}, {ID_FILE_SNAPSHOT, kOff}, {ID_VIEW_SIZE_FULL_SCREEN, kOff}},
       {{ID_VIEW_SIZE_FULL_SCREEN, false}}},
      // The cell keeps its time mode, shown but no longer offered.
      {"synchronous operation on", [] { Command(ID_PLAY_SYNCHRONOUS_OPERATE); },
       {{ID_PLAY_SYNCHRONOUS_OPERATE, kMarked}, {ID_PLAY_SEEK_TIME, CommandState{false, true}},
        {ID_PLAY_SEEK_INDEX, kOff}, {ID_PLAY_SEEK_RATIO, kOn}},
       {}},
      {"the ratio chosen under it", [] { Command(ID_PLAY_SEEK_RATIO); },
       {{ID_PLAY_SEEK_RATIO, kMarked}, {ID_PLAY_SEEK_TIME, kOff}},
       {}},
      {"synchronous operation off", [] { Command(ID_PLAY_SYNCHRONOUS_OPERATE); },
       {{ID_PLAY_SYNCHRONOUS_OPERATE, kOn}, {ID_PLAY_SEEK_TIME, kOn}, {ID_PLAY_SEEK_RATIO, kMarked}},
       {}},
      {"closed", [] { Command(ID_FILE_CLOSE); },
       {{ID_FILE_CLOSE, kOff}, {ID_FILE_CLOSE_ALL, kOff}, {ID_PLAY_STOP, kOff}},
       {{ID_PLAY_STOP, false}}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.after);
    step.action();
    if (HasFatalFailure()) return;
    for (auto [id, state] : step.menu) ExpectMenu(id, state);
    for (auto [id, enabled] : step.tools)
      EXPECT_TRUE(PumpUntil([bar, id = id, enabled = enabled] { return bar->GetToolEnabled(id) == enabled; }))
          << "tool " << id;
  }
  StartClean();
}

// Bringing the menus or the toolbars up to date asks the current player and
// the cells once for all their entries, not once an entry; each round reads
// afresh, so what the entries show still follows the player at once.
TEST_F(CommandStateUi, AnUpdateRoundReadsTheFactsOnceForAllItsEntries) {
  StartClean();
  OpenAndShow(0, MakeRecording("v30", "update_round.v30", 500));
  wxToolBar *bar = Frame().GetView()->GetToolBar();
  struct Round {
    const char *name;
    std::function<void()> run;
  };
  const Round rounds[] = {
      {"the menus", [] { Frame().DoMenuUpdates(); }},
      {"an idle pass (the view's toolbar)", [] { wxTheApp->ProcessIdle(); }},
  };
  for (const Round &round : rounds) {
    SCOPED_TRACE(round.name);
    const uint64_t before = Frame().GetUpdateFactReads();
    round.run();
    EXPECT_EQ(before + 1, Frame().GetUpdateFactReads());
  }
  ASSERT_TRUE(bar->GetToolEnabled(ID_VIEW_SIZE_FULL_SCREEN));
  Command(ID_PLAY_STOP);
  ExpectMenu(ID_PLAY_STOP, kMarked);
  wxTheApp->ProcessIdle();
  EXPECT_FALSE(bar->GetToolEnabled(ID_VIEW_SIZE_FULL_SCREEN));
  StartClean();
}

TEST_F(CommandStateUi, KeysAndDirectCommandsDoNothingWhileTheirEntryIsDisabled) {
  StartClean();
  OpenAndShow(0, MakeRecording("v30", "disabled_keys.v30", 500));
  Command(ID_PLAY_PAUSE);
  ASSERT_EQ(PLAY_STATE_PAUSE, State(0));

  // With an empty current cell the play entries are off, also under
  // synchronous operation, and Enter leaves the other cell paused.
  Command(ID_VIEW_PICTURE_1 + 1);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  PressInCell(1, WXK_RETURN);
  ExpectMenu(ID_PLAY_PLAY_FORWARD, kOff);
  EXPECT_EQ(PLAY_STATE_PAUSE, State(0));
  // The seek modes other than the ratio are off there, and stay unchosen.
  Command(ID_PLAY_SEEK_INDEX);
  EXPECT_EQ(SEEK_MODE_TIME, Model().Cell(0).nSeekMode);
  EXPECT_EQ(SEEK_MODE_TIME, Model().Cell(1).nSeekMode);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);

  // The same key on the cell that holds the player plays it.
  PressInCell(0, WXK_RETURN);
  EXPECT_TRUE(PumpUntil([] { return State(0) == PLAY_STATE_PLAY; }));

  // Full screen needs a shown picture: a stopped player gets none, not even
  // from Ctrl+Enter; paused, the same command opens and closes it.
  Command(ID_PLAY_STOP);
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  EXPECT_EQ(nullptr, Frame().GetView()->GetFullScreenWindow());
  Command(ID_PLAY_PAUSE);
  ASSERT_EQ(PLAY_STATE_PAUSE, State(0));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_NE(nullptr, Frame().GetView()->GetFullScreenWindow());
  EXPECT_EQ(kMarked, MenuState(ID_VIEW_SIZE_FULL_SCREEN));
  EXPECT_EQ(kOff, MenuState(ID_VIEW_SIZE_ZOOM_IN));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  EXPECT_EQ(nullptr, Frame().GetView()->GetFullScreenWindow());

  // The size entries need a single cell shown whole: in 2 x 2 they are off
  // and the frame keeps its size.
  EXPECT_EQ(kOff, MenuState(ID_VIEW_SIZE_2X));
  const wxSize size = Frame().GetSize();
  Command(ID_VIEW_SIZE_2X);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(size, Frame().GetSize());
  StartClean();
}

// The commands that come from the cell windows and the full-screen window
// (their menus, a double click, the keys) pass the same check as the menu
// bar's: while the rule disables one, it does nothing, whichever way it came.
TEST_F(CommandStateUi, CommandsFromTheCellAndFullScreenWindowsDoNothingWhileDisabled) {
  StartClean();
  OpenAndShow(0, MakeRecording("v30", "disabled_paths.v30", 1500));
  if (HasFatalFailure()) return;
  CMultiVideoView *view = Frame().GetView();
  // A menu sends its chosen entry to the window it was opened on.
  auto menuOf = [](std::function<wxWindow *()> window, int id) {
    return [window, id] {
      wxCommandEvent command(wxEVT_MENU, id);
      window()->GetEventHandler()->ProcessEvent(command);
    };
  };
  auto cellWindow = [view] { return static_cast<wxWindow *>(view->GetCellWindow(0)); };
  auto fullScreenWindow = [view] { return static_cast<wxWindow *>(view->GetFullScreenWindow()); };
  auto doubleClick = [view] {
    wxUIActionSimulator input;
    input.MouseMove(view->GetCellWindow(0)->GetScreenPosition() + wxPoint(20, 20));
    input.MouseDblClick();
  };
  // Typed while the full-screen window holds the keyboard, as a window
  // manager may give it.
  auto keyInFullScreen = [view](int key, int modifiers) {
    return [view, key, modifiers] {
      XSetInputFocus(wxGetX11Display(),
                     GDK_WINDOW_XID(gtk_widget_get_window(view->GetFullScreenWindow()->GetParent()->m_widget)),
                     RevertToParent, CurrentTime);
      ASSERT_TRUE(Settle());
      wxUIActionSimulator().Char(key, modifiers);
    };
  };
  auto zoomOpened = [view] { return view->GetZoomWindow(0) != nullptr; };
  auto fullScreenOpened = [view] { return view->GetFullScreenWindow() != nullptr; };
  auto fullScreenShown = [](CMultiVideoView *v) {
    return v->GetFullScreenWindow() && v->GetFullScreenWindow()->IsShownOnScreen();
  };
  const struct Case {
    const char *name;
    int state;        // the command that puts the player in its state first
    bool fullScreen;  // opened then
    int id;           // the command sent, disabled by its rule
    std::function<void()> send;
    std::function<bool()> ran;
  } cases[] = {
      {"the cell's menu: zoom while paused", ID_PLAY_PAUSE, false, ID_VIEW_SIZE_ZOOM_IN,
       menuOf(cellWindow, ID_VIEW_SIZE_ZOOM_IN), zoomOpened},
      {"the cell's menu: full screen when stopped", ID_PLAY_STOP, false, ID_VIEW_SIZE_FULL_SCREEN,
       menuOf(cellWindow, ID_VIEW_SIZE_FULL_SCREEN), fullScreenOpened},
      {"a double click on a stopped cell", ID_PLAY_STOP, false, ID_VIEW_SIZE_FULL_SCREEN, doubleClick,
       fullScreenOpened},
      {"the full-screen window's menu: zoom", ID_PLAY_PLAY_FORWARD, true, ID_VIEW_SIZE_ZOOM_IN,
       menuOf(fullScreenWindow, ID_VIEW_SIZE_ZOOM_IN), zoomOpened},
      {"Alt+Z in full screen", ID_PLAY_PLAY_FORWARD, true, ID_VIEW_SIZE_ZOOM_IN, keyInFullScreen('z', wxMOD_ALT),
       zoomOpened},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Command(c.state);
    if (c.fullScreen) {
      ASSERT_TRUE(PumpUntil([] { return Frame().GetCommandState(ID_VIEW_SIZE_FULL_SCREEN).enabled; }));
      Command(ID_VIEW_SIZE_FULL_SCREEN);
      ASSERT_TRUE(PumpUntil([&] { return fullScreenShown(view); }));
    }
    ASSERT_FALSE(c.ran());
    ASSERT_FALSE(Frame().GetCommandState(c.id).enabled);
    c.send();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(c.ran());
    view->CloseZoomWindow(0);
    view->CloseFullScreen();
    ASSERT_TRUE(PumpUntil([view] { return !view->GetFullScreenWindow() && !view->GetZoomWindow(0); }));
  }
  StartClean();
}

// Cells 0..3 each play a recording of their own in a 2 x 2 grid.
void PlayFourCells() {
  StartClean();
  Command(ID_VIEW_PICTURE_1 + 1);
  for (int cell = 0; cell < 4; ++cell)
    OpenAndShow(cell, MakeRecording("v30", "sync_" + std::to_string(cell) + ".v30", 500));
}

void SetSyncOperate(bool on) {
  if (Model().IsSyncOperate() != on) Command(ID_PLAY_SYNCHRONOUS_OPERATE);
}

TEST_F(CommandStateUi, UnderSynchronousOperationPlayPauseAndStopReachEveryPlayer) {
  PlayFourCells();
  if (HasFatalFailure()) return;
  constexpr DWORD kPlay = PLAY_STATE_PLAY, kPause = PLAY_STATE_PAUSE, kStop = PLAY_STATE_STOP;
  struct Step {
    const char *name;
    bool sync;
    int key;  // pressed in cell 1
    std::array<DWORD, 4> states;
  } steps[] = {
      {"pause, alone", false, WXK_SPACE, {kPlay, kPause, kPlay, kPlay}},
      {"pause", true, WXK_SPACE, {kPause, kPause, kPause, kPause}},
      {"play", true, WXK_RETURN, {kPlay, kPlay, kPlay, kPlay}},
      {"stop", true, WXK_ESCAPE, {kStop, kStop, kStop, kStop}},
      {"play after stop", true, WXK_RETURN, {kPlay, kPlay, kPlay, kPlay}},
      {"stop, alone", false, WXK_ESCAPE, {kPlay, kStop, kPlay, kPlay}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    SetSyncOperate(step.sync);
    PressInCell(1, step.key);
    for (int cell = 0; cell < 4; ++cell)
      EXPECT_TRUE(PumpUntil([&] { return State(cell) == step.states[cell]; })) << "cell " << cell;
  }
  StartClean();
}

// The first cell that holds a player decides, so that all cells end alike,
// even when the current cell's sound was the other way.
TEST_F(CommandStateUi, UnderSynchronousOperationTheSoundSwitchFollowsTheFirstPlayer) {
  StartClean();
  Command(ID_VIEW_PICTURE_1 + 3);
  const std::string file = MakeRecording("v30", "sync_sound.v30", 500, "--size 352x288 --audio alaw");
  constexpr DWORD kSound = PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY;
  auto flags = [](int cell) { return ReadCellFacts(Model().Cell(cell).hPlayer.load(), CELL_FACTS_STATE).enableFlags; };
  for (auto [cell, on] : {std::pair{2, true}, std::pair{9, false}}) {
    OpenAndShow(cell, file);
    if (HasFatalFailure()) return;
    PLAY_HANDLE player = Model().Cell(cell).hPlayer.load();
    QV_PLAY2_SetEnableFlag(player, on ? (flags(cell) | kSound) : (flags(cell) & ~kSound));
  }
  ASSERT_EQ(kSound, flags(2) & kSound);
  ASSERT_EQ(0u, flags(9) & kSound);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  for (DWORD expected : {DWORD(0), kSound}) {
    PressInCell(9, 'm', wxMOD_CONTROL);
    EXPECT_TRUE(PumpUntil([&] { return (flags(2) & kSound) == expected && (flags(9) & kSound) == expected; }))
        << "cell 2: " << flags(2) << ", cell 9: " << flags(9);
  }
  StartClean();
}

TEST_F(CommandStateUi, UnderSynchronousOperationTheSeekModeBecomesTheRatioInEveryCell) {
  StartClean();
  OpenAndShow(0, MakeRecording("v30", "sync_seek.v30", 250));
  if (HasFatalFailure()) return;
  Model().Cell(5).nSeekMode = SEEK_MODE_INDEX;
  struct Step {
    const char *name;
    bool sync;
    int command;
    int current, other;  // the modes of cell 0 and of cell 5 after it
  } steps[] = {
      {"index, alone", false, ID_PLAY_SEEK_INDEX, SEEK_MODE_INDEX, SEEK_MODE_INDEX},
      {"time, alone", false, ID_PLAY_SEEK_TIME, SEEK_MODE_TIME, SEEK_MODE_INDEX},
      {"time, not offered", true, ID_PLAY_SEEK_TIME, SEEK_MODE_TIME, SEEK_MODE_INDEX},
      {"ratio", true, ID_PLAY_SEEK_RATIO, SEEK_MODE_RATIO, SEEK_MODE_RATIO},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    SetSyncOperate(step.sync);
    Command(step.command);
    EXPECT_EQ(step.current, Model().Cell(0).nSeekMode);
    EXPECT_EQ(step.other, Model().Cell(5).nSeekMode);
  }
  // Cells without a player take the ratio too.
  for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell)
    EXPECT_EQ(SEEK_MODE_RATIO, Model().Cell(cell).nSeekMode) << "cell " << cell;
  StartClean();
  for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell) Model().Cell(cell).nSeekMode = SEEK_MODE_TIME;
}

TEST_F(CommandStateUi, UnderSynchronousOperationADoubleClickOnTheSpeedPaneSetsNormalSpeedEverywhere) {
  PlayFourCells();
  if (HasFatalFailure()) return;
  auto speed = [](int cell) {
    float value = 0;
    QV_PLAY2_GetSpeed(Model().Cell(cell).hPlayer.load(), &value);
    return value;
  };
  const float kFaster[] = {4.0f, 0.5f, 2.0f, 8.0f};
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "synchronous" : "alone");
    for (int cell = 0; cell < 4; ++cell) QV_PLAY2_SetSpeed(Model().Cell(cell).hPlayer.load(), kFaster[cell]);
    SetSyncOperate(sync);
    // A press within twice the double-click time of the double click before
    // makes the toolkit see a triple click.
    Pump(2 * wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC) + 100);
    DoubleClickStatusPane(ID_INDICATOR_SPEED);
    EXPECT_TRUE(PumpUntil([&] { return speed(0) == 1.0f; }));
    // The other cells are set on workers of their own, or not at all.
    ASSERT_TRUE(Settle());
    for (int cell = 1; cell < 4; ++cell) EXPECT_EQ(sync ? 1.0f : kFaster[cell], speed(cell)) << "cell " << cell;
  }
  StartClean();
}

// Stop closes the full-screen window that shows the current cell, and under
// synchronous operation any full-screen window.
TEST_F(CommandStateUi, StopClosesTheFullScreenWindowOfTheCellsItStops) {
  PlayFourCells();
  if (HasFatalFailure()) return;
  struct Case {
    const char *name;
    bool sync;
    int fullScreenCell;
    bool closes;  // stopped with cell 0 current
  } cases[] = {
      {"the current cell's, alone", false, 0, true},
      {"another cell's, alone", false, 2, false},
      {"another cell's, synchronous", true, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetSyncOperate(true);
    Command(ID_PLAY_PLAY_FORWARD);
    for (int cell = 0; cell < 4; ++cell)
      ASSERT_TRUE(PumpUntil([cell] { return State(cell) == PLAY_STATE_PLAY; })) << "cell " << cell;
    SetSyncOperate(c.sync);
    Model().SelectCell(c.fullScreenCell);
    Command(ID_VIEW_SIZE_FULL_SCREEN);
    ASSERT_TRUE(PumpUntil([] {
      return Frame().GetView()->GetFullScreenWindow() && Frame().GetView()->GetFullScreenWindow()->IsShownOnScreen();
    }));
    ASSERT_EQ(c.fullScreenCell, Frame().GetView()->GetFullScreenCell());
    Model().SelectCell(0);
    Command(ID_PLAY_STOP);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(PLAY_STATE_STOP, State(0));
    EXPECT_EQ(c.closes, Frame().GetView()->GetFullScreenWindow() == nullptr);
    Frame().GetView()->CloseFullScreen();
  }
  StartClean();
}

}  // namespace
