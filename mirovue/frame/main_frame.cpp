#include "mirovue/frame/main_frame.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/aui/auibar.h>
#include <wx/aui/dockart.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <cstdio>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/devices/device_search.h"
#include "mirovue/core/system/input_file.h"
#include "mirovue/core/text/language.h"
#include "mirovue/core/text/language_text.h"
#include "mirovue/devices/device_wnd.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_status_bar.h"
#include "mirovue/frame/settings.h"
#include "mirovue/views/attribute_wnd.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/playlist_wnd.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "mirovue/widgets/toolbar_icons.h"
#include "mirovue/widgets/wx_text.h"
#include "platform/kernel/kernel.h"

namespace {
constexpr int kStatusRefreshMs = 200;
// The window is never smaller than this, and leaves the picture view at
// least kViewRoom pixels beside the docking panes at their first widths.
const wxSize kLeastFrameSize(400, 300);
constexpr int kViewRoom = 160;
// The first size, widened when the view's toolbar needs more room.
const wxSize kFirstFrameSize(1024, 720);

struct PaneCaption {
  const char *name;
  std::u16string_view key;
  int command;  // the View entry that shows the pane
};
constexpr PaneCaption kPaneCaptions[] = {
    {"playlist", u"IDS_PLAYLIST_WINDOW_NAME", ID_VIEW_PLAYLIST},
    {"attribute", u"IDS_ATTRIBUTE_WINDOW_NAME", ID_VIEW_ATTRIBUTE},
    {"device", u"IDS_DEVICE_WINDOW_NAME", ID_VIEW_DEVICE},
};
}  // namespace

CMainFrame::CMainFrame(PlayerCore &core)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString),
      m_core(core),
      m_model(core.Model()),
      m_gate([this] { return ReadFrameFacts(); }),
      m_statusTimer(this),
      m_snapshotTimer(this) {
  m_CpuUsage.Init();
  m_CpuUsage.SetProcess(static_cast<uint32_t>(getpid()));
  m_strModuleFolder = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
  LanguageChoice language = ChooseLanguageFile(m_strModuleFolder.ToStdString(wxConvFile), GetUserDefaultUILanguage());
  m_wLangId = language.langId;
  if (std::string problem = LoadLanguageFile(m_IniFile, language); !problem.empty()) {
    std::fprintf(stderr, "mirovue: %s %s: the texts stay empty\n", language.path.c_str(), problem.c_str());
    const wxString name = wxFileName(wxString::FromUTF8(language.path)).GetFullName();
    m_strLanguageNotice = "Texts not read: " + name + " " + wxString::FromUTF8(problem);
  }

  SetTitle(Text(kMainSection, u"IDS_PLAYER_TITLE_NEUTRAL"));
  SetIcons(ProgramIcons());
  m_mgr.SetManagedWindow(this);
  // The pane that holds the focus shows it in its caption.
  m_mgr.SetFlags(m_mgr.GetFlags() | wxAUI_MGR_ALLOW_ACTIVE_PANE);
  CreateMenuBar();
  m_wndView = new CMultiVideoView(this, m_core, *this);
  m_wndStatusBar = new CMainStatusBar(this, *this);
  SetStatusBar(m_wndStatusBar);
  m_mgr.AddPane(m_wndView, wxAuiPaneInfo().Name("view").CenterPane());
  CreateDockingWindows();
  m_mgr.Update();
  BindCommands();
  // Idle time brings up to date only the windows whose entries follow the
  // command rules: the frame (the toolkit may bring its menus up to date in
  // idle time; it always does when one opens) and the toolbars of the view
  // and the panes. Otherwise each of the hundreds of windows of the cells
  // sends an update event of its own on every idle pass, which climbs
  // through the view to the frame.
  wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
  wxWindow *const updated[] = {this, m_wndView->GetToolBar(), m_wndDevice->GetToolBar(),
                               static_cast<CPlaylistWnd *>(m_wndPlaylist)->GetToolBar()};
  for (wxWindow *window : updated) window->SetExtraStyle(window->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_MENU_HIGHLIGHT, &CMainFrame::OnMenuHighlight, this);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent &event) {
    if (event.GetKeyCode() == WXK_F6 && (event.GetModifiers() & ~wxMOD_SHIFT) == 0)
      MovePaneFocus(!event.ShiftDown());
    else
      event.Skip();
  });
  Bind(wxEVT_TIMER, [this](wxTimerEvent &) { UpdateStatusPanes(); }, m_statusTimer.GetId());
  Bind(
      wxEVT_TIMER,
      [this](wxTimerEvent &) {
        if (!m_snapshot.TakeNext()) m_snapshotTimer.Stop();
      },
      m_snapshotTimer.GetId());
  m_statusTimer.Start(kStatusRefreshMs);
  m_cellChanged = m_model.OnCellChanged([this](int cell) { UpdateTitle(cell); });
  m_currentCellChanged = m_model.OnCurrentCellChanged([this](int cell) { UpdateTitle(cell); });
  UpdateTitle(m_model.CurrentCell());
}

CMainFrame::~CMainFrame() {
  m_statusTimer.Stop();
  m_wndAttribute->LeaveFrame();
  // The player ends while its windows still stand (see PlayerCore::Finish):
  // once it has, no library thread reaches a window any more.
  m_core.Finish();
  wxGetApp().ForgetFrame(this);
  m_CpuUsage.Close();
  m_mgr.UnInit();
}

bool CMainFrame::Show(bool show) {
  // Under a window manager the toolkit puts off the first showing until the
  // manager has told it the size of the window's frame, and meanwhile makes
  // the window's native window at a stand-in width of two pixels. Shown, the
  // window is laid out at that width before the manager's answer to the
  // real size comes, narrower than the menu bar can be (a complaint of the
  // toolkit on every start). Given its own size before it is made, the
  // native window starts at that size and the toolkit needs no stand-in.
  auto *window = static_cast<GtkWidget *>(GetHandle());
  if (show && !gtk_widget_get_realized(window)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(window, &allocation);
    allocation.width = GetSize().x;
    allocation.height = GetSize().y;
    gtk_widget_set_allocation(window, &allocation);
  }
  return wxFrame::Show(show);
}

bool CMainFrame::GetText(std::u16string_view key, wxString &out, std::u16string_view section) const {
  const char16_t *text = m_IniFile.GetString(std::u16string(section).c_str(), std::u16string(key).c_str(), u"");
  out = text ? ToWx(ShownText(text)) : wxString();
  return !out.empty();
}

wxString CMainFrame::Text(std::u16string_view section, std::u16string_view key) const {
  wxString text;
  GetText(key, text, section);
  return text;
}

wxString CMainFrame::GetMessageString(int id) const {
  auto command = FindCommandText(id);
  return command && !command->szPromptKey.empty() ? Text(command->szPromptSection, command->szPromptKey) : wxString();
}

void CMainFrame::CreateDockingWindows() {
  m_wndPlaylist = new CPlaylistWnd(this, *this, m_core);
  m_wndAttribute = new CAttributeWnd(this, this, m_core);
  m_wndDevice = new CDeviceWnd(this, *this, m_core);
  struct Pane {
    wxWindow *window;
    int width;
    bool right;
  };
  // In the order of the caption table.
  const Pane panes[] = {
      {m_wndPlaylist, 200, true},
      // Row names and values side by side need more room than a list of paths.
      {m_wndAttribute, 320, true},
      {m_wndDevice, 150, false},
  };
  for (size_t i = 0; i < std::size(panes); ++i) {
    const Pane &pane = panes[i];
    wxAuiPaneInfo info = wxAuiPaneInfo()
                             .Name(kPaneCaptions[i].name)
                             .Caption(Text(kMainSection, kPaneCaptions[i].key))
                             .Icon(PaneIcon(kPaneCaptions[i].command))
                             .BestSize(pane.width, 200)
                             .MinSize(100, 100)
                             .CloseButton(true)
                             .Hide();
    m_mgr.AddPane(pane.window, pane.right ? info.Right() : info.Left());
  }
  // A dock is as wide as its widest pane, its borders and the sash beside it.
  wxAuiDockArt *art = m_mgr.GetArtProvider();
  const int edges = 2 * art->GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE) + art->GetMetric(wxAUI_DOCKART_SASH_SIZE);
  int left = 0, right = 0;
  for (const Pane &pane : panes) {
    int &dock = pane.right ? right : left;
    dock = std::max(dock, pane.width + edges);
  }
  SetMinSize(wxSize(std::max(kLeastFrameSize.x, left + right + kViewRoom), kLeastFrameSize.y));
  // At first the view shows every button of its toolbar beside the panes
  // (they would otherwise hide behind the toolbar's overflow arrow), as far as
  // the screen is wide. A saved size replaces this one.
  const int wanted = left + right + m_wndView->GetToolBar()->GetBestSize().x + edges;
  const int screen = std::max(kFirstFrameSize.x, wxGetClientDisplayRect().width);
  SetSize(wxSize(std::clamp(wanted, kFirstFrameSize.x, screen), kFirstFrameSize.y));
}

void CMainFrame::UpdatePaneCaptions() {
  for (const auto &pane : kPaneCaptions)
    m_mgr.GetPane(pane.name).Caption(Text(kMainSection, pane.key)).Icon(PaneIcon(pane.command));
  m_mgr.Update();
}

void CMainFrame::ActivatePane(wxWindow *pane) {
  pane->SetFocus();
  // The manager marks the pane that gets the focus itself, but only once
  // the toolkit reports the focus, which it does not while another program
  // is in front.
  wxAuiPaneInfoArray &panes = m_mgr.GetAllPanes();
  for (size_t i = 0; i < panes.size(); ++i) panes[i].SetFlag(wxAuiPaneInfo::optionActive, panes[i].window == pane);
  Refresh();
}

void CMainFrame::MovePaneFocus(bool forward) {
  std::vector<wxWindow *> ring{m_wndView};
  for (const auto &pane : kPaneCaptions)
    if (const wxAuiPaneInfo &info = m_mgr.GetPane(pane.name); info.IsShown()) ring.push_back(info.window);
  // Where the focus is: the window of the ring that holds it (a cell window
  // is the view's, a floating pane is still its pane), else the view.
  size_t at = 0;
  for (wxWindow *focus = wxWindow::FindFocus(); focus != nullptr; focus = focus->GetParent()) {
    auto found = std::find(ring.begin(), ring.end(), focus);
    if (found == ring.end()) continue;
    at = size_t(found - ring.begin());
    break;
  }
  wxWindow *next = ring[(at + (forward ? 1 : ring.size() - 1)) % ring.size()];
  if (next == m_wndView)
    m_wndView->SetFocus();
  else
    ActivatePane(next);
}

void CMainFrame::UpdateMenuBarCaptions() {
  static constexpr std::u16string_view kKeys[] = {u"IDS_FILE", u"IDS_PLAY", u"IDS_VIEW", u"IDS_TOOL", u"IDS_HELP"};
  wxMenuBar *bar = GetMenuBar();
  for (size_t i = 0; bar != nullptr && i < std::size(kKeys) && i < bar->GetMenuCount(); ++i)
    bar->SetMenuLabel(i, Text(kMainSection, kKeys[i]));
}

void CMainFrame::SetCellNotice(int cell, const wxString &notice) {
  if (m_wndView && CellModel::IsCell(cell)) m_wndView->GetCellWindow(cell)->SetNotice(notice);
}

DeviceSearchOptions CMainFrame::SearchOptions() const { return LoadSearchOptions(wxGetApp().GetConfig()); }

void CMainFrame::UpdateTitle(int cell) {
  if (cell < 0 || cell >= PLAY_CELL_COUNT || cell != m_model.CurrentCell()) return;
  const std::u16string text = m_model.CurrentFile(cell);
  SetTitle(ToWx(FormatTitle(FromWx(Text(kMainSection, u"IDS_PLAYER_TITLE_NEUTRAL")), cell,
                            m_model.Cell(cell).hPlayer.load() != nullptr, text)));
}

bool CMainFrame::TryBefore(wxEvent &event) {
  if (event.GetEventType() == wxEVT_MENU) {
    // A refused command is done with: no handler of the view, the frame or
    // the application sees it.
    if (!m_gate.Admits(event.GetId())) return true;
    if (m_wndView && m_wndView->RunCommand(static_cast<wxCommandEvent &>(event))) return true;
  } else if (m_wndView && event.GetEventType() == wxEVT_UPDATE_UI && event.GetEventObject() != m_wndView &&
             m_wndView->ProcessWindowEventLocally(event)) {
    return true;
  }
  return wxFrame::TryBefore(event);
}

void CMainFrame::OnMenuHighlight(wxMenuEvent &event) {
  // The recent-file entries are the file list's own and carry no prompt.
  int id = event.GetMenuId();
  if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST)
    DoGiveHelp(GetMessageString(id), true);
  else
    event.Skip();
}

void CMainFrame::OnClose(wxCloseEvent &event) {
  m_wndAttribute->LeaveFrame();  // an edit under way is applied, and saved below
  wxGetApp().SaveCustomState();
  event.Skip();
}
