// The main frame's menus and commands: the File, Play, View, Tool and Help
// menus, their update rules and the status panes' double clicks.
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <filesystem>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/commands/speed_table.h"
#include "mirovue/core/rules/command_rules.h"
#include "mirovue/core/text/language_text.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/core/views/slider_logic.h"
#include "mirovue/core/views/view_layout.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/main_status_bar.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "mirovue/widgets/wx_text.h"

namespace {

constexpr int kSeparator = 0;

using OpenedFiles = CellPlayers::OpenedFiles;

struct ToolProgram {
  int id;
  const char *name;
};
constexpr ToolProgram kToolPrograms[] = {
    {ID_TOOL_PARSE_STREAM, "Tulvo"}, {ID_TOOL_CONVERT_FORMAT, "Draxo"}, {ID_TOOL_TRIM_FILE, "Skarn"},
    {ID_TOOL_EXTRACT_H264, "Plimm"}, {ID_TOOL_MERGE_FILE, "Wendu"},
};

// Keys with a modifier are the menus' own accelerators; the plain keys of
// play control belong to the picture view.
const char *Accelerator(int id) {
  switch (id) {
    case ID_FILE_OPEN: return "\tCtrl+O";
    case ID_FILE_SNAPSHOT: return "\tCtrl+S";
    case ID_PLAY_FASTER: return "\tCtrl+Up";
    case ID_PLAY_SLOWER: return "\tCtrl+Down";
    case ID_PLAY_SOUND: return "\tCtrl+M";
    case ID_VIEW_PLAYLIST: return "\tCtrl+Alt+L";
    case ID_VIEW_ATTRIBUTE: return "\tCtrl+Alt+A";
    case ID_VIEW_DEVICE: return "\tCtrl+Alt+D";
    case ID_VIEW_STATUS_BAR: return "\tCtrl+Alt+S";
    case ID_VIEW_SIZE_FULL_SCREEN: return "\tCtrl+Enter";
    default: return "";
  }
}

// Entries of which exactly one is marked (play state, seek mode, grid,
// display ratio) are radio items; the other marked entries check items.
// The update rules set the marks as the player's state says.
wxItemKind KindOf(int id) {
  if (!IsMarkedCommand(id)) return wxITEM_NORMAL;
  const bool oneOfAGroup = (id >= ID_VIEW_PICTURE_1 && id <= ID_VIEW_PICTURE_1 + 9) ||
                           (id >= ID_VIEW_DISPLAY_FULL && id <= ID_VIEW_DISPLAY_4_3) || id == ID_PLAY_PLAY_FORWARD ||
                           id == ID_PLAY_PLAY_BACKWARD || id == ID_PLAY_PAUSE || id == ID_PLAY_STOP ||
                           id == ID_PLAY_SEEK_RATIO || id == ID_PLAY_SEEK_TIME || id == ID_PLAY_SEEK_INDEX;
  return oneOfAGroup ? wxITEM_RADIO : wxITEM_CHECK;
}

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

constexpr int kPlayCommands[] = {ID_PLAY_PLAY_FORWARD, ID_PLAY_PLAY_BACKWARD, ID_PLAY_PAUSE, ID_PLAY_STOP,
                                 ID_PLAY_FASTER, ID_PLAY_SLOWER, ID_PLAY_NEXT_TIME, ID_PLAY_PREVIOUS_TIME,
                                 ID_PLAY_NEXT_FRAME, ID_PLAY_PREVIOUS_FRAME, ID_PLAY_SOUND};
constexpr int kUpdatedCommands[] = {
    ID_FILE_CLOSE, ID_FILE_CLOSE_ALL, ID_FILE_SNAPSHOT, ID_PLAY_PLAY_FORWARD, ID_PLAY_PLAY_BACKWARD, ID_PLAY_PAUSE,
    ID_PLAY_STOP, ID_PLAY_FASTER, ID_PLAY_SLOWER, ID_PLAY_NEXT_TIME, ID_PLAY_PREVIOUS_TIME, ID_PLAY_NEXT_FRAME,
    ID_PLAY_PREVIOUS_FRAME, ID_PLAY_SEEK_RATIO, ID_PLAY_SEEK_TIME, ID_PLAY_SEEK_INDEX, ID_PLAY_SOUND,
    ID_PLAY_VOLUME_UP, ID_PLAY_VOLUME_DOWN, ID_PLAY_VOLUME, ID_PLAY_SYNCHRONOUS_OPERATE, ID_VIEW_PLAYLIST,
    ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE, ID_VIEW_STATUS_BAR};

}  // namespace

wxMenu *CMainFrame::MakeMenu(std::initializer_list<int> ids) {
  auto *menu = new wxMenu;
  for (int id : ids) {
    if (id == kSeparator) {
      menu->AppendSeparator();
      continue;
    }
    auto command = FindCommandText(id);
    menu->Append(id, MenuLabel(Text(command->szMenuSection, command->szMenuKey)) + Accelerator(id),
                 GetMessageString(id), KindOf(id));
  }
  return menu;
}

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
  for (int id : {ID_VIEW_PLAYLIST, ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE, ID_VIEW_STATUS_BAR})
    view->Append(id, MenuLabel(Text(kMainSection, FindCommandText(id)->szMenuKey)) + Accelerator(id),
                 GetMessageString(id), wxITEM_CHECK);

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
  Bind(wxEVT_MENU, &CMainFrame::OnFileClose, this, ID_FILE_CLOSE);
  Bind(wxEVT_MENU, &CMainFrame::OnFileCloseAll, this, ID_FILE_CLOSE_ALL);
  Bind(wxEVT_MENU, &CMainFrame::OnSnapshot, this, ID_FILE_SNAPSHOT);
  Bind(wxEVT_MENU, [this](wxCommandEvent &) { Close(); }, ID_APP_EXIT);
  for (int id : {ID_VIEW_PLAYLIST, ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE})
    Bind(wxEVT_MENU, &CMainFrame::OnTogglePane, this, id);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleStatusBar, this, ID_VIEW_STATUS_BAR);
  for (const auto &tool : kToolPrograms) Bind(wxEVT_MENU, &CMainFrame::OnTool, this, tool.id);
  Bind(wxEVT_MENU, &CMainFrame::OnIndicatorClick, this, ID_INDICATOR_CPU_USAGE, ID_INDICATOR_DURATION);
  for (int id : kPlayCommands) Bind(wxEVT_MENU, &CMainFrame::OnPlayCommand, this, id);
  Bind(wxEVT_MENU, &CMainFrame::OnSeekMode, this, ID_PLAY_SEEK_RATIO, ID_PLAY_SEEK_INDEX);
  Bind(wxEVT_MENU, &CMainFrame::OnVolumeStep, this, ID_PLAY_VOLUME_UP, ID_PLAY_VOLUME_DOWN);
  Bind(wxEVT_MENU, [this](wxCommandEvent &) { m_model.SetSyncOperate(!m_model.IsSyncOperate()); },
       ID_PLAY_SYNCHRONOUS_OPERATE);
  for (int id : kUpdatedCommands) Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, id);
  // The view's commands follow the same rules; it names its full-screen entry first.
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, ID_VIEW_PICTURE_1, ID_VIEW_SIZE_ZOOM_IN);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, ID_VIEW_SIZE_0_5X, ID_VIEW_SIZE_2X);
}

FrameFacts CMainFrame::ReadFrameFacts() {
  FrameFacts facts;
  const PLAY_CELL &current = m_model.Current();
  facts.currentCell = m_model.CurrentCell();
  facts.current = ReadCellFacts(current.hPlayer.load(), CELL_FACTS_STATE);
  facts.seekMode = current.nSeekMode;
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) {
    facts.cellHasPlayer[i] = m_model.Cell(i).hPlayer.load() != nullptr;
    facts.cellLinked[i] = m_model.Cell(i).link.Linked();
  }
  facts.syncOperate = m_model.IsSyncOperate();
  facts.playlistShown = m_mgr.GetPane(PaneName(ID_VIEW_PLAYLIST)).IsShown();
  facts.attributeShown = m_mgr.GetPane(PaneName(ID_VIEW_ATTRIBUTE)).IsShown();
  facts.deviceShown = m_mgr.GetPane(PaneName(ID_VIEW_DEVICE)).IsShown();
  facts.statusBarShown = m_wndStatusBar && m_wndStatusBar->IsShown();
  if (m_wndView) m_wndView->ReadViewFacts(facts);
  return facts;
}

CommandState CMainFrame::GetCommandState(int id) { return CommandStateOf(id, ReadFrameFacts()); }

void CMainFrame::RunCommand(wxCommandEvent &command) { GetEventHandler()->ProcessEvent(command); }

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
  if (IsMarkedCommand(event.GetId())) event.Check(state.checked);
}

void CMainFrame::ShowZoneWithPicture(int cell) {
  DWORD width = 0, height = 0;
  PLAY_HANDLE player = m_model.Cell(cell).hPlayer.load();
  if (player && QV_PLAY2_GetPictureSize(player, &width, &height) >= 0 && width > 0 && height > 0)
    m_wndView->GetCellWindow(cell)->ShowZone(true);
}

void CMainFrame::OnPlayCommand(wxCommandEvent &event) {
  FrameFacts facts = ReadFrameFacts();
  const int id = event.GetId();
  std::vector<int> cells = m_model.CommandTargets();
  // The sound switch follows the first cell, so all cells end up alike.
  bool soundOn = cells.empty() || !ReadCellFacts(m_model.Cell(cells.front()).hPlayer.load(), CELL_FACTS_STATE)
                                       .HasFlag(PLAY_FLAG_AUDIO_DECODE);
  // The calls run on the cells' workers; what the windows show follows
  // when they have answered.
  for (int cell : cells) {
    // Under synchronous operation every cell's own player must allow the
    // command too: backward play and steps need that file's index. The
    // dispatcher asked about the current cell's player only.
    facts.current = ReadCellFacts(m_model.Cell(cell).hPlayer.load(), CELL_FACTS_STATE);
    if (!CommandStateOf(id, facts).enabled) continue;
    CViewportWnd *window = m_wndView->GetCellWindow(cell);
    const CellPlayers::PlayerDone shown = [this, cell](LONG) { ShowZoneWithPicture(cell); };
    switch (id) {
      case ID_PLAY_PLAY_FORWARD:
        m_core.Cells().PostShowAndPlay(cell, QV_PLAY2_Play, shown);
        break;
      case ID_PLAY_PLAY_BACKWARD:
        // Backward play may first wait for the file's index.
        m_core.Cells().PostShowAndPlay(cell, QV_PLAY2_PlayBackward, shown);
        break;
      case ID_PLAY_PAUSE:
        m_core.Cells().PostPlayerCall(cell, QV_PLAY2_Pause);
        break;
      case ID_PLAY_STOP:
        m_core.Cells().PostPlayerCall(cell, QV_PLAY2_Stop);
        window->ShowZone(false);
        m_wndView->CloseZoomWindow(cell);
        break;
      case ID_PLAY_FASTER:
      case ID_PLAY_SLOWER:
        // From the speed the player has when the call runs, so that quick
        // presses each take a step.
        m_core.Cells().PostPlayerCall(cell, [faster = id == ID_PLAY_FASTER](PLAY_HANDLE player) {
          float speed = 1.0f;
          QV_PLAY2_GetSpeed(player, &speed);
          return QV_PLAY2_SetSpeed(player, g_SpeedTable[faster ? FasterSpeedRow(speed) : SlowerSpeedRow(speed)].fSpeed);
        });
        break;
      case ID_PLAY_NEXT_TIME:
      case ID_PLAY_PREVIOUS_TIME:
        m_core.Cells().PostPlayerSeek(
            cell,
            [forward = id == ID_PLAY_NEXT_TIME](PLAY_HANDLE player) {
              DWORD played = 0;
              QV_PLAY2_GetPlayDuration(player, &played);
              return QV_PLAY2_SeekByTime(player, forward ? played + 5000 : PreviousTimeTarget(played));
            },
            shown);
        break;
      case ID_PLAY_NEXT_FRAME:
        m_core.Cells().PostPlayerSeek(cell, QV_PLAY2_SeekNextIndex, shown);
        break;
      case ID_PLAY_PREVIOUS_FRAME:
        m_core.Cells().PostPlayerSeek(cell, QV_PLAY2_SeekPreviousIndex, shown);
        break;
      case ID_PLAY_SOUND: {
        const DWORD sound = PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY;
        m_core.Cells().PostPlayerCall(cell, [soundOn, sound](PLAY_HANDLE player) {
          DWORD flags = 0;
          QV_PLAY2_GetEnableFlag(player, &flags);
          return QV_PLAY2_SetEnableFlag(player, soundOn ? (flags | sound) : (flags & ~sound));
        });
        break;
      }
    }
  }
  if (id == ID_PLAY_STOP && !cells.empty() &&
      (m_model.IsSyncOperate() || m_wndView->GetFullScreenCell() == m_model.CurrentCell()))
    m_wndView->CloseFullScreen();
}

void CMainFrame::OnSeekMode(wxCommandEvent &event) {
  if (m_model.IsSyncOperate()) {
    // Only a ratio moves files of different lengths together.
    for (int i = 0; i < PLAY_CELL_COUNT; ++i) m_model.Cell(i).nSeekMode = SEEK_MODE_RATIO;
    return;
  }
  m_model.Cell(m_model.CurrentCell()).nSeekMode = event.GetId() - ID_PLAY_SEEK_RATIO;
}

void CMainFrame::OnVolumeStep(wxCommandEvent &event) {
  m_model.SetVolume(m_model.Volume() + (event.GetId() == ID_PLAY_VOLUME_UP ? 1 : -1));
}

void CMainFrame::OnSnapshot(wxCommandEvent &) {
  PLAY_CELL &cell = m_model.Current();
  bool bmp = cell.nSnapFileType == 1;
  const std::u16string label = FileLabel(m_model.CurrentFile(cell.nIndex));
  wxString name = ToWx(label).BeforeLast('.');
  if (name.empty()) name = ToWx(label);
  name += wxDateTime::Now().Format("_%Y%m%d_%H%M%S") + (bmp ? ".bmp" : ".jpg");
  // The label may hold what a file name cannot, such as a live channel's colon.
  name = ToWx(PortableFileName(FromWx(name)));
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
  PLAY_CELL &cell = m_model.Cell(m_model.CurrentCell());
  PLAY_HANDLE player = cell.hPlayer.load();
  // The name's extension decides the file type; without one, the cell's.
  wxString path = chosen;
  wxString extension = wxFileName(path).GetExt().Lower();
  if (extension.empty()) path += cell.nSnapFileType == 1 ? ".bmp" : ".jpg";
  m_snapshotTimer.Stop();
  m_snapshot = {m_model.CurrentCell(), player, path, extension.empty() ? cell.nSnapFileType == 1 : extension == "bmp",
                cell.nSnapQuality, 0, std::clamp(cell.nSnapCount, 1, 100)};
  float rate = 0;
  QV_PLAY2_GetVideoFrameRate(player, &rate);
  if (TakeSnapshot() && m_snapshot.taken < m_snapshot.count)
    m_snapshotTimer.Start(rate > 0 ? std::max(1, int(1000 / rate)) : 40);
}

bool CMainFrame::TakeSnapshot() {
  SnapshotRun &run = m_snapshot;
  if (run.taken >= run.count || m_model.Cell(run.cell).hPlayer.load() != run.player) return false;
  wxString path = run.path;
  if (run.taken > 0) {
    wxFileName numbered(run.path);
    numbered.SetName(numbered.GetName() + wxString::Format("_%d", run.taken + 1));
    path = numbered.GetFullPath();
  }
  ++run.taken;
  // Written on the cell's worker; a failure ends the run and is said where
  // the user looks after a command, without stopping play.
  m_core.Cells().PostPlayerCall(
      run.cell,
      [file = FromWx(path), bmp = run.bmp, quality = DWORD(run.quality)](PLAY_HANDLE player) {
        const WCHAR *name = reinterpret_cast<const WCHAR *>(file.c_str());
        return bmp ? QV_PLAY2_SnapshotToBmpFileW(player, name) : QV_PLAY2_SnapshotToJpegFileW(player, name, quality);
      },
      [this, path](LONG result) {
        if (result >= 0) return;
        m_snapshotTimer.Stop();
        m_snapshot.taken = m_snapshot.count;
        m_wndStatusBar->SetStatusText(wxString::Format("%s: %s (0x%08X)", Text(kMainSection, u"IDS_FILE_SNAPSHOT_MENU"),
                                                       path, unsigned(result)),
                                      0);
        wxBell();
      });
  return run.taken < run.count;
}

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

bool CMainFrame::ChooseFilesToOpen(std::u16string_view section, wxArrayString *paths) {
  const wxString filter = ToWx(DialogFilter(FromWx(Text(section, u"IDS_OPEN_FILTER"))));
  wxFileDialog dialog(this, wxEmptyString, wxEmptyString, wxEmptyString, filter,
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  dialog.GetPaths(*paths);
  return true;
}

void CMainFrame::OpenFiles(const wxArrayString &chosen) {
  if (m_model.IsSyncOperate()) {
    // One file a cell from the current one on; a file that does not open
    // leaves its cell to the next file. The files open side by side; the
    // cells are handed out once all have answered.
    std::vector<std::u16string> files;
    for (const wxString &name : chosen)
      if (!name.empty()) files.push_back(FromWx(name));
    const int first = m_model.CurrentCell();
    const int last = first + int(files.size()) - 1;
    m_core.Cells().OpenEachFile(first, last, files, [this, files, cell = first](const OpenedFiles &opened) mutable {
      for (size_t i = 0; i < files.size(); ++i) {
        PLAY_HANDLE player = opened.players[i];
        if (cell >= PLAY_CELL_COUNT) {
          m_core.Cells().ClosePlayerLater(0, player);
          continue;
        }
        AddToPlaylist(cell, wxArrayString(1, ToWx(files[i])));
        if (player == nullptr) continue;
        // A cell closed or given another file meanwhile keeps what was asked.
        if (opened.mayFill(cell))
          m_core.Cells().InstallPlayer(cell, files[i], player);
        else
          m_core.Cells().ClosePlayerLater(cell, player);
        ++cell;
      }
    });
    return;
  }
  AddToPlaylist(m_model.CurrentCell(), chosen);
  if (!chosen.empty()) m_core.Cells().OpenFileInCell(FromWx(chosen[0]), m_model.CurrentCell());
}

void CMainFrame::OnFileClose(wxCommandEvent &) { m_core.Cells().CloseCell(m_model.CurrentCell()); }

void CMainFrame::OnFileCloseAll(wxCommandEvent &) {
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) m_core.Cells().CloseCell(i);
}

void CMainFrame::OnTogglePane(wxCommandEvent &event) {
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
  SendSizeEvent();
}

void CMainFrame::OnTool(wxCommandEvent &event) {
  for (const auto &tool : kToolPrograms) {
    if (tool.id != event.GetId()) continue;
    std::string path = (m_strModuleFolder + "/" + tool.name).ToStdString(wxConvFile);
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return;  // a missing tool starts nothing
    // Started directly, without a shell, with no arguments; the child is
    // reaped by the toolkit and nobody waits for it.
    const char *argv[] = {path.c_str(), nullptr};
    wxGetApp().StartProgram(argv);
  }
}

void CMainFrame::OnIndicatorClick(wxCommandEvent &event) {
  if (event.GetId() == ID_INDICATOR_SPEED) {
    for (int cell : m_model.CommandTargets())
      m_core.Cells().PostPlayerCall(cell, [](PLAY_HANDLE player) { return QV_PLAY2_SetSpeed(player, 1.0f); });
  } else if (event.GetId() == ID_INDICATOR_PICTURE_SIZE) {
    wxCommandEvent size(wxEVT_MENU, ID_VIEW_SIZE_1X);
    wxPostEvent(this, size);
  }
}

void CMainFrame::UpdateStatusPanes() {
  const CellFacts player = ReadCellFacts(m_model.Cell(m_model.CurrentCell()).hPlayer.load());
  m_wndStatusBar->SetIndicator(0, ToWx(CpuPaneText(m_CpuUsage.ProcessPercent(), m_CpuUsage.TotalPercent())), true);
  if (!player.hasPlayer) {
    for (int i = 1; i < CMainStatusBar::kIndicators; ++i)
      m_wndStatusBar->SetIndicator(i, ToWx(StatusPaneTable()[i].startText), false);
    return;
  }
  const std::u16string texts[] = {
      SpeedPaneText(player.speed),
      PictureSizePaneText(int32_t(player.width), int32_t(player.height)),
      FrameRatePaneText(player.videoFrameRate),
      BitratePaneText(player.videoBitrate, player.audioBitrate),
      DataSizePaneText(int64_t(player.playedBytes), int64_t(player.fileBytes)),
      FrameCountPaneText(player.frameIndex, player.frameCount),
      DurationPaneText(player.playedMs, player.fileMs),
  };
  for (int i = 1; i < CMainStatusBar::kIndicators; ++i) m_wndStatusBar->SetIndicator(i, ToWx(texts[i - 1]), true);
}
