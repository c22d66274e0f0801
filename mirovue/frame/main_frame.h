// The main window: it assembles the view, the status bar and the docking
// panes, and owns the menus, the cells' workers, the CPU meter and the
// language texts. It opens files into the cells of the cell model, closes
// them, follows a cell's play list when a file ends, keeps the window title
// and the current cell's volume, and offers its windows what they may ask
// of it (FrameServices).
#pragma once

#include <wx/arrstr.h>
#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mirovue/core/cell_model.h"
#include "mirovue/core/serial_worker.h"
#include "mirovue/frame/command_rules.h"
#include "mirovue/frame/cpu_usage.h"
#include "mirovue/frame/frame_services.h"
#include "mirovue/frame/read_ini_file.h"

class CAttributeWnd;
class CDeviceWnd;
class CMainStatusBar;
class CMultiVideoView;
class wxMenu;
class wxMenuEvent;

class CMainFrame : public wxFrame, public FrameServices {
 public:
  explicit CMainFrame(CellModel &model);
  ~CMainFrame() override;

  // The text of (section, key) from the language file; empty when missing.
  // True when the text is not empty.
  bool GetText(std::u16string_view key, wxString &out, std::u16string_view section) const;
  wxString Text(std::u16string_view section, std::u16string_view key) const override;
  // The status-bar prompt of a command.
  wxString GetMessageString(int id) const;
  // What kept the language file from being read, for the user; empty when
  // it was read or is missing.
  const wxString &GetLanguageNotice() const { return m_strLanguageNotice; }

  // Shows the window at the size it was given (see the definition).
  bool Show(bool show = true) override;

  const wxString &GetModuleFolder() const override { return m_strModuleFolder; }
  CMultiVideoView *GetView() const { return m_wndView; }
  wxAuiManager &GetAuiManager() { return m_mgr; }

  // Closes the cell and opens path into it on the cell's worker; once the
  // open has answered, the player goes into the cell and done (if given)
  // learns whether the file opened. An open overtaken by another open or a
  // close of the cell changes nothing and calls nothing.
  void OpenFileInCell(const std::u16string &path, int cell, std::function<void(bool opened)> done = {}) override;
  // Takes the player out of the cell at once; the player is closed on the
  // cell's worker, after the work posted before.
  void CloseCell(int cell) override;
  // A player call of the cell's current player, run on the cell's worker
  // after what was posted before. done, if given, then runs on the UI
  // thread with the call's result, unless the cell holds another player by
  // then. Nothing is posted for a cell without a player.
  void PostPlayerCall(int cell, PlayerCall call, PlayerDone done = {}) override;
  // The same for a request of which only the newest matters (a seek, a
  // step, a jump): it replaces such a request of the cell still waiting.
  void PostPlayerSeek(int cell, PlayerCall call, PlayerDone done = {}) override;
  // The same for reads that refresh what a window shows.
  void PostPlayerRefresh(int cell, PlayerCall call, PlayerDone done) override;
  // Gives the cell's player the cell's window (a call the presentation
  // takes a while over) and then starts it, both on the cell's worker.
  void PostShowAndPlay(int cell, PlayerCall start = QV_PLAY2_Play, PlayerDone done = {});
  // Opens each file once, side by side on the workers of the cells from
  // first on, for the cells first..last: to each of them the open counts as
  // an open asked now. Then, on the UI thread, done with the players and
  // the cells the open may still fill (an open or close asked of a cell
  // later keeps that cell).
  void OpenEachFile(int first, int last, const std::vector<std::u16string> &files,
                    std::function<void(const OpenedFiles &)> done) override;
  // Puts an open player into the cell (closing what the cell held). A
  // player not started yet gets the cell's callbacks, and is shown and
  // played when new files play at once.
  void InstallPlayer(int cell, const std::u16string &path, PLAY_HANDLE player, bool started = false) override;
  // Closes a player no cell holds, on the cell's worker.
  void ClosePlayerLater(int cell, PLAY_HANDLE player) override;
  // True while a request to a cell's worker is not done or its answer has
  // not been handled (a window's refresh is not a request).
  bool CellWorkPending() const;
  void SetCellText(const std::u16string &text, int cell) override;
  // Gives a live channel's player to the cell: shown and played at once.
  // Answers the player the cell held before (the last picture of a lost
  // connection), now the caller's to close.
  PLAY_HANDLE SetLivePlayer(int cell, PLAY_HANDLE player) override;
  // A line shown in the cell, and as its tool tip, while it has no picture;
  // empty removes it. Closing the cell removes it too.
  void SetCellNotice(int cell, const wxString &notice) override;
  void SetCellBanner(int cell, const wxString &text) override;
  int PreviewStartCell() const override;
  // Re-labels the menu bar's five menus.
  void UpdateMenuBarCaptions();
  // Captions the three panes from the language file, with their icons: a
  // saved layout brings the captions of the language it was saved in, and
  // loading it drops the icons.
  void UpdatePaneCaptions();
  // Gives a docking pane the keyboard focus and makes it the active pane.
  void ActivatePane(wxWindow *pane);
  // Moves the keyboard focus to the next (or the previous) of the view and
  // the shown docking panes, in that order, wrapping round.
  void MovePaneFocus(bool forward);
  // The open dialog with the file filter of a language section; false when
  // cancelled.
  bool ChooseFilesToOpen(std::u16string_view section, wxArrayString *paths) override;
  // Puts chosen files into play lists and opens them (the open command).
  void OpenFiles(const wxArrayString &chosen);
  // Puts files at the head of a cell's play list in their order (a path the
  // list holds keeps its place); new ones also go to the recent-file list.
  void AddToPlaylist(int cell, const wxArrayString &files) override;
  // What the command rules look at, read now: the current cell's player,
  // the cells, the panes and the view (the device pane reads its own).
  FrameFacts ReadFrameFacts();
  // How often the entries' update handlers have read the facts: once an
  // update round (see UpdateRound), or once an entry updated on its own.
  uint64_t GetUpdateFactReads() const { return m_nUpdateFactReads; }
  // The menus, also when one opens, and everything an idle pass brings up
  // to date (the toolbars) are each one update round.
  void DoMenuUpdates(wxMenu *menu = nullptr) override;
  bool SendIdleEvents(wxIdleEvent &event) override;
  // Whether a command may run and its entry's mark, by the command rules;
  // its handler does nothing while it is disabled.
  CommandState GetCommandState(int id) override;
  void RunCommand(wxCommandEvent &command) override;
  // Writes the current cell's snapshot: as many pictures as the cell's count
  // asks, one a frame interval, the first to path, the later ones with
  // "_2", "_3", ... before the extension. A failure is shown in the status bar.
  void StartSnapshot(const wxString &path);
  // The cell windows' menu (the full-screen window's names its full-screen
  // entry as the one that closes it), and the view's sub-menus: 0 the
  // grids and pages, 1 the display ratios, 2 the sizes. The caller owns them.
  wxMenu *BuildCellMenu(bool fullScreen) override;
  wxMenu *BuildViewMenu(int which) override;
  CDeviceWnd *GetDeviceWnd() const { return m_wndDevice; }

  // Registered on every cell's player (file or live) as its decode callback
  // until the first picture: runs on a library thread and only queues the
  // picture size to the UI thread.
  static void OnFirstPicture(PLAY_HANDLE handle, PLAY2_FRAME_INFO *frame, void *user);
  // Registered on every file's player: runs on a library thread, touches no
  // window and only queues the next file of the cell's play list.
  static void OnFileEnded(PLAY_HANDLE handle, void *user);

 private:
  // What the frame does on the model's news: the current cell alone is
  // heard, at the program's volume; the title names the current cell.
  void OnCurrentCellChanged(int cell);
  void UpdateTitle(int cell);
  // Sets the current cell's player to the program's volume, on its worker.
  void PostVolume();
  // Opens the mailbox that brings the workers' and callbacks' news.
  void StartCellWork();
  void CreateMenuBar();
  wxMenu *MakeMenu(std::initializer_list<int> ids);
  void CreateDockingWindows();
  void OnCellPictureSize(int width, int height, int cell);
  // The cell still holds the player that queued work (its handle and the
  // cell's player count then).
  bool HoldsPlayer(int cell, PLAY_HANDLE player, uint32_t serial) const;
  // The cell's worker, started on first use.
  SerialWorker &WorkerOf(int cell);
  // lane: kNoLane for work that all runs, else the lane whose newest
  // waiting request replaces the one before.
  void PostCellWork(int cell, int lane, PlayerCall call, PlayerDone done);
  // An open or close asked of the cell: the opens asked of it before are
  // overtaken. The request's number, for the open's answer.
  uint32_t NewRequest(int cell);
  // No open or close was asked of the cell after the request numbered
  // request: its open's answer may fill the cell.
  bool IsLatestRequest(int cell, uint32_t request) const;
  // An open's answer, on the UI thread: the player goes into the cell
  // unless another request for the cell came meanwhile.
  void OnFileOpened(int cell, uint32_t request, const std::u16string &path, PLAY_HANDLE player,
                    const std::function<void(bool)> &done);
  // Ends the cells' workers, once every player has been closed.
  void FinishCellWork();
  void UpdateStatusPanes();
  void OnClose(wxCloseEvent &event);
  void OnMenuHighlight(wxMenuEvent &event);
  // Commands and their updates go to the view first.
  bool TryBefore(wxEvent &event) override;

  // Command handlers (frame_commands.cpp).
  void BindCommands();
  void OnFileOpen(wxCommandEvent &event);
  void OnFileClose(wxCommandEvent &event);
  void OnFileCloseAll(wxCommandEvent &event);
  void OnTogglePane(wxCommandEvent &event);
  void OnToggleStatusBar(wxCommandEvent &event);
  void OnTool(wxCommandEvent &event);
  void OnIndicatorClick(wxCommandEvent &event);
  void OnUpdateCommand(wxUpdateUIEvent &event);
  // The facts for an entry's update handler.
  const FrameFacts &UpdateFacts();
  void OnPlayCommand(wxCommandEvent &event);
  void OnSeekMode(wxCommandEvent &event);
  void OnVolumeStep(wxCommandEvent &event);
  void OnSnapshot(wxCommandEvent &event);
  // Shows the render zone of a cell whose player has a picture size.
  void ShowZoneWithPicture(int cell);


  CellModel &m_model;
  wxAuiManager m_mgr;
  CMultiVideoView *m_wndView = nullptr;
  std::array<std::unique_ptr<SerialWorker>, PLAY_CELL_COUNT> m_workers;
  // Requests to the cells' workers not yet done, or whose answers the UI
  // thread has not handled yet.
  std::shared_ptr<std::atomic<int>> m_pPendingRequests = std::make_shared<std::atomic<int>>(0);
  CMainStatusBar *m_wndStatusBar = nullptr;
  CAttributeWnd *m_wndAttribute = nullptr;
  wxWindow *m_wndPlaylist = nullptr;  // CPlaylistWnd
  CDeviceWnd *m_wndDevice = nullptr;
  CCpuUsage m_CpuUsage;
  wxString m_strModuleFolder;
  CReadIniFile m_IniFile;
  uint16_t m_wLangId = 0;
  wxString m_strLanguageNotice;
  wxTimer m_statusTimer;
  // An update round brings many entries up to date at one moment: the
  // first entry reads the facts and the others share them, instead of each
  // asking the current player and every cell again. Rounds may nest.
  class UpdateRound;
  int m_nUpdateRounds = 0;
  std::optional<FrameFacts> m_roundFacts;  // read in the round under way
  uint64_t m_nUpdateFactReads = 0;
  // A snapshot of several pictures goes on, one picture a frame interval.
  struct SnapshotRun {
    int cell = -1;
    PLAY_HANDLE player = nullptr;
    wxString path;  // the first file; later ones get "_2", "_3", ... before the extension
    bool bmp = false;
    int quality = 0;
    int taken = 0;
    int count = 0;
  } m_snapshot;
  wxTimer m_snapshotTimer;
  // Takes the next picture of the snapshot run; false (run ended) when the
  // cell no longer holds its player or the picture could not be written.
  bool TakeSnapshot();
  // The cell whose player was last given the volume: it is silenced when
  // another becomes current.
  int m_heardCell = 0;
  CellModel::Subscription m_cellChanged;
  CellModel::Subscription m_currentCellChanged;
  CellModel::Subscription m_settingsChanged;
};
