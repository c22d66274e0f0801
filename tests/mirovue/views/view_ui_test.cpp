// The picture view as a person uses it: grids of playing cells, the keys of
// play control, full screen and zoom windows, pages and dropped files.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/aui/framemanager.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/player/player_core.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/core/views/view_layout.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/custom_slider_ctrl.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/playlist_wnd.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "mirovue/views/volume_wnd.h"
#include "tests/mirovue/app_host.h"
#include "tests/mirovue/held_seek.h"
#include "tests/mirovue/modal_driver.h"
#include "tests/mirovue/ui_support.h"
#include "tests/support/wait_until.h"

// Last: its X11 names would clash with the headers above.
#include <gdk/gdkx.h>

bool operator==(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

// The suite of this file's window tests, which share a process (CMakeLists.txt).
using ViewUi = MirovueUi;

// A value a cell's player reports through one of the library's getters;
// otherwise when the call fails.
template <typename T>
T PlayerValue(LONG (*get)(PLAY_HANDLE, T *), int cell, T otherwise = T()) {
  T value = otherwise;
  if (get(Player(cell), &value) < 0) return otherwise;
  return value;
}

DWORD State(int cell) { return PlayerValue(QV_PLAY2_GetState, cell, DWORD(99)); }
DWORD FrameIndex(int cell) { return PlayerValue(QV_PLAY2_GetPlayVideoFrameIndex, cell); }
bool IndexComplete(int cell) { return PlayerValue(QV_PLAY2_IsFileIndexCompleted, cell) != 0; }
DWORD Played(int cell) { return PlayerValue(QV_PLAY2_GetPlayDuration, cell); }  // ms
bool PlaysBackward(int cell) { return PlayerValue(QV_PLAY2_IsPlayBackward, cell) != 0; }
float Speed(int cell) { return PlayerValue(QV_PLAY2_GetSpeed, cell); }

void ClickOn(wxWindow *window, wxPoint offset = wxPoint(10, 10), bool twice = false) {
  wxUIActionSimulator input;
  input.MouseMove(window->GetScreenPosition() + offset);
  if (twice)
    input.MouseDblClick();
  else
    input.MouseClick();
}

// Pixels of the zoom selection's colour on the top and bottom edges of a
// rectangle of a screenshot.
int OutlinePixels(const wxImage &shot, const wxRect &rect) {
  int found = 0;
  for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x)
    for (int y : {rect.GetTop(), rect.GetBottom()}) found += shot.GetGreen(x, y) > 0xB0 && shot.GetRed(x, y) < 0x40;
  return found;
}

// A screenshot of a window taken once it shows what shows() looks for, or
// the last one taken when the time is up, for the caller's assertion to
// judge. Pictures reach the screen from the library's drawing threads
// through the X server, each in its own time: the screenshot is taken again
// until they are there.
wxImage ScreenshotShowing(wxWindow *window, const std::string &name, const std::function<bool(const wxImage &)> &shows,
                          int timeoutMs = int(testsupport::kHangLimitMs)) {
  wxImage shot;
  PumpUntil(
      [&] {
        shot = Screenshot(window, name);
        return shows(shot);
      },
      timeoutMs);
  return shot;
}

// Whether a screenshot shows a picture of the recordings: more than half of
// it lit and of many colours, as neither an empty window nor the toolkit's
// plain grey that a window shows before its first picture is.
testing::AssertionResult ShowsAPicture(const wxImage &shot) {
  PictureContent content = Content(shot);
  if (content.lit > 0.5 && content.colours > 20) return testing::AssertionSuccess();
  return testing::AssertionFailure() << content.lit << " lit, " << content.colours << " colours";
}

// Where the X server has the pointer, and whether it is over the zone's own
// window (or one inside it) there.
struct ServerPointer {
  wxPoint at;
  bool overZone = false;
};

ServerPointer PointerOnServer(CVideoZone *zone) {
  Display *display = wxGetX11Display();
  const Window zoneWindow = GDK_WINDOW_XID(gtk_widget_get_window(static_cast<GtkWidget *>(zone->GetHandle())));
  ServerPointer pointer;
  Window window = DefaultRootWindow(display), root = 0, child = 0;
  int x = 0, y = 0;
  unsigned int buttons = 0;
  while (XQueryPointer(display, window, &root, &child, &pointer.at.x, &pointer.at.y, &x, &y, &buttons)) {
    pointer.overZone = pointer.overZone || window == zoneWindow;
    if (child == 0) break;
    window = child;
  }
  return pointer;
}

// Where a point of a zone lies on the screen: the screen's edge stops the
// pointer.
wxPoint OnScreen(CVideoZone *zone, wxPoint at) {
  const wxSize screen = wxGetDisplaySize();
  const wxPoint point = zone->GetScreenPosition() + at;
  return wxPoint(std::clamp(point.x, 0, screen.x - 1), std::clamp(point.y, 0, screen.y - 1));
}

// Presses the left button at from in an armed zone and moves it to to (which
// may lie outside the zone) in steps, leaving it down. Each step waits as a
// person's eye would: the press only once the server has the pointer over
// the zone, the moves only once the zone took the press, and the end once
// the server has the pointer there. Input reaches the server by a connection
// of its own, so a press sent at once could beat the program's own requests
// (a window just closed over the zone, the zone just mapped) and miss.
testing::AssertionResult PressAndMove(CVideoZone *zone, wxPoint from, wxPoint to, int steps) {
  if (!PumpUntil([&] { return zone->IsShownOnScreen(); }) || !Settle())
    return testing::AssertionFailure() << "the zone is not shown";
  wxUIActionSimulator input;
  const wxPoint start = zone->GetScreenPosition() + from;
  input.MouseMove(start);
  if (!PumpUntil([&] {
        const ServerPointer pointer = PointerOnServer(zone);
        return pointer.at == start && pointer.overZone;
      }))
    return testing::AssertionFailure() << "the pointer is not over the zone at " << start.x << "," << start.y;
  // A press near the one before on the same window and within the desktop's
  // double-click time is the second click of a double click, which the zone
  // passes on as such (full screen) instead of starting a drag.
  bool doubleClick = false;
  const auto noteDoubleClick = [&doubleClick](wxMouseEvent &event) {
    doubleClick = true;
    event.Skip();
  };
  zone->Bind(wxEVT_LEFT_DCLICK, noteDoubleClick);
  input.MouseDown();
  PumpUntil([&] { return doubleClick || zone->GetDragState() == ZONE_STATE_DRAGGING; });
  zone->Unbind(wxEVT_LEFT_DCLICK, noteDoubleClick);
  if (doubleClick) return testing::AssertionFailure() << "the press made a double click with the press before it";
  if (zone->GetDragState() != ZONE_STATE_DRAGGING)
    return testing::AssertionFailure() << "the press did not reach the zone, state " << zone->GetDragState();
  for (int step = 1; step <= steps; ++step) input.MouseMove(start + (to - from) * step / steps);
  // The toolkit may hold the last move until another event comes (the
  // release does): what is certain now is the server's pointer.
  if (!PumpUntil([&] { return PointerOnServer(zone).at == OnScreen(zone, to); }))
    return testing::AssertionFailure() << "the pointer did not reach " << to.x << "," << to.y << " in the zone";
  return testing::AssertionSuccess();
}

// Drags a zoom selection in a zone with the mouse, between two points of the
// zone (the second may lie outside it).
void DragSelection(CVideoZone *zone, wxPoint from, wxPoint to) {
  EXPECT_TRUE(PressAndMove(zone, from, to, 2));
  wxUIActionSimulator().MouseUp();
}

// Holds the mouse button down in an armed zone at from and moves it to to in
// steps, leaving the button down; waits until the zone has taken every move
// and the selection is drawn over the pictures on the screen, and gives that
// screenshot.
wxImage HoldSelection(CVideoZone *zone, wxPoint from, wxPoint to, const std::string &shot) {
  EXPECT_TRUE(PressAndMove(zone, from, to, 5));
  EXPECT_TRUE(PumpUntil([&] {
    RECT drag;
    wxSize size;
    zone->GetDrag(&drag, &size);
    return drag.right == to.x && drag.bottom == to.y;
  }));
  // Each picture drawn after the last move carries the whole rectangle.
  const wxRect outline(from, to);
  return ScreenshotShowing(zone, shot, [&](const wxImage &screen) { return OutlinePixels(screen, outline) > 150; });
}

bool ZoomShown() { return View().GetZoomWindow(0) && View().GetZoomWindow(0)->GetParent()->IsShown(); }

// Whether a command's menu entry is marked (the zoom's: a selection under
// way; a play command's: the player's state).
bool EntryChecked(int id) {
  wxUpdateUIEvent update(id);
  Frame().GetEventHandler()->ProcessEvent(update);
  return update.GetSetChecked() && update.GetChecked();
}

// Opens recordings into cells 0.. of a grid of n x n cells and waits until
// each cell shows its pictures: its zone is shown and play has gone past the
// first picture.
void PlayInGrid(int n, const std::vector<std::string> &files) {
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
  Command(ID_VIEW_PICTURE_1 + n - 1);
  for (size_t i = 0; i < files.size(); ++i) ASSERT_TRUE(OpenInCell(U16(files[i]), int(i))) << files[i];
  for (size_t i = 0; i < files.size(); ++i)
    ASSERT_TRUE(PumpUntil([&] { return View().GetCellWindow(int(i))->GetZone()->IsShown() && FrameIndex(int(i)) > 0; },
                          30000))
        << i;
}

TEST_F(ViewUi, FourRecordingsOfDifferentFormatsPlayInATwoByTwoGrid) {
  std::vector<std::string> files = {
      MakeRecording("v30", "grid_h264.v30", 100), MakeRecording("v20", "grid.v20", 100),
      MakeRecording("rz", "grid.rz", 100), MakeRecording("v30", "grid_mpeg4.v30", 100, "--size 352x288 --video mpeg4")};
  for (const auto &file : files) ASSERT_FALSE(file.empty());
  PlayInGrid(2, files);
  for (int i = 0; i < 4; ++i) {
    std::string name = "grid4_cell" + std::to_string(i + 1);
    EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(View().GetCellWindow(i), name, ShowsAPicture))) << name;
  }
  Screenshot(&Frame(), "grid4_frame");
}

TEST_F(ViewUi, SixteenRecordingsPlayInAFourByFourGrid) {
  // Four recordings, each in four cells: sixteen players.
  std::vector<std::string> recordings;
  const char *formats[] = {"v30", "v20", "rz", "v30"};
  for (int i = 0; i < 4; ++i) recordings.push_back(MakeRecording(formats[i], "grid16_" + std::to_string(i), 100));
  std::vector<std::string> files;
  for (int i = 0; i < 16; ++i) files.push_back(recordings[i % 4]);
  PlayInGrid(4, files);
  auto cellShot = [](const wxImage &view, int i) { return view.GetSubImage(View().GetCellWindow(i)->GetRect()); };
  wxImage view = ScreenshotShowing(&View(), "grid16_view", [&](const wxImage &shot) {
    for (int i = 0; i < 16; ++i)
      if (!ShowsAPicture(cellShot(shot, i))) return false;
    return true;
  });
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(ShowsAPicture(cellShot(view, i))) << "cell " << i + 1;
}

TEST_F(ViewUi, KeysOfTheViewDriveTheCurrentPlayer) {
  PlayInGrid(1, {MakeRecording("v30", "keys.v30", 250)});
  ASSERT_TRUE(PumpUntil([] { return IndexComplete(0); }));
  // The click makes the view take the keys.
  ClickOn(View().GetCellWindow(0));
  ASSERT_TRUE(Settle());
  wxUIActionSimulator keys;
  struct Step {
    int key, modifiers;
    std::function<bool()> done;
  } steps[] = {
      {' ', wxMOD_NONE, [] { return State(0) == PLAY_STATE_PAUSE; }},
      {WXK_RIGHT, wxMOD_NONE, [] { return FrameIndex(0) > 0; }},
      {WXK_RETURN, wxMOD_NONE, [] { return State(0) == PLAY_STATE_PLAY; }},
      {WXK_UP, wxMOD_CONTROL,
       [] {
         float s = 0;
         QV_PLAY2_GetSpeed(Player(0), &s);
         return s > 1.05f && s < 1.15f;
       }},
      {WXK_ESCAPE, wxMOD_NONE, [] { return State(0) == PLAY_STATE_STOP; }},
  };
  for (auto &step : steps) {
    keys.Char(step.key, step.modifiers);
    EXPECT_TRUE(PumpUntil(step.done, testsupport::kHangLimitMs)) << "key " << step.key;
  }
  // The jump forward needs the index; it moves five seconds on.
  keys.Char(WXK_RETURN);
  ASSERT_TRUE(PumpUntil([] { return State(0) == PLAY_STATE_PLAY; }));
  keys.Char(' ');
  ASSERT_TRUE(PumpUntil([] { return State(0) == PLAY_STATE_PAUSE; }));
  DWORD before = 0, after = 0;
  QV_PLAY2_GetPlayDuration(Player(0), &before);
  keys.Char(WXK_RIGHT, wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([&] {
    QV_PLAY2_GetPlayDuration(Player(0), &after);
    return after >= before + 4500;
  })) << before << " -> " << after;
}

// What the status bar's speed pane shows.
wxString SpeedPane() { return Frame().GetStatusBar()->GetStatusText(1 + (ID_INDICATOR_SPEED - ID_INDICATOR_CPU_USAGE)); }

// The keys that go back: each from where the player was when it was
// pressed, which the step notes first.
TEST_F(ViewUi, KeysOfTheViewStepJumpAndPlayBackward) {
  PlayInGrid(1, {MakeRecording("v30", "backward_keys.v30", 750)});  // 30 s
  ASSERT_TRUE(PumpUntil([] { return IndexComplete(0); }));
  ClickOn(View().GetCellWindow(0));
  ASSERT_TRUE(Settle());
  Command(ID_PLAY_PAUSE);
  wxUIActionSimulator keys;
  struct Step {
    const char *name;
    DWORD from;  // ms sought to first, paused
    int key, modifiers;
    std::function<bool(DWORD frame, DWORD ms)> done;  // given where it was
  } steps[] = {
      {"Left shows the frame before", 20000, WXK_LEFT, wxMOD_NONE,
       [](DWORD frame, DWORD) { return State(0) == PLAY_STATE_PAUSE && FrameIndex(0) + 1 == frame; }},
      {"Ctrl+Left goes five seconds back", 20000, WXK_LEFT, wxMOD_CONTROL,
       [](DWORD, DWORD ms) { return Played(0) + 5500 > ms && Played(0) + 4500 < ms; }},
      {"Ctrl+Left within the first five seconds goes to the start", 3000, WXK_LEFT, wxMOD_CONTROL,
       [](DWORD, DWORD) { return FrameIndex(0) == 0 && Played(0) < 100; }},
      // Plays on towards the start, frame after frame.
      {"Alt+Enter plays backward", 20000, WXK_RETURN, wxMOD_ALT,
       [](DWORD frame, DWORD) {
         return State(0) == PLAY_STATE_PLAY && PlaysBackward(0) && FrameIndex(0) + 10 < frame &&
                EntryChecked(ID_PLAY_PLAY_BACKWARD) && !EntryChecked(ID_PLAY_PLAY_FORWARD);
       }},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    Command(ID_PLAY_PAUSE);
    ASSERT_EQ(PLAY_STATE_PAUSE, State(0));
    ASSERT_GE(QV_PLAY2_SeekByTime(Player(0), step.from), 0);
    ASSERT_TRUE(PumpUntil([&] { return Played(0) + 1000 > step.from && Played(0) < step.from + 1000; }));
    const DWORD frame = FrameIndex(0), ms = Played(0);
    keys.Char(step.key, step.modifiers);
    EXPECT_TRUE(PumpUntil([&] { return step.done(frame, ms); }))
        << "from frame " << frame << " at " << ms << " ms: frame " << FrameIndex(0) << " at " << Played(0) << " ms";
  }
  // Enter plays forward again.
  keys.Char(WXK_RETURN);
  EXPECT_TRUE(PumpUntil([] { return State(0) == PLAY_STATE_PLAY && !PlaysBackward(0); }));
}

// Ctrl+Down takes the speed one row of the speed table down from the row
// nearest to the player's speed, and the status bar shows it.
TEST_F(ViewUi, CtrlDownPlaysSlowerByOneRowOfTheSpeedTable) {
  PlayInGrid(1, {MakeRecording("v30", "slower.v30", 500)});
  ClickOn(View().GetCellWindow(0));
  ASSERT_TRUE(Settle());
  const struct Case {
    float from;
    int presses;
    float to;
    const char *shown;
  } cases[] = {
      {1.0f, 1, 0.9f, "0.9X"},       {0.6f, 1, 0.5f, "1/2X"},         {1.04f, 1, 0.9f, "0.9X"},
      {3.0f, 3, 1.4f, "1.4X"},       {1.0f / 64, 1, 1.0f / 64, "1/64X"}, {64.0f, 1, 48.0f, "48X"},
  };
  wxUIActionSimulator keys;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " x" << c.presses);
    ASSERT_GE(QV_PLAY2_SetSpeed(Player(0), c.from), 0);
    for (int i = 0; i < c.presses; ++i) keys.Char(WXK_DOWN, wxMOD_CONTROL);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(c.to, Speed(0));
    EXPECT_TRUE(PumpUntil([&] { return SpeedPane() == c.shown; })) << SpeedPane();
    EXPECT_EQ(PLAY_STATE_PLAY, State(0));
  }
}

// Stop hides the picture; a step, a jump or play shows it again, in its place.
TEST_F(ViewUi, AStepOrAJumpAfterStopShowsThePictureAgain) {
  PlayInGrid(1, {MakeRecording("v30", "shown_again.v30", 500)});
  ASSERT_TRUE(PumpUntil([] { return IndexComplete(0); }));
  CVideoZone *zone = View().GetCellWindow(0)->GetZone();
  const wxRect placed = zone->GetRect();
  ClickOn(View().GetCellWindow(0));
  ASSERT_TRUE(Settle());
  const struct Case {
    const char *name;
    int key, modifiers;
  } cases[] = {
      {"Right", WXK_RIGHT, wxMOD_NONE},          {"Left", WXK_LEFT, wxMOD_NONE},
      {"Ctrl+Right", WXK_RIGHT, wxMOD_CONTROL},  {"Ctrl+Left", WXK_LEFT, wxMOD_CONTROL},
      {"Alt+Enter", WXK_RETURN, wxMOD_ALT},       {"Enter", WXK_RETURN, wxMOD_NONE},
  };
  wxUIActionSimulator keys;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // From the middle of the file, so that each key has somewhere to go.
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([] { return State(0) == PLAY_STATE_PLAY; }));
    ASSERT_GE(QV_PLAY2_SeekByTime(Player(0), 10000), 0);
    ASSERT_TRUE(PumpUntil([] { return Played(0) >= 10000; }, testsupport::kHangLimitMs));
    ASSERT_TRUE(Settle());
    keys.Char(WXK_ESCAPE);
    ASSERT_TRUE(PumpUntil([] { return State(0) == PLAY_STATE_STOP; }, testsupport::kHangLimitMs));
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(zone->IsShown());
    keys.Char(c.key, c.modifiers);
    EXPECT_TRUE(PumpUntil([&] { return zone->IsShown(); }));
    EXPECT_EQ(placed, zone->GetRect());
    EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(zone, std::string("shown_after_") + c.name, ShowsAPicture)));
  }
}

// Opened while auto play is off, a file is given no window until Play or
// backward play gives it the cell's, and then it shows its pictures there.
TEST_F(ViewUi, PlayGivesAFileOpenedWithoutAutoPlayTheCellsWindow) {
  const std::string file = MakeRecording("v30", "no_auto_play.v30", 500);
  const struct Case {
    const char *name;
    int key, modifiers;
    bool backward;
  } cases[] = {{"Enter", WXK_RETURN, wxMOD_NONE, false}, {"Alt+Enter", WXK_RETURN, wxMOD_ALT, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Command(ID_FILE_CLOSE_ALL);
    Model().SelectCell(0);
    Command(ID_VIEW_PICTURE_1);
    Model().SetAutoPlay(false);
    const bool opened = OpenInCell(U16(file), 0);
    Model().SetAutoPlay(true);
    ASSERT_TRUE(opened);
    CVideoZone *zone = View().GetCellWindow(0)->GetZone();
    // Backward play waits for the file's index.
    ASSERT_TRUE(PumpUntil([] { return IndexComplete(0); }, testsupport::kHangLimitMs));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(PLAY_STATE_STOP, State(0));
    EXPECT_FALSE(HasViewport(0, VIEWPORT_CELL));
    EXPECT_FALSE(zone->IsShown());
    if (c.backward) {
      // From the middle, so that backward play has somewhere to go; a
      // player that has not started seeks once paused.
      Command(ID_PLAY_PAUSE);
      ASSERT_GE(QV_PLAY2_SeekByTime(Player(0), 10000), 0);
      ASSERT_TRUE(PumpUntil([] { return Played(0) >= 10000; }, testsupport::kHangLimitMs));
      ASSERT_TRUE(Settle());
      EXPECT_FALSE(HasViewport(0, VIEWPORT_CELL));
    }
    ClickOn(View().GetCellWindow(0));
    ASSERT_TRUE(PumpUntil([] { return View().HasFocus(); }));
    wxUIActionSimulator().Char(c.key, c.modifiers);
    EXPECT_TRUE(PumpUntil([&] { return State(0) == PLAY_STATE_PLAY && PlaysBackward(0) == c.backward; },
                          testsupport::kHangLimitMs));
    EXPECT_TRUE(HasViewport(0, VIEWPORT_CELL));
    EXPECT_TRUE(PumpUntil([&] { return zone->IsShown(); }));
    EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(zone, std::string("no_auto_play_") + c.name, ShowsAPicture)));
  }
}

TEST_F(ViewUi, ADoubleClickShowsTheCellFullScreenAndAnotherClosesIt) {
  PlayInGrid(2, {MakeRecording("v30", "full.v30", 250)});
  ClickOn(View().GetCellWindow(0), wxPoint(30, 30), true);
  ASSERT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() != nullptr; }));
  CViewportWnd *full = View().GetFullScreenWindow();
  EXPECT_EQ(0, View().GetFullScreenCell());
  ASSERT_TRUE(PumpUntil([&] { return full->IsShownOnScreen() && full->GetZone()->IsShown(); }));
  EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(full->GetZone(), "full_screen", ShowsAPicture)));
  EXPECT_EQ(wxDisplay(0u).GetGeometry().GetSize(), full->GetParent()->GetSize());
  ClickOn(full, wxPoint(40, 40), true);
  EXPECT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() == nullptr; }));
}

// Whether top-level window upper is stacked above lower on the X server.
bool StackedAbove(wxWindow *upper, wxWindow *lower) {
  auto id = [](wxWindow *window) { return GDK_WINDOW_XID(gtk_widget_get_window(window->m_widget)); };
  Display *display = wxGetX11Display();
  XSync(display, False);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
  std::vector<Window> order(children, children + count);  // bottom first
  XFree(children);
  auto at = [&](Window window) { return std::find(order.begin(), order.end(), window); };
  return at(id(upper)) != order.end() && at(id(lower)) != order.end() && at(id(upper)) > at(id(lower));
}

// Two clicks make a double click however long the program took over the
// first: the toolkit's double-click time, raised for the life of this.
class SlowDoubleClicks {
 public:
  SlowDoubleClicks() {
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &m_saved, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 60000, nullptr);
  }
  ~SlowDoubleClicks() { g_object_set(gtk_settings_get_default(), "gtk-double-click-time", m_saved, nullptr); }

 private:
  int m_saved = 0;
};

// A person's double click on the full-screen picture: one click, which
// selects the cell and gives the keys to the view, and the full-screen
// window stays above the main window; then the second, which closes it.
TEST_F(ViewUi, AClickOnTheFullScreenPictureKeepsItAboveAndASecondClickClosesIt) {
  PlayInGrid(2, {MakeRecording("v30", "full_slow.v30", 500)});
  ClickOn(View().GetCellWindow(0), wxPoint(30, 30), true);
  ASSERT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() && View().GetFullScreenWindow()->IsShownOnScreen(); }));
  CViewportWnd *full = View().GetFullScreenWindow();
  ASSERT_TRUE(Settle());
  SlowDoubleClicks slow;
  ClickOn(full, wxPoint(40, 40));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(StackedAbove(full->GetParent(), &Frame()));
  EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(full, "full_screen_after_a_click", ShowsAPicture)));
  ClickOn(full, wxPoint(40, 40));
  EXPECT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() == nullptr; }));
}

// A window manager may give the full-screen window the focus (when it maps
// it, or on a click): the view's keys and the menus' keys work all the same.
TEST_F(ViewUi, KeysWorkWhileTheFullScreenWindowHasTheFocus) {
  PlayInGrid(1, {MakeRecording("v30", "full_keys.v30", 1500)});
  const struct Case {
    const char *name;
    int key;
    int modifiers;
    std::function<bool()> done;
  } cases[] = {
      {"Ctrl+Enter closes it", WXK_RETURN, wxMOD_CONTROL, [] { return View().GetFullScreenWindow() == nullptr; }},
      {"Ctrl+Alt+S hides the status bar", 'S', wxMOD_CONTROL | wxMOD_ALT,
       [] { return !Frame().GetStatusBar()->IsShown(); }},
      {"Esc stops", WXK_ESCAPE, wxMOD_NONE, [] { return State(0) == PLAY_STATE_STOP; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Command(ID_VIEW_SIZE_FULL_SCREEN);
    ASSERT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() && View().GetFullScreenWindow()->IsShownOnScreen(); }));
    Display *display = wxGetX11Display();
    XSetInputFocus(display, GDK_WINDOW_XID(gtk_widget_get_window(View().GetFullScreenWindow()->GetParent()->m_widget)),
                   RevertToParent, CurrentTime);
    ASSERT_TRUE(Settle());
    wxUIActionSimulator().Char(c.key, c.modifiers);
    EXPECT_TRUE(PumpUntil(c.done));
    if (View().GetFullScreenWindow()) Command(ID_VIEW_SIZE_FULL_SCREEN);
    ASSERT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() == nullptr; }));
  }
  Command(ID_VIEW_STATUS_BAR);
}

TEST_F(ViewUi, AZoomSelectionOpensAWindowOfTwiceTheSelectedPart) {
  PlayInGrid(1, {MakeRecording("v30", "zoom.v30", 500)});
  Command(ID_VIEW_SIZE_ZOOM_IN);
  CVideoZone *zone = View().GetCellWindow(0)->GetZone();
  ASSERT_EQ(ZONE_STATE_ARMED, zone->GetDragState());
  // While the button is held the selection is drawn over the pictures.
  wxImage dragging = HoldSelection(zone, wxPoint(20, 20), wxPoint(120, 80), "zoom_selection");
  EXPECT_GT(OutlinePixels(dragging, wxRect(wxPoint(20, 20), wxPoint(120, 80))), 150);
  wxUIActionSimulator input;
  input.MouseUp();
  ASSERT_TRUE(PumpUntil([] { return View().GetZoomWindow(0) && View().GetZoomWindow(0)->GetParent()->IsShown(); }));
  CViewportWnd *zoom = View().GetZoomWindow(0);
  DWORD width = 0, height = 0;
  QV_PLAY2_GetPictureSize(Player(0), &width, &height);
  RECT drag;
  wxSize zoneSize;
  zone->GetDrag(&drag, &zoneSize);
  EXPECT_EQ((RECT{20, 20, 120, 80}), drag);
  RECT source = ZoomSourceRect(drag, zoneSize.x, zoneSize.y, int(width), int(height));
  EXPECT_NEAR(source.right - source.left, 100.0 * width / zoneSize.x, 1.0);
  EXPECT_EQ(wxSize(2 * (source.right - source.left), 2 * (source.bottom - source.top)),
            zoom->GetParent()->GetClientSize());
  EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(zoom->GetZone(), "zoom_window", ShowsAPicture)));
  // Closing the cell closes its zoom window.
  Command(ID_FILE_CLOSE);
  EXPECT_TRUE(PumpUntil([] { return View().GetZoomWindow(0) == nullptr; }));
}

TEST_F(ViewUi, PagesMoveByAWholeGridAndKeepTheCurrentCell) {
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(95);
  Command(ID_VIEW_PICTURE_1 + 2);  // 3 x 3
  EXPECT_EQ(90, View().GetPageStart());
  EXPECT_TRUE(View().GetCellWindow(95)->IsShown());
  Command(ID_VIEW_NEXT_PAGE);
  EXPECT_EQ(99, View().GetPageStart());
  Command(ID_VIEW_NEXT_PAGE);  // there is none: nothing moves
  EXPECT_EQ(99, View().GetPageStart());
  EXPECT_TRUE(View().GetCellWindow(99)->IsShown());
  EXPECT_FALSE(View().GetCellWindow(98)->IsShown());
  EXPECT_EQ(95, Model().CurrentCell());
  Command(ID_VIEW_PREVIOUS_PAGE);
  EXPECT_EQ(90, View().GetPageStart());
  Model().SelectCell(0);
}

// A cell of a page not shown plays on without being drawn: its player has
// no viewport of the cell until its page shows, and then shows its picture
// at once; the cells of the page left go out of sight the same way.
TEST_F(ViewUi, CellsOutOfSightPlayWithoutBeingDrawnUntilTheirPageShows) {
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
  Command(ID_VIEW_PICTURE_1 + 1);  // 2 x 2, page 0..3
  const std::u16string file = U16(MakeRecording("v30", "pages.v30", 100));
  for (int cell : {0, 5}) ASSERT_TRUE(OpenInCell(file, cell)) << cell;
  EXPECT_TRUE(HasViewport(0, VIEWPORT_CELL));
  EXPECT_FALSE(HasViewport(5, VIEWPORT_CELL));
  DWORD state = 0;
  EXPECT_TRUE(QV_PLAY2_GetState(Player(5), &state) >= 0 && state == PLAY_STATE_PLAY) << state;
  Command(ID_VIEW_NEXT_PAGE);  // 4..7
  EXPECT_TRUE(PumpUntil([] { return HasViewport(5, VIEWPORT_CELL) && !HasViewport(0, VIEWPORT_CELL); }));
  EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(View().GetCellWindow(5)->GetZone(), "page_two_cell6", ShowsAPicture)));
  Command(ID_VIEW_PREVIOUS_PAGE);
  EXPECT_TRUE(PumpUntil([] { return HasViewport(0, VIEWPORT_CELL) && !HasViewport(5, VIEWPORT_CELL); }));
  EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(View().GetCellWindow(0)->GetZone(), "page_one_cell1", ShowsAPicture)));
  Command(ID_FILE_CLOSE_ALL);
}

TEST_F(ViewUi, DroppedFilesGoIntoTheCellOrOverThePage) {
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(4);
  Command(ID_VIEW_PICTURE_1 + 1);  // 2 x 2, page 4..7
  std::string a = MakeRecording("v30", "drop_a.v30", 50), b = MakeRecording("v20", "drop_b.v20", 50);
  wxArrayString files;
  files.Add(a);
  files.Add(b);
  View().DropFiles(4, files, true);
  ASSERT_TRUE(SettleCells());
  std::string expected[] = {a, b, a, b};
  for (int cell = 4; cell < 8; ++cell) {
    ASSERT_NE(nullptr, Player(cell)) << cell;
    std::lock_guard lock(Model().Cell(cell).csLock);
    EXPECT_EQ(U16(expected[cell - 4]), Model().Cell(cell).strCurrentFile) << cell;
  }
  // Into one cell: both head its list in their order, the first plays.
  View().DropFiles(9, files, false);
  ASSERT_TRUE(SettleCells());
  std::lock_guard lock(Model().Cell(9).csLock);
  EXPECT_EQ((std::list<std::u16string>{U16(a), U16(b)}), Model().Cell(9).lstPlaylist);
  EXPECT_EQ(U16(a), Model().Cell(9).strCurrentFile);
}

}  // namespace

namespace {

TEST_F(ViewUi, TheCellMenuHoldsItsSubMenusAtTheirPlaces) {
  for (bool fullScreen : {false, true}) {
    std::unique_ptr<wxMenu> menu(Frame().BuildCellMenu(fullScreen));
    ASSERT_EQ(14u, menu->GetMenuItemCount());
    const std::pair<size_t, std::u16string_view> captions[] = {
        {4, u"IDS_CONTROL"}, {5, u"IDS_SPEED"}, {6, u"IDS_SEEK"}, {7, u"IDS_SOUND"},
        {11, u"IDS_VIDEO"},  {12, u"IDS_SCALE"}, {13, u"IDS_SIZE"}};
    for (const auto &[position, key] : captions) {
      wxMenuItem *item = menu->FindItemByPosition(position);
      EXPECT_TRUE(item->IsSubMenu()) << position;
      EXPECT_EQ(Frame().Text(u"Main Frame", key), item->GetItemLabelText()) << position;
    }
    wxMenuItem *full = menu->FindItem(ID_VIEW_SIZE_FULL_SCREEN);
    ASSERT_NE(nullptr, full);
    EXPECT_EQ(Frame().Text(u"Multi Video View",
                           fullScreen ? u"IDS_VIEW_SIZE_CLOSE_FULL" : u"IDS_VIEW_SIZE_FULL_SCREEN_MENU"),
              full->GetItemLabelText());
  }
}

}  // namespace

namespace {

TEST_F(ViewUi, ASnapshotFollowsTheCellsTypeAndCountAndReportsAFailure) {
  PlayInGrid(1, {MakeRecording("v30", "snap.v30", 250)});
  PLAY_CELL &cell = Model().Cell(0);
  cell.nSnapFileType = 1;  // BMP
  cell.nSnapCount = 3;
  std::filesystem::path base = TestFolder() / "shots" / "picture";
  std::filesystem::create_directories(base.parent_path());
  Frame().StartSnapshot(base.string());
  for (const char *name : {"picture.bmp", "picture_2.bmp", "picture_3.bmp"}) {
    std::filesystem::path file = base.parent_path() / name;
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 54; }))
        << name;
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_EQ(std::string("BM"), std::string(magic, 2)) << name;
  }
  // Nothing may come after the third picture. A fourth would be asked for
  // a frame interval (40 ms) later: several intervals go by, then the cell's
  // worker writes whatever was asked.
  Pump(300);
  ASSERT_TRUE(SettleCells());
  EXPECT_FALSE(std::filesystem::exists(base.parent_path() / "picture_4.bmp"));
  // A name's own extension decides; a folder that does not exist fails and says so.
  cell.nSnapCount = 1;
  Frame().StartSnapshot((base.parent_path() / "named.jpg").string());
  ASSERT_TRUE(SettleCells());
  std::ifstream jpeg(base.parent_path() / "named.jpg", std::ios::binary);
  unsigned char start[2] = {};
  jpeg.read(reinterpret_cast<char *>(start), 2);
  EXPECT_EQ(0xFF, start[0]);
  EXPECT_EQ(0xD8, start[1]);
  Frame().StartSnapshot((TestFolder() / "missing" / "x.jpg").string());
  ASSERT_TRUE(SettleCells());
  EXPECT_TRUE(Frame().GetStatusBar()->GetStatusText(0).Contains("missing")) << Frame().GetStatusBar()->GetStatusText(0);
}


// The save dialog proposes the cell's label with the time, made a name that
// every file system takes: a colon (a live channel's, here a file's) is none.
TEST_F(ViewUi, TheSnapshotsProposedNameIsAValidFileName) {
  PlayInGrid(1, {MakeRecording("v30", "Yard NVR:6.v30", 250)});
  ASSERT_TRUE(PumpUntil([] { return Frame().GetCommandState(ID_FILE_SNAPSHOT).enabled; }));
  ModalWatch watch;
  wxString proposed;
  Driver driver(
      [&] {
        auto *dialog = dynamic_cast<wxFileDialog *>(watch.running);
        if (dialog == nullptr) return false;
        proposed = dialog->GetFilename();
        dialog->EndModal(wxID_CANCEL);
        return true;
      },
      [&] {
        if (watch.running) watch.running->EndModal(wxID_CANCEL);
      });
  Command(ID_FILE_SNAPSHOT);
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(proposed.StartsWith("Yard NVR_6_") && proposed.EndsWith(".jpg")) << proposed.utf8_string();
}
}  // namespace

namespace {

TEST_F(ViewUi, ThePositionSliderFollowsPlayAndSeeksWhereItIsClicked) {
  PlayInGrid(1, {MakeRecording("v30", "slider.v30", 500)});
  ASSERT_TRUE(PumpUntil([] { return IndexComplete(0); }));
  CCustomSliderCtrl *slider = View().GetPositionSlider();
  DWORD duration = 0;
  QV_PLAY2_GetFileDuration(Player(0), &duration);
  // Time mode: the range is the file's milliseconds, the thumb the played time.
  ASSERT_TRUE(PumpUntil([&] { return slider->IsEnabled() && slider->GetRangeMax() == int(duration); }));
  EXPECT_TRUE(PumpUntil([&] { return slider->GetPos() > 0; }));
  Command(ID_PLAY_PAUSE);
  wxRect channel = slider->GetChannelRect();
  wxPoint at = slider->ClientToScreen(wxPoint(channel.x + channel.width * 3 / 4, channel.y + channel.height / 2));
  wxUIActionSimulator input;
  input.MouseMove(at);
  input.MouseClick();
  DWORD played = 0;
  EXPECT_TRUE(PumpUntil([&] {
    QV_PLAY2_GetPlayDuration(Player(0), &played);
    return std::abs(int(played) - int(duration) * 3 / 4) < int(duration) / 10;
  })) << played << " of " << duration;
  // Ratio mode and a live-less, index-less cell.
  Command(ID_PLAY_SEEK_RATIO);
  EXPECT_TRUE(PumpUntil([&] { return slider->GetRangeMax() == 10000; }));
  Command(ID_FILE_CLOSE);
  EXPECT_TRUE(PumpUntil([&] { return !slider->IsEnabled() && slider->GetPos() == 0; }));
  Model().Cell(0).nSeekMode = SEEK_MODE_TIME;
}

TEST_F(ViewUi, TheVolumePopupAppearsOverTheSoundButtonAndSetsTheVolume) {
  PlayInGrid(1, {MakeRecording("v30", "volume.v30", 500)});
  // The popup needs a player that decodes sound.
  DWORD flags = 0;
  QV_PLAY2_GetEnableFlag(Player(0), &flags);
  if (!(flags & PLAY_FLAG_AUDIO_DECODE)) Command(ID_PLAY_SOUND);
  QV_PLAY2_GetEnableFlag(Player(0), &flags);
  ASSERT_TRUE(flags & PLAY_FLAG_AUDIO_DECODE);
  wxRect button = ToolRectOnScreen(*View().GetToolBar(), ID_PLAY_SOUND);
  ASSERT_FALSE(button.IsEmpty());
  wxUIActionSimulator input;
  input.MouseMove(button.GetTopLeft() + wxPoint(2, 2));
  input.MouseMove(button.GetTopLeft() + wxPoint(button.width / 2, button.height / 2));
  CVolumeWnd *popup = View().GetVolumePopup();
  ASSERT_TRUE(PumpUntil([&] { return popup->IsShown(); }));
  EXPECT_EQ(button.x, popup->GetScreenPosition().x);
  EXPECT_EQ(button.y - CVolumeWnd::kHeight, popup->GetScreenPosition().y);
  Screenshot(&Frame(), "volume_popup");
  // A click at the top of the level is full volume, near the bottom little.
  CCustomSliderCtrl *level = popup->GetSlider();
  wxRect channel = level->GetChannelRect();
  for (auto [fraction, low, high] : {std::tuple{0.0, 95, 100}, std::tuple{0.9, 0, 20}}) {
    input.MouseMove(level->ClientToScreen(wxPoint(channel.x + channel.width / 2,
                                                  channel.y + int(channel.height * fraction))));
    input.MouseClick();
    EXPECT_TRUE(PumpUntil([&, low = low, high = high] { return Model().Volume() >= low && Model().Volume() <= high; }))
        << Model().Volume();
    ASSERT_TRUE(SettleCells());
    DWORD volume = 0;
    QV_PLAY2_GetVolume(Player(0), &volume);
    EXPECT_EQ(DWORD(Model().Volume() * 0xFFFF / 100), volume);
  }
  // Away from the popup and the button, it hides itself.
  input.MouseMove(View().GetCellWindow(0)->GetScreenPosition() + wxPoint(50, 50));
  EXPECT_TRUE(PumpUntil([&] { return !popup->IsShown(); }));
  Model().SetVolume(100);
}

}  // namespace

namespace {

TEST_F(ViewUi, OpeningUnderSynchronousOperationFillsCellsFromTheCurrentOneUpToTheLast) {
  Command(ID_FILE_CLOSE_ALL);
  for (int cell : {98, 99}) {
    std::lock_guard lock(Model().Cell(cell).csLock);
    Model().Cell(cell).lstPlaylist.clear();
  }
  Model().SelectCell(98);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  wxArrayString files;
  for (const char *name : {"sync_1.v30", "sync_2.v30", "sync_3.v30"}) files.Add(MakeRecording("v30", name, 50));
  Frame().OpenFiles(files);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  for (int cell : {98, 99}) {
    std::lock_guard lock(Model().Cell(cell).csLock);
    EXPECT_EQ(U16(files[cell - 98].ToStdString()), Model().Cell(cell).strCurrentFile) << cell;
    EXPECT_EQ(1u, Model().Cell(cell).lstPlaylist.size()) << cell;
  }
  for (int cell = 0; cell < 98; ++cell) {
    std::lock_guard lock(Model().Cell(cell).csLock);
    for (const auto &entry : Model().Cell(cell).lstPlaylist) EXPECT_NE(U16(files[2].ToStdString()), entry) << cell;
  }
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
}

}  // namespace

namespace {

// The menus shown while a test runs, seen from inside their own event loop.
class MenuWatch : public wxEventFilter {
 public:
  MenuWatch() { wxEvtHandler::AddFilter(this); }
  ~MenuWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent &event) override {
    if (event.GetEventType() == wxEVT_MENU_OPEN && shown == nullptr) shown = static_cast<wxMenuEvent &>(event).GetMenu();
    return Event_Skip;
  }
  wxMenu *shown = nullptr;
};

wxPoint CentreOnScreen(GtkWidget *widget) {
  GtkAllocation place;
  gtk_widget_get_allocation(widget, &place);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  return wxPoint(x + place.x + place.width / 2, y + place.y + place.height / 2);
}

wxRect MenuOnScreen(wxMenu *menu) {
  GdkWindow *window = gtk_widget_get_window(gtk_widget_get_toplevel(menu->m_menu));
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  return wxRect(x, y, gdk_window_get_width(window), gdk_window_get_height(window));
}

// The share of a picture that is a plain light grey, as a menu is and the
// recordings' pictures are not.
double LightGreyShare(const wxImage &image) {
  size_t grey = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      grey += std::min({r, g, b}) > 0xD8 && std::max({r, g, b}) - std::min({r, g, b}) < 8;
    }
  return double(grey) / (image.GetWidth() * image.GetHeight());
}

// Right-clicks the middle of a window and answers the full-screen entry of
// the menu that opens (empty when none opens), having checked that the menu
// is on the screen. The menu is then left with Esc, or, when chosen, its
// full-screen entry is clicked in the size menu.
wxString RightClickMenu(wxWindow *window, const std::string &shot, bool chooseFullScreenEntry) {
  MenuWatch watch;
  wxUIActionSimulator input;
  wxString entry;
  wxMenuItem *full = nullptr;
  int ticks = 0;  // of 20 ms: a menu takes no clicks in its first half second
  Driver driver(
      [&] {
        if (watch.shown == nullptr || !gtk_widget_get_mapped(watch.shown->m_menu)) return false;
        if (++ticks < 30) return false;
        if (full == nullptr) {
          full = watch.shown->FindItem(ID_VIEW_SIZE_FULL_SCREEN);
          entry = full ? full->GetItemLabelText() : "?";
          wxRect menu = MenuOnScreen(watch.shown);
          menu.Offset(-window->GetScreenPosition());
          wxImage screen = Screenshot(window, shot);
          EXPECT_GT(LightGreyShare(screen.GetSubImage(menu.Intersect(wxRect(screen.GetSize())))), 0.5) << shot;
          if (!chooseFullScreenEntry || full == nullptr) {
            input.Char(WXK_ESCAPE);
            return true;
          }
          input.MouseMove(CentreOnScreen(watch.shown->FindItemByPosition(13)->GetMenuItem()));  // the size menu
          return false;
        }
        if (!gtk_widget_get_mapped(full->GetMenuItem())) return false;
        input.MouseMove(CentreOnScreen(full->GetMenuItem()));
        input.MouseClick();
        return true;
      },
      [&] { input.Char(WXK_ESCAPE); }, 10000);
  input.MouseMove(window->GetScreenPosition() + window->GetSize() / 2);
  input.MouseClick(wxMOUSE_BTN_RIGHT);
  // The menu runs its own event loop, which ends when the menu goes.
  PumpUntil([&] { return driver.Done(); }, 12000);
  // Then what the chosen entry started, and the events of the menu's going.
  EXPECT_TRUE(Settle());
  return entry;
}

// The picture covers its whole window in the "full" ratio, and takes the
// right click there: the menu comes all the same, and in full screen its
// entry closes the window.
TEST_F(ViewUi, ARightClickOnAPictureShowsTheCellMenuWhoseEntryClosesTheFullScreen) {
  PlayInGrid(1, {MakeRecording("v30", "menu.v30", 500)});
  Command(ID_VIEW_DISPLAY_FULL);
  CViewportWnd *cell = View().GetCellWindow(0);
  ASSERT_TRUE(PumpUntil([&] { return cell->GetZone()->GetSize() == cell->GetClientSize(); }));
  EXPECT_EQ(Frame().Text(u"Multi Video View", u"IDS_VIEW_SIZE_FULL_SCREEN_MENU"),
            RightClickMenu(cell->GetZone(), "cell_menu", false));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() && View().GetFullScreenWindow()->IsShownOnScreen(); }));
  CViewportWnd *full = View().GetFullScreenWindow();
  ASSERT_TRUE(PumpUntil([&] { return full->GetZone()->IsShown() && full->GetZone()->GetSize() == full->GetClientSize(); }));
  // The window is mapped on the server, so that the right click lands on it.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Frame().Text(u"Multi Video View", u"IDS_VIEW_SIZE_CLOSE_FULL"),
            RightClickMenu(full->GetZone(), "full_screen_menu", true));
  EXPECT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() == nullptr; }));
}

// A window that goes takes its viewport off the player (on the cell's
// worker, as it gave it): a paused player draws nothing that could tell it
// the window is gone.
TEST_F(ViewUi, ClosingAZoomOrFullScreenWindowTakesItsViewportOffThePlayer) {
  std::string file = MakeRecording("v30", "viewports.v30", 500);
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    PlayInGrid(1, {file});
    Command(ID_VIEW_SIZE_FULL_SCREEN);
    ASSERT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() && View().GetFullScreenWindow()->IsShownOnScreen(); }));
    ASSERT_TRUE(SettleCells());
    EXPECT_TRUE(HasViewport(0, VIEWPORT_FULL_SCREEN));
    if (paused) Command(ID_PLAY_PAUSE);
    wxWeakRef<wxWindow> fullScreen = View().GetFullScreenWindow()->GetParent();
    Command(ID_VIEW_SIZE_FULL_SCREEN);
    ASSERT_TRUE(PumpUntil([&] { return !fullScreen; }));
    ASSERT_TRUE(SettleCells());
    EXPECT_FALSE(HasViewport(0, VIEWPORT_FULL_SCREEN));
    EXPECT_TRUE(HasViewport(0, VIEWPORT_CELL));

    if (paused) Command(ID_PLAY_PLAY_FORWARD);
    Command(ID_VIEW_SIZE_ZOOM_IN);
    ASSERT_EQ(ZONE_STATE_ARMED, View().GetCellWindow(0)->GetZone()->GetDragState()) << "state " << State(0);
    CVideoZone *zone = View().GetCellWindow(0)->GetZone();
    // Each round's selection starts elsewhere: the paused round may come
    // within the double-click time of the first, and its press at the same
    // point would be that double click's second click, not a drag.
    const wxPoint from = paused ? wxPoint(40, 30) : wxPoint(20, 20);
    DragSelection(zone, from, from + wxPoint(100, 60));
    RECT drag;
    wxSize zoneSize;
    zone->GetDrag(&drag, &zoneSize);
    ASSERT_TRUE(PumpUntil(ZoomShown)) << "zone state " << zone->GetDragState() << ", drag to " << drag.right << ","
                                      << drag.bottom << " in " << zoneSize.x << "x" << zoneSize.y;
    ASSERT_TRUE(SettleCells());
    EXPECT_TRUE(HasViewport(0, VIEWPORT_ZOOM));
    if (paused) Command(ID_PLAY_PAUSE);
    wxWeakRef<wxWindow> zoom = View().GetZoomWindow(0)->GetParent();
    zoom->Close();  // as its close box does
    ASSERT_TRUE(PumpUntil([&] { return !zoom; }));
    ASSERT_TRUE(SettleCells());
    EXPECT_FALSE(HasViewport(0, VIEWPORT_ZOOM));
    EXPECT_TRUE(HasViewport(0, VIEWPORT_CELL));
  }
}

// Opened before any picture was decoded, the full-screen window takes the
// cell's display ratio once the picture's size is known (the picture's own
// size at the start); a stopped player opens none.
TEST_F(ViewUi, FullScreenOpenedBeforeTheFirstPictureIsFilledByIt) {
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
  Command(ID_VIEW_PICTURE_1);
  Model().SetAutoPlay(false);
  bool opened = OpenInCell(U16(MakeRecording("v30", "before_picture.v30", 500, "--size 352x288")), 0);
  Model().SetAutoPlay(true);
  ASSERT_TRUE(opened);
  CViewportWnd *cell = View().GetCellWindow(0);
  // The command a double click on the cell or Ctrl+Enter gives.
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(nullptr, View().GetFullScreenWindow()) << "opened for a stopped player";
  ASSERT_EQ(PLAY_STATE_STOP, State(0));
  Command(ID_PLAY_PAUSE);  // paused before anything was shown
  ASSERT_EQ(PLAY_STATE_PAUSE, State(0));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() && View().GetFullScreenWindow()->IsShownOnScreen(); }));
  Command(ID_PLAY_PLAY_FORWARD);
  CViewportWnd *full = View().GetFullScreenWindow();
  ASSERT_TRUE(PumpUntil([&] { return cell->GetZone()->IsShown(); }));
  ASSERT_EQ(DISPLAY_RATIO_ORIGINAL, cell->GetDisplayRatio());
  const wxSize client = full->GetClientSize();
  const RECT fitted = *DisplayRatioRect(RECT{0, 0, client.x, client.y}, DISPLAY_RATIO_ORIGINAL, 352, 288);
  const wxRect zone(fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top);
  EXPECT_TRUE(PumpUntil([&] { return full->GetZone()->GetRect() == zone; }))
      << full->GetZone()->GetSize().x << "x" << full->GetZone()->GetSize().y;
  EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(full, "full_screen_before_first_picture", ShowsAPicture)));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  EXPECT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() == nullptr; }));
}

// Pictures whose time has ended in a cell's display (the current one stays
// on after its time until the next comes).
DWORD Presented(int cell) {
  DISPLAY_STATUS status{};
  status.dwSize = sizeof(status);
  return QV_PLAY2_GetDisplayStatus(Player(cell), &status) == 0 ? status.dwPresented : 0;
}

// Whether two screenshots show the same picture, each stretched over its
// own window: shrunk to one small size, their colours differ little.
testing::AssertionResult SamePicture(const wxImage &one, const wxImage &other) {
  const wxImage a = one.Scale(22, 18, wxIMAGE_QUALITY_BOX_AVERAGE);
  const wxImage b = other.Scale(22, 18, wxIMAGE_QUALITY_BOX_AVERAGE);
  double difference = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 22; ++x)
      difference += std::abs(a.GetRed(x, y) - b.GetRed(x, y)) + std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) +
                    std::abs(a.GetBlue(x, y) - b.GetBlue(x, y));
  difference /= 22 * 18 * 3;
  if (difference < 16) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "colours differ by " << difference << " on average";
}

// A paused cell opened full screen, to look closer at the picture it holds:
// the full-screen window shows that picture at once, though no new one
// comes. Each picture here has 64 s (one a second, played at 1/64), longer
// than any wait of the test.
TEST_F(ViewUi, FullScreenOfAPausedCellShowsItsPicture) {
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
  Command(ID_VIEW_PICTURE_1);
  Model().SetAutoPlay(false);
  const bool opened = OpenInCell(U16(MakeRecording("v30", "paused_full.v30", 12, "--size 352x288 --fps 1")), 0);
  Model().SetAutoPlay(true);
  ASSERT_TRUE(opened);
  ASSERT_GE(QV_PLAY2_SetSpeed(Player(0), 1.0f / 64), 0);
  Command(ID_PLAY_PLAY_FORWARD);
  // The second picture is current once the first one's time is over.
  ASSERT_TRUE(PumpUntil([] { return FrameIndex(0) >= 1 && Presented(0) >= 1; }, testsupport::kHangLimitMs));
  Command(ID_PLAY_PAUSE);
  ASSERT_EQ(PLAY_STATE_PAUSE, State(0));
  const DWORD presented = Presented(0);
  const wxImage cell = ScreenshotShowing(View().GetCellWindow(0)->GetZone(), "paused_cell", ShowsAPicture);
  ASSERT_TRUE(ShowsAPicture(cell));

  Command(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_TRUE(
      PumpUntil([] { return View().GetFullScreenWindow() && View().GetFullScreenWindow()->IsShownOnScreen(); }));
  CVideoZone *full = View().GetFullScreenWindow()->GetZone();
  const wxImage shown = ScreenshotShowing(full, "paused_full_screen", [&](const wxImage &shot) {
    return ShowsAPicture(shot) && SamePicture(shot, cell);
  });
  EXPECT_TRUE(ShowsAPicture(shown));
  EXPECT_TRUE(SamePicture(shown, cell));
  EXPECT_EQ(presented, Presented(0)) << "a new picture came";
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  EXPECT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() == nullptr; }));
}

// The line said over a lost channel's picture, as a screenshot of its window
// shows it: the box of the line's colour, and its white text.
struct ShownLine {
  wxRect box;
  wxRect text;
};

ShownLine LineIn(const wxImage &shot) {
  const wxColour colour = CZoneBanner::Background();
  auto isLine = [&](int x, int y) {
    return std::abs(shot.GetRed(x, y) - colour.Red()) < 12 && std::abs(shot.GetGreen(x, y) - colour.Green()) < 12 &&
           std::abs(shot.GetBlue(x, y) - colour.Blue()) < 12;
  };
  std::vector<int> perRow(size_t(shot.GetHeight()), 0);
  for (int y = 0; y < shot.GetHeight(); ++y)
    for (int x = 0; x < shot.GetWidth(); ++x) perRow[size_t(y)] += isLine(x, y);
  // The box's rows: the longest run of rows a good part of whose width has
  // the line's colour (the text takes the rest).
  const int most = *std::max_element(perRow.begin(), perRow.end());
  ShownLine line;
  for (int y = 0, run = 0; most > 0 && y < shot.GetHeight(); ++y) {
    run = perRow[size_t(y)] * 3 >= most ? run + 1 : 0;
    if (run > line.box.height) line.box = wxRect(0, y - run + 1, 0, run);
  }
  int left = shot.GetWidth(), right = -1;
  for (int y = line.box.y; y < line.box.GetBottom() + 1; ++y)
    for (int x = 0; x < shot.GetWidth(); ++x)
      if (isLine(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  if (right < left) return ShownLine{};
  line.box.x = left;
  line.box.width = right - left + 1;
  for (int y = line.box.y; y <= line.box.GetBottom(); ++y)
    for (int x = line.box.x; x <= line.box.GetRight(); ++x)
      if (shot.GetRed(x, y) > 200 && shot.GetGreen(x, y) > 200 && shot.GetBlue(x, y) > 200)
        line.text.Union(wxRect(x, y, 1, 1));
  return line;
}

// Whether a line is drawn as large as its window allows: at least a
// twentieth of the window's height, or, in a window too narrow for that,
// across most of its width; never smaller than the toolkit's own texts, and
// its text whole, inside its box.
testing::AssertionResult LargeAndWhole(const ShownLine &line, const wxSize &window, int least) {
  const bool large = line.box.height >= window.y / 20 || line.box.width >= window.x * 8 / 10;
  const bool whole = !line.text.IsEmpty() && line.text.x > line.box.x && line.text.GetRight() < line.box.GetRight();
  if (large && whole && line.box.height >= least && line.text.height * 3 >= line.box.height)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "box " << line.box.width << " x " << line.box.height << " at " << line.box.x
                                     << ", " << line.box.y << ", text " << line.text.width << " x " << line.text.height
                                     << " at " << line.text.x << ", " << line.text.y << ", in a window of " << window.x
                                     << " x " << window.y << " (least " << least << ")";
}

// A line said over a cell's picture (a lost channel's, a silent one's) grows
// with the window it is drawn in, as the picture does: a guard watching full
// screen sees it from afar, whatever the monitor's size and shape. In a small
// cell it keeps the toolkit's own size. Its text stays whole.
TEST_F(ViewUi, ALineOverAPictureGrowsWithItsWindowAndStaysWhole) {
  const std::string file = MakeRecording("v30", "line.v30", 500);
  const wxString text = Frame().Text(u"Device Window", u"IDS_DEVICE_NO_DATA");
  const wxFont toolkitFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
  int least = 0;
  Frame().GetTextExtent(text, nullptr, &least, nullptr, nullptr, &toolkitFont);
  struct Case {
    const char *name;
    int grid;
    bool fullScreen;
    wxSize monitor;  // the full-screen window's size; the screen's when not given
  };
  const Case cases[] = {
      {"full_screen", 1, true, wxDefaultSize},
      {"full_screen_small_wide", 1, true, wxSize(1024, 576)},
      {"full_screen_upright", 1, true, wxSize(480, 1000)},
      {"cell_of_1x1", 1, false, wxDefaultSize},
      {"cell_of_4x4", 4, false, wxDefaultSize},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlayInGrid(c.grid, {file});
    CViewportWnd *window = View().GetCellWindow(0);
    if (c.fullScreen) {
      Command(ID_VIEW_SIZE_FULL_SCREEN);
      ASSERT_TRUE(
          PumpUntil([] { return View().GetFullScreenWindow() && View().GetFullScreenWindow()->IsShownOnScreen(); }));
      window = View().GetFullScreenWindow();
    }
    View().SetCellBanner(0, text);
    // A monitor of another size: the line follows its window's size.
    if (c.monitor != wxDefaultSize) {
      window->GetParent()->SetSize(wxRect(wxPoint(0, 0), c.monitor));
      ASSERT_TRUE(PumpUntil([&] { return window->GetSize() == c.monitor; }));
    }
    EXPECT_TRUE(
        ShowsAPicture(ScreenshotShowing(window->GetZone(), std::string("line_picture_") + c.name, ShowsAPicture)));
    ShownLine line;
    ScreenshotShowing(window, std::string("line_") + c.name, [&](const wxImage &shot) {
      line = LineIn(shot);
      return LargeAndWhole(line, shot.GetSize(), least);
    });
    ASSERT_TRUE(LargeAndWhole(line, window->GetSize(), least));
    View().SetCellBanner(0, wxString());
    if (c.fullScreen) {
      Command(ID_VIEW_SIZE_FULL_SCREEN);
      ASSERT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() == nullptr; }));
    }
  }
}

// Stop and Close end a zoom selection: nothing is drawn over the pictures
// any more, and a later click on a picture is only a click.
TEST_F(ViewUi, StopAndCloseEndAZoomSelection) {
  std::string file = MakeRecording("v30", "zoom_end.v30", 500);
  PlayInGrid(1, {file});
  CVideoZone *zone = View().GetCellWindow(0)->GetZone();
  Command(ID_VIEW_SIZE_ZOOM_IN);
  ASSERT_EQ(ZONE_STATE_ARMED, zone->GetDragState());
  const wxRect selection(wxPoint(20, 20), wxPoint(120, 80));
  EXPECT_GT(OutlinePixels(HoldSelection(zone, selection.GetTopLeft(), selection.GetBottomRight(), "zoom_before_stop"),
                          selection),
            150);
  Command(ID_PLAY_STOP);
  EXPECT_EQ(ZONE_STATE_IDLE, zone->GetDragState());
  wxUIActionSimulator input;
  input.MouseUp();
  Command(ID_PLAY_PLAY_FORWARD);
  ASSERT_TRUE(PumpUntil([&] { return zone->IsShown() && State(0) == PLAY_STATE_PLAY; }));
  // The pictures that come once play goes on again carry no selection.
  wxImage after = ScreenshotShowing(zone, "zoom_after_stop", [&](const wxImage &shot) {
    return ShowsAPicture(shot) && OutlinePixels(shot, selection) < 40;
  });
  EXPECT_TRUE(ShowsAPicture(after));
  EXPECT_LT(OutlinePixels(after, selection), 40);
  EXPECT_EQ(nullptr, View().GetZoomWindow(0));

  Command(ID_VIEW_SIZE_ZOOM_IN);
  ASSERT_EQ(ZONE_STATE_ARMED, zone->GetDragState());
  Command(ID_FILE_CLOSE);
  EXPECT_EQ(ZONE_STATE_IDLE, zone->GetDragState());
  ASSERT_TRUE(OpenInCell(U16(file), 0));
  ASSERT_TRUE(PumpUntil([&] { return zone->IsShown(); }));
  for (int click = 0; click < 2; ++click) {
    // Apart from each other, so that the two make no double click.
    ClickOn(zone, wxPoint(40 + 60 * click, 40));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ZONE_STATE_IDLE, zone->GetDragState()) << click;
    EXPECT_EQ(nullptr, View().GetZoomWindow(0)) << click;
  }
}

// A drag released beyond the picture zooms up to its edge, unstretched; one
// of less than a picture pixel ends the selection without a zoom.
TEST_F(ViewUi, AZoomSelectionStaysInsideThePicture) {
  PlayInGrid(1, {MakeRecording("v30", "zoom_edge.v30", 500)});
  CVideoZone *zone = View().GetCellWindow(0)->GetZone();
  DWORD width = 0, height = 0;
  QV_PLAY2_GetPictureSize(Player(0), &width, &height);
  wxSize size = zone->GetSize();
  ASSERT_GT(size.x, int(width));  // a picture pixel is more than a zone pixel
  Command(ID_VIEW_SIZE_ZOOM_IN);
  wxPoint from(size.x - 100, size.y - 80);
  DragSelection(zone, from, wxPoint(size.x + 40, size.y + 30));
  ASSERT_TRUE(PumpUntil(ZoomShown));
  RECT drag;
  wxSize zoneSize;
  zone->GetDrag(&drag, &zoneSize);
  EXPECT_GT(drag.right, zoneSize.x) << "released inside the zone";
  RECT source = ZoomSourceRect(ZoomSelection(drag, zoneSize.x, zoneSize.y), zoneSize.x, zoneSize.y, int(width),
                               int(height));
  EXPECT_EQ(LONG(width), source.right);
  EXPECT_EQ(LONG(height), source.bottom);
  CViewportWnd *zoom = View().GetZoomWindow(0);
  EXPECT_EQ(wxSize(2 * (source.right - source.left), 2 * (source.bottom - source.top)),
            zoom->GetParent()->GetClientSize());
  EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(zoom->GetZone(), "zoom_to_the_edge", ShowsAPicture)));

  // Zone pixels x and x + 1 that fall on the same picture pixel, and alike
  // for y.
  auto samePixel = [](int zone, int picture) {
    for (int at = 10; at + 1 < zone; ++at)
      if (int64_t(at) * picture / zone == int64_t(at + 1) * picture / zone) return at;
    return -1;
  };
  wxPoint tiny(samePixel(size.x, int(width)), samePixel(size.y, int(height)));
  ASSERT_GE(tiny.x, 0);
  ASSERT_GE(tiny.y, 0);
  Command(ID_VIEW_SIZE_ZOOM_IN);
  ASSERT_TRUE(EntryChecked(ID_VIEW_SIZE_ZOOM_IN));
  DragSelection(zone, tiny, tiny + wxPoint(1, 1));
  ASSERT_TRUE(PumpUntil([&] { return zone->GetDragState() != ZONE_STATE_DRAGGING; }));
  // The release's answer: the view's handling of the selection's end.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ZONE_STATE_IDLE, zone->GetDragState());
  EXPECT_EQ(nullptr, View().GetZoomWindow(0));
  EXPECT_FALSE(EntryChecked(ID_VIEW_SIZE_ZOOM_IN));
}

}  // namespace

namespace {

// A player call that keeps its cell's worker until the test lets it go,
// posted to the cells' players as a seek of the cell.
class HeldCall : public HeldSeek {
 public:
  HeldCall(int cell, CellPlayers::PlayerCall call, CellPlayers::PlayerDone done = {})
      : HeldSeek(Core().Cells(), cell, std::move(call), std::move(done)) {}
};

TEST_F(ViewUi, TheWindowRepaintsAndTakesClicksWhileACellsPlayerIsBusy) {
  std::string file = MakeRecording("v30", "busy.v30", 250);
  PlayInGrid(2, {file, file});
  Model().SelectCell(0);
  HeldCall seek(0, [](PLAY_HANDLE player) { return QV_PLAY2_SeekByTime(player, 5000); });
  ASSERT_TRUE(PumpUntil([&] { return seek.Started(); }));
  // The handler stays with the window after the test: it counts into
  // memory of its own, not into this function's.
  auto paints = std::make_shared<int>(0);
  View().GetCellWindow(1)->Bind(wxEVT_PAINT, [paints](wxPaintEvent &event) {
    ++*paints;
    event.Skip();
  });
  View().GetCellWindow(1)->Refresh();
  ClickOn(View().GetCellWindow(1));
  EXPECT_TRUE(PumpUntil([] { return Model().CurrentCell() == 1; }));
  EXPECT_TRUE(PumpUntil([&] { return *paints > 0; }));
  EXPECT_EQ("busy.v30 - Mirovue [2]", Frame().GetTitle());
  EXPECT_TRUE(Core().Cells().Pending());  // all of it while the seek went on
  seek.Release();
  ASSERT_TRUE(SettleCells());
  DWORD played = 0;
  QV_PLAY2_GetPlayDuration(Player(0), &played);
  EXPECT_GE(played, 4900u);
}

TEST_F(ViewUi, AnAnswerForAPlayerTheCellNoLongerHoldsChangesNothing) {
  std::string first = MakeRecording("v30", "answer_first.v30", 250);
  std::string second = MakeRecording("v20", "answer_second.v20", 250);
  PlayInGrid(1, {first});
  Command(ID_PLAY_PAUSE);
  bool answered = false;
  HeldCall seek(0, [](PLAY_HANDLE player) { return QV_PLAY2_SeekByTime(player, 8000); },
                [&](LONG) { answered = true; });
  ASSERT_TRUE(PumpUntil([&] { return seek.Started(); }));
  std::optional<bool> opened;
  Core().Cells().OpenFileInCell(U16(second), 0, [&](bool ok) { opened = ok; });
  seek.Release();
  ASSERT_TRUE(PumpUntil([&] { return opened.has_value(); }));
  ASSERT_TRUE(SettleCells());
  EXPECT_TRUE(*opened);
  EXPECT_FALSE(answered);
  // The new file plays from its start; the seek went to the old one.
  DWORD played = 99999;
  QV_PLAY2_GetPlayDuration(Player(0), &played);
  EXPECT_LT(played, 8000u);
  std::lock_guard lock(Model().Cell(0).csLock);
  EXPECT_EQ(U16(second), Model().Cell(0).strCurrentFile);
}

// Giving a player a window waits while the player decodes a picture: the
// full-screen window's viewport is given on the cell's worker, after the
// work posted before, so the window opens and closes while a call holds
// the worker; and it is taken back after it was given, so none is left.
TEST_F(ViewUi, FullScreenWaitsForTheCellsWorkerToGiveAndTakeItsViewport) {
  PlayInGrid(1, {MakeRecording("v30", "viewport_worker.v30", 500)});
  Command(ID_PLAY_PAUSE);  // a paused player keeps a viewport whose window went
  ASSERT_TRUE(SettleCells());
  HeldCall held(0, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return held.Started(); }));
  // Started only: the cell's work does not settle while the worker is held.
  StartCommand(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_TRUE(PumpUntil([] { return View().GetFullScreenWindow() && View().GetFullScreenWindow()->IsShownOnScreen(); }));
  EXPECT_FALSE(HasViewport(0, VIEWPORT_FULL_SCREEN));  // its turn on the worker has not come
  wxWeakRef<wxWindow> fullScreen = View().GetFullScreenWindow()->GetParent();
  StartCommand(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_TRUE(PumpUntil([&] { return !fullScreen; }));
  held.Release();
  ASSERT_TRUE(SettleCells());
  EXPECT_FALSE(HasViewport(0, VIEWPORT_FULL_SCREEN));
  EXPECT_TRUE(HasViewport(0, VIEWPORT_CELL));
}

TEST_F(ViewUi, ClosingACellWhileItsPlayerSeeksLeavesNoPlayerOpen) {
  PlayInGrid(1, {MakeRecording("v30", "close_seeking.v30", 250)});
  PLAY_HANDLE player = Player(0);
  HeldCall seek(0, [](PLAY_HANDLE target) { return QV_PLAY2_SeekByTime(target, 6000); });
  ASSERT_TRUE(PumpUntil([&] { return seek.Started(); }));
  Core().Cells().CloseCell(0);
  EXPECT_EQ(nullptr, Player(0));  // at once, while the seek goes on
  seek.Release();
  ASSERT_TRUE(SettleCells());
  // The library no longer knows the player.
  DWORD state = 0;
  EXPECT_LT(QV_PLAY2_GetState(player, &state), 0);
}

// Files dropped on a cell window as the file manager drops them, Ctrl held
// or not: the cell's drop target reads the keys as they are at the drop.
void DropOnCell(int cell, const wxArrayString &files, bool ctrl) {
  wxUIActionSimulator input;
  if (ctrl) input.KeyDown(WXK_CONTROL);
  ASSERT_TRUE(PumpUntil([&] { return wxGetKeyState(WXK_CONTROL) == ctrl; }));
  auto *target = static_cast<wxFileDropTarget *>(View().GetCellWindow(cell)->GetDropTarget());
  target->OnDropFiles(10, 10, files);
  if (ctrl) input.KeyUp(WXK_CONTROL);
  ASSERT_TRUE(PumpUntil([] { return !wxGetKeyState(WXK_CONTROL); }));
}

std::u16string CurrentFile(int cell) {
  std::lock_guard lock(Model().Cell(cell).csLock);
  return Model().Cell(cell).strCurrentFile;
}

// The recordings of the cases below: four playing in a 2 x 2 grid, four to
// open over them, and one chosen from the last cell's play list, smaller
// than the others so that its player shows which file it plays.
struct OvertakingFiles {
  std::vector<std::string> playing;
  wxArrayString opened;
  std::string chosen;
  OvertakingFiles() {
    for (int i = 0; i < 4; ++i) {
      playing.push_back(MakeRecording("v30", "overtaken_playing_" + std::to_string(i) + ".v30", 250));
      opened.Add(MakeRecording("v20", "overtaken_opened_" + std::to_string(i) + ".v20", 250));
    }
    chosen = MakeRecording("v30", "overtaken_chosen.v30", 250, "--size 176x144");
  }
};

// The ways of opening files into several cells at once, and which of the
// opened files each cell of the page gets.
struct SeveralCellOpen {
  const char *name;
  bool synchronous;
  void (*open)(const OvertakingFiles &files);
  int filled[4];
};
const SeveralCellOpen kSeveralCellOpens[] = {
    {"FileOpenUnderSynchronousOperation",
     true,
     [](const OvertakingFiles &files) { Frame().OpenFiles(files.opened); },
     {0, 1, 2, 3}},
    {"DropUnderSynchronousOperation",
     true,
     [](const OvertakingFiles &files) { DropOnCell(1, wxArrayString(2, &files.opened[0]), false); },
     {0, 1, 0, 1}},
    {"DropWithCtrlHeld",
     false,
     [](const OvertakingFiles &files) { DropOnCell(1, wxArrayString(2, &files.opened[0]), true); },
     {0, 1, 0, 1}},
};

wxListCtrl *PlaylistRows() {
  return static_cast<CPlaylistWnd *>(Frame().GetAuiManager().GetPane("playlist").window)->GetList();
}

// What the user asks of the cells while those files open.
struct LaterRequest {
  const char *name;
  void (*act)(const OvertakingFiles &files);
  bool closes;  // else the last cell is to play the chosen file
};
const LaterRequest kLaterRequests[] = {
    {"CloseAll", [](const OvertakingFiles &) { StartCommand(ID_FILE_CLOSE_ALL); }, true},
    {"PlaylistRowOfTheLastCellDoubleClicked",
     [](const OvertakingFiles &files) {
       ClickOn(View().GetCellWindow(3));
       ASSERT_TRUE(PumpUntil([] { return Model().CurrentCell() == 3 && PlaylistRows()->GetItemCount() == 1; }));
       wxUIActionSimulator input;
       input.MouseMove(RowOnScreen(PlaylistRows(), 0));
       input.MouseDblClick();
       ASSERT_TRUE(PumpUntil([&] { return CurrentFile(3) == U16(files.chosen) && Player(3) != nullptr; }));
     },
     false},
};

void ClearPlaylistsOfThePage() {
  for (int cell = 0; cell < 4; ++cell) {
    std::lock_guard lock(Model().Cell(cell).csLock);
    Model().Cell(cell).lstPlaylist.clear();
  }
}

class OvertakenOpen : public MirovueUi, public testing::WithParamInterface<std::tuple<int, int>> {};

// An open that fills several cells opens its files side by side and hands
// the cells out once all have answered. A close or an open of a cell asked
// meanwhile comes later and wins, whichever way the files were opened: the
// opening worker is held until the user has acted.
TEST_P(OvertakenOpen, TheLaterCloseOrOpenWins) {
  const SeveralCellOpen &open = kSeveralCellOpens[std::get<0>(GetParam())];
  const LaterRequest &later = kLaterRequests[std::get<1>(GetParam())];
  static const OvertakingFiles files;
  ClearPlaylistsOfThePage();
  {
    std::lock_guard lock(Model().Cell(3).csLock);
    Model().Cell(3).lstPlaylist = {U16(files.chosen)};
  }
  PlayInGrid(2, files.playing);
  if (!Frame().GetAuiManager().GetPane("playlist").IsShown()) Command(ID_VIEW_PLAYLIST);
  if (open.synchronous) Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  {
    // Cell 0's worker opens the first file: while it is held, no cell is
    // handed out.
    HeldCall hold(0, {});
    ASSERT_TRUE(PumpUntil([&] { return hold.Started(); }));
    open.open(files);
    later.act(files);
    hold.Release();
  }
  ASSERT_TRUE(Settle());
  if (open.synchronous) Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  for (int cell = 0; cell < 4; ++cell) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    CViewportWnd *window = View().GetCellWindow(cell);
    const std::string shot = std::string("overtaken_") + open.name + "_" + later.name + "_" + std::to_string(cell);
    if (later.closes) {
      ASSERT_EQ(nullptr, Player(cell));
      EXPECT_EQ(u"", CurrentFile(cell));
      EXPECT_FALSE(window->GetZone()->IsShown());
      EXPECT_FALSE(ShowsAPicture(ScreenshotShowing(window, shot, [](const wxImage &s) { return !ShowsAPicture(s); })));
      continue;
    }
    ASSERT_NE(nullptr, Player(cell));
    EXPECT_EQ(cell == 3 ? U16(files.chosen) : U16(files.opened[open.filled[cell]].ToStdString()), CurrentFile(cell));
    EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(window, shot, ShowsAPicture)));
  }
  if (!later.closes) {
    DWORD width = 0, height = 0;
    QV_PLAY2_GetPictureSize(Player(3), &width, &height);
    EXPECT_EQ(176u, width);
    EXPECT_EQ(144u, height);
  }
  Command(ID_FILE_CLOSE_ALL);
  ClearPlaylistsOfThePage();
  Model().SelectCell(0);
}

INSTANTIATE_TEST_SUITE_P(Requests, OvertakenOpen,
                         testing::Combine(testing::Range(0, int(std::size(kSeveralCellOpens))),
                                          testing::Range(0, int(std::size(kLaterRequests)))),
                         [](const testing::TestParamInfo<std::tuple<int, int>> &info) {
                           return std::string(kSeveralCellOpens[std::get<0>(info.param)].name) + "Then" +
                                  kLaterRequests[std::get<1>(info.param)].name;
                         });

TEST_F(ViewUi, ADragOfFiftyStepsEndsAtItsLastPositionInEverySynchronousCell) {
  // Short groups of pictures, so that nearby positions land apart.
  std::string longer = MakeRecording("v30", "drag_long.v30", 500, "--size 352x288 --gop 5");
  std::string shorter = MakeRecording("v30", "drag_short.v30", 250, "--size 352x288 --gop 5");
  PlayInGrid(2, {longer, shorter, longer, shorter});
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  Command(ID_PLAY_PAUSE);
  Command(ID_PLAY_SEEK_RATIO);
  CCustomSliderCtrl *slider = View().GetPositionSlider();
  ASSERT_TRUE(PumpUntil([&] { return slider->IsEnabled() && slider->GetRangeMax() == 10000; }));
  struct Seen {
    int moves = 0, released = -1;
  };
  auto seen = std::make_shared<Seen>();  // the handlers stay with the slider
  slider->Bind(wxEVT_SCROLL_THUMBTRACK, [seen](wxScrollEvent &event) {
    ++seen->moves;
    event.Skip();
  });
  slider->Bind(wxEVT_SCROLL_CHANGED, [seen](wxScrollEvent &event) {
    seen->released = event.GetPosition();
    event.Skip();
  });
  // Fifty moves with the button down, from the thumb to 70 % of the channel.
  const wxRect channel = slider->GetChannelRect();
  const wxRect thumb = slider->GetThumbRect();
  const int y = thumb.y + thumb.height / 2;
  const int from = thumb.x + thumb.width / 2, to = channel.x + channel.width * 7 / 10;
  wxUIActionSimulator input;
  input.MouseMove(slider->ClientToScreen(wxPoint(from, y)));
  input.MouseDown();
  for (int step = 1; step <= 50; ++step) {
    input.MouseMove(slider->ClientToScreen(wxPoint(from + (to - from) * step / 50, y)));
    PumpOnce();
  }
  input.MouseUp();
  ASSERT_TRUE(PumpUntil([&] { return seen->released >= 0; }));
  ASSERT_TRUE(SettleCells());
  EXPECT_GE(seen->moves, 25);
  const int released = seen->released;
  EXPECT_NEAR(7000, released, 300);
  for (int cell = 0; cell < 4; ++cell) {
    // Where the cell is, and where a seek to the released ratio puts it.
    ULONGLONG reached = 0, wanted = 0;
    QV_PLAY2_GetPlayDataSize(Player(cell), &reached);
    ASSERT_GE(QV_PLAY2_SeekByRatio(Player(cell), float(released) / 10000.0f), 0);
    QV_PLAY2_GetPlayDataSize(Player(cell), &wanted);
    EXPECT_EQ(wanted, reached) << "cell " << cell;
  }
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  Model().Cell(0).nSeekMode = SEEK_MODE_TIME;
}

// Where the X server has a zone's native window: whether it is viewable
// (mapped, and every window above it too) and where it lies on the screen.
struct NativePlace {
  bool viewable;
  wxRect screen;
};

NativePlace NativePlaceOf(CVideoZone *zone) {
  Display *display = wxGetX11Display();
  const Window window = Window(reinterpret_cast<uintptr_t>(zone->GetViewportWindow()));
  XSync(display, False);
  XWindowAttributes attributes;
  int x = 0, y = 0;
  Window child = 0;
  if (window == 0 || !XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
    return {false, {}};
  return {attributes.map_state == IsViewable, wxRect(x, y, attributes.width, attributes.height)};
}

// The library draws into the zone's native window, which only the program's
// window clips: it must be out of sight or inside the view.
testing::AssertionResult DrawnInsideTheView(CVideoZone *zone) {
  const NativePlace place = NativePlaceOf(zone);
  const wxRect view = View().GetScreenRect();
  if (!place.viewable || view.Contains(place.screen)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the picture's window at " << place.screen.x << "," << place.screen.y << " "
                                     << place.screen.width << "x" << place.screen.height << " is shown outside the view at "
                                     << view.x << "," << view.y << " " << view.width << "x" << view.height;
}

// The point between the view and the panes docked at its right: the sash
// that a drag moves to give the view's room to those panes, or back.
wxPoint SashRightOfTheView() {
  const wxRect view = View().GetScreenRect();
  const wxRect pane = Frame().GetAuiManager().GetPane("playlist").window->GetScreenRect();
  return wxPoint((view.GetRight() + pane.GetLeft()) / 2, view.y + view.height / 2);
}

void DragTheMouse(wxPoint from, wxPoint to) {
  wxUIActionSimulator input;
  input.MouseMove(from);
  input.MouseDown();
  for (int step = 1; step <= 10; ++step) input.MouseMove(from + (to - from) * step / 10);
  input.MouseUp();
}

// The three docking panes shown with their keys, a picture playing, then
// the view's room taken: the picture never covers the panes, whose captions
// stay drawn. The smallest window the program allows leaves the view room
// for the picture; the panes' sash dragged over the view takes all but a
// few pixels, too few for the cells of a 2 x 2 grid and barely one for a
// single cell (the zone's native window is clipped by the program's window
// alone). With its room back, the view shows the picture again.
TEST_F(ViewUi, APictureIsNeverDrawnOverThePanesWhenTheViewHasNoRoom) {
  const char *const panes[] = {"playlist", "attribute", "device"};
  wxUIActionSimulator input;
  for (char key : {'a', 'd', 'l'}) {
    input.Char(key, wxMOD_CONTROL | wxMOD_ALT);
    ASSERT_TRUE(Settle());
  }
  for (const char *pane : panes) ASSERT_TRUE(Frame().GetAuiManager().GetPane(pane).IsShown()) << pane;
  const std::string file = MakeRecording("v30", "no_room.v30", 2000);
  const wxSize large = Frame().GetSize();
  const wxPoint sash = SashRightOfTheView();
  const std::function<void()> smallestWindow = [] { Frame().SetSize(wxSize(400, 300)); },
                              largeWindow = [&] { Frame().SetSize(large); },
                              sashOverTheView =
                                  [] {
                                    DragTheMouse(SashRightOfTheView(),
                                                 wxPoint(View().GetScreenRect().x - 40, SashRightOfTheView().y));
                                  },
                              sashBack = [&] { DragTheMouse(SashRightOfTheView(), sash); };
  struct Squeeze {
    const char *name;
    int grid;
    std::function<void()> squeeze, giveRoomBack;
    bool pictureShown;  // while squeezed
  };
  const Squeeze squeezes[] = {
      {"the window made as small as the program allows", 1, smallestWindow, largeWindow, true},
      {"a 2 x 2 grid, the sash dragged to the view's left edge", 2, sashOverTheView, sashBack, false},
      {"one cell, the sash dragged to the view's left edge", 1, sashOverTheView, sashBack, false},
  };
  for (const Squeeze &squeeze : squeezes) {
    SCOPED_TRACE(squeeze.name);
    PlayInGrid(squeeze.grid, {file});
    CViewportWnd *cell = View().GetCellWindow(0);
    const int roomy = View().GetSize().x;
    squeeze.squeeze();
    ASSERT_TRUE(PumpUntil([&] { return View().GetSize().x < roomy; }));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(DrawnInsideTheView(cell->GetZone()));
    std::vector<int> marks;
    auto captionsDrawn = [&] {
      const wxImage shot = Screenshot(&Frame(), "view_squeezed");
      marks.clear();
      for (const char *pane : panes) marks.push_back(CaptionMarks(shot, Frame().GetAuiManager().GetPane(pane)));
      return std::ranges::all_of(marks, [](int count) { return count >= 6; });
    };
    EXPECT_TRUE(PumpUntil(captionsDrawn)) << "caption marks " << marks[0] << ", " << marks[1] << ", " << marks[2];
    if (squeeze.pictureShown) {
      EXPECT_TRUE(NativePlaceOf(cell->GetZone()).viewable);
      EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(cell->GetZone(), "view_squeezed_picture", ShowsAPicture)));
    }

    squeeze.giveRoomBack();
    ASSERT_TRUE(PumpUntil([&] { return View().GetSize().x >= roomy; }));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(NativePlaceOf(cell->GetZone()).viewable);
    EXPECT_TRUE(DrawnInsideTheView(cell->GetZone()));
    EXPECT_TRUE(ShowsAPicture(ScreenshotShowing(cell->GetZone(), "view_roomy_again", ShowsAPicture)));
  }
}

}  // namespace
