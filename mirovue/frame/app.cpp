#include "mirovue/frame/app.h"

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/devices/module_version.h"
#include "mirovue/core/views/saved_layout.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/settings.h"
#include "mirovue/widgets/ui_thread.h"
#include "mirovue/widgets/wx_text.h"

namespace {

// The one way to the frame from outside the windows it assembles: the
// signal handler's and the tests'.
std::atomic<CMainFrame *> g_pMainFrame{nullptr};

constexpr char kSessionBus[] = "DBUS_SESSION_BUS_ADDRESS";
constexpr char kSettingsStore[] = "GSETTINGS_BACKEND";
const wxString kRecentFiles = "/Recent File List";
const wxString kLayout = "/Workspace/Layout";

// The about box: the versions of the program and its libraries and the
// notice, closed by its caption's close box.
class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(CMainFrame *frame)
      : wxDialog(frame, wxID_ANY, frame->Text(u"About Dialog", u"IDS_TITLE_NEUTRAL"), wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU) {
    SetIcons(frame->GetIcons());
    std::vector<ModuleVersion> modules{{wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetName().ToStdString(),
                                        ProgramVersion()},
                                       {"libkorvex.so", LibraryVersion()}};
    std::string device = frame->GetModuleFolder().ToStdString() + "/" + kDeviceLibraryName;
    if (auto version = ReadModuleVersion(device)) modules.push_back({kDeviceLibraryName, *version});
    auto *text = new wxStaticText(this, 1002,
                                  ToWx(AboutText(modules, FromWx(frame->Text(u"About Dialog", u"IDS_COPYRIGHT_OEM")))));
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text, 1, wxALL | wxEXPAND, 16);
    SetSizerAndFit(sizer);
    CentreOnParent();
  }
};

// Whether a session bus can be reached without starting one: its address is
// given, or the user's runtime folder holds its socket.
bool HasSessionBus() {
  if (getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  struct stat socketFile {};
  return runtime != nullptr && stat((std::string(runtime) + "/bus").c_str(), &socketFile) == 0 &&
         S_ISSOCK(socketFile.st_mode);
}

// The program's folder, which holds its language files, tools and device
// libraries.
wxString ProgramFolder() { return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath(); }

// All monitors together.
ScreenArea VirtualScreen() {
  wxRect all;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) all.Union(wxDisplay(i).GetGeometry());
  return {all.x, all.y, all.width, all.height};
}

std::vector<LayoutPane> LayoutPanes(wxAuiManager &manager) {
  std::vector<LayoutPane> panes;
  const wxAuiPaneInfoArray &all = manager.GetAllPanes();
  for (size_t i = 0; i < all.size(); ++i)
    panes.push_back({all[i].name.utf8_string(), all[i].state, all[i].dock_direction == wxAUI_DOCK_CENTER});
  return panes;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CQVPlayerApp);

CQVPlayerApp::CQVPlayerApp() {
  Bind(wxEVT_MENU, &CQVPlayerApp::OnOpenRecentFile, this, ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST);
  Bind(wxEVT_MENU, &CQVPlayerApp::OnAppAbout, this, ID_APP_ABOUT);
}
CQVPlayerApp::~CQVPlayerApp() = default;

bool CQVPlayerApp::Initialize(int &argc, wxChar **argv) {
  // Variables the toolkit reads while it starts, set for its start alone:
  // programs started from here later get the environment as it was, and a
  // variable the user set stays as it is.
  std::vector<const char *> setHere;
  auto setForStart = [&setHere](const char *name, const char *value) {
    if (getenv(name) != nullptr) return;
    setenv(name, value, 1);
    setHere.push_back(name);
  };
  // Opening the display, the toolkit asks OpenGL which visuals it can draw
  // with, which loads the GL driver (without a graphics card a whole
  // compiler) and takes a good part of the start. Nothing here draws with
  // GL: the library puts its pictures into the windows itself.
  setForStart("GDK_GL", "disable");
  if (!HasSessionBus()) {
    // The accessibility bridge looks for its bus through the session bus.
    // Without one it starts a session bus of its own (a process, and a wait
    // for it) only to find no screen reader on it: a third of the toolkit's
    // start. Where a session bus is known the bridge is left to connect.
    setForStart("NO_AT_BRIDGE", "1");
    // For the program's whole life, before any thread runs: the sound
    // library asks for the session bus each time sound starts, and without
    // an address the bus library launches one by forking this process. A
    // fork holds every heap lock and the address space while it copies the
    // process: with sixteen cells open the window stopped for 30 to 40 ms.
    // An address of an unknown kind is refused at once.
    // The toolkit's settings store writes through that bus too, and warns
    // at each write it cannot make: without a bus they stay in memory.
    for (const auto &[name, value] : {std::pair{kSessionBus, "disabled:"}, std::pair{kSettingsStore, "memory"}}) {
      if (getenv(name) != nullptr) continue;
      setenv(name, value, 1);
      m_setForLife.push_back(name);
    }
  }
  const bool started = wxApp::Initialize(argc, argv);
  for (const char *name : setHere) unsetenv(name);
  return started;
}

void CQVPlayerApp::StartProgram(const char *const *argv) {
  // Started programs get the environment as the user gave it.
  wxExecuteEnv environment;
  wxGetEnvMap(&environment.env);
  for (const char *name : m_setForLife) environment.env.erase(name);
  wxExecute(argv, wxEXEC_ASYNC, nullptr, &environment);
}

bool CQVPlayerApp::OnInit() {
  // No heap arena count is set here: the library sets one a processor as it
  // loads. Capped to four, the UI thread shared its arena with decoding
  // threads and waited on their allocations, over 100 ms while sixteen
  // cells opened.
  SetAppName("Mirovue");
  wxString path = SettingsFilePath();
  m_pConfig = CSettingsConfig::Open(path);
  if (!m_pConfig->GetProblem().empty())
    std::fprintf(stderr, "mirovue: %s %s: the settings are the defaults and the file is not written\n",
                 static_cast<const char *>(path.utf8_str()), m_pConfig->GetProblem().c_str());
  // Written once now, as read: settings that cannot be saved (a read-only
  // home, a full disk) are told while the user can still do something about
  // it, not found missing at the next start.
  const bool saves = !m_pConfig->GetProblem().empty() || m_pConfig->Flush();
  m_pFileHistory = std::make_unique<wxFileHistory>(8, ID_FILE_MRU_FILE1);
  m_pConfig->SetPath(kRecentFiles);
  m_pFileHistory->Load(*m_pConfig);
  m_pConfig->SetPath("/");

  // Ctrl+C and kill close the window as its close box does, so the settings
  // are written. The sound library installs handlers of its own that only
  // queue a quit nobody reads, but leaves these in place.
  m_pModalDialogs = std::make_unique<ModalDialogs>();
  for (int signal : {SIGINT, SIGTERM}) SetSignalHandler(signal, &CQVPlayerApp::OnQuitSignal);

  // The core before goes first: its parts are one at a time in a process.
  m_pCore.reset();
  m_pCore = std::make_unique<PlayerCore>(UiThreadPoster(), ProgramFolder().ToStdString());
  m_pFrame = new CMainFrame(*m_pCore);
  g_pMainFrame = m_pFrame;
  SetTopWindow(m_pFrame);
  LoadLayout();
  LoadCustomState();
  // What of its own files the program could not read is said in the first
  // cell while it shows no picture (the error output has it too).
  wxString notice = m_pFrame->GetLanguageNotice();
  if (!m_pConfig->GetProblem().empty())
    notice += wxString(notice.empty() ? "" : "; ") + "Settings not read: " + wxFileName(path).GetFullName() + " " +
              wxString::FromUTF8(m_pConfig->GetProblem()) + "; defaults in use";
  if (!saves)
    notice += wxString(notice.empty() ? "" : "; ") + "Settings not saved: " + path + " cannot be written (" +
              wxString::FromUTF8(m_pConfig->GetWriteProblem()) + ")";
  m_pFrame->SetCellNotice(0, notice);
  m_pFrame->Show();
  return true;
}

wxFileConfig &CQVPlayerApp::GetConfig() { return *m_pConfig; }

CMainFrame *CQVPlayerApp::GetMainFrame() { return g_pMainFrame.load(); }

void CQVPlayerApp::ForgetFrame(CMainFrame *frame) {
  CMainFrame *expected = frame;
  g_pMainFrame.compare_exchange_strong(expected, nullptr);
}

void CQVPlayerApp::LoadLayout() {
  const ScreenArea screen = VirtualScreen();
  wxString panes;
  if (m_pConfig->Read(kLayout + "/Panes", &panes)) {
    wxAuiManager &manager = m_pFrame->GetAuiManager();
    if (IsUsableLayout(panes.utf8_string(), LayoutPanes(manager), screen))
      manager.LoadPerspective(panes);
    else
      std::fprintf(stderr, "mirovue: the saved layout of the panes does not parse or fit: the default is used\n");
  }
  m_pFrame->UpdatePaneCaptions();
  long width = 0, height = 0;
  const wxSize least = m_pFrame->GetMinSize();
  if (m_pConfig->Read(kLayout + "/Width", &width) && m_pConfig->Read(kLayout + "/Height", &height) &&
      IsUsableFrameSize(width, height, least.x, least.y, screen))
    m_pFrame->SetSize(wxSize(width, height));
}

int CQVPlayerApp::OnExit() {
  m_pConfig->SetPath(kRecentFiles);
  m_pFileHistory->Save(*m_pConfig);
  m_pConfig->SetPath("/");
  m_pConfig->Flush();
  return wxApp::OnExit();
}

void CQVPlayerApp::LoadCustomState() {
  MirovueSettings settings = LoadSettings(*m_pConfig);
  CellModel &model = m_pCore->Model();
  model.SetVolume(settings.volume);
  model.SetRecordFolder(FromWx(settings.recordFolder));
  model.SetDeviceAddress(FromWx(settings.deviceAddress));
  m_pFrame->UpdateMenuBarCaptions();
}

void CQVPlayerApp::SaveCustomState() {
  wxSize size = m_pFrame->GetSize();
  m_pConfig->Write(kLayout + "/Panes", m_pFrame->GetAuiManager().SavePerspective());
  m_pConfig->Write(kLayout + "/Width", long(size.x));
  m_pConfig->Write(kLayout + "/Height", long(size.y));
  const CellModel &model = m_pCore->Model();
  SaveSettings(*m_pConfig, {model.Volume(), ToWx(model.RecordFolder()), ToWx(model.DeviceAddress())});
}

void CQVPlayerApp::OnQuitSignal(int) {
  // A signal may come while a dialog is up, in the dialog's own loop.
  wxGetApp().m_pModalDialogs->EndAllThen([] {
    if (CMainFrame *frame = g_pMainFrame.load()) frame->Close(true);
  });
}

void CQVPlayerApp::OnOpenRecentFile(wxCommandEvent &event) {
  size_t entry = size_t(event.GetId() - ID_FILE_MRU_FILE1);
  if (entry >= m_pFileHistory->GetCount()) return;
  std::u16string path = FromWx(m_pFileHistory->GetHistoryFile(entry));
  CellModel &model = m_pCore->Model();
  int cell = model.CurrentCell();
  model.AddToPlaylist(cell, path);
  // An entry that no longer opens leaves the list (where it is by then).
  m_pCore->Cells().OpenFileInCell(path, cell, [this, path](bool opened) {
    if (opened) return;
    for (size_t i = 0; i < m_pFileHistory->GetCount(); ++i)
      if (FromWx(m_pFileHistory->GetHistoryFile(i)) == path) {
        m_pFileHistory->RemoveFileFromHistory(i);
        break;
      }
  });
}

void CQVPlayerApp::OnAppAbout(wxCommandEvent &) {
  CAboutDlg about(m_pFrame);
  about.ShowModal();
}
