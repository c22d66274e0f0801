// Helpers of the player's window tests: running the event loop until a fact
// holds, and reading back what the screen shows.
#pragma once

#include <wx/image.h>
#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvex/korvex.h"

class CDeviceWnd;
class CMainFrame;
class CMultiVideoView;
class CellModel;
class PlayerCore;
struct StandinLibrary;
class wxAuiPaneInfo;
class wxAuiToolBar;
class wxListCtrl;
class wxMenuBar;

// Runs the program's event loop until done() holds or the time is up; the
// last answer of done().
bool PumpUntil(const std::function<bool()> &done, int timeoutMs = 10000);
// Runs the event loop for a while. Only for behaviour that is itself about
// time (a double click's spacing, a timer's period); a wait for something to
// happen is PumpUntil or Settle.
void Pump(int ms);
// Runs the event loop until the program has nothing left to do: the X server
// has handled every request so far (simulated input included) and queued
// the events it made, the toolkit has none of them pending, and the cells'
// workers are idle with their answers handled. The barrier after input whose
// effect is that nothing changes; false when the time is up.
bool Settle(int timeoutMs = 20000);

// The pixels of a window as the screen shows them, also saved as
// mirovue_screens/<name>.png in the working folder for a person to look at.
wxImage Screenshot(wxWindow *window, const std::string &name);

// How much of a picture is something other than black, and how many
// distinct colours it holds (a coarse count: 4 bits a channel).
struct PictureContent {
  double lit;
  size_t colours;
};
PictureContent Content(const wxImage &image);

// How many pixels at the start of a docked pane's caption, in a screenshot
// of the main frame, carry the mark of the pane's icon: a few dozen while
// the caption is drawn there, none when something covers it.
int CaptionMarks(const wxImage &frameShot, const wxAuiPaneInfo &pane);

// The folder of this run's recordings and settings, made by the test's main.
void SetTestFolder(const std::filesystem::path &folder);
const std::filesystem::path &TestFolder();
// A recording made by the fixture writer in the test folder ("v30", "v20",
// "rz", ...; extra: more of the writer's options); empty when it failed.
std::string MakeRecording(const std::string &format, const std::string &name, int frames,
                          const std::string &extra = "--size 352x288");
// The running program's frame, the player's core it was given, and the
// cells and settings it shows.
CMainFrame &Frame();
PlayerCore &Core();
CellModel &Model();
// The frame's picture view and device pane, and the player a cell holds.
CMultiVideoView &View();
CDeviceWnd &DeviceWindow();
PLAY_HANDLE Player(int cell);
// The stand-in device SDK beside the program, which the device pane binds.
// It stays loaded once the window is gone, so what is left open can be
// asked then.
StandinLibrary &Sdk();
// Runs the event loop until the cells' workers have done what they were
// asked and their answers have been handled; false when the time is up.
bool SettleCells(int timeoutMs = 20000);
// Opens a file into a cell as the program does, and waits for the open and
// what it started; true when the file opened.
bool OpenInCell(const std::u16string &path, int cell);
// Whether the cell's player draws into a viewport of that index
// (VIEWPORT_CELL, VIEWPORT_ZOOM, VIEWPORT_FULL_SCREEN).
bool HasViewport(int cell, unsigned long viewport);
// Clicks a pane's tool with the mouse.
void ClickToolOf(wxAuiToolBar *bar, int id);
// Runs a command of the frame as its menu would, and waits for the cells'
// work it started.
void Command(int id);
// The same without waiting: what the command asked of the cells' workers
// may still be under way.
void StartCommand(int id);
// A point of a list's row on the screen, near the start of its text.
wxPoint RowOnScreen(wxListCtrl *list, long row);
// Double-clicks a pane of the status bar (ID_INDICATOR_...) with the mouse.
void DoubleClickStatusPane(int id);
std::u16string U16(std::string_view text);

// Makes the toolkit's assertions failures of the test running (or, outside
// a test, of the test program) instead of the dialog that asks whether to
// stop the program.
void FailOnToolkitAssertions();

// Watches the event loop from inside it: a timer of 10 ms keeps the longest
// time between two of its ticks since it started (or was reset), which is
// how long the loop handled no events. A pause shows once the loop runs
// again, so read it after pumping.
class StallWatch : public wxTimer {
 public:
  StallWatch();
  void Reset();
  int WorstGapMs() const;
  void Notify() override;

 private:
  std::chrono::steady_clock::time_point m_last;
  std::chrono::steady_clock::duration m_worst{};
};
// Prints the longest pause the watch saw while `what` ran, and keeps it in
// the test's report. How long a pause is depends on how busy the machine
// is, so it is shown, not judged: the tests judge what the user sees.
void ReportWorstPause(const StallWatch &watch, const std::string &what);

// This test program run again as a copy in folder, beside whatever language
// file the caller put there, for one of its disabled tests (test: its full
// name, "Suite.DISABLED_Name"), with more environment variables; ended when
// it runs longer than timeoutMs.
struct ChildTestRun {
  int status = -1;     // its exit status; -1 when it had to be ended
  std::string report;  // its XML report
  std::string errors;  // what it wrote to its error output
};
// beforeStart runs in the child before the copy starts; when it fails the
// child ends with kChildNotPrepared.
constexpr int kChildNotPrepared = 125;
ChildTestRun RunTestInCopy(const std::filesystem::path &folder, const std::string &test,
                           const std::vector<std::pair<std::string, std::string>> &environment, int timeoutMs = 80000,
                           const std::function<bool()> &beforeStart = {});
// The copy ended by itself with status 0, and ran test (its full name) to
// its end without a failure, outside the test too.
testing::AssertionResult RanCleanly(const ChildTestRun &run, const std::string &test);

// Whether two looks at a window show another picture: more than a
// hundredth of the pixels differ (or the window's size changed).
bool PicturesDiffer(const wxImage &now, const wxImage &before);

// Opens the menu bar's first menu from the keyboard (F10), as a person
// does, and closes it again with Esc; true once the window's own event loop
// has seen it open and close, false when it did not within timeoutMs.
bool MenuBarAnswers(int timeoutMs = 10000);

// Notes whether the toolkit started (false: no display), for the tests
// below to start the program's window or be skipped.
void SetToolkitStarted(bool started);

// The program's window for one test, as a first run of the program shows
// it: each test starts a new main window on settings as a first run has
// them (those of a folder MIROVUE_TEST_CONFIG names are left as they are)
// and with the mouse pointer where a new X server has it, and closes it at
// its end (its settings are written, its cells closed and their workers
// done), so that the tests of one process share its toolkit and X server
// but nothing that one test's window did. Skips the test when the toolkit
// could not start (no display).
class MirovueUi : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
