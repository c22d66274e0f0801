// What the windows may ask of the frame that assembles them, without
// knowing the frame: the language texts, the menus, the frame's commands
// (which its dispatcher checks by the command rules), and the player work
// of the cells, which the frame's CellPlayers does. What changes in the
// cells and the settings the windows learn from the cell model's events.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/korvex.h"
#include "mirovue/core/cells/cell_players.h"

class wxArrayString;
class wxCommandEvent;
class wxMenu;
struct DeviceSearchOptions;

class FrameServices {
 public:
  using PlayerCall = CellPlayers::PlayerCall;
  using PlayerDone = CellPlayers::PlayerDone;
  using OpenedFiles = CellPlayers::OpenedFiles;

  // The text of (section, key) from the language file; empty when missing.
  virtual wxString Text(std::u16string_view section, std::u16string_view key) const = 0;
  // Sends a command to the frame's dispatcher, as the frame's menus do: it
  // runs only while the command rules allow it.
  virtual void RunCommand(wxCommandEvent &command) = 0;
  // The cell windows' menu and the view's sub-menus (see CMainFrame); the
  // caller owns them.
  virtual wxMenu *BuildCellMenu(bool fullScreen) = 0;
  virtual wxMenu *BuildViewMenu(int which) = 0;
  // The open dialog with the file filter of a language section; false when
  // cancelled.
  virtual bool ChooseFilesToOpen(std::u16string_view section, wxArrayString *paths) = 0;
  // Puts files at the head of a cell's play list in their order; new ones
  // also go to the recent-file list.
  virtual void AddToPlaylist(int cell, const wxArrayString &files) = 0;
  // The program's folder, which holds its language files, tools and device
  // libraries.
  virtual const wxString &GetModuleFolder() const = 0;
  // The device search's options, as the program's settings give them.
  virtual DeviceSearchOptions SearchOptions() const = 0;

  // The cells' player work, answered on the UI thread (see CellPlayers).
  virtual void OpenFileInCell(const std::u16string &path, int cell, std::function<void(bool opened)> done) = 0;
  virtual void CloseCell(int cell) = 0;
  virtual void PostPlayerCall(int cell, PlayerCall call, PlayerDone done) = 0;
  virtual void PostPlayerSeek(int cell, PlayerCall call, PlayerDone done) = 0;
  virtual void PostPlayerRefresh(int cell, PlayerCall call, PlayerDone done) = 0;
  virtual void OpenEachFile(int first, int last, const std::vector<std::u16string> &files,
                            std::function<void(const OpenedFiles &)> done) = 0;
  virtual void InstallPlayer(int cell, const std::u16string &path, PLAY_HANDLE player, bool started) = 0;
  virtual void ClosePlayerLater(int cell, PLAY_HANDLE player) = 0;
  virtual void SetCellText(const std::u16string &text, int cell) = 0;
  virtual PLAY_HANDLE SetLivePlayer(int cell, PLAY_HANDLE player) = 0;
  virtual void SetCellNotice(int cell, const wxString &notice) = 0;
  // A line over the cell's picture until the cell's player shows a picture
  // (a new player's first) or the cell is closed; empty for none.
  virtual void SetCellBanner(int cell, const wxString &text) = 0;
  // The cell a new preview starts from: the current cell when the page
  // shown holds it, else the first cell of the page shown, so that a
  // preview never lands where the user does not look.
  virtual int PreviewStartCell() const = 0;

 protected:
  ~FrameServices() = default;
};
