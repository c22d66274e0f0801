// The main frame's menus and commands: the File, Play, View, Tool and Help
// menus, their update rules and the status panes' double clicks.
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <ctime>
#include <filesystem>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/player/play_commands.h"
#include "mirovue/core/rules/command_rules.h"
#include "mirovue/core/text/language_text.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/core/views/status_panes.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/main_status_bar.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "mirovue/widgets/wx_text.h"

namespace {

// In an id list given to MakeMenu, zero stands for a separator instead of a command, so no command
// listed there can have id 0.
constexpr int kSeparator = 0;

// Maps a pane command to the name its pane is looked up by in the dock manager; any id other than
// the playlist or attribute command gives "device", which is how ID_VIEW_DEVICE is served.
const char *PaneName(int id) {
  switch (id) {
    case ID_VIEW_PLAYLIST: return "playlist";
    case ID_VIEW_ATTRIBUTE: return "attribute";
    default: return "device";
  }
}

// The toolkit refuses empty menu texts, which a language file that lacks a
// key gives: such an entry shows a blank.
wxString MenuLabel(const wxString &text) { return text.empty() ? wxString(" ") : text; }

// The commands whose enabled and checked state comes from OnUpdateCommand; the picture, display
// and size commands of the view menus are bound for updates by id range in BindCommands instead.
constexpr int kUpdatedCommands[] = {
    ID_FILE_CLOSE, ID_FILE_CLOSE_ALL, ID_FILE_SNAPSHOT, ID_PLAY_PLAY_FORWARD, ID_PLAY_PLAY_BACKWARD, ID_PLAY_PAUSE,
    ID_PLAY_STOP, ID_PLAY_FASTER, ID_PLAY_SLOWER, ID_PLAY_NEXT_TIME, ID_PLAY_PREVIOUS_TIME, ID_PLAY_NEXT_FRAME,
    ID_PLAY_PREVIOUS_FRAME, ID_PLAY_SEEK_RATIO, ID_PLAY_SEEK_TIME, ID_PLAY_SEEK_INDEX, ID_PLAY_SOUND,
    ID_PLAY_VOLUME_UP, ID_PLAY_VOLUME_DOWN, ID_PLAY_VOLUME, ID_PLAY_SYNCHRONOUS_OPERATE, ID_VIEW_PLAYLIST,
    ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE, ID_VIEW_STATUS_BAR};

}  // namespace

// Each id other than kSeparator needs a command text entry, since its result is used without a
// check. Unmarked commands become normal items, marked ones radio items if IsRadioCommand holds
// and check items otherwise; the label is the language text of the entry's section and key
// followed by the command's accelerator.
wxMenu *CMainFrame::MakeMenu(std::initializer_list<int> ids) {
  auto *menu = new wxMenu;
  for (int id : ids) {
    if (id == kSeparator) {
      menu->AppendSeparator();
      continue;
    }
    auto command = FindCommandText(id);
    const wxItemKind kind = !IsMarkedCommand(id) ? wxITEM_NORMAL : IsRadioCommand(id) ? wxITEM_RADIO : wxITEM_CHECK;
    menu->Append(id, MenuLabel(Text(command->szMenuSection, command->szMenuKey)) + MenuAccelerator(id),
                 GetMessageString(id), kind);
  }
  return menu;
}

// 0 gives the picture menu, with the ten ids counted on from ID_VIEW_PICTURE_1 and the page
// commands. 1 gives the display-scale menu. Any other value gives the size menu.
wxMenu *CMainFrame::BuildViewMenu(int which) {
  switch (which) {
    case 0:
      return MakeMenu({ID_VIEW_PICTURE_1, ID_VIEW_PICTURE_1 + 1, ID_VIEW_PICTURE_1 + 2, ID_VIEW_PICTURE_1 + 3,
                       ID_VIEW_PICTURE_1 + 4, ID_VIEW_PICTURE_1 + 5, ID_VIEW_PICTURE_1 + 6, ID_VIEW_PICTURE_1 + 7,
                       ID_VIEW_PICTURE_1 + 8, ID_VIEW_PICTURE_1 + 9, kSeparator, ID_VIEW_PREVIOUS_PAGE,
                       ID_VIEW_NEXT_PAGE});
    case 1:
      return MakeMenu({ID_VIEW_DISPLAY_FULL, ID_VIEW_DISPLAY_ORIGINAL, ID_VIEW_DISPLAY_16_9, ID_VIEW_DISPLAY_11_9,
                       ID_VIEW_DISPLAY_4_3});
    default:
      return MakeMenu({ID_VIEW_SIZE_0_5X, ID_VIEW_SIZE_1X, ID_VIEW_SIZE_1_5X, ID_VIEW_SIZE_2X, kSeparator,
                       ID_VIEW_SIZE_FULL_SCREEN, ID_VIEW_SIZE_ZOOM_IN});
  }
}

// The context menu of a cell. In full screen, the full-screen size entry is relabelled with a text
// from the "Multi Video View" section, so that it offers to close full screen.
wxMenu *CMainFrame::BuildCellMenu(bool fullScreen) {
  wxMenu *menu = MakeMenu({ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_SNAPSHOT, kSeparator});
  menu->AppendSubMenu(MakeMenu({ID_PLAY_PLAY_FORWARD, ID_PLAY_PLAY_BACKWARD, ID_PLAY_PAUSE, ID_PLAY_STOP}),
                      MenuLabel(Text(kMainSection, u"IDS_CONTROL")));
  menu->AppendSubMenu(MakeMenu({ID_PLAY_FASTER, ID_PLAY_SLOWER}), MenuLabel(Text(kMainSection, u"IDS_SPEED")));
  menu->AppendSubMenu(MakeMenu({ID_PLAY_NEXT_TIME, ID_PLAY_PREVIOUS_TIME, ID_PLAY_NEXT_FRAME, ID_PLAY_PREVIOUS_FRAME,
                                kSeparator, ID_PLAY_SEEK_RATIO, ID_PLAY_SEEK_TIME, ID_PLAY_SEEK_INDEX}),
                      MenuLabel(Text(kMainSection, u"IDS_SEEK")));
  menu->AppendSubMenu(MakeMenu({ID_PLAY_SOUND, ID_PLAY_VOLUME_UP, ID_PLAY_VOLUME_DOWN}),
                      MenuLabel(Text(kMainSection, u"IDS_SOUND")));
  menu->AppendSeparator();
  menu->Append(ID_PLAY_SYNCHRONOUS_OPERATE, MenuLabel(Text(kMainSection, u"IDS_PLAY_SYNCHRONOUS_OPERATE")),
               GetMessageString(ID_PLAY_SYNCHRONOUS_OPERATE), wxITEM_CHECK);
  menu->AppendSeparator();
  menu->AppendSubMenu(BuildViewMenu(0), MenuLabel(Text(kMainSection, u"IDS_VIDEO")));
  menu->AppendSubMenu(BuildViewMenu(1), MenuLabel(Text(kMainSection, u"IDS_SCALE")));
  wxMenu *size = BuildViewMenu(2);
  if (fullScreen)
    size->SetLabel(ID_VIEW_SIZE_FULL_SCREEN, MenuLabel(Text(u"Multi Video View", u"IDS_VIEW_SIZE_CLOSE_FULL")));
  menu->AppendSubMenu(size, MenuLabel(Text(kMainSection, u"IDS_SIZE")));
  return menu;
}

void CMainFrame::CreateMenuBar() {
  auto *bar = new wxMenuBar;
  wxMenu *file = MakeMenu({ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_CLOSE_ALL, kSeparator, ID_FILE_SNAPSHOT, kSeparator});
  wxMenu *recent = new wxMenu;
  file->AppendSubMenu(recent, MenuLabel(Text(kMainSection, u"IDS_FILE_MRU_FILE1")),
                      Text(kMainSection, u"IDS_FILE_MRU_FILE_TIP"));
  file->AppendSeparator();
  file->Append(ID_APP_EXIT, MenuLabel(Text(kMainSection, u"IDS_APP_EXIT")), GetMessageString(ID_APP_EXIT));
  // The file history takes the recent-files submenu as one it keeps up to date, and the files it
  // already holds are put in now.
  wxGetApp().GetFileHistory().UseMenu(recent);
  wxGetApp().GetFileHistory().AddFilesToMenu(recent);

  wxMenu *play = new wxMenu;
  play->AppendSubMenu(MakeMenu({ID_PLAY_PLAY_FORWARD, ID_PLAY_PLAY_BACKWARD, ID_PLAY_PAUSE, ID_PLAY_STOP, kSeparator,
                                ID_PLAY_NEXT_FRAME, ID_PLAY_PREVIOUS_FRAME, ID_PLAY_NEXT_TIME, ID_PLAY_PREVIOUS_TIME}),
                      MenuLabel(Text(kMainSection, u"IDS_CONTROL")));
  play->AppendSubMenu(MakeMenu({ID_PLAY_FASTER, ID_PLAY_SLOWER}), MenuLabel(Text(kMainSection, u"IDS_SPEED")));
  play->AppendSubMenu(MakeMenu({ID_PLAY_SEEK_RATIO, ID_PLAY_SEEK_TIME, ID_PLAY_SEEK_INDEX}),
                      MenuLabel(Text(kMainSection, u"IDS_SEEK")));
  play->AppendSubMenu(MakeMenu({ID_PLAY_SOUND, ID_PLAY_VOLUME_UP, ID_PLAY_VOLUME_DOWN, ID_PLAY_VOLUME}),
                      MenuLabel(Text(kMainSection, u"IDS_SOUND")));
  play->AppendSeparator();
  play->Append(ID_PLAY_SYNCHRONOUS_OPERATE, MenuLabel(Text(kMainSection, u"IDS_PLAY_SYNCHRONOUS_OPERATE")),
               GetMessageString(ID_PLAY_SYNCHRONOUS_OPERATE), wxITEM_CHECK);

  wxMenu *view = new wxMenu;
  view->AppendSubMenu(BuildViewMenu(0), MenuLabel(Text(kMainSection, u"IDS_VIDEO")));
  view->AppendSubMenu(BuildViewMenu(1), MenuLabel(Text(kMainSection, u"IDS_SCALE")));
  view->AppendSubMenu(BuildViewMenu(2), MenuLabel(Text(kMainSection, u"IDS_SIZE")));
  view->AppendSeparator();
  // The pane and status bar toggles are check items; their labels are read from kMainSection with
  // each command's menu key, not from the command's own section.
  for (int id : {ID_VIEW_PLAYLIST, ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE, ID_VIEW_STATUS_BAR})
    view->Append(id, MenuLabel(Text(kMainSection, FindCommandText(id)->szMenuKey)) + MenuAccelerator(id),
                 GetMessageString(id), wxITEM_CHECK);

  // The top-level titles are a single space here, in line with MenuLabel's rule that menu texts
  // must not be empty.
  bar->Append(file, " ");
  bar->Append(play, " ");
  bar->Append(view, " ");
  bar->Append(MakeMenu({ID_TOOL_PARSE_STREAM, ID_TOOL_CONVERT_FORMAT, ID_TOOL_TRIM_FILE, ID_TOOL_EXTRACT_H264,
                        ID_TOOL_MERGE_FILE}),
              " ");
  bar->Append(MakeMenu({ID_APP_ABOUT}), " ");
  SetMenuBar(bar);
}

void CMainFrame::BindCommands() {
  Bind(wxEVT_MENU, &CMainFrame::OnFileOpen, this, ID_FILE_OPEN);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent &) { m_core.Cells().CloseCell(m_model.CurrentCell()); }, ID_FILE_CLOSE);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent &) { m_core.Cells().CloseAllCells(); }, ID_FILE_CLOSE_ALL);
  Bind(wxEVT_MENU, &CMainFrame::OnSnapshot, this, ID_FILE_SNAPSHOT);
  Bind(wxEVT_MENU, [this](wxCommandEvent &) { Close(); }, ID_APP_EXIT);
  for (int id : {ID_VIEW_PLAYLIST, ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE})
    Bind(wxEVT_MENU, &CMainFrame::OnTogglePane, this, id);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleStatusBar, this, ID_VIEW_STATUS_BAR);
  for (const ToolProgram &tool : ToolPrograms()) Bind(wxEVT_MENU, &CMainFrame::OnTool, this, tool.id);
  // The speed pane's double click is a play command; the picture size's
  // shows the picture at its size.
  for (const PlayCommand &command : PlayCommands()) Bind(wxEVT_MENU, &CMainFrame::OnPlayCommand, this, command.id);
  // The ID_VIEW_SIZE_1X command is posted rather than processed, so it runs through its own
  // binding after this handler has returned.
  Bind(
      wxEVT_MENU, [this](wxCommandEvent &) { wxPostEvent(this, wxCommandEvent(wxEVT_MENU, ID_VIEW_SIZE_1X)); },
      ID_INDICATOR_PICTURE_SIZE);
  // The seek mode is the id's distance from ID_PLAY_SEEK_RATIO: ratio gives 0, and the other ids
  // in the bound range give their offset from it.
  Bind(
      wxEVT_MENU, [this](wxCommandEvent &event) { m_model.SetSeekMode(event.GetId() - ID_PLAY_SEEK_RATIO); },
      ID_PLAY_SEEK_RATIO, ID_PLAY_SEEK_INDEX);
  Bind(
      wxEVT_MENU,
      [this](wxCommandEvent &event) {
        // Up and down each move the volume by exactly one step from the model's current value.
        m_model.SetVolume(m_model.Volume() + (event.GetId() == ID_PLAY_VOLUME_UP ? 1 : -1));
      },
      ID_PLAY_VOLUME_UP, ID_PLAY_VOLUME_DOWN);
  Bind(wxEVT_MENU, [this](wxCommandEvent &) { m_model.SetSyncOperate(!m_model.IsSyncOperate()); },
       ID_PLAY_SYNCHRONOUS_OPERATE);
  for (int id : kUpdatedCommands) Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, id);
  // The view's commands follow the same rules; it names its full-screen entry first.
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, ID_VIEW_PICTURE_1, ID_VIEW_SIZE_ZOOM_IN);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, ID_VIEW_SIZE_0_5X, ID_VIEW_SIZE_2X);
}

// Combines the model's facts with what only the frame knows: which panes are shown and whether the
// status bar is. With no status bar it counts as hidden; with no view, the view's facts are left
// as the model gave them.
FrameFacts CMainFrame::ReadFrameFacts() {
  FrameFacts facts = ReadModelFacts(m_model);
  facts.playlistShown = m_mgr.GetPane(PaneName(ID_VIEW_PLAYLIST)).IsShown();
  facts.attributeShown = m_mgr.GetPane(PaneName(ID_VIEW_ATTRIBUTE)).IsShown();
  facts.deviceShown = m_mgr.GetPane(PaneName(ID_VIEW_DEVICE)).IsShown();
  facts.statusBarShown = m_wndStatusBar && m_wndStatusBar->IsShown();
  if (m_wndView) m_wndView->ReadViewFacts(facts);
  return facts;
}

// Reads fresh facts on every call and never uses the cached facts of an update round.
CommandState CMainFrame::GetCommandState(int id) { return CommandStateOf(id, ReadFrameFacts()); }

void CMainFrame::RunCommand(wxCommandEvent &command) { GetEventHandler()->ProcessEvent(command); }

// Counts nested update passes on the frame. Only the outermost pass clears the cached facts, both
// on entry and on exit, so facts read in one pass never serve a later one, and a pass nested
// inside another shares its cache.
class CMainFrame::UpdateRound {
 public:
  explicit UpdateRound(CMainFrame &frame) : m_frame(frame) {
    if (m_frame.m_nUpdateRounds++ == 0) m_frame.m_roundFacts.reset();
  }
  ~UpdateRound() {
    if (--m_frame.m_nUpdateRounds == 0) m_frame.m_roundFacts.reset();
  }
  UpdateRound(const UpdateRound &) = delete;
  UpdateRound &operator=(const UpdateRound &) = delete;

 private:
  CMainFrame &m_frame;
};

void CMainFrame::DoMenuUpdates(wxMenu *menu) {
  const UpdateRound round(*this);
  wxFrame::DoMenuUpdates(menu);
}

bool CMainFrame::SendIdleEvents(wxIdleEvent &event) {
  const UpdateRound round(*this);
  return wxFrame::SendIdleEvents(event);
}

// Inside a round, the first call reads the facts and later calls reuse them; outside a round,
// every call reads them again. For example, updating a menu of twenty commands in one round reads
// the facts once and adds one to m_nUpdateFactReads.
const FrameFacts &CMainFrame::UpdateFacts() {
  if (m_nUpdateRounds == 0 || !m_roundFacts) {
    m_roundFacts = ReadFrameFacts();
    ++m_nUpdateFactReads;
  }
  return *m_roundFacts;
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent &event) {
  const CommandState state = CommandStateOf(event.GetId(), UpdateFacts());
  event.Enable(state.enabled);
  // Only marked commands have a checked state to set; for the others only the enabled state is
  // set.
  if (IsMarkedCommand(event.GetId())) event.Check(state.checked);
}

// Each cell that RunPlayCommand acts on has its zone shown through the callback. For stop, the
// returned cells also lose their zone and zoom window. Full screen is closed when there are
// command targets and either synchronous operation is on or the full-screen cell is the current
// one.
void CMainFrame::OnPlayCommand(wxCommandEvent &event) {
  const PlayCommand &command = *FindPlayCommand(event.GetId());
  const std::vector<int> cells = RunPlayCommand(command, m_model, m_core.Cells(),
                                                [this](int cell) { m_wndView->GetCellWindow(cell)->ShowZone(true); });
  if (command.id != ID_PLAY_STOP) return;
  for (int cell : cells) {
    m_wndView->GetCellWindow(cell)->ShowZone(false);
    m_wndView->CloseZoomWindow(cell);
  }
  if (!m_model.CommandTargets().empty() &&
      (m_model.IsSyncOperate() || m_wndView->GetFullScreenCell() == m_model.CurrentCell()))
    m_wndView->CloseFullScreen();
}

// The suggested name comes from the model, the current cell and the local time. The record folder
// is created with its parents first, so the dialog can open in it; an existing file is overwritten
// only after the dialog asks.
void CMainFrame::OnSnapshot(wxCommandEvent &) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const wxString name = ToWx(SnapshotName(m_model, m_model.CurrentCell(), local));
  const wxString folder = ToWx(m_model.RecordFolder());
  wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  const wxString filter = ToWx(DialogFilter(FromWx(Text(kMainSection, u"IDS_SAVE_FILTER"))));
  wxFileDialog dialog(this, wxEmptyString, folder, name, filter, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  StartSnapshot(dialog.GetPath());
}

void CMainFrame::StartSnapshot(const wxString &chosen) {
  // Asked again: the player may have stopped or gone while the dialog that
  // chose the name was open.
  if (!GetCommandState(ID_FILE_SNAPSHOT).enabled) return;
  // Any running snapshot timer is stopped first. It restarts only when Start returns an interval,
  // so a snapshot that gives none leaves no timer running.
  m_snapshotTimer.Stop();
  if (const std::optional<int> interval = m_snapshot.Start(m_model.CurrentCell(), FromWx(chosen)))
    m_snapshotTimer.Start(*interval);
}

// The result is shown in pane 0 as eight hex digits of its unsigned value; for example, a result
// of -1 shows as 0xFFFFFFFF.
void CMainFrame::OnSnapshotFailed(const std::u16string &path, LONG result) {
  m_snapshotTimer.Stop();
  m_wndStatusBar->SetStatusText(wxString::Format("%s: %s (0x%08X)", Text(kMainSection, u"IDS_FILE_SNAPSHOT_MENU"),
                                                 ToWx(path), unsigned(result)),
                                0);
  wxBell();
}

// Empty names are skipped. Only files that the model accepts into the playlist enter the
// recent-files history.
void CMainFrame::AddToPlaylist(int cell, const wxArrayString &files) {
  wxFileHistory &recent = wxGetApp().GetFileHistory();
  // Last first, so the files head the list in their own order.
  for (size_t i = files.size(); i-- > 0;) {
    if (files[i].empty()) continue;
    if (m_model.AddToPlaylist(cell, FromWx(files[i]))) recent.AddFileToHistory(files[i]);
  }
}

void CMainFrame::OnFileOpen(wxCommandEvent &) {
  wxArrayString chosen;
  if (ChooseFilesToOpen(kMainSection, &chosen)) OpenFiles(chosen);
}

// The section selects whose open-filter text is used. On cancel this returns false and leaves
// paths untouched.
bool CMainFrame::ChooseFilesToOpen(std::u16string_view section, wxArrayString *paths) {
  const wxString filter = ToWx(DialogFilter(FromWx(Text(section, u"IDS_OPEN_FILTER"))));
  wxFileDialog dialog(this, wxEmptyString, wxEmptyString, wxEmptyString, filter,
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  dialog.GetPaths(*paths);
  return true;
}

// With synchronous operation on, the files span cells first through first plus their count minus
// one, and each cell's playlist gains the file opened there. Otherwise every chosen file joins the
// current cell's playlist, and only the first one is opened, in the current cell.
void CMainFrame::OpenFiles(const wxArrayString &chosen) {
  if (m_model.IsSyncOperate()) {
    // One file a cell from the current one on; a file that does not open
    // leaves its cell to the next file.
    std::vector<std::u16string> files;
    for (const wxString &name : chosen)
      if (!name.empty()) files.push_back(FromWx(name));
    const int first = m_model.CurrentCell();
    m_core.OpenFilesOverCells(first, first + int(files.size()) - 1, files, Spread::EachFileOnce,
                              [this](int cell, const std::u16string &file) {
                                AddToPlaylist(cell, wxArrayString(1, ToWx(file)));
                              });
    return;
  }
  AddToPlaylist(m_model.CurrentCell(), chosen);
  if (!chosen.empty()) m_core.Cells().OpenFileInCell(FromWx(chosen[0]), m_model.CurrentCell());
}

void CMainFrame::OnTogglePane(wxCommandEvent &event) {
  // The pane's window is taken before Update, so it can be activated once the layout shows it.
  wxAuiPaneInfo &pane = m_mgr.GetPane(PaneName(event.GetId()));
  const bool show = !pane.IsShown();
  wxWindow *window = pane.window;
  pane.Show(show);
  m_mgr.Update();
  // A pane called up is there to be used.
  if (show) ActivatePane(window);
}

void CMainFrame::OnToggleStatusBar(wxCommandEvent &) {
  m_wndStatusBar->Show(!m_wndStatusBar->IsShown());
  // Sending a size event makes the frame lay out its client area again, now with or without the
  // bar.
  SendSizeEvent();
}

void CMainFrame::OnTool(wxCommandEvent &event) {
  // The program path is the module folder joined with the tool's name, converted with the
  // file-name encoding for the file-system check and the start.
  std::string path = (m_strModuleFolder + "/" + FindToolProgram(event.GetId())->name).ToStdString(wxConvFile);
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return;  // a missing tool starts nothing
  // Started directly, without a shell, with no arguments; the child is
  // reaped by the toolkit and nobody waits for it.
  const char *argv[] = {path.c_str(), nullptr};
  wxGetApp().StartProgram(argv);
}

// Pane 0 always shows CPU use and stays enabled. Panes 1 onward take texts[i - 1] from the current
// cell's player and are enabled only when that cell has a player, so the texts must cover every
// indicator after the first.
void CMainFrame::UpdateStatusPanes() {
  const CellFacts player = ReadCellFacts(m_model.Cell(m_model.CurrentCell()).hPlayer.load());
  m_wndStatusBar->SetIndicator(0, ToWx(CpuPaneText(m_CpuUsage.ProcessPercent(), m_CpuUsage.TotalPercent())), true);
  const std::vector<std::u16string> texts = PlayerPaneTexts(player);
  for (int i = 1; i < CMainStatusBar::kIndicators; ++i)
    m_wndStatusBar->SetIndicator(i, ToWx(texts[size_t(i - 1)]), player.hasPlayer);
}
