/*
 * Helpers for the UI tests. They pump the toolkit's event loop until a condition holds or the
 * program goes quiet, drive the mouse and keyboard through wxUIActionSimulator, and take
 * screenshots straight from the X server and measure them. They also make recordings with the
 * fixtures tool and run a single test in a child copy of the test binary. Most helpers reach the
 * program through Frame(), Core() and Model(), so they need the main frame that MirovueUi::SetUp
 * waits for. PumpUntil is the loop every other wait goes through.
 */
#include "tests/mirovue/ui_support.h"

#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/aui/dockart.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "mirovue/core/text/status_text.h"
#include "mirovue/devices/device_wnd.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/settings.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/widgets/toolbar_icons.h"
#include "tests/mirovue/app_host.h"
#include "tests/mirovue/standin_library.h"
#include "tests/support/wait_until.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/debug.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <thread>

// Last: Xlib defines macros (None, Bool) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Each round handles pending events, checks done, then sleeps 10 ms. done is checked once more
// after the deadline, so a condition met during the last sleep still counts. With a timeout of 0,
// done is checked exactly once.
bool PumpUntil(const std::function<bool()> &done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    PumpOnce();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// done never becomes true, so this handles events for the whole ms.
void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

bool Settle(int timeoutMs) {
  // Handling one event may post the next (a CallAfter, a size event, idle
  // work) or ask the X server for more (a window mapped or resized, whose
  // events come back): the program is idle once several rounds in a row,
  // each after a round trip to the server, found nothing.
  int quietRounds = 0;
  return PumpUntil(
      [&] {
        XSync(wxGetX11Display(), False);
        // Pending cell work only counts while a main frame exists.
        bool quiet = !wxTheApp->Pending() && !wxTheApp->HasPendingEvents() &&
                     (CQVPlayerApp::GetMainFrame() == nullptr || !Core().Cells().Pending());
        quietRounds = quiet ? quietRounds + 1 : 0;
        return quietRounds >= 3;
      },
      timeoutMs);
}

bool SettleCells(int timeoutMs) {
  return PumpUntil([] { return !Core().Cells().Pending(); }, timeoutMs);
}

// The callback writes through a shared_ptr it holds by copy, so an answer that arrives after the
// 20-second timeout still writes to live storage. The result is true only when the answer came in
// time, the cells settled, and the answer was true. The && order makes sure **answer is read only
// after has_value.
bool OpenInCell(const std::u16string &path, int cell) {
  auto answer = std::make_shared<std::optional<bool>>();
  Core().Cells().OpenFileInCell(path, cell, [answer](bool opened) { *answer = opened; });
  return PumpUntil([&] { return answer->has_value(); }, 20000) && SettleCells() && **answer;
}

wxImage Screenshot(wxWindow *window, const std::string &name) {
  wxPoint at = window->GetScreenPosition();
  wxSize size = window->GetSize();
  // The program's drawing so far is on the screen before another connection
  // reads it.
  XSync(wxGetX11Display(), False);
  // A separate connection reads the root window at the window's screen position. Anything covering
  // the window therefore shows up in the shot.
  Display *display = XOpenDisplay(nullptr);
  XImage *shot = XGetImage(display, DefaultRootWindow(display), at.x, at.y, size.x, size.y, AllPlanes, ZPixmap);
  wxImage image(size.x, size.y);
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x) {
      unsigned long pixel = XGetPixel(shot, x, y);
      // Red is taken from bits 16–23, green from 8–15 and blue from 0–7. For example, pixel
      // 0x336699 gives (0x33, 0x66, 0x99).
      image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
  XDestroyImage(shot);
  XCloseDisplay(display);
  std::filesystem::path folder = std::filesystem::current_path() / "mirovue_screens";
  std::filesystem::create_directories(folder);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
  // Kept for a person to look at: the fastest compression, as the tests take
  // hundreds of them.
  image.SetOption(wxIMAGE_OPTION_PNG_COMPRESSION_LEVEL, 1);
  image.SaveFile((folder / (name + ".png")).string(), wxBITMAP_TYPE_PNG);
  return image;
}

// Counts pixels within 39 per channel of kPaneIconMark. The area searched is the left end of the
// pane's caption: at most 28 px wide, one caption height tall, directly above the pane's window.
// The shot is of the whole frame, so the area is placed relative to the frame's screen position
// and clipped to the image.
int CaptionMarks(const wxImage &frameShot, const wxAuiPaneInfo &pane) {
  const int captionHeight = Frame().GetAuiManager().GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
  const wxRect caption(pane.window->GetScreenPosition() - Frame().GetScreenPosition() - wxPoint(0, captionHeight),
                       wxSize(std::min(28, pane.window->GetSize().x), captionHeight));
  int count = 0;
  for (int y = std::max(0, caption.y); y < std::min(caption.GetBottom(), frameShot.GetHeight()); ++y)
    for (int x = std::max(0, caption.x); x < std::min(caption.GetRight(), frameShot.GetWidth()); ++x)
      if (std::abs(frameShot.GetRed(x, y) - kPaneIconMark.Red()) < 40 &&
          std::abs(frameShot.GetGreen(x, y) - kPaneIconMark.Green()) < 40 &&
          std::abs(frameShot.GetBlue(x, y) - kPaneIconMark.Blue()) < 40)
        ++count;
  return count;
}

// A pixel is lit when r + g + b is above 48. Colours are counted after dropping the low 4 bits of
// each channel, giving a 12-bit key: (0x35, 0x6A, 0x9F) becomes 0x369. The result is the lit
// fraction and the number of distinct keys.
PictureContent Content(const wxImage &image) {
  size_t lit = 0;
  std::set<int> colours;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      if (r + g + b > 48) ++lit;
      colours.insert((r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
    }
  return {double(lit) / (image.GetWidth() * image.GetHeight()), colours.size()};
}

namespace {
std::filesystem::path g_folder;
}

void SetTestFolder(const std::filesystem::path &folder) { g_folder = folder; }
const std::filesystem::path &TestFolder() { return g_folder; }

// The path is single-quoted for the shell. format and extra are not, so extra can carry several
// options. For example, ("v30", "list_a.v30", 250) runs the tool with v30, the quoted path and
// --frames 250. An empty string means the tool failed. Before SetTestFolder is called, the path is
// relative to the current directory.
std::string MakeRecording(const std::string &format, const std::string &name, int frames, const std::string &extra) {
  std::string path = (g_folder / name).string();
  std::string command = std::string("'") + KORVEX_FIXTURES_TOOL + "' " + format + " '" + path + "' " + extra +
                        " --frames " + std::to_string(frames) + " > /dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return path;
}

CMainFrame &Frame() { return *CQVPlayerApp::GetMainFrame(); }
PlayerCore &Core() { return wxGetApp().GetCore(); }
CellModel &Model() { return wxGetApp().GetModel(); }
CMultiVideoView &View() { return *Frame().GetView(); }
CDeviceWnd &DeviceWindow() { return *Frame().GetDeviceWnd(); }
PLAY_HANDLE Player(int cell) { return Model().Cell(cell).hPlayer.load(); }

// The library object is made on the first call and kept. Its handle is looked up only at that
// moment, so a first call made before the player binds the library leaves every member null for
// the rest of the process.
StandinLibrary &Sdk() {
  static StandinLibrary library(Frame().GetModuleFolder().ToStdString() + "/" DEVICE_SDK_LIBRARY);
  return library;
}

// The first call asks only for the count. Zero viewports or an error gives false. Only the first
// count entries are compared, because the second call may lower count.
bool HasViewport(int cell, unsigned long viewport) {
  PLAY_HANDLE player = Model().Cell(cell).hPlayer.load();
  DWORD count = 0;
  if (QV_PLAY2_GetViewport(player, nullptr, &count) < 0) return false;
  std::vector<VIEWPORT_INFO> viewports(count);
  if (count == 0 || QV_PLAY2_GetViewport(player, viewports.data(), &count) < 0) return false;
  return std::any_of(viewports.begin(), viewports.begin() + count,
                     [viewport](const VIEWPORT_INFO &info) { return info.dwViewportId == viewport; });
}

void ClickToolOf(wxAuiToolBar *bar, int id) {
  wxRect tool = bar->GetToolRect(id);
  tool.SetPosition(bar->ClientToScreen(tool.GetPosition()));
  wxUIActionSimulator input;
  input.MouseMove(tool.GetPosition() + wxPoint(tool.width / 2, tool.height / 2));
  input.MouseClick();
}

// Blue is not compared. More than 1% of pixels must differ: a 200×100 image needs over 200
// differing pixels. Images of different sizes always differ.
bool PicturesDiffer(const wxImage &now, const wxImage &before) {
  if (now.GetSize() != before.GetSize()) return true;
  size_t differ = 0;
  for (int y = 0; y < now.GetHeight(); ++y)
    for (int x = 0; x < now.GetWidth(); ++x)
      if (now.GetRed(x, y) != before.GetRed(x, y) || now.GetGreen(x, y) != before.GetGreen(x, y)) ++differ;
  return differ * 100 > size_t(now.GetWidth()) * size_t(now.GetHeight());
}

// The filter sees every event the application handles. A close counts only after an open, so a
// stray close seen earlier cannot pass. The filter is removed again when watch goes out of scope.
bool MenuBarAnswers(int timeoutMs) {
  struct MenuWatch : wxEventFilter {
    MenuWatch() { wxEvtHandler::AddFilter(this); }
    ~MenuWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent &event) override {
      opened = opened || event.GetEventType() == wxEVT_MENU_OPEN;
      closed = closed || (opened && event.GetEventType() == wxEVT_MENU_CLOSE);
      return Event_Skip;
    }
    bool opened = false, closed = false;
  } watch;
  Frame().Raise();
  Frame().SetFocus();
  wxUIActionSimulator input;
  input.Char(WXK_F10);
  if (!PumpUntil([&] { return watch.opened; }, timeoutMs)) return false;
  input.Char(WXK_ESCAPE);
  return PumpUntil([&] { return watch.closed; }, timeoutMs);
}

// Command also waits for the cells' queued work. StartCommand returns as soon as the frame's
// handler has run.
void Command(int id) {
  StartCommand(id);
  SettleCells();
}

void StartCommand(int id) {
  wxCommandEvent command(wxEVT_MENU, id);
  Frame().GetEventHandler()->ProcessEvent(command);
}

wxPoint RowOnScreen(wxListCtrl *list, long row) {
  wxRect rect;
  list->GetItemRect(row, rect);
  return list->ClientToScreen(rect.GetPosition() + wxPoint(10, rect.height / 2));
}

void DoubleClickStatusPane(int id) {
  wxRect pane;
  // Status-bar field 0 is skipped: ID_INDICATOR_CPU_USAGE maps to field 1 and each following id to
  // the next field, so the ids must be consecutive.
  Frame().GetStatusBar()->GetFieldRect(1 + (id - ID_INDICATOR_CPU_USAGE), pane);
  wxUIActionSimulator input;
  input.MouseMove(Frame().GetStatusBar()->ClientToScreen(pane.GetPosition() + wxPoint(4, pane.height / 2)));
  input.MouseDblClick();
}

// Each byte is widened on its own. Only ASCII text converts faithfully; a multi-byte UTF-8
// character becomes one unit per byte.
std::u16string U16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

void FailOnToolkitAssertions() {
  wxSetAssertHandler([](const wxString &file, int line, const wxString &function, const wxString &condition,
                        const wxString &message) {
    // A toolkit assertion is recorded as a gtest failure at the assertion's own file and line.
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "toolkit assertion in " << function << ": " << condition << " " << message;
  });
}

// A 10 ms timer drives Notify. When the event loop is blocked, ticks are late, so a 250 ms
// blocking handler shows up as a gap of about 250 ms. Reset starts a new measurement.
StallWatch::StallWatch() : m_last(std::chrono::steady_clock::now()) { Start(10); }

void StallWatch::Reset() {
  m_last = std::chrono::steady_clock::now();
  m_worst = {};
}

int StallWatch::WorstGapMs() const {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(m_worst).count());
}

void StallWatch::Notify() {
  const auto now = std::chrono::steady_clock::now();
  m_worst = std::max(m_worst, now - m_last);
  m_last = now;
}

void ReportWorstPause(const StallWatch &watch, const std::string &what) {
  std::cout << "longest pause of the event loop, " << what << ": " << watch.WorstGapMs() << " ms\n";
  testing::Test::RecordProperty("longest_pause_ms", watch.WorstGapMs());
}

namespace {
std::string ReadWhole(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

// The test binary is hard-linked into folder, or copied there when linking fails. The child sets
// the environment variables and sends stderr to errors.txt. It then runs beforeStart and executes
// the copy with only the named test, including disabled tests, writing an XML report. Exit code
// 126 means errors.txt could not be opened, and 127 means exec failed. The parent checks every 50
// ms until timeoutMs. On timeout it kills the child, and status stays at ChildTestRun's default.
ChildTestRun RunTestInCopy(const std::filesystem::path &folder, const std::string &test,
                           const std::vector<std::pair<std::string, std::string>> &environment, int timeoutMs,
                           const std::function<bool()> &beforeStart) {
  namespace fs = std::filesystem;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path copy = folder / self.filename(), report = folder / "report.xml", errors = folder / "errors.txt";
  std::error_code linked;
  fs::create_hard_link(self, copy, linked);
  if (linked) fs::copy_file(self, copy, fs::copy_options::overwrite_existing);
  const pid_t child = fork();
  if (child == 0) {
    for (const auto &[name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || dup2(file, STDERR_FILENO) < 0) _exit(126);
    if (beforeStart && !beforeStart()) _exit(kChildNotPrepared);
    const std::string filter = "--gtest_filter=" + test, output = "--gtest_output=xml:" + report.string();
    execl(copy.c_str(), copy.filename().c_str(), "--gtest_also_run_disabled_tests", filter.c_str(), output.c_str(),
          nullptr);
    _exit(127);
  }
  ChildTestRun run;
  if (child < 0) return run;
  int status = 0;
  pid_t ended = 0;
  testsupport::WaitUntil([&] { return (ended = waitpid(child, &status, WNOHANG)) != 0; },
                         std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(50));
  if (ended == child) {
    // A child killed by signal 11 gives 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  // The report and the error output are read even after a timeout, so whatever the child wrote can
  // still be shown.
  run.report = ReadWhole(report);
  run.errors = ReadWhole(errors);
  return run;
}

testing::AssertionResult RanCleanly(const ChildTestRun &run, const std::string &test) {
  if (run.status != 0)
    return testing::AssertionFailure() << "status " << run.status << "\n" << run.report << "\n" << run.errors;
  // "Suite.Name" is searched for as name="Name". The test passes only when that element says
  // result="completed" and the report holds no "<failure" anywhere.
  const size_t testCase = run.report.find("name=\"" + test.substr(test.find('.') + 1) + "\"");
  if (testCase == std::string::npos) return testing::AssertionFailure() << test << " did not run\n" << run.report;
  const std::string element = run.report.substr(testCase, run.report.find('>', testCase) - testCase);
  if (element.find("result=\"completed\"") == std::string::npos || run.report.find("<failure") != std::string::npos)
    return testing::AssertionFailure() << run.report;
  return testing::AssertionSuccess();
}

namespace {
bool g_toolkitStarted = false;
}

void SetToolkitStarted(bool started) { g_toolkitStarted = started; }

void MirovueUi::SetUp() {
  if (!g_toolkitStarted) GTEST_SKIP() << "no display: the toolkit did not start";
  // Without MIROVUE_TEST_CONFIG, the settings folder is deleted so each test starts from default
  // settings.
  if (getenv("MIROVUE_TEST_CONFIG") == nullptr)
    std::filesystem::remove_all(std::filesystem::path(SettingsFilePath().utf8_string()).parent_path());
  // The pointer where a new server has it. Moved on a connection of its
  // own: the toolkit's simulator wants a main window to scale by, and there
  // is none yet.
  if (Display *display = XOpenDisplay(nullptr)) {
    const Window root = DefaultRootWindow(display);
    // The pointer moves to the centre of screen 0: on a 1280×1024 screen, that is (640, 512).
    XWarpPointer(display, None, root, 0, 0, 0, 0, DisplayWidth(display, 0) / 2, DisplayHeight(display, 0) / 2);
    XCloseDisplay(display);
  }
  ASSERT_TRUE(StartWindow()) << "the program's window did not start";
  // SetUp waits, up to PumpUntil's default timeout, until the frame exists and is shown on screen.
  ASSERT_TRUE(PumpUntil([] {
    CMainFrame *frame = CQVPlayerApp::GetMainFrame();
    return frame != nullptr && frame->IsShownOnScreen();
  }));
}

void MirovueUi::TearDown() { CloseProgram(); }
