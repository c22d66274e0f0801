// The player's own inputs as a careless or hostile hand leaves them: files
// opened that are no regular files, saved layouts that do not parse or fit,
// and a start on language and settings files that cannot be read or hold
// texts of megabytes and broken formats. The program refuses or starts with
// a clear word, its event loop never stalls, nothing of the settings is
// lost and the toolkit never asserts (its assertions fail the test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/aui/framemanager.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mirovue/frame/app.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/core/text/language_text.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/main_status_bar.h"
#include "mirovue/core/cells/play_cell.h"
#include "mirovue/core/text/text_format.h"
#include "mirovue/widgets/wx_text.h"
#include "mirovue/views/custom_slider_ctrl.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/viewport_wnd.h"
#include "tests/mirovue/modal_driver.h"
#include "tests/mirovue/ui_support.h"

namespace {

namespace fs = std::filesystem;

// The suite of this file's window tests, which share a process (CMakeLists.txt).
using InputsUi = MirovueUi;

std::string ReadWhole(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens a FIFO for writing four seconds from now, and again and again
// after that until it goes: a program that wrongly waits to read the FIFO
// goes on once the writer came, which the test sees, instead of waiting for
// ever.
class LateWriter {
 public:
  explicit LateWriter(fs::path fifo)
      : m_thread([this, fifo = std::move(fifo)] {
          // The time is what this is about: a program that waits for a writer
          // shows a pause of four seconds. Slept in steps, so that a writer
          // that is not needed ends at once.
          const auto start = std::chrono::steady_clock::now();
          while (!m_stop && std::chrono::steady_clock::now() - start < std::chrono::seconds(4))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          m_came = !m_stop;
          // A writer's open fails at once while no reader waits: tried again
          // every 20 ms for the reader that may come.
          while (!m_stop) {
            const int end = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (end >= 0) close(end);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~LateWriter() {
    m_stop = true;
    m_thread.join();
  }
  // The four seconds have passed: a refusal that came only now waited.
  bool Came() const { return m_came; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_came{false};
  std::thread m_thread;
};

bool InRecentFiles(const wxString &path) {
  wxFileHistory &recent = wxGetApp().GetFileHistory();
  for (size_t i = 0; i < recent.GetCount(); ++i)
    if (recent.GetHistoryFile(i) == path) return true;
  return false;
}

// Each way a person opens a file: the recent-file menu, a drop on a cell,
// the open dialog's choice.
struct OpenRoute {
  const char *name;
  std::function<void(const wxString &path)> open;
};
const OpenRoute kRoutes[] = {
    {"recent file",
     [](const wxString &path) {
       wxGetApp().GetFileHistory().AddFileToHistory(path);
       Command(ID_FILE_MRU_FILE1);
     }},
    {"dropped file", [](const wxString &path) { View().DropFiles(0, wxArrayString(1, &path), false); }},
    {"chosen in the open dialog", [](const wxString &path) { Frame().OpenFiles(wxArrayString(1, &path)); }},
};

// A FIFO without a writer, a folder, a socket and devices, by any way they
// are opened, fail at once as a file that is no recording does: the cell
// stays empty and a recent entry leaves the list. Opening a FIFO used to
// wait for a writer with the window frozen; the late writer ends such a
// wait after four seconds.
TEST_F(InputsUi, WhatIsNoRegularFileIsRefusedAtOnceHoweverItIsOpened) {
  const fs::path folder = TestFolder() / "not_regular";
  fs::create_directories(folder / "folder.v30");
  ASSERT_EQ(0, mkfifo((folder / "fifo.v30").c_str(), 0644));
  fs::create_symlink(folder / "fifo.v30", folder / "link_to_fifo.v30");
  const int socketEnd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (folder / "socket.v30").string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(0, bind(socketEnd, reinterpret_cast<const sockaddr *>(&address), sizeof address));
  const fs::path kinds[] = {folder / "fifo.v30", folder / "link_to_fifo.v30", folder / "folder.v30",
                            folder / "socket.v30", "/dev/zero", "/dev/urandom"};
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
  StallWatch watch;
  for (const fs::path &kind : kinds) {
    for (const OpenRoute &route : kRoutes) {
      SCOPED_TRACE(kind.string() + " as a " + route.name);
      const wxString path = wxString::FromUTF8(kind.string());
      LateWriter writer(folder / "fifo.v30");
      watch.Reset();
      route.open(path);
      EXPECT_TRUE(Settle());
      EXPECT_FALSE(writer.Came()) << "the open waited for a writer";
      ReportWorstPause(watch, kind.filename().string() + " as a " + route.name);
      EXPECT_EQ(nullptr, Player(0));
      if (std::string_view(route.name) == "recent file") {
        EXPECT_FALSE(InRecentFiles(path));
      }
    }
  }
  close(socketEnd);
  for (size_t i = wxGetApp().GetFileHistory().GetCount(); i-- > 0;)
    if (wxGetApp().GetFileHistory().GetHistoryFile(i).StartsWith(wxString::FromUTF8(folder.string())))
      wxGetApp().GetFileHistory().RemoveFileFromHistory(i);
  std::lock_guard lock(Model().Cell(0).csLock);
  Model().Cell(0).lstPlaylist.clear();
}

// Saved layouts the docking manager would assert on, or that would give
// windows of billions of pixels or no picture at all, leave the default
// layout: the view in the centre, the side panes hidden, the window's size
// as it was. A layout that parses and fits is applied.
TEST_F(InputsUi, SavedLayoutsThatDoNotParseOrFitLeaveTheDefaultOne) {
  wxAuiManager &manager = Frame().GetAuiManager();
  for (const char *pane : {"playlist", "attribute", "device"}) manager.GetPane(pane).Hide();
  manager.Update();
  Frame().SetSize(wxSize(1024, 720));
  ASSERT_TRUE(Settle());
  const wxString fits = manager.SavePerspective();
  wxString shown = fits;
  shown.Replace("name=playlist;caption=Playlist;state=2099198", "name=playlist;caption=Playlist;state=2099196");
  ASSERT_NE(fits, shown);
  // A pane floating where the manager itself put it.
  manager.GetPane("playlist").Float().FloatingPosition(100, 100).FloatingSize(300, 400).Show();
  manager.Update();
  ASSERT_TRUE(Settle());
  const wxString floating = manager.SavePerspective();
  manager.GetPane("playlist").Dock().Hide();
  manager.Update();
  // The layout with a field of the playlist pane given another value.
  auto withField = [](wxString layout, const wxString &field, const wxString &value) {
    const int at = layout.Find("name=playlist;");
    const int start = layout.Mid(at).Find(";" + field + "=") + at + 1;
    const int end = start + layout.Mid(start).Find(';');
    return layout.Left(start) + field + "=" + value + layout.Mid(end);
  };
  struct Case {
    const char *name;
    wxString layout;
    long width, height;
    bool applied;
  } cases[] = {
      {"a layout that fits, shown and sized", shown, 900, 650, true},
      {"a floating pane as the manager saved it", floating, 900, 650, true},
      {"a part that is no pane", "layout2|x", 1024, 720, false},
      {"an unknown field", withField(fits, "bestw", "200;colour=red"), 1024, 720, false},
      {"a width of 2^31-1 and a height of -2^31",
       withField(withField(fits, "bestw", "2147483647"), "besth", "-2147483648"), 2147483647, -2147483648L, false},
      {"a layout longer than any the program saves", fits + wxString('x', 64 << 10), 1024, 720, false},
      {"a huge layer", withField(fits, "layer", "2147483647"), 1024, 720, false},
      {"a floating pane far off the screen", withField(withField(fits, "state", "2099197"), "floatx", "100000"),
       1024, 720, false},
      {"a pane destroyed when closed", withField(fits, "state", wxString::Format("%d", 2099196 | 1 << 12)), 1024, 720,
       false},
      {"a window larger than the screen", fits, 100000, 100000, false},
      {"a window below its least size", fits, 10, 10, false},
  };
  StallWatch watch;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    wxFileConfig &config = wxGetApp().GetConfig();
    config.Write("/Workspace/Layout/Panes", c.layout);
    config.Write("/Workspace/Layout/Width", c.width);
    config.Write("/Workspace/Layout/Height", c.height);
    watch.Reset();
    wxGetApp().LoadLayout();
    ASSERT_TRUE(Settle());
    ReportWorstPause(watch, c.name);
    const wxAuiPaneInfo &view = manager.GetPane("view");
    EXPECT_TRUE(view.IsShown());
    EXPECT_EQ(wxAUI_DOCK_CENTER, view.dock_direction);
    EXPECT_EQ(c.applied, manager.GetPane("playlist").IsShown());
    EXPECT_FALSE(manager.GetPane("attribute").IsShown());
    EXPECT_EQ(c.applied ? wxSize(900, 650) : wxSize(1024, 720), Frame().GetSize());
    // The next case starts from the default again.
    manager.GetPane("playlist").Dock().Hide();
    manager.Update();
    Frame().SetSize(wxSize(1024, 720));
  }
  wxFileConfig &config = wxGetApp().GetConfig();
  for (const char *key : {"Panes", "Width", "Height"}) config.DeleteEntry(wxString("/Workspace/Layout/") + key);
}

void HoldBack(wxScrollEvent &) {}

// Run by MirovueInputs.* in a copy of this program beside the language
// file and on the settings the case made. Whatever it found, the program
// shows what the case expects (a word in the first cell on what could not
// be read, the settings read, the open dialog's filter) and works: the
// open dialog opens, a recording plays, the slider's tip in frame mode and
// a zoom window's title are made from the language file, all without a
// stall and with every text within its bound.
TEST_F(InputsUi, DISABLED_StartsOnTheInputsItFound) {
  for (const char *name : {"MIROVUE_EXPECTED_NOTICE", "MIROVUE_EXPECTED_FILTER", "MIROVUE_EXPECTED_VOLUME"})
    ASSERT_NE(nullptr, getenv(name)) << name;
  EXPECT_EQ(std::string(getenv("MIROVUE_EXPECTED_NOTICE")), View().GetCellWindow(0)->GetToolTipText().utf8_string());
  EXPECT_EQ(atoi(getenv("MIROVUE_EXPECTED_VOLUME")), Model().Volume());
  const size_t longest = kMaxShownText + kMaxFormatWidth + 64;
  EXPECT_LE(Frame().GetTitle().length(), kMaxShownText + 64);
  EXPECT_LE(Frame().GetAuiManager().GetPane("playlist").caption.length(), kMaxShownText);
  EXPECT_LE(static_cast<CMainStatusBar *>(Frame().GetStatusBar())->GetIndicatorTip(0).length(), longest);

  wxString filter;
  {
    ModalWatch modal;
    Driver driver(
        [&] {
          auto *dialog = dynamic_cast<wxFileDialog *>(modal.running);
          if (dialog == nullptr) return false;
          filter = dialog->GetWildcard();
          dialog->EndModal(wxID_CANCEL);
          return true;
        },
        [&] {
          if (modal.running) modal.running->EndModal(wxID_CANCEL);
        });
    Command(ID_FILE_OPEN);
  }
  EXPECT_EQ(std::string(getenv("MIROVUE_EXPECTED_FILTER")), filter.utf8_string());

  const std::string recording = MakeRecording("v30", "inputs.v30", 250);
  ASSERT_FALSE(recording.empty());
  ASSERT_TRUE(OpenInCell(U16(recording), 0));
  ASSERT_TRUE(PumpUntil([] {
    DWORD complete = 0;
    return QV_PLAY2_IsFileIndexCompleted(Player(0), &complete) >= 0 && complete;
  }));
  Command(ID_PLAY_SEEK_INDEX);
  CCustomSliderCtrl *slider = View().GetPositionSlider();
  ASSERT_TRUE(PumpUntil([&] { return slider->IsEnabled() && slider->GetRangeMax() == 249; }));
  // A language file that was not read leaves the tip and the title empty.
  const bool texts = !Frame().Text(u"Multi Video View", u"IDS_VIDEO_FRAME_INDEX_TIP").empty();
  // The slider's seeks are held back: what they cost is the library's, and
  // the pause measured here is the tip's own.
  slider->Bind(wxEVT_SCROLL_THUMBTRACK, &HoldBack);
  slider->Bind(wxEVT_SCROLL_CHANGED, &HoldBack);
  StallWatch watch;
  wxUIActionSimulator input;
  const wxRect channel = slider->GetChannelRect();
  const wxPoint middle(channel.x + channel.width / 2, channel.y + channel.height / 2);
  input.MouseMove(slider->ClientToScreen(middle));
  input.MouseDown();
  input.MouseMove(slider->ClientToScreen(middle + wxPoint(channel.width / 8, 0)));
  EXPECT_TRUE(PumpUntil([&] { return slider->IsTracking(); }));
  // The move after the press handled too: the tip follows it.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(texts, slider->IsTipShown());
  EXPECT_LE(slider->GetTipLabel().length(), longest);
  if (texts) {
    EXPECT_TRUE(slider->GetTipLabel().Contains(wxString::Format("%d", slider->GetPos() + 1))) << slider->GetTipLabel();
  }
  input.MouseUp();
  EXPECT_TRUE(PumpUntil([&] { return !slider->IsTracking(); }));
  slider->Unbind(wxEVT_SCROLL_THUMBTRACK, &HoldBack);
  slider->Unbind(wxEVT_SCROLL_CHANGED, &HoldBack);
  Command(ID_VIEW_SIZE_ZOOM_IN);
  ASSERT_NE(nullptr, View().GetZoomWindow(0));
  const wxString zoomTitle = View().GetZoomWindow(0)->GetParent()->GetLabel();
  EXPECT_LE(zoomTitle.length(), longest);
  EXPECT_EQ(texts, zoomTitle.Contains("1")) << zoomTitle;
  // A pause shows in the watch once its timer ticks again after it.
  ASSERT_TRUE(Settle());
  ReportWorstPause(watch, "the position tip and the zoom window's title");
  Command(ID_FILE_CLOSE);
  Model().Cell(0).nSeekMode = SEEK_MODE_TIME;
}

// The program's folder (a copy of this test program beside the shipped
// language file) and its settings folder, made for a case to damage.
struct Inputs {
  fs::path program;
  fs::path settings;
  fs::path LanguageFile() const { return program / "Mirovue409.ini"; }
  fs::path SettingsFile() const { return settings / "Mirovue" / "Mirovue.ini"; }
};

// The shipped language file with the texts of some keys replaced (in every
// section that has them).
void ReplaceTexts(const Inputs &inputs, const std::vector<std::pair<std::string, std::string>> &texts) {
  const fs::path shipped = fs::read_symlink("/proc/self/exe").parent_path() / "Mirovue409.ini";
  std::ifstream in(shipped);
  std::ofstream out(inputs.LanguageFile(), std::ios::trunc);
  for (std::string line; std::getline(in, line);) {
    for (const auto &[key, text] : texts)
      if (line.starts_with(key + "=")) line = key + "=" + text;
    out << line << "\n";
  }
}

void WriteSettings(const Inputs &inputs, const std::string &text) { std::ofstream(inputs.SettingsFile()) << text; }

const std::string kShippedFilter = "Recordings|*.v30;*.v20;*.v10;*.rz;*.dat;*.str|All files|*";

struct StartCase {
  const char *name;
  std::function<void(const Inputs &)> damage;
  std::string notice;     // what the first cell says; "{settings file}" stands for its path
  std::string errorLine;  // what the error output says, once; empty: nothing of this
  std::string filter;     // the open dialog's filter
  int volume;             // the volume read from the settings
  // What the settings file is once the program has ended.
  std::function<void(const Inputs &)> after;
  // Run in the child before the program starts; false: it cannot be done here.
  std::function<bool(const Inputs &)> inChild = {};
};

void SettingsWritten(const Inputs &inputs) {
  wxFileConfig written("Mirovue", wxEmptyString, inputs.SettingsFile().string(), wxEmptyString,
                       wxCONFIG_USE_LOCAL_FILE);
  EXPECT_TRUE(written.HasEntry("/Workspace/Settings/Volume"));
  EXPECT_TRUE(written.HasEntry("/Workspace/Layout/Panes"));
}

bool WriteProcFile(const char *path, const std::string &text) {
  const int file = open(path, O_WRONLY);
  if (file < 0) return false;
  const bool written = write(file, text.data(), text.size()) == ssize_t(text.size());
  close(file);
  return written;
}

// Gives the settings folder a file system of its own, in a mount namespace
// of the calling process (a user namespace allows that without privileges).
bool OwnSettingsFileSystem(const Inputs &inputs, unsigned long flags) {
  const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
  return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteProcFile("/proc/self/setgroups", "deny") &&
         WriteProcFile("/proc/self/uid_map", "0 " + uid + " 1") &&
         WriteProcFile("/proc/self/gid_map", "0 " + gid + " 1") &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("settings", inputs.settings.c_str(), "tmpfs", flags, "size=64k") == 0;
}

// A home that takes nothing: the settings folder is an empty, read-only
// file system.
bool ReadOnlyHome(const Inputs &inputs) { return OwnSettingsFileSystem(inputs, MS_RDONLY); }

// A full disk: the settings as a user left them, then not a byte of room.
bool FullDisk(const Inputs &inputs) {
  if (!OwnSettingsFileSystem(inputs, 0)) return false;
  fs::create_directories(inputs.SettingsFile().parent_path());
  WriteSettings(inputs, "[Workspace/Settings]\nVolume=33\n");
  std::ofstream filler(inputs.settings / "filler");
  const std::string block(4096, 'f');
  while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
  }
  return true;
}

const std::string kBigSettings = "[Workspace/Settings]\nVolume=33\n" + std::string(1 << 20, ';') + "\n";

const StartCase kStartCases[] = {
    {"LanguageFileIsAFolder",
     [](const Inputs &inputs) {
       fs::remove(inputs.LanguageFile());
       fs::create_directory(inputs.LanguageFile());
     },
     "Texts not read: Mirovue409.ini is not a regular file", "Mirovue409.ini is not a regular file", "*", 100,
     SettingsWritten},
    {"LanguageFileIsAFifoWithoutWriter",
     [](const Inputs &inputs) {
       fs::remove(inputs.LanguageFile());
       ASSERT_EQ(0, mkfifo(inputs.LanguageFile().c_str(), 0644));
     },
     "Texts not read: Mirovue409.ini is not a regular file", "Mirovue409.ini is not a regular file", "*", 100,
     SettingsWritten},
    {"LanguageFileIsTooLarge",
     [](const Inputs &inputs) {
       std::ofstream(inputs.LanguageFile(), std::ios::app) << std::string(4 << 20, ';') << "\n";
     },
     "Texts not read: Mirovue409.ini is larger than 4 MiB", "Mirovue409.ini is larger than 4 MiB", "*", 100,
     SettingsWritten},
    {"LanguageTextsOfMegabytesAndBrokenFormats",
     [](const Inputs &inputs) {
       ReplaceTexts(inputs, {{"IDS_PLAYER_TITLE_NEUTRAL", std::string(3 << 20, 'M')},
                             {"IDS_PLAYLIST_WINDOW_NAME", std::string(1 << 16, 'P')},
                             {"IDS_OPEN_FILTER", "Recordings|*.v30|All files"},
                             {"IDS_VIDEO_FRAME_INDEX_TIP", "Frame %2147483647d"},
                             {"IDS_ZOOM_IN_NAME", "Zoom %-2147483647u|"},
                             {"IDS_CPU_USAGE_TIP", "%2147483647s"}});
     },
     "", "", "*", 100, SettingsWritten},
    {"SettingsFileIsAFolder", [](const Inputs &inputs) { fs::create_directories(inputs.SettingsFile()); },
     "Settings not read: Mirovue.ini is not a regular file; defaults in use",
     "Mirovue.ini is not a regular file: the settings are the defaults and the file is not written", kShippedFilter,
     100,
     [](const Inputs &inputs) {
       EXPECT_TRUE(fs::is_directory(inputs.SettingsFile()));
       EXPECT_TRUE(fs::is_empty(inputs.SettingsFile()));
     }},
    {"SettingsFileIsAFifoWithoutWriter",
     [](const Inputs &inputs) { ASSERT_EQ(0, mkfifo(inputs.SettingsFile().c_str(), 0644)); },
     "Settings not read: Mirovue.ini is not a regular file; defaults in use",
     "Mirovue.ini is not a regular file: the settings are the defaults and the file is not written", kShippedFilter,
     100, [](const Inputs &inputs) { EXPECT_TRUE(fs::is_fifo(inputs.SettingsFile())); }},
    {"SettingsFileIsTooLarge", [](const Inputs &inputs) { WriteSettings(inputs, kBigSettings); },
     "Settings not read: Mirovue.ini is larger than 1 MiB; defaults in use",
     "Mirovue.ini is larger than 1 MiB: the settings are the defaults and the file is not written", kShippedFilter, 100,
     [](const Inputs &inputs) { EXPECT_TRUE(ReadWhole(inputs.SettingsFile()) == kBigSettings); }},
    {"LanguageAndSettingsFilesAreFolders",
     [](const Inputs &inputs) {
       fs::remove(inputs.LanguageFile());
       fs::create_directory(inputs.LanguageFile());
       fs::create_directories(inputs.SettingsFile());
     },
     "Texts not read: Mirovue409.ini is not a regular file; "
     "Settings not read: Mirovue.ini is not a regular file; defaults in use",
     "Mirovue.ini is not a regular file: the settings are the defaults and the file is not written", "*", 100,
     [](const Inputs &inputs) { EXPECT_TRUE(fs::is_empty(inputs.SettingsFile())); }},
    {"ASavedLayoutThatDoesNotParse",
     [](const Inputs &inputs) {
       WriteSettings(inputs, "[Workspace/Layout]\nPanes=layout2|x\nWidth=2147483647\nHeight=-2147483648\n"
                             "[Workspace/Settings]\nVolume=33\n");
     },
     "", "the saved layout of the panes does not parse or fit: the default is used", kShippedFilter, 33,
     [](const Inputs &inputs) {
       SettingsWritten(inputs);
       wxFileConfig written("Mirovue", wxEmptyString, inputs.SettingsFile().string(), wxEmptyString,
                            wxCONFIG_USE_LOCAL_FILE);
       EXPECT_EQ(33, written.ReadLong("/Workspace/Settings/Volume", -1));
       const long width = written.ReadLong("/Workspace/Layout/Width", -1);
       EXPECT_TRUE(width >= 400 && width <= 1280) << width;
       EXPECT_NE("layout2|x", written.Read("/Workspace/Layout/Panes"));
     }},
    {"HomeIsReadOnly", [](const Inputs &) {},
     "Settings not saved: {settings file} cannot be written (Read-only file system)",
     "Mirovue.ini: the settings could not be written (Read-only file system)", kShippedFilter, 100,
     [](const Inputs &inputs) { EXPECT_TRUE(fs::is_empty(inputs.SettingsFile().parent_path())); }, ReadOnlyHome},
    {"DiskIsFull", [](const Inputs &) {},
     "Settings not saved: {settings file} cannot be written (No space left on device)",
     "Mirovue.ini: the settings could not be written (No space left on device)", kShippedFilter, 33,
     [](const Inputs &) {}, FullDisk},
};

void PrintTo(const StartCase &c, std::ostream *out) { *out << c.name; }

class MirovueInputs : public testing::TestWithParam<StartCase> {};

// The program started on damaged inputs: it says in the first cell (and
// once on its error output) what it could not read, starts with its
// defaults, works (see DISABLED_StartsOnTheInputsItFound) and leaves a
// settings file it could not read as it was. A FIFO used to keep it from
// ever showing a window, a folder to end it at once.
TEST_P(MirovueInputs, StartsWithAClearWordAndLosesNothing) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const StartCase &c = GetParam();
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const Inputs inputs{self.parent_path() / ("inputs_" + std::string(c.name) + "_" + std::to_string(getpid())),
                      TestFolder() / ("inputs_settings_" + std::string(c.name))};
  fs::create_directories(inputs.program);
  fs::create_directories(inputs.settings / "Mirovue");
  fs::copy_file(self.parent_path() / "Mirovue409.ini", inputs.LanguageFile());
  c.damage(inputs);
  if (HasFatalFailure()) return;
  const std::string test = "InputsUi.DISABLED_StartsOnTheInputsItFound";
  std::string notice = c.notice;
  if (const size_t at = notice.find("{settings file}"); at != std::string::npos)
    notice.replace(at, std::strlen("{settings file}"), inputs.SettingsFile().string());
  const ChildTestRun run =
      RunTestInCopy(inputs.program, test,
                    {{"MIROVUE_TEST_CONFIG", inputs.settings.string()},
                     {"MIROVUE_EXPECTED_NOTICE", notice},
                     {"MIROVUE_EXPECTED_FILTER", c.filter},
                     {"MIROVUE_EXPECTED_VOLUME", std::to_string(c.volume)}},
                    80000,
                    c.inChild ? std::function<bool()>([&] { return c.inChild(inputs); }) : std::function<bool()>());
  if (run.status == kChildNotPrepared) GTEST_SKIP() << "no user and mount namespaces to give the settings a disk";
  EXPECT_TRUE(RanCleanly(run, test));
  if (!c.errorLine.empty()) {
    const size_t first = run.errors.find(c.errorLine);
    EXPECT_NE(std::string::npos, first) << run.errors;
    EXPECT_EQ(std::string::npos, run.errors.find(c.errorLine, first + 1)) << run.errors;
  }
  c.after(inputs);
  fs::remove_all(inputs.program);
}

INSTANTIATE_TEST_SUITE_P(Start, MirovueInputs, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

}  // namespace
