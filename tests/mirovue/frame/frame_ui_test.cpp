// The player's frame as a person uses it: start, recent files, play lists,
// cell selection, the status bar and the settings.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <wx/aui/framemanager.h>
#include <wx/aui/dockart.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/filehistory.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/propgrid/propgrid.h>
#include <wx/treectrl.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/player/player_core.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/devices/device_wnd.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/main_status_bar.h"
#include "mirovue/frame/settings.h"
#include "mirovue/views/attribute_wnd.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/playlist_wnd.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "mirovue/widgets/ui_thread.h"
#include "mirovue/widgets/wx_text.h"
#include "tests/mirovue/app_host.h"
#include "tests/mirovue/modal_driver.h"
#include "tests/mirovue/own_display.h"
#include "tests/mirovue/ui_support.h"
#include "tests/support/wait_until.h"

// Last: Xlib defines macros (None, Bool) that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

// The suite of this file's window tests, which share a process (CMakeLists.txt).
using FrameUi = MirovueUi;

// All a file holds; empty when it cannot be read.
std::string FileText(const fs::path &path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

wxString IndicatorText(int id) {
  auto *bar = static_cast<CMainStatusBar *>(Frame().GetStatusBar());
  return bar->GetStatusText(1 + (id - ID_INDICATOR_CPU_USAGE));
}

// Runs the event loop until a pane of the status bar, which the frame's
// timer refreshes from the current player, shows what shows() accepts.
testing::AssertionResult IndicatorShows(int id, const std::function<bool(const wxString &)> &shows) {
  if (PumpUntil([&] { return shows(IndicatorText(id)); })) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the pane shows \"" << IndicatorText(id) << "\"";
}

testing::AssertionResult IndicatorShows(int id, const wxString &text) {
  return IndicatorShows(id, [&](const wxString &shown) { return shown == text; });
}

// Screenshots of a window until what it shows passes shows(), or none does
// in time: the last one's content. The program draws in its own time, and
// the X server may draw what it was asked a moment after the program did.
PictureContent ContentOnceShown(wxWindow *window, const std::string &name,
                                const std::function<bool(const PictureContent &)> &shows) {
  PictureContent content{};
  PumpUntil([&] {
    content = Content(Screenshot(window, name));
    return shows(content);
  });
  return content;
}

TEST_F(FrameUi, StartsWithItsCaptionsAndAnEmptyGrid) {
  auto *status = static_cast<CMainStatusBar *>(Frame().GetStatusBar());
  ASSERT_TRUE(PumpUntil([&] { return !status->IsIndicatorEnabled(1); }));
  ASSERT_TRUE(Settle());
  EXPECT_EQ("Mirovue [1]", Frame().GetTitle());
  wxMenuBar *bar = Frame().GetMenuBar();
  ASSERT_EQ(5u, bar->GetMenuCount());
  for (size_t i = 0; i < 5; ++i) EXPECT_FALSE(bar->GetMenuLabelText(i).Trim().empty()) << i;
  // Entries of which one is marked carry radio marks, the switches check marks.
  const std::pair<int, wxItemKind> kinds[] = {
      {ID_PLAY_PLAY_FORWARD, wxITEM_RADIO}, {ID_PLAY_STOP, wxITEM_RADIO},         {ID_PLAY_SEEK_TIME, wxITEM_RADIO},
      {ID_VIEW_PICTURE_1, wxITEM_RADIO},    {ID_VIEW_DISPLAY_4_3, wxITEM_RADIO},  {ID_PLAY_SOUND, wxITEM_CHECK},
      {ID_VIEW_PLAYLIST, wxITEM_CHECK},     {ID_PLAY_SYNCHRONOUS_OPERATE, wxITEM_CHECK}};
  for (const auto &[id, kind] : kinds) {
    wxMenuItem *item = bar->FindItem(id);
    ASSERT_NE(nullptr, item) << id;
    EXPECT_EQ(kind, item->GetKind()) << id;
  }
  // The prompt pane keeps its width; the indicators do not take it.
  EXPECT_EQ(STATUS_MESSAGE_PANE_WIDTH, status->GetStatusWidth(0));
  wxRect prompt;
  ASSERT_TRUE(status->GetFieldRect(0, prompt));
  EXPECT_LE(prompt.width, STATUS_MESSAGE_PANE_WIDTH);
  EXPECT_GE(prompt.width, STATUS_MESSAGE_PANE_WIDTH - 8);
  for (int i = 1; i < CMainStatusBar::kIndicators; ++i) EXPECT_FALSE(status->IsIndicatorEnabled(i)) << i;
  EXPECT_TRUE(status->IsIndicatorEnabled(0));
  EXPECT_EQ("0X", IndicatorText(ID_INDICATOR_SPEED));
  EXPECT_EQ("00:00:00/00:00:00", IndicatorText(ID_INDICATOR_DURATION));
  EXPECT_TRUE(status->GetIndicatorTip(0).Contains("mirovue_ui_tests")) << status->GetIndicatorTip(0);
  // Each empty cell shows its number, light grey on black.
  PictureContent cell = ContentOnceShown(Frame().GetView()->GetCellWindow(0), "empty_cell",
                                         [](const PictureContent &shown) { return shown.lit > 0.0; });
  EXPECT_GT(cell.lit, 0.0);
  EXPECT_LT(cell.lit, 0.01);
}

TEST_F(FrameUi, ARecentFileOpensIntoTheCurrentCellAndPlays) {
  std::string path = MakeRecording("v30", "recent.v30", 200);
  ASSERT_FALSE(path.empty());
  wxGetApp().GetFileHistory().AddFileToHistory(path);
  wxCommandEvent choose(wxEVT_MENU, ID_FILE_MRU_FILE1);
  Frame().GetEventHandler()->ProcessEvent(choose);
  ASSERT_TRUE(SettleCells());
  PLAY_CELL &cell = Model().Cell(0);
  ASSERT_NE(nullptr, cell.hPlayer.load());
  {
    std::lock_guard lock(cell.csLock);
    EXPECT_EQ(std::list<std::u16string>{U16(path)}, cell.lstPlaylist);
  }
  CViewportWnd *window = Frame().GetView()->GetCellWindow(0);
  ASSERT_TRUE(PumpUntil([&] { return window->GetZone()->IsShown(); }));
  PictureContent picture = ContentOnceShown(window, "playing_cell", [](const PictureContent &shown) {
    return shown.lit > 0.5 && shown.colours > 20;
  });
  Screenshot(&Frame(), "playing_frame");
  EXPECT_GT(picture.lit, 0.5);
  EXPECT_GT(picture.colours, 20u);
  EXPECT_EQ("recent.v30 - Mirovue [1]", Frame().GetTitle());
  EXPECT_TRUE(IndicatorShows(ID_INDICATOR_PICTURE_SIZE, "352*288"));
  EXPECT_TRUE(IndicatorShows(ID_INDICATOR_FRAME_RATE, "25.0 fps"));
  const wxString dataSize = "/" + ToWx(FormatDataSize(fs::file_size(path)));
  EXPECT_TRUE(IndicatorShows(ID_INDICATOR_DATA_SIZE, [&](const wxString &shown) { return shown.EndsWith(dataSize); }));
  // The file's length comes with the index the player builds in the background.
  DWORD duration = 0;
  EXPECT_TRUE(PumpUntil([&] {
    QV_PLAY2_GetFileDuration(cell.hPlayer.load(), &duration);
    return duration > 7000u;
  })) << duration;
  const wxString length = "/" + ToWx(FormatTime(duration));
  EXPECT_TRUE(IndicatorShows(ID_INDICATOR_DURATION, [&](const wxString &shown) { return shown.EndsWith(length); }));
  EXPECT_TRUE(IndicatorShows(ID_INDICATOR_SPEED, "1X"));
  auto *status = static_cast<CMainStatusBar *>(Frame().GetStatusBar());
  EXPECT_TRUE(PumpUntil([&] { return status->IsIndicatorEnabled(1); }));

  // Its menu entry's prompt shows in the status bar.
  wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, ID_FILE_MRU_FILE1);
  highlight.SetEventObject(&Frame());
  Frame().GetEventHandler()->ProcessEvent(highlight);
  EXPECT_EQ(Frame().Text(u"Main Frame", u"IDS_FILE_MRU_FILE_TIP"), Frame().GetStatusBar()->GetStatusText(0));
  EXPECT_FALSE(Frame().GetStatusBar()->GetStatusText(0).empty());

  // Choosing it again neither lists it twice nor fails.
  Frame().GetEventHandler()->ProcessEvent(choose);
  ASSERT_TRUE(SettleCells());
  std::lock_guard lock(cell.csLock);
  EXPECT_EQ(1u, cell.lstPlaylist.size());
}

TEST_F(FrameUi, ARecentFileThatNoLongerOpensLeavesTheList) {
  std::string path = (TestFolder() / "not_a_recording.v30").string();
  std::ofstream(path) << "nothing a player could open";
  wxFileHistory &recent = wxGetApp().GetFileHistory();
  recent.AddFileToHistory(path);
  wxCommandEvent choose(wxEVT_MENU, ID_FILE_MRU_FILE1);
  Frame().GetEventHandler()->ProcessEvent(choose);
  ASSERT_TRUE(SettleCells());
  EXPECT_EQ(nullptr, Model().Cell(0).hPlayer.load());
  for (size_t i = 0; i < recent.GetCount(); ++i) EXPECT_NE(path, recent.GetHistoryFile(i));
  std::lock_guard lock(Model().Cell(0).csLock);
  EXPECT_EQ(std::list<std::u16string>{U16(path)}, Model().Cell(0).lstPlaylist);  // it stays in the play list
}

TEST_F(FrameUi, TheEndOfAFileOpensTheNextOneOfALoopingList) {
  std::string first = MakeRecording("v30", "first.v30", 25), second = MakeRecording("v20", "second.v20", 25);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  PLAY_CELL &cell = Model().Cell(3);
  {
    std::lock_guard lock(cell.csLock);
    cell.lstPlaylist = {U16(first), U16(second)};
    cell.nPlaylistMode = PLAYLIST_MODE_LIST_LOOP;
  }
  ASSERT_TRUE(OpenInCell(U16(first), 3));
  auto plays = [&](const std::string &path) {
    return [&cell, path] {
      std::lock_guard lock(cell.csLock);
      return cell.strCurrentFile == U16(path) && cell.hPlayer.load() != nullptr;
    };
  };
  // Handles may be reused by the library: the cell's file tells the order.
  EXPECT_TRUE(PumpUntil(plays(second), 20000));
  EXPECT_TRUE(PumpUntil(plays(first), 20000));
}

// Waits, without running the event loop, until done() holds: what the
// library's threads queue for the window meanwhile stays queued.
bool WaitWithoutEvents(const std::function<bool()> &done) {
  if (!testsupport::WaitUntil(done)) return false;
  // The callback that made done() hold queues its work right after, on the
  // library's thread, and nothing the test can see tells when it has: the
  // pause gives it that moment. Should the thread be put aside longer, its
  // work comes after the user's action and is dropped all the same; the
  // case then checks less, and never fails for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return done();
}

// The value of a variable in env's listing, if it is there.
std::optional<std::string> VariableIn(const std::string &listing, const std::string &name) {
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  return std::nullopt;
}

std::optional<std::string> OwnVariable(const char *name) {
  const char *value = getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// A tool from the Tools menu starts from the program's folder with the
// program's environment. (This process gives the program an address for
// the session bus, which the program then leaves as it is.)
TEST_F(FrameUi, AToolStartsWithTheProgramsEnvironment) {
  const fs::path tool = fs::path(Frame().GetModuleFolder().ToStdString()) / "Tulvo";
  const fs::path seen = TestFolder() / "tool_environment.txt";
  fs::remove(seen);
  ASSERT_FALSE(fs::exists(tool)) << "a program of the tool's name is already there";
  {
    std::ofstream script(tool);
    script << "#!/bin/sh\nenv > '" << seen.string() << ".part' && mv '" << seen.string() << ".part' '" << seen.string()
           << "'\n";
  }
  fs::permissions(tool, fs::perms::owner_all);
  wxCommandEvent start(wxEVT_MENU, ID_TOOL_PARSE_STREAM);
  Frame().GetEventHandler()->ProcessEvent(start);
  const bool ran = PumpUntil([&] { return fs::exists(seen); }, 10000);
  fs::remove(tool);
  ASSERT_TRUE(ran) << "the tool did not start";
  const std::string environment = FileText(seen);
  for (const char *name : {"PATH", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"})
    EXPECT_EQ(OwnVariable(name), VariableIn(environment, name)) << name;
}

// Work handed to the window can run a modal dialog's loop (a message box);
// what other threads hand over meanwhile must still come through, or the
// cells' answers wait until the dialog closes.
TEST_F(FrameUi, WorkHandedOverMeanwhileComesThroughAModalLoopOfHandedOverWork) {
  const UiThreadPost post = UiThreadPoster();
  bool modalRunning = false, innerRan = false, ranInTheModalLoop = false;  // the UI thread's
  wxGUIEventLoop modal;                                                     // as a dialog runs one
  std::thread poster;
  post([&] {
    wxTimer giveUp;
    giveUp.Bind(wxEVT_TIMER, [&](wxTimerEvent &) { modal.Exit(); });
    giveUp.StartOnce(20000);
    poster = std::thread([&] {
      post([&] {
        innerRan = true;
        ranInTheModalLoop = modalRunning;
        if (modalRunning) modal.Exit();
      });
    });
    modalRunning = true;
    modal.Run();
    modalRunning = false;
  });
  EXPECT_TRUE(PumpUntil([&] { return innerRan; }, 30000));
  poster.join();
  EXPECT_TRUE(ranInTheModalLoop);
}

// A file's end and its first picture queue work for the window; when the
// user has opened another file into the cell or closed it by the time the
// work runs, the work is dropped.
TEST_F(FrameUi, WorkQueuedForAnEarlierPlayerIsDropped) {
  std::string ending = MakeRecording("v30", "queued_ending.v30", 10);
  std::string next = MakeRecording("v20", "queued_next.v20", 25);
  std::string chosen = MakeRecording("v30", "queued_chosen.v30", 250);
  ASSERT_FALSE(ending.empty() || next.empty() || chosen.empty());
  PLAY_CELL &cell = Model().Cell(4);
  {
    std::lock_guard lock(cell.csLock);
    cell.lstPlaylist = {U16(ending), U16(next)};
    cell.nPlaylistMode = PLAYLIST_MODE_LIST_LOOP;
  }
  auto currentFile = [&cell] {
    std::lock_guard lock(cell.csLock);
    return cell.strCurrentFile;
  };
  struct Case {
    const char *name;
    std::function<void()> userAction;
    std::u16string fileAfter;  // empty: the cell stays closed
  } cases[] = {
      {"another file opened", [&] { ASSERT_TRUE(OpenInCell(U16(chosen), 4)); }, U16(chosen)},
      {"the cell closed", [] { Core().Cells().CloseCell(4); }, u""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OpenInCell(U16(ending), 4));
    ASSERT_TRUE(WaitWithoutEvents([&] { return currentFile() == U16(next); }));
    c.userAction();
    // The queued work has run (or been dropped) once the window is idle.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(c.fileAfter, currentFile());
    EXPECT_EQ(c.fileAfter.empty(), cell.hPlayer.load() == nullptr);
  }
  {
    std::lock_guard lock(cell.csLock);
    cell.lstPlaylist.clear();
    cell.nPlaylistMode = PLAYLIST_MODE_ORDER;
  }

  // The first picture's size of the file opened before does not show the
  // zone of a file that has not started playing.
  CViewportWnd *window = Frame().GetView()->GetCellWindow(4);
  ASSERT_TRUE(OpenInCell(U16(chosen), 4));
  ASSERT_TRUE(WaitWithoutEvents([&] {
    DWORD width = 0, height = 0;
    return QV_PLAY2_GetPictureSize(cell.hPlayer.load(), &width, &height) >= 0 && width > 0;
  }));
  Model().SetAutoPlay(false);
  EXPECT_TRUE(OpenInCell(U16(ending), 4));
  Model().SetAutoPlay(true);
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(window->GetZone()->IsShown());
  Core().Cells().CloseCell(4);
}

// A saved layout holds the captions of the language it was saved in (or
// none, saved without a language file); the language file's captions win.
// A saved layout carries neither the captions' language nor their icons:
// both are the program's own again once the layout is loaded.
TEST_F(FrameUi, PaneCaptionsComeFromTheLanguageFileNotTheSavedLayout) {
  wxAuiManager &panes = Frame().GetAuiManager();
  const struct {
    const char *name;
    wxString caption;
  } expected[] = {{"playlist", "Playlist"}, {"attribute", "Attributes"}, {"device", "Devices"}};
  for (const wxString &saved : {wxString::FromUTF8("播放列表"), wxString()}) {
    for (const auto &pane : expected) panes.GetPane(pane.name).Caption(saved);
    wxGetApp().GetConfig().Write("/Workspace/Layout/Panes", panes.SavePerspective());
    wxGetApp().LoadLayout();
    for (const auto &pane : expected) {
      EXPECT_EQ(pane.caption, panes.GetPane(pane.name).caption) << pane.name;
      EXPECT_TRUE(panes.GetPane(pane.name).icon.IsOk()) << pane.name;
    }
  }
  wxGetApp().GetConfig().DeleteEntry("/Workspace/Layout/Panes");
}

// The three docking panes: the command that shows each and the window
// inside it that takes its keyboard focus.
struct PaneOfView {
  const char *name;
  int command;
  std::function<wxWindow *()> focusTarget;
};
const PaneOfView kPanes[] = {
    {"playlist", ID_VIEW_PLAYLIST,
     [] { return static_cast<CPlaylistWnd *>(Frame().GetAuiManager().GetPane("playlist").window)->GetList(); }},
    {"attribute", ID_VIEW_ATTRIBUTE,
     [] { return static_cast<CAttributeWnd *>(Frame().GetAuiManager().GetPane("attribute").window)->GetGrid(); }},
    {"device", ID_VIEW_DEVICE, [] { return Frame().GetDeviceWnd()->GetTree(); }},
};

void ShowPanes(std::initializer_list<const char *> shown) {
  wxAuiManager &manager = Frame().GetAuiManager();
  for (const auto &pane : kPanes)
    manager.GetPane(pane.name).Show(std::find(shown.begin(), shown.end(), std::string_view(pane.name)) != shown.end());
  manager.Update();
  ASSERT_TRUE(Settle());
}

// The window holding the keyboard focus is window or lies inside it.
bool FocusIsIn(wxWindow *window) {
  for (wxWindow *focus = wxWindow::FindFocus(); focus != nullptr; focus = focus->GetParent())
    if (focus == window) return true;
  return false;
}

// Which of the view and the panes holds the focus: "view", the name of a
// pane that is also the active pane, "inactive" for a pane that is not,
// "" for none of them.
std::string FocusHolder() {
  if (FocusIsIn(Frame().GetView())) return "view";
  for (const auto &pane : kPanes) {
    if (!FocusIsIn(pane.focusTarget())) continue;
    return Frame().GetAuiManager().GetPane(pane.name).HasFlag(wxAuiPaneInfo::optionActive) ? pane.name
                                                                                            : "inactive";
  }
  return "";
}

void FocusTheView() {
  Frame().GetView()->SetFocus();
  ASSERT_TRUE(PumpUntil([] { return FocusHolder() == "view"; }));
}

TEST_F(FrameUi, TheProgramAndItsPanesShowTheirIcons) {
  const wxIconBundle &icons = Frame().GetIcons();
  ASSERT_FALSE(icons.IsEmpty());
  for (int size : {16, 32}) EXPECT_EQ(size, icons.GetIcon(size, wxIconBundle::FALLBACK_NONE).GetWidth()) << size;
  // The about box carries the program's icon too.
  ModalWatch watch;
  bool aboutHadIcon = false;
  Driver driver(
      [&] {
        if (watch.running == nullptr || !watch.running->IsShownOnScreen()) return false;
        aboutHadIcon = !watch.running->GetIcons().IsEmpty();
        watch.running->EndModal(wxID_OK);
        return true;
      },
      [&] {
        if (watch.running) watch.running->EndModal(wxID_ABORT);
      });
  Command(ID_APP_ABOUT);
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(aboutHadIcon);

  // Each pane's caption starts with its picture, in a colour nothing else
  // of a caption has.
  ShowPanes({"playlist", "attribute", "device"});
  wxAuiManager &manager = Frame().GetAuiManager();
  // The pixels of the mark in the start of each pane's caption, as the
  // screen shows them; the panes' captions are drawn after their layout.
  std::vector<int> marked;
  auto countMarks = [&] {
    const wxImage frame = Screenshot(&Frame(), "panes_with_icons");
    marked.clear();
    for (const auto &pane : kPanes) marked.push_back(CaptionMarks(frame, manager.GetPane(pane.name)));
    return std::ranges::all_of(marked, [](int count) { return count >= 6; });
  };
  PumpUntil(countMarks, 20000);
  for (size_t i = 0; i < std::size(kPanes); ++i) {
    SCOPED_TRACE(kPanes[i].name);
    EXPECT_TRUE(manager.GetPane(kPanes[i].name).icon.IsOk());
    EXPECT_GE(marked[i], 6);
  }
  ShowPanes({});
}

// At its first size, with the three panes shown, the window leaves the view
// room for every button of its toolbar: none hides behind the toolbar's
// overflow arrow (full screen, zoom and the grids come last).
TEST_F(FrameUi, AtItsFirstSizeTheViewShowsItsWholeToolbarBesideThePanes) {
  ShowPanes({"playlist", "attribute", "device"});
  wxToolBar *bar = Frame().GetView()->GetToolBar();
  ASSERT_TRUE(PumpUntil([bar] { return bar->IsShownOnScreen() && bar->GetSize().y > 10; }));
  ASSERT_TRUE(Settle());
  EXPECT_GE(bar->GetSize().x, bar->GetBestSize().x) << "the window is " << Frame().GetSize().x << " wide";
  ShowPanes({});
}

TEST_F(FrameUi, ShowingAPaneGivesItTheFocus) {
  for (const auto &pane : kPanes) {
    SCOPED_TRACE(pane.name);
    ShowPanes({});
    FocusTheView();
    Command(pane.command);
    EXPECT_TRUE(PumpUntil([&] { return FocusHolder() == pane.name; })) << FocusHolder();
  }
  ShowPanes({});
}

TEST_F(FrameUi, F6AndShiftF6MoveTheFocusRoundTheViewAndTheShownPanes) {
  struct Case {
    std::initializer_list<const char *> shown;
    std::vector<std::pair<int, std::string>> steps;  // modifiers of F6, then the focus holder
  } cases[] = {
      {{"playlist", "attribute", "device"},
       {{wxMOD_NONE, "playlist"},
        {wxMOD_NONE, "attribute"},
        {wxMOD_NONE, "device"},
        {wxMOD_NONE, "view"},
        {wxMOD_SHIFT, "device"},
        {wxMOD_SHIFT, "attribute"},
        {wxMOD_SHIFT, "playlist"},
        {wxMOD_SHIFT, "view"}}},
      // Hidden panes are passed over.
      {{"playlist", "device"}, {{wxMOD_NONE, "playlist"}, {wxMOD_NONE, "device"}, {wxMOD_NONE, "view"}}},
      {{}, {{wxMOD_NONE, "view"}, {wxMOD_SHIFT, "view"}}},
  };
  wxUIActionSimulator input;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown.size());
    ShowPanes(c.shown);
    FocusTheView();
    for (const auto &[modifiers, holder] : c.steps) {
      input.Char(WXK_F6, modifiers);
      EXPECT_TRUE(PumpUntil([&, holder = holder] { return FocusHolder() == holder; }))
          << "expected " << holder << ", focus in " << FocusHolder();
    }
  }
  ShowPanes({});
}

TEST_F(FrameUi, ClicksSelectCellsAndOnlyTheCurrentCellIsHeard) {
  std::string path = MakeRecording("v30", "heard.v30", 200);
  ASSERT_TRUE(OpenInCell(U16(path), 0));
  ASSERT_TRUE(OpenInCell(U16(path), 1));
  wxCommandEvent fourCells(wxEVT_MENU, ID_VIEW_PICTURE_1 + 1);
  Frame().GetEventHandler()->ProcessEvent(fourCells);
  ASSERT_TRUE(Settle());  // the cells laid out where the click goes
  wxUIActionSimulator input;
  CViewportWnd *second = Frame().GetView()->GetCellWindow(1);
  input.MouseMove(second->GetScreenRect().GetPosition() + wxPoint(20, 20));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Model().CurrentCell() == 1; }));
  ASSERT_TRUE(SettleCells());
  EXPECT_EQ("heard.v30 - Mirovue [2]", Frame().GetTitle());
  DWORD volume0 = 1, volume1 = 0;
  QV_PLAY2_GetVolume(Model().Cell(0).hPlayer.load(), &volume0);
  QV_PLAY2_GetVolume(Model().Cell(1).hPlayer.load(), &volume1);
  EXPECT_EQ(0u, volume0);
  EXPECT_EQ(DWORD(Model().Volume() * 0xFFFF / 100), volume1);

  // A double click on the speed pane returns the player to normal speed.
  QV_PLAY2_SetSpeed(Model().Cell(1).hPlayer.load(), 4.0f);
  DoubleClickStatusPane(ID_INDICATOR_SPEED);
  float speed = 0;
  EXPECT_TRUE(PumpUntil([&] {
    QV_PLAY2_GetSpeed(Model().Cell(1).hPlayer.load(), &speed);
    return speed == 1.0f;
  }));

  Core().Cells().CloseCell(1);
  EXPECT_EQ("Mirovue [2]", Frame().GetTitle());
  EXPECT_FALSE(second->GetZone()->IsShown());
}

TEST_F(FrameUi, ClosingTheProgramWritesItsSettings) {
  std::string path = MakeRecording("v30", "left_open.v30", 200);
  ASSERT_TRUE(OpenInCell(U16(path), 0));
  Model().SetVolume(55);
  Model().SetDeviceAddress(u"127.0.0.1");
  CloseProgram();
  wxFileConfig written("Mirovue", wxEmptyString, SettingsFilePath(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  long volume = 0;
  EXPECT_TRUE(written.Read("/Workspace/Settings/Volume", &volume));
  EXPECT_EQ(55, volume);
  EXPECT_EQ(DefaultRecordFolder(), written.Read("/Workspace/Settings/Record Folder", "<missing>"));
  EXPECT_EQ("127.0.0.1", written.Read("/Workspace/Settings/Device Address", "<missing>"));
  EXPECT_TRUE(written.HasEntry("/Workspace/Layout/Panes"));
}

// The status bar's switch, from its key or its menu entry, hides the bar
// and shows it again; the view takes the room the bar leaves, and gives it
// back.
TEST_F(FrameUi, TheStatusBarSwitchHidesTheBarAndTheViewTakesItsRoom) {
  wxStatusBar *bar = Frame().GetStatusBar();
  CMultiVideoView *view = Frame().GetView();
  CViewportWnd *cell = view->GetCellWindow(0);
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(bar->IsShownOnScreen());
  const wxRect viewWithBar = view->GetScreenRect(), cellWithBar = cell->GetScreenRect();
  const int room = bar->GetSize().y;
  ASSERT_GT(room, 0);
  const auto entryChecked = [] {
    Frame().DoMenuUpdates();
    return Frame().GetMenuBar()->FindItem(ID_VIEW_STATUS_BAR)->IsChecked();
  };
  const auto pressCtrlAltS = [cell] {
    // The keys go to the view once a click has given it the focus.
    wxUIActionSimulator input;
    input.MouseMove(cell->GetScreenPosition() + wxPoint(20, 20));
    input.MouseClick();
    ASSERT_TRUE(PumpUntil([] { return Frame().GetView()->HasFocus(); }));
    input.Char('S', wxMOD_CONTROL | wxMOD_ALT);
  };
  const struct Step {
    const char *name;
    std::function<void()> action;
    bool shown;
  } steps[] = {
      {"Ctrl+Alt+S hides it", pressCtrlAltS, false},
      {"Ctrl+Alt+S shows it", pressCtrlAltS, true},
      {"the menu entry hides it", [] { Command(ID_VIEW_STATUS_BAR); }, false},
      {"the menu entry shows it", [] { Command(ID_VIEW_STATUS_BAR); }, true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    const int grown = step.shown ? 0 : room;
    EXPECT_TRUE(PumpUntil([&] {
      return bar->IsShownOnScreen() == step.shown && view->GetScreenRect().height == viewWithBar.height + grown;
    })) << "the view is " << view->GetScreenRect().height << " high, " << viewWithBar.height << " with the bar";
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewWithBar.GetTopLeft(), view->GetScreenRect().GetTopLeft());
    EXPECT_EQ(viewWithBar.width, view->GetScreenRect().width);
    EXPECT_EQ(cellWithBar.height + grown, cell->GetScreenRect().height);
    EXPECT_EQ(step.shown, entryChecked());
  }
}

// Clicks a widget of the program's in its middle, as a person does.
void ClickWidget(GtkWidget *widget) {
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  wxUIActionSimulator input;
  input.MouseMove(x + box.x + box.width / 2, y + box.y + box.height / 2);
  input.MouseClick();
}

// File > Exit, clicked while a recording plays, closes the program the way
// its close box does: this run's settings are in the settings file.
TEST_F(FrameUi, ExitInTheFileMenuEndsTheProgramAndWritesItsSettings) {
  ASSERT_TRUE(OpenInCell(U16(MakeRecording("v30", "exit.v30", 500)), 0));
  Model().SetVolume(37);
  Frame().SetSize(Frame().GetSize() + wxSize(40, 30));
  ASSERT_TRUE(Settle());
  const wxSize size = Frame().GetSize();
  wxMenu *file = Frame().GetMenuBar()->GetMenu(0);
  GtkWidget *exit = file->FindItem(ID_APP_EXIT)->GetMenuItem();
  ClickWidget(file->m_owner);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(exit); })) << "the File menu did not open";
  ASSERT_TRUE(Settle());
  ClickWidget(exit);
  ASSERT_TRUE(PumpUntil([] { return CQVPlayerApp::GetMainFrame() == nullptr; }, 30000)) << "the program goes on";
  wxFileConfig written("Mirovue", wxEmptyString, SettingsFilePath(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  EXPECT_EQ(37, written.ReadLong("/Workspace/Settings/Volume", -1));
  EXPECT_EQ(size.x, written.ReadLong("/Workspace/Layout/Width", -1));
  EXPECT_EQ(size.y, written.ReadLong("/Workspace/Layout/Height", -1));
  EXPECT_TRUE(written.HasEntry("/Workspace/Layout/Panes"));
}

// The player as a program of its own on the test's display, driven with
// the keyboard through the X server.
class ProgramOnDisplay {
 public:
  // errors: the file that takes what the program writes to its error
  // output; without one it goes to the test's own. environment: variables
  // set for the program alone (DISPLAY among them: the display it runs and
  // is looked at on); removed: variables it goes without. program: a copy
  // of the player to run instead.
  explicit ProgramOnDisplay(const fs::path &configFolder, const fs::path &errors = {},
                            const std::vector<std::pair<std::string, std::string>> &environment = {},
                            const std::vector<std::string> &removed = {},
                            const fs::path &program = MIROVUE_PROGRAM) {
    m_pid = fork();
    if (m_pid == 0) {
      setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
      for (const auto &[name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      for (const std::string &name : removed) unsetenv(name.c_str());
      if (!errors.empty()) {
        int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || dup2(file, STDERR_FILENO) < 0) _exit(126);
        close(file);
      }
      execl(program.c_str(), "mirovue", nullptr);
      _exit(127);
    }
    const auto display = std::find_if(environment.begin(), environment.end(),
                                      [](const auto &variable) { return variable.first == "DISPLAY"; });
    m_display = XOpenDisplay(display == environment.end() ? nullptr : display->second.c_str());
  }
  ~ProgramOnDisplay() {
    if (m_pid > 0 && !Ended()) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_display) XCloseDisplay(m_display);
  }
  pid_t Pid() const { return m_pid; }

  // Whether the program has ended; its exit status is kept for WaitForExit.
  bool Ended() {
    if (m_status) return true;
    int status = 0;
    if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  // Waits until the program has handled what it was sent and what that
  // set going on its UI thread: that thread is found waiting for events at
  // three looks in a row (a paint the toolkit puts off to its next frame
  // comes within them). What the program's other threads still do is not
  // waited for. False when the program ended or stayed busy past the limit.
  bool Settle(int timeoutMs = 30000) {
    int idleLooks = 0;
    PumpUntil(
        [&] {
          idleLooks = WaitsForEvents() ? idleLooks + 1 : 0;
          return idleLooks >= 3 || Ended();
        },
        timeoutMs);
    return idleLooks >= 3 && !Ended();
  }

  // SDL plays a device's sound on a thread it names "SDLAudioP" and a
  // number: the program's sound has started once that thread runs.
  bool SoundStarted() const {
    std::error_code error;
    for (fs::directory_iterator thread(ProcFolder() / "task", error), end; !error && thread != end;
         thread.increment(error))
      if (ProcText(thread->path() / "comm").starts_with("SDLAudioP")) return true;
    return false;
  }

  // The program's shown top windows, the largest first (the frame, then a
  // dialog over it). A window manager puts each into a frame of its own, a
  // child of the root window.
  std::vector<Window> ShownWindows() {
    std::vector<std::pair<long, Window>> found;
    Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    auto look = [&](auto &lookInside, Window window, bool inFrames) -> void {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(m_display, window, &root, &parent, &children, &count)) return;
      for (unsigned i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char *data = nullptr;
        XWindowAttributes attributes;
        bool ours = XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                       &items, &left, &data) == Success &&
                    data != nullptr && items == 1 && pid_t(*reinterpret_cast<unsigned long *>(data)) == m_pid;
        if (ours && XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable)
          found.emplace_back(long(attributes.width) * attributes.height, children[i]);
        else if (!ours && inFrames)
          lookInside(lookInside, children[i], false);
        if (data) XFree(data);
      }
      if (children) XFree(children);
    };
    look(look, DefaultRootWindow(m_display), true);
    std::sort(found.rbegin(), found.rend());
    std::vector<Window> windows;
    for (const auto &window : found) windows.push_back(window.second);
    return windows;
  }
  std::string Title(Window window) {
    char *name = nullptr;
    std::string title;
    if (XFetchName(m_display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
  }
  void Focus(Window window) {
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
  }
  // Asks the window to close as a window manager does for its close box.
  // The request reaches the program behind the input sent before it, so
  // the program reads that input first, however busy it is.
  void AskToClose(Window window) {
    SendMessage(window, window, "WM_PROTOCOLS", long(XInternAtom(m_display, "WM_DELETE_WINDOW", False)), CurrentTime,
                NoEventMask);
  }
  // Asks the window manager to close the window, as a task bar does; the
  // manager then asks the program as for its close box.
  void AskTheManagerToClose(Window window) {
    SendMessage(DefaultRootWindow(m_display), window, "_NET_CLOSE_WINDOW", CurrentTime, 2 /* from a task bar */,
                SubstructureRedirectMask | SubstructureNotifyMask);
  }
  // Puts the pointer in the middle of the window, as a hand on the mouse.
  void PointAtTheMiddle(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return;
    XWarpPointer(m_display, None, window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    XSync(m_display, False);
  }
  // Waits for the program to end; its exit status, or -1 when it runs on.
  int WaitForExit(int timeoutMs) { return PumpUntil([&] { return Ended(); }, timeoutMs) ? *m_status : -1; }

 private:
  fs::path ProcFolder() const { return fs::path("/proc") / std::to_string(m_pid); }

  // A client message of the given type about a window, sent to `to`.
  void SendMessage(Window to, Window about, const char *type, long first, long second, long mask) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = about;
    event.xclient.message_type = XInternAtom(m_display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(m_display, to, False, mask, &event);
    XSync(m_display, False);
  }

  // A file of the program's in /proc, read whole; empty once what it tells
  // of has gone (a thread that ended, the program itself).
  static std::string ProcText(const fs::path &path) {
    std::string text;
    const int file = open(path.c_str(), O_RDONLY);
    if (file < 0) return text;
    char buffer[1024];
    for (ssize_t got = 0; (got = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    close(file);
    return text;
  }

  // The program's UI thread (its first) is asleep in its event loop's
  // poll() with nothing to do: the loop polls several descriptors (a wait
  // for one X reply polls one), and with work ready it polls without
  // waiting, a time-out of zero.
  bool WaitsForEvents() const {
    const std::string stat = ProcText(ProcFolder() / "stat");
    const size_t command = stat.rfind(')');  // the state follows the command's name
    if (command == std::string::npos || stat.compare(command, 4, ") S ") != 0) return false;
    std::istringstream call(ProcText(ProcFolder() / "syscall"));
    long number = -1;
    unsigned long descriptors = 0, count = 0, timeout = 0;
    call >> number >> std::hex >> descriptors >> count >> timeout;
    return bool(call) && number == SYS_poll && count >= 2 && int(timeout) != 0;
  }

  pid_t m_pid = -1;
  std::optional<int> m_status;
  Display *m_display = nullptr;
};

// The program copied into a folder without language files starts, shows its
// windows with empty captions and keeps running.
TEST(MirovueStart, WithoutAnyLanguageFileRunsWithEmptyTexts) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  fs::path folder = TestFolder() / "bare";
  fs::create_directories(folder);
  fs::copy_file(MIROVUE_PROGRAM, folder / "mirovue", fs::copy_options::overwrite_existing);
  ProgramOnDisplay program(folder / "config", {}, {}, {}, folder / "mirovue");
  EXPECT_TRUE(PumpUntil([&] { return !program.ShownWindows().empty() || program.Ended(); }, 20000))
      << "it neither showed a window nor ended";
  // Shown, laid out and painted, it still runs.
  EXPECT_TRUE(program.Settle());
  ASSERT_FALSE(program.Ended()) << "the program ended by itself, status " << program.WaitForExit(0);
  kill(program.Pid(), SIGTERM);
  program.WaitForExit(10000);
}

// A link in /tmp to the test folder, so that paths typed into the open
// dialog are keys without Shift; removed with the object.
class TypedFolder {
 public:
  explicit TypedFolder(const std::string &prefix) : m_path(fs::path("/tmp") / (prefix + std::to_string(getpid()))) {
    fs::remove(m_path);
    fs::create_symlink(TestFolder(), m_path);
  }
  ~TypedFolder() { fs::remove(m_path); }
  const fs::path &Path() const { return m_path; }

 private:
  fs::path m_path;
};

// Opens a file in the program with Ctrl+O, typing its path into the open
// dialog, and waits until the frame's title names it.
void OpenThroughTheDialog(ProgramOnDisplay &program, const fs::path &file) {
  ASSERT_TRUE(PumpUntil([&] { return !program.ShownWindows().empty(); }, 20000));
  Window frame = program.ShownWindows().front();
  program.Focus(frame);
  wxUIActionSimulator input;
  input.Char('o', wxMOD_CONTROL);
  ASSERT_TRUE(PumpUntil([&] { return program.ShownWindows().size() >= 2; }, 20000));
  ASSERT_TRUE(program.Settle()) << "the open dialog did not settle";
  program.Focus(program.ShownWindows()[1]);
  input.Text(file.c_str());
  ASSERT_TRUE(program.Settle()) << "the typed path was not read";
  input.Char(WXK_RETURN);
  const std::string title = file.filename().string() + " - ";
  ASSERT_TRUE(PumpUntil([&] { return program.Title(frame).starts_with(title); }, 20000)) << program.Title(frame);
}

// Given to a program whose sound must start wherever the test runs: SDL's
// driver that plays into nothing.
const std::pair<std::string, std::string> kSilentSound{"SDL_AUDIODRIVER", "dummy"};

// Once a recording with sound has played, Ctrl+C and kill still end the
// player the way its close box does: settings written, exit status 0.
TEST(MirovueStart, EndsCleanlyOnTheInterruptAndTerminateSignalsAfterSound) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  std::string recording = MakeRecording("v30", "signal.v30", 750, "--size 352x288 --audio alaw");
  ASSERT_FALSE(recording.empty());
  TypedFolder typed("mvsignal");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    fs::path config = TestFolder() / ("signal_config_" + std::to_string(signal));
    ProgramOnDisplay program(config, {}, {kSilentSound});
    OpenThroughTheDialog(program, typed.Path() / "signal.v30");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([&] { return program.SoundStarted(); }, 20000)) << "the sound did not start";
    kill(program.Pid(), signal);
    EXPECT_EQ(0, program.WaitForExit(10000));
    wxFileConfig written("Mirovue", wxEmptyString, (config / "Mirovue/Mirovue.ini").string(), wxEmptyString,
                         wxCONFIG_USE_LOCAL_FILE);
    EXPECT_TRUE(written.HasEntry("/Workspace/Settings/Volume"));
    EXPECT_TRUE(written.HasEntry("/Recent File List/file1"));
  }
}

// A signal while one of the program's file dialogs is up ends it the same
// way, the dialog first: exit status 0, settings written, nothing said by
// the sanitizer. A close request from a window manager to the main window
// meanwhile is not taken: the dialog holds the program's input.
struct DialogSignal {
  // The snapshot's save dialog over a picture, else the open dialog.
  bool snapshot;
  int signal;
};

std::string CaseName(const DialogSignal &c) {
  return std::string(c.snapshot ? "Snapshot" : "Open") + (c.signal == SIGTERM ? "Terminate" : "Interrupt");
}
void PrintTo(const DialogSignal &c, std::ostream *out) { *out << CaseName(c); }

class MirovueDialogSignal : public testing::TestWithParam<DialogSignal> {};

TEST_P(MirovueDialogSignal, EndsCleanlyWhileTheDialogIsUp) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const DialogSignal c = GetParam();
  ASSERT_FALSE(MakeRecording("v30", "dialog_signal.v30", 750, "--size 352x288").empty());
  TypedFolder typed("mvdialogsignal");
  const fs::path config = TestFolder() / "dialog_signal_config", errors = TestFolder() / "dialog_signal.txt";
  fs::remove_all(config);
  ProgramOnDisplay program(config, errors, {kSilentSound});
  if (c.snapshot) {
    OpenThroughTheDialog(program, typed.Path() / "dialog_signal.v30");
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(PumpUntil([&] { return !program.ShownWindows().empty(); }, 20000));
  const Window frame = program.ShownWindows().front();
  wxUIActionSimulator input;
  // The snapshot waits for the first picture: asked again until its dialog
  // shows.
  ASSERT_TRUE(PumpUntil(
      [&] {
        program.Focus(frame);
        input.Char(c.snapshot ? 's' : 'o', wxMOD_CONTROL);
        return program.Settle() && program.ShownWindows().size() >= 2;
      },
      20000))
      << "no dialog came up";
  program.AskToClose(frame);
  ASSERT_TRUE(program.Settle()) << "the program ended on the close request, status " << program.WaitForExit(0);
  EXPECT_EQ(2u, program.ShownWindows().size());
  kill(program.Pid(), c.signal);
  EXPECT_EQ(0, program.WaitForExit(20000));
  wxFileConfig written("Mirovue", wxEmptyString, (config / "Mirovue/Mirovue.ini").string(), wxEmptyString,
                       wxCONFIG_USE_LOCAL_FILE);
  EXPECT_TRUE(written.HasEntry("/Workspace/Layout/Panes"));
  const std::string said = FileText(errors);
  EXPECT_EQ(std::string::npos, said.find("Sanitizer")) << said;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, MirovueDialogSignal,
                         testing::Values(DialogSignal{false, SIGTERM}, DialogSignal{false, SIGINT},
                                         DialogSignal{true, SIGTERM}, DialogSignal{true, SIGINT}),
                         [](const testing::TestParamInfo<DialogSignal> &info) { return CaseName(info.param); });

// Without a session bus the player starts none, not even when its sound
// starts: the bus library would launch one by forking the whole player, and
// the fork stops every thread of it while it copies the process.
TEST(MirovueStart, WithoutASessionBusStartsNoneWhenSoundStarts) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  ASSERT_FALSE(MakeRecording("v30", "nobus.v30", 250, "--size 352x288 --audio alaw").empty());
  TypedFolder typed("mvnobus");
  const fs::path folder = TestFolder() / "nobus", launched = folder / "launched";
  fs::remove_all(folder);
  fs::create_directories(folder / "bin");
  fs::create_directories(folder / "runtime");  // no bus socket in it
  {
    std::ofstream launcher(folder / "bin/dbus-launch");
    launcher << "#!/bin/sh\ntouch '" << launched.string() << "'\nexit 1\n";
  }
  fs::permissions(folder / "bin/dbus-launch", fs::perms::owner_all);
  const char *path = getenv("PATH");
  const fs::path errors = folder / "errors.txt";
  ProgramOnDisplay program(folder / "config", errors,
                           {{"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                            {"PATH", (folder / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                            kSilentSound},
                           {"DBUS_SESSION_BUS_ADDRESS"});
  OpenThroughTheDialog(program, typed.Path() / "nobus.v30");
  if (HasFatalFailure()) return;
  // The sound's start asks for the bus before it plays anything: once the
  // sound plays, a launcher it would have started has run.
  EXPECT_TRUE(PumpUntil([&] { return program.SoundStarted(); }, 20000)) << "the sound did not start";
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(0, program.WaitForExit(10000));
  EXPECT_FALSE(fs::exists(launched));
  // Nor does the toolkit try to store its settings (the open dialog's)
  // through a bus that is not there.
  const std::string said = FileText(errors);
  EXPECT_EQ(std::string::npos, said.find("dconf")) << said;
}

// The recent-file list goes to the settings file when the program ends and
// comes back from it at the next start: after two runs the second run's
// file heads the list and the first run's follows.
TEST(MirovueStart, KeepsItsRecentFilesFromOneRunToTheNext) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  TypedFolder typed("mvrecent");
  const fs::path config = TestFolder() / "recent_config";
  std::vector<std::string> expected;  // the list, the latest first
  for (const char *name : {"recent_first.v30", "recent_second.v30"}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(MakeRecording("v30", name, 100).empty());
    ProgramOnDisplay program(config);
    OpenThroughTheDialog(program, typed.Path() / name);
    if (HasFatalFailure()) return;
    kill(program.Pid(), SIGTERM);
    ASSERT_EQ(0, program.WaitForExit(10000));
    expected.insert(expected.begin(), (typed.Path() / name).string());
    wxFileConfig written("Mirovue", wxEmptyString, (config / "Mirovue/Mirovue.ini").string(), wxEmptyString,
                         wxCONFIG_USE_LOCAL_FILE);
    for (size_t i = 0; i < 8; ++i) {
      const wxString entry = written.Read(wxString::Format("/Recent File List/file%zu", i + 1));
      EXPECT_EQ(i < expected.size() ? expected[i] : "", entry) << "entry " << i + 1;
    }
  }
}

// Run by MirovueStart.ALanguageFileWithoutOneKeyLeavesOnlyThatTextEmpty in
// a copy of this program whose language file lacks the menu caption key
// that MIROVUE_MISSING_KEY names.
TEST_F(FrameUi, DISABLED_AMenuCaptionWhoseKeyIsMissingIsEmpty) {
  const char *missing = getenv("MIROVUE_MISSING_KEY");
  if (missing == nullptr) GTEST_SKIP() << "MIROVUE_MISSING_KEY names no key";
  const std::u16string_view keys[] = {u"IDS_FILE", u"IDS_PLAY", u"IDS_VIEW", u"IDS_TOOL", u"IDS_HELP"};
  wxMenuBar *bar = Frame().GetMenuBar();
  ASSERT_EQ(std::size(keys), bar->GetMenuCount());
  for (size_t i = 0; i < std::size(keys); ++i) {
    SCOPED_TRACE(ToWx(std::u16string(keys[i])));
    const wxString caption = bar->GetMenuLabelText(i).Trim();
    if (keys[i] == U16(missing)) {
      EXPECT_TRUE(Frame().Text(u"Main Frame", keys[i]).empty());
      EXPECT_TRUE(caption.empty()) << caption;
    } else {
      EXPECT_FALSE(caption.empty());
      EXPECT_EQ(Frame().Text(u"Main Frame", keys[i]), caption);
    }
  }
  // The entries of the menu whose caption went keep their texts.
  wxMenu *tools = bar->GetMenu(3);
  for (wxMenuItem *item : tools->GetMenuItems()) EXPECT_FALSE(item->GetItemLabelText().Trim().empty()) << item->GetId();
}

// A copy of the program beside a copy of its language file without one menu
// caption's key: that caption is empty and the other four are there.
TEST(MirovueStart, ALanguageFileWithoutOneKeyLeavesOnlyThatTextEmpty) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path folder = self.parent_path() / ("missing_key_" + std::to_string(getpid()));
  fs::create_directories(folder);
  int removed = 0;
  {
    std::ifstream in(self.parent_path() / "Mirovue409.ini");
    std::ofstream out(folder / "Mirovue409.ini");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("IDS_TOOL=")) {
        ++removed;
        continue;
      }
      out << line << "\n";
    }
  }
  ASSERT_EQ(1, removed);
  const std::string test = "FrameUi.DISABLED_AMenuCaptionWhoseKeyIsMissingIsEmpty";
  EXPECT_TRUE(RanCleanly(RunTestInCopy(folder, test, {{"MIROVUE_MISSING_KEY", "IDS_TOOL"}}), test));
  fs::remove_all(folder);
}

// The lines of a program's error output in which the toolkit complains: its
// criticals and warnings (GTK, GDK, GLib, GObject, Pango).
std::string ToolkitComplaints(const std::string &errors) {
  static const std::regex complaint(R"(\b(Gtk|Gdk|GdkPixbuf|GLib|GLib-GObject|GLib-GIO|Pango|Atk)-(CRITICAL|WARNING) \*\*)");
  std::istringstream lines(errors);
  std::string found;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, complaint)) found += line + "\n";
  return found;
}

// The program starts and ends without a complaint of the toolkit, however
// it was left the last time: panes shown in the smallest window squeeze
// their lists, tree and grid below their scroll bars' room, small floating
// panes too; a settings file it refuses puts a notice and its tip on cell 1.
// Each start is made on a bare X server and under a window manager, which
// the toolkit tells the size of its frame before it shows the window.
struct StartCase {
  const char *name;
  bool panesShown;
  bool panesFloating;
  enum SavedSize { kNoSize, kSmallest, kLarge } size;  // the window's saved size
  const char *language;  // LANG for the program; null: none
  bool settingsRefused = false;  // the settings file is a folder
};

void PrintTo(const StartCase &start, std::ostream *out) { *out << start.name; }

class StartsQuietly : public MirovueUi, public testing::WithParamInterface<std::tuple<StartCase, bool>> {};

// A saved layout with the three docking panes shown (docked at their
// places, or floating small), as the program itself writes it.
wxString LayoutWithPanesShown(bool floating) {
  wxAuiManager &manager = Frame().GetAuiManager();
  const char *names[] = {"playlist", "attribute", "device"};
  std::vector<wxAuiPaneInfo> before;
  for (const char *name : names) before.push_back(manager.GetPane(name));
  for (const char *name : names) {
    wxAuiPaneInfo &pane = manager.GetPane(name).Show();
    if (floating) pane.Float().FloatingPosition(500, 100).FloatingSize(110, 70);
  }
  const wxString layout = manager.SavePerspective();
  for (size_t i = 0; i < std::size(names); ++i) manager.GetPane(names[i]) = before[i];
  return layout;
}

TEST_P(StartsQuietly, WithoutToolkitComplaints) {
  const auto &[start, managed] = GetParam();
  const std::string name = std::string("quiet_start_") + start.name + (managed ? "_managed" : "");
  const fs::path config = TestFolder() / name;
  const fs::path errors = TestFolder() / (name + ".txt");
  fs::remove_all(config);
  fs::create_directories(config / "Mirovue");
  if (start.settingsRefused) {
    fs::create_directories(config / "Mirovue/Mirovue.ini");
  } else {
    wxFileConfig settings("Mirovue", wxEmptyString, (config / "Mirovue/Mirovue.ini").string(), wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE);
    if (start.panesShown) settings.Write("/Workspace/Layout/Panes", LayoutWithPanesShown(start.panesFloating));
    if (start.size != StartCase::kNoSize) {
      const wxSize size = start.size == StartCase::kSmallest ? Frame().GetMinSize() : wxSize(1024, 720);
      settings.Write("/Workspace/Layout/Width", long(size.x));
      settings.Write("/Workspace/Layout/Height", long(size.y));
    }
  }
  std::vector<std::pair<std::string, std::string>> environment;
  if (start.language) environment.emplace_back("LANG", start.language);
  std::optional<ManagedDisplay> display;
  if (managed) {
    display.emplace();
    ASSERT_FALSE(display->Name().empty()) << "no window manager (openbox) started: scripts/install-deps.sh mirovue";
    environment.emplace_back("DISPLAY", display->Name());
  }
  ProgramOnDisplay program(config, errors, environment);
  ASSERT_TRUE(PumpUntil([&] { return !program.ShownWindows().empty(); }, 20000));
  // Laid out, painted, the attribute pane's description box added: all
  // the toolkit could complain about at the start has been done.
  EXPECT_TRUE(program.Settle());
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(0, program.WaitForExit(10000));
  const std::string said = FileText(errors);
  EXPECT_EQ("", ToolkitComplaints(said)) << said;
  if (start.settingsRefused) {
    EXPECT_NE(std::string::npos, said.find("the settings are the defaults")) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    MirovueStart, StartsQuietly,
    testing::Combine(testing::Values(StartCase{"FirstRun", false, false, StartCase::kNoSize, nullptr},
                                     StartCase{"PanesInTheSmallestWindow", true, false, StartCase::kSmallest, nullptr},
                                     StartCase{"SmallFloatingPanes", true, true, StartCase::kSmallest, nullptr},
                                     StartCase{"ChineseTexts", true, false, StartCase::kLarge, "zh_CN.UTF-8"},
                                     StartCase{"RefusedSettings", false, false, StartCase::kNoSize, nullptr, true}),
                     testing::Values(false, true)),
    [](const testing::TestParamInfo<std::tuple<StartCase, bool>> &info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "UnderAWindowManager" : "");
    });

// After a start that put a notice on cell 1 (its settings file refused),
// each way a user ends the program leaves the toolkit nothing to complain
// about; the signals' way is in the start cases above.
enum class Ending { kCloseBox, kExitMenu, kWindowManagerClose };

class EndsQuietly : public testing::TestWithParam<Ending> {};

TEST_P(EndsQuietly, AfterACellNotice) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const Ending ending = GetParam();
  const std::string name = "quiet_end_" + std::to_string(int(ending));
  const fs::path config = TestFolder() / name, errors = TestFolder() / (name + ".txt");
  fs::remove_all(config);
  fs::create_directories(config / "Mirovue/Mirovue.ini");  // a folder, which the program refuses to read
  std::vector<std::pair<std::string, std::string>> environment;
  std::optional<ManagedDisplay> display;
  if (ending == Ending::kWindowManagerClose) {
    display.emplace();
    ASSERT_FALSE(display->Name().empty()) << "no window manager (openbox) started: scripts/install-deps.sh mirovue";
    environment.emplace_back("DISPLAY", display->Name());
  }
  ProgramOnDisplay program(config, errors, environment);
  ASSERT_TRUE(PumpUntil([&] { return !program.ShownWindows().empty(); }, 20000));
  ASSERT_TRUE(program.Settle());
  const Window frame = program.ShownWindows().front();
  // The notice's tip shows while the pointer rests on the cell.
  program.PointAtTheMiddle(frame);
  ASSERT_TRUE(PumpUntil([&] { return program.ShownWindows().size() >= 2; })) << "the notice's tip did not show";
  switch (ending) {
    case Ending::kCloseBox:
      program.AskToClose(frame);
      break;
    case Ending::kExitMenu: {
      // F10 opens the first menu, File; Up wraps round to its last entry.
      wxUIActionSimulator input;
      program.Focus(frame);
      input.Char(WXK_F10);
      ASSERT_TRUE(program.Settle());
      ASSERT_EQ(2u, program.ShownWindows().size()) << "the File menu did not open";
      input.Char(WXK_UP);
      ASSERT_TRUE(program.Settle());
      input.Char(WXK_RETURN);
      break;
    }
    case Ending::kWindowManagerClose:
      program.AskTheManagerToClose(frame);
      break;
  }
  EXPECT_EQ(0, program.WaitForExit(20000));
  const std::string said = FileText(errors);
  EXPECT_EQ("", ToolkitComplaints(said)) << said;
}

INSTANTIATE_TEST_SUITE_P(MirovueEnd, EndsQuietly,
                         testing::Values(Ending::kCloseBox, Ending::kExitMenu, Ending::kWindowManagerClose),
                         [](const testing::TestParamInfo<Ending> &info) -> std::string {
                           switch (info.param) {
                             case Ending::kCloseBox:
                               return "CloseBox";
                             case Ending::kExitMenu:
                               return "ExitMenu";
                             case Ending::kWindowManagerClose:
                               return "WindowManagerClose";
                           }
                           return "";
                         });

// The toolkit has nothing to complain about while the program starts, plays
// a file and has its volume typed into the attribute pane's number row. A
// number still in the row's editor when the window closes counts as entered
// (the editor commits it as the window goes, while the frame still stands).
// Keys typed ahead while the program is too busy to read them (stopped,
// here) reach it all at once, before the pane has read the player or laid
// itself out: the pane still opens the row's editor for them, its refresh
// that comes back meanwhile leaves the typed number alone, and its layout
// leaves the focus in the editor.
struct VolumeTyping {
  enum Busy { kNever, kWhileNavigating, kWhileNavigatingAndTyping };
  const char *name;
  bool entered;
  Busy busy;
};

void PrintTo(const VolumeTyping &typing, std::ostream *out) { *out << typing.name; }

class VolumeEdit : public testing::TestWithParam<VolumeTyping> {};

TEST_P(VolumeEdit, StartsAndEditsTheVolumeWithoutToolkitWarnings) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const VolumeTyping &typing = GetParam();
  ASSERT_FALSE(MakeRecording("v30", "quiet.v30", 500).empty());
  TypedFolder typed("mvquiet");
  const fs::path config = TestFolder() / (std::string("quiet_config_") + typing.name),
                 errors = TestFolder() / (std::string("quiet_errors_") + typing.name + ".txt");
  ProgramOnDisplay program(config, errors);
  OpenThroughTheDialog(program, typed.Path() / "quiet.v30");
  if (HasFatalFailure()) return;
  wxUIActionSimulator input;
  bool stopped = typing.busy != VolumeTyping::kNever;
  if (stopped) kill(program.Pid(), SIGSTOP);
  // A running program has handled each key before the next comes, as when
  // a person types; a stopped one gets them all at once when it goes on.
  auto handled = [&] {
    if (!stopped) {
      EXPECT_TRUE(program.Settle()) << "the program stayed busy";
    }
  };
  auto goOn = [&] {
    kill(program.Pid(), SIGCONT);
    stopped = false;
  };
  // The pane comes with the focus in its grid, on the general group; the
  // volume row is the sixth below it.
  input.Char('a', wxMOD_CONTROL | wxMOD_ALT);
  handled();
  for (int i = 0; i < 6; ++i) {
    input.Char(WXK_DOWN);
    handled();
  }
  input.Char(WXK_TAB);  // into the row's editor
  if (typing.busy == VolumeTyping::kWhileNavigating) goOn();
  handled();
  input.Char(WXK_END);
  handled();
  for (int i = 0; i < 4; ++i) {
    input.Char(WXK_BACK);
    handled();
  }
  input.Text("35");
  handled();
  if (typing.entered) {
    input.Char(WXK_RETURN);
    handled();
  }
  if (typing.busy == VolumeTyping::kWhileNavigatingAndTyping) goOn();
  handled();
  // About time: the pane's refresh timer comes round several times while
  // the number is in the editor, and each refresh must leave it alone. On
  // a machine too busy for that many the check is weaker, never wrong.
  Pump(10 * CAttributeWnd::kRefreshTimerMs);
  // Closed through the window, not by a signal: a signal can overtake keys
  // still waiting in the program's queue.
  program.AskToClose(program.ShownWindows().front());
  const int status = program.WaitForExit(10000);
  const std::string said = FileText(errors);
  EXPECT_EQ(0, status) << said;
  wxFileConfig written("Mirovue", wxEmptyString, (config / "Mirovue/Mirovue.ini").string(), wxEmptyString,
                       wxCONFIG_USE_LOCAL_FILE);
  EXPECT_EQ(35, written.ReadLong("/Workspace/Settings/Volume", -1)) << said;  // the editor was used
  EXPECT_EQ("", ToolkitComplaints(said)) << said;
}

INSTANTIATE_TEST_SUITE_P(MirovueStart, VolumeEdit,
                         testing::Values(VolumeTyping{"Entered", true, VolumeTyping::kNever},
                                         VolumeTyping{"StillInTheEditor", false, VolumeTyping::kNever},
                                         VolumeTyping{"NavigatedAheadThenTyped", false, VolumeTyping::kWhileNavigating},
                                         VolumeTyping{"TypedAheadAndEntered", true, VolumeTyping::kWhileNavigatingAndTyping},
                                         VolumeTyping{"TypedAheadStillInTheEditor", false,
                                                      VolumeTyping::kWhileNavigatingAndTyping}),
                         [](const testing::TestParamInfo<VolumeTyping> &info) { return std::string(info.param.name); });

}  // namespace
