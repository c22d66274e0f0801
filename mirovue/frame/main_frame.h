// The main window: it assembles the view, the status bar and the docking
// panes, and owns the menus, the CPU meter and the language texts. It keeps
// the window title, and offers its windows what they may ask of it
// (FrameServices). The player's parts (the cells, their players, the
// devices) are the PlayerCore's, which the application hands it.
#pragma once

#include <wx/arrstr.h>
#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <optional>
#include <string>

#include "mirovue/core/player/player_core.h"
#include "mirovue/core/player/snapshot_run.h"
#include "mirovue/core/rules/command_rules.h"
#include "mirovue/core/system/cpu_usage.h"
#include "mirovue/core/text/read_ini_file.h"
#include "mirovue/services/frame_services.h"

class CAttributeWnd;
class CDeviceWnd;
class CMainStatusBar;
class CMultiVideoView;
class wxMenu;
class wxMenuEvent;

class CMainFrame : public wxFrame, public FrameServices {
 public:
  explicit CMainFrame(PlayerCore &core);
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
  DeviceSearchOptions SearchOptions() const override;
  CMultiVideoView *GetView() const { return m_wndView; }
  wxAuiManager &GetAuiManager() { return m_mgr; }

  // A line shown in the cell, and as its tool tip, while it has no picture;
  // empty removes it. Closing the cell removes it too.
  void SetCellNotice(int cell, const wxString &notice);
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
  // Whether a command may run and its entry's mark, by the command rules,
  // read now.
  CommandState GetCommandState(int id);
  // Sends a command to the frame's dispatcher, as the menus do.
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

 private:
  // The title names the current cell.
  void UpdateTitle(int cell);
  void CreateMenuBar();
  wxMenu *MakeMenu(std::initializer_list<int> ids);
  void CreateDockingWindows();
  void UpdateStatusPanes();
  void OnClose(wxCloseEvent &event);
  void OnMenuHighlight(wxMenuEvent &event);
  // The frame's dispatcher: every command comes here before any of its
  // handlers, is checked once by the rules (m_gate) and, let through, goes
  // to the view's commands and then the frame's. Updates go to the view first.
  bool TryBefore(wxEvent &event) override;

  // Command handlers (frame_commands.cpp).
  void BindCommands();
  void OnFileOpen(wxCommandEvent &event);
  void OnTogglePane(wxCommandEvent &event);
  void OnToggleStatusBar(wxCommandEvent &event);
  void OnTool(wxCommandEvent &event);
  void OnUpdateCommand(wxUpdateUIEvent &event);
  // The facts for an entry's update handler.
  const FrameFacts &UpdateFacts();
  void OnPlayCommand(wxCommandEvent &event);
  void OnSnapshot(wxCommandEvent &event);
  // Said in the status bar, where the user looks after a command.
  void OnSnapshotFailed(const std::u16string &path, LONG result);

  PlayerCore &m_core;
  CellModel &m_model;
  CommandGate m_gate;
  wxAuiManager m_mgr;
  CMultiVideoView *m_wndView = nullptr;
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
  SnapshotRun m_snapshot{m_model, m_core.Cells(),
                         [this](const std::u16string &path, LONG result) { OnSnapshotFailed(path, result); }};
  wxTimer m_snapshotTimer;
  CellModel::Subscription m_cellChanged;
  CellModel::Subscription m_currentCellChanged;
};
