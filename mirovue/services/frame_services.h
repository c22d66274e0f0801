// What the windows may ask of the frame that assembles them, without
// knowing the frame: the language texts, the frame's commands (which its
// dispatcher checks by the command rules), the menus, the open dialog, the
// play lists with the recent files, the program's folder and options. The
// player's work is not the frame's: the windows ask the PlayerCore they are
// given for it, and learn what changes in the cells and the settings from
// the cell model's events.
#pragma once

#include <wx/string.h>

#include <string_view>

class wxArrayString;
class wxCommandEvent;
class wxMenu;
struct DeviceSearchOptions;

class FrameServices {
 public:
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

 protected:
  ~FrameServices() = default;
};
