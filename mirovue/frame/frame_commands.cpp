// The main frame's menus and commands: the File, Play, View, Tool and Help
// menus, their update rules and the status panes' double clicks.
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <filesystem>

#include "mirovue/frame/app.h"
#include "mirovue/frame/commands.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/main_status_bar.h"
#include "mirovue/frame/speed_table.h"
#include "mirovue/frame/status_text.h"
#include "mirovue/frame/wx_text.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"

namespace {

constexpr std::u16string_view kMain = u"Main Frame";
constexpr int kSeparator = 0;

struct ToolProgram {
  int id;
  const char *name;
};
constexpr ToolProgram kTools[] = {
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
    default: return "";
  }
}

wxItemKind KindOf(int id) {
  switch (id) {
    case ID_PLAY_PLAY_FORWARD:
    case ID_PLAY_PAUSE:
    case ID_PLAY_STOP:
      return wxITEM_RADIO;
    case ID_PLAY_SOUND:
    case ID_PLAY_SYNCHRONOUS_OPERATE:
    case ID_VIEW_PLAYLIST:
    case ID_VIEW_ATTRIBUTE:
    case ID_VIEW_DEVICE:
    case ID_VIEW_STATUS_BAR:
      return wxITEM_CHECK;
    default:
      return wxITEM_NORMAL;
  }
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

DWORD PlayerState(PLAY_HANDLE player) {
  DWORD state = 0;
  QV_PLAY2_GetState(player, &state);
  return state;
}

}  // namespace

wxMenu *CMainFrame::MakeMenu(std::initializer_list<int> ids) {
  auto *menu = new wxMenu;
  for (int id : ids) {
    if (id == kSeparator) {
      menu->AppendSeparator();
      continue;
    }
    auto command = FindCommandText(id);
    menu->Append(id, MenuLabel(Text(kMain, command->szMenuKey)) + Accelerator(id), GetMessageString(id), KindOf(id));
  }
  return menu;
}

void CMainFrame::CreateMenuBar() {
  auto *bar = new wxMenuBar;
  wxMenu *file = MakeMenu({ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_CLOSE_ALL, kSeparator});
  wxMenu *recent = new wxMenu;
  file->AppendSubMenu(recent, MenuLabel(Text(kMain, u"IDS_FILE_MRU_FILE1")), Text(kMain, u"IDS_FILE_MRU_FILE_TIP"));
  file->AppendSeparator();
  file->Append(ID_APP_EXIT, MenuLabel(Text(kMain, u"IDS_APP_EXIT")), GetMessageString(ID_APP_EXIT));
  wxGetApp().GetFileHistory().UseMenu(recent);
  wxGetApp().GetFileHistory().AddFilesToMenu(recent);

  wxMenu *play = new wxMenu;
  play->AppendSubMenu(MakeMenu({ID_PLAY_PLAY_FORWARD, ID_PLAY_PAUSE, ID_PLAY_STOP}), MenuLabel(Text(kMain, u"IDS_CONTROL")));
  play->AppendSubMenu(MakeMenu({ID_PLAY_FASTER, ID_PLAY_SLOWER}), MenuLabel(Text(kMain, u"IDS_SPEED")));
  play->AppendSubMenu(MakeMenu({ID_PLAY_SOUND}), MenuLabel(Text(kMain, u"IDS_SOUND")));
  play->AppendSeparator();
  play->Append(ID_PLAY_SYNCHRONOUS_OPERATE, MenuLabel(Text(kMain, u"IDS_PLAY_SYNCHRONOUS_OPERATE")),
               GetMessageString(ID_PLAY_SYNCHRONOUS_OPERATE), wxITEM_CHECK);

  bar->Append(file, " ");
  bar->Append(play, " ");
  bar->Append(MakeMenu({ID_VIEW_PLAYLIST, ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE, ID_VIEW_STATUS_BAR}), " ");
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
  Bind(wxEVT_MENU, [this](wxCommandEvent &) { Close(); }, ID_APP_EXIT);
  for (int id : {ID_VIEW_PLAYLIST, ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE})
    Bind(wxEVT_MENU, &CMainFrame::OnTogglePane, this, id);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleStatusBar, this, ID_VIEW_STATUS_BAR);
  for (const auto &tool : kTools) Bind(wxEVT_MENU, &CMainFrame::OnTool, this, tool.id);
  Bind(wxEVT_MENU, &CMainFrame::OnIndicatorClick, this, ID_INDICATOR_CPU_USAGE, ID_INDICATOR_DURATION);
  Bind(wxEVT_MENU, &CMainFrame::OnPlayCommand, this, ID_PLAY_PLAY_FORWARD, ID_PLAY_SLOWER);
  Bind(wxEVT_MENU, &CMainFrame::OnPlayCommand, this, ID_PLAY_SOUND);
  Bind(wxEVT_MENU, [this](wxCommandEvent &) { m_bSyncOperate = !m_bSyncOperate; }, ID_PLAY_SYNCHRONOUS_OPERATE);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, ID_FILE_CLOSE_ALL, ID_FILE_CLOSE_ALL);
  for (int id : {ID_FILE_CLOSE, ID_PLAY_PLAY_FORWARD, ID_PLAY_PAUSE, ID_PLAY_STOP, ID_PLAY_FASTER,
                 ID_PLAY_SLOWER, ID_PLAY_SOUND, ID_PLAY_SYNCHRONOUS_OPERATE, ID_VIEW_PLAYLIST, ID_VIEW_ATTRIBUTE,
                 ID_VIEW_DEVICE, ID_VIEW_STATUS_BAR})
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, id);
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent &event) {
  PLAY_HANDLE player = m_Cells[m_nCurrentCell].hPlayer.load();
  switch (event.GetId()) {
    case ID_FILE_CLOSE_ALL:
      event.Enable(std::any_of(m_Cells.begin(), m_Cells.end(), [](const PLAY_CELL &c) { return c.hPlayer.load(); }));
      break;
    case ID_PLAY_PLAY_FORWARD: {
      DWORD backward = 0;
      if (player) QV_PLAY2_IsPlayBackward(player, &backward);
      event.Enable(player != nullptr);
      event.Check(player && PlayerState(player) == PLAY_STATE_PLAY && !backward);
      break;
    }
    case ID_PLAY_PAUSE:
    case ID_PLAY_STOP:
      event.Enable(player != nullptr);
      event.Check(player && PlayerState(player) == (event.GetId() == ID_PLAY_PAUSE ? PLAY_STATE_PAUSE : PLAY_STATE_STOP));
      break;
    case ID_PLAY_SOUND: {
      DWORD flags = 0;
      if (player) QV_PLAY2_GetEnableFlag(player, &flags);
      event.Enable(player != nullptr);
      event.Check((flags & PLAY_FLAG_AUDIO_DECODE) != 0);
      break;
    }
    case ID_PLAY_SYNCHRONOUS_OPERATE:
      event.Check(m_bSyncOperate);
      break;
    case ID_VIEW_PLAYLIST:
    case ID_VIEW_ATTRIBUTE:
    case ID_VIEW_DEVICE:
      event.Check(m_mgr.GetPane(PaneName(event.GetId())).IsShown());
      break;
    case ID_VIEW_STATUS_BAR:
      event.Check(m_wndStatusBar->IsShown());
      break;
    default:
      event.Enable(player != nullptr);
  }
}

std::vector<int> CMainFrame::CommandTargets() const {
  std::vector<int> cells;
  for (int i = 0; i < PLAY_CELL_COUNT; ++i)
    if ((m_bSyncOperate || i == m_nCurrentCell) && m_Cells[i].hPlayer.load()) cells.push_back(i);
  return cells;
}

void CMainFrame::AddCellViewport(int cell) {
  VIEWPORT_INFO viewport{};
  viewport.dwSize = sizeof viewport;
  viewport.hWnd = m_wndView->GetCellWindow(cell)->GetZone()->GetViewportWindow();
  QV_PLAY2_AddViewport(m_Cells[cell].hPlayer.load(), &viewport);
}

void CMainFrame::OnPlayCommand(wxCommandEvent &event) {
  std::vector<int> cells = CommandTargets();
  // The sound switch follows the first cell, so all cells end up alike.
  DWORD soundFlags = 0;
  if (!cells.empty()) QV_PLAY2_GetEnableFlag(m_Cells[cells.front()].hPlayer.load(), &soundFlags);
  bool soundOn = (soundFlags & PLAY_FLAG_AUDIO_DECODE) == 0;
  for (int cell : cells) {
    PLAY_HANDLE player = m_Cells[cell].hPlayer.load();
    float speed = 1.0f;
    switch (event.GetId()) {
      case ID_PLAY_PLAY_FORWARD: {
        AddCellViewport(cell);
        QV_PLAY2_Play(player);
        DWORD width = 0, height = 0;
        if (QV_PLAY2_GetPictureSize(player, &width, &height) >= 0 && width > 0 && height > 0)
          m_wndView->GetCellWindow(cell)->ShowZone(true);
        break;
      }
      case ID_PLAY_PAUSE:
        QV_PLAY2_Pause(player);
        break;
      case ID_PLAY_STOP:
        QV_PLAY2_Stop(player);
        m_wndView->GetCellWindow(cell)->ShowZone(false);
        break;
      case ID_PLAY_FASTER:
      case ID_PLAY_SLOWER:
        QV_PLAY2_GetSpeed(player, &speed);
        speed = g_SpeedTable[event.GetId() == ID_PLAY_FASTER ? FasterSpeedRow(speed) : SlowerSpeedRow(speed)].fSpeed;
        QV_PLAY2_SetSpeed(player, speed);
        break;
      case ID_PLAY_SOUND: {
        DWORD flags = 0;
        QV_PLAY2_GetEnableFlag(player, &flags);
        DWORD sound = PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY;
        QV_PLAY2_SetEnableFlag(player, soundOn ? (flags | sound) : (flags & ~sound));
        break;
      }
    }
  }
}

void CMainFrame::OnFileOpen(wxCommandEvent &) {
  wxString filter = Text(kMain, u"IDS_OPEN_FILTER");
  while (filter.EndsWith("|")) filter.RemoveLast();
  wxFileDialog dialog(this, wxEmptyString, wxEmptyString, wxEmptyString, filter.empty() ? wxString("*") : filter,
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  wxArrayString chosen;
  dialog.GetPaths(chosen);
  OpenFiles(chosen);
}

void CMainFrame::OpenFiles(const wxArrayString &chosen) {
  wxFileHistory &recent = wxGetApp().GetFileHistory();
  if (m_bSyncOperate) {
    // One file a cell from the current one on; a file that does not open
    // leaves its cell to the next file.
    int cell = m_nCurrentCell;
    for (const wxString &name : chosen) {
      if (cell >= PLAY_CELL_COUNT) break;
      if (name.empty()) continue;
      std::u16string path = FromWx(name);
      bool inserted;
      {
        std::lock_guard lock(m_Cells[cell].csLock);
        inserted = InsertAtFrontIfAbsent(m_Cells[cell].lstPlaylist, path);
      }
      if (inserted) recent.AddFileToHistory(name);
      if (OpenFileInCell(path, cell)) ++cell;
    }
    return;
  }
  // The chosen files head the current cell's play list in the order chosen.
  for (size_t i = chosen.size(); i-- > 0;) {
    bool inserted;
    {
      std::lock_guard lock(m_Cells[m_nCurrentCell].csLock);
      inserted = InsertAtFrontIfAbsent(m_Cells[m_nCurrentCell].lstPlaylist, FromWx(chosen[i]));
    }
    if (inserted) recent.AddFileToHistory(chosen[i]);
  }
  if (!chosen.empty()) OpenFileInCell(FromWx(chosen[0]), m_nCurrentCell);
}

void CMainFrame::OnFileClose(wxCommandEvent &) { CloseCell(m_nCurrentCell); }

void CMainFrame::OnFileCloseAll(wxCommandEvent &) {
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) CloseCell(i);
}

void CMainFrame::OnTogglePane(wxCommandEvent &event) {
  wxAuiPaneInfo &pane = m_mgr.GetPane(PaneName(event.GetId()));
  pane.Show(!pane.IsShown());
  m_mgr.Update();
}

void CMainFrame::OnToggleStatusBar(wxCommandEvent &) {
  m_wndStatusBar->Show(!m_wndStatusBar->IsShown());
  SendSizeEvent();
}

void CMainFrame::OnTool(wxCommandEvent &event) {
  for (const auto &tool : kTools) {
    if (tool.id != event.GetId()) continue;
    std::string path = (m_strModuleFolder + "/" + tool.name).ToStdString(wxConvFile);
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return;  // a missing tool starts nothing
    // Started directly, without a shell, with no arguments; the child is
    // reaped by the toolkit and nobody waits for it.
    const char *argv[] = {path.c_str(), nullptr};
    wxExecute(argv, wxEXEC_ASYNC);
  }
}

void CMainFrame::OnIndicatorClick(wxCommandEvent &event) {
  if (event.GetId() == ID_INDICATOR_SPEED) {
    for (int cell : CommandTargets()) QV_PLAY2_SetSpeed(m_Cells[cell].hPlayer.load(), 1.0f);
  } else if (event.GetId() == ID_INDICATOR_PICTURE_SIZE) {
    wxCommandEvent size(wxEVT_MENU, ID_VIEW_SIZE_1X);
    wxPostEvent(this, size);
  }
}

void CMainFrame::UpdateStatusPanes() {
  PLAY_HANDLE player = m_Cells[m_nCurrentCell].hPlayer.load();
  m_wndStatusBar->SetIndicator(0, ToWx(CpuPaneText(m_CpuUsage.ProcessPercent(), m_CpuUsage.TotalPercent())), true);
  if (player == nullptr) {
    for (int i = 1; i < CMainStatusBar::kIndicators; ++i)
      m_wndStatusBar->SetIndicator(i, ToWx(StatusPaneTable()[i].startText), false);
    return;
  }
  float speed = 0, frameRate = 0, videoRate = 0, audioRate = 0;
  DWORD width = 0, height = 0, index = 0, count = 0, played = 0, duration = 0;
  ULONGLONG playedBytes = 0, fileBytes = 0;
  QV_PLAY2_GetSpeed(player, &speed);
  QV_PLAY2_GetPictureSize(player, &width, &height);
  QV_PLAY2_GetVideoFrameRate(player, &frameRate);
  QV_PLAY2_GetVideoBitrate(player, &videoRate);
  QV_PLAY2_GetAudioBitrate(player, &audioRate);
  QV_PLAY2_GetPlayDataSize(player, &playedBytes);
  QV_PLAY2_GetFileSize(player, &fileBytes);
  QV_PLAY2_GetPlayVideoFrameIndex(player, &index);
  QV_PLAY2_GetFileVideoFrameCount(player, &count);
  QV_PLAY2_GetPlayDuration(player, &played);
  QV_PLAY2_GetFileDuration(player, &duration);
  const std::u16string texts[] = {
      SpeedPaneText(speed),
      PictureSizePaneText(int32_t(width), int32_t(height)),
      FrameRatePaneText(frameRate),
      BitratePaneText(videoRate, audioRate),
      DataSizePaneText(int64_t(playedBytes), int64_t(fileBytes)),
      FrameCountPaneText(index, count),
      DurationPaneText(played, duration),
  };
  for (int i = 1; i < CMainStatusBar::kIndicators; ++i) m_wndStatusBar->SetIndicator(i, ToWx(texts[i - 1]), true);
}
