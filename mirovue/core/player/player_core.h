// The player without its windows: the cell model, the cells' players and
// which of them is heard (CellSound), and the device roster, wired to one
// another. The application makes one with each main window and hands it to
// the windows by reference; no window owns any of its parts, and a window
// asks the parts for what it needs directly.
//
// The parts tell each other and the windows what they do through the cell
// model's news: the roster closes cells and gives them live players through
// the cells' players, hears of a closed cell from the model, and tells what a
// cell's feed does (CellModel::FeedEvent); the windows follow the model.
//
// Finish ends the parts in the one order the exit needs (see there). Used on
// the UI thread; one at a time in a process, like its parts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"
#include "mirovue/core/cells/cell_sound.h"
#include "mirovue/core/devices/device_roster.h"
#include "mirovue/core/views/view_layout.h"

class PlayerCore {
 public:
  using ToUiThread = CellPlayers::ToUiThread;

  // Answers of the workers and the libraries reach the UI thread through
  // toUiThread; the device libraries are bound from folder.
  PlayerCore(ToUiThread toUiThread, const std::string &folder);
  // Finishes, if Finish was not called.
  ~PlayerCore();
  PlayerCore(const PlayerCore &) = delete;
  PlayerCore &operator=(const PlayerCore &) = delete;

  CellModel &Model() { return m_model; }
  const CellModel &Model() const { return m_model; }
  CellPlayers &Cells() { return m_cells; }
  // The roster until Finish.
  DeviceRoster &Roster() { return *m_roster; }
  bool Finished() const { return m_roster == nullptr; }

  // The page of cells shown: from cell first, grid x grid cells. The view
  // tells it whenever it lays its cells out.
  void SetPageShown(int first, int grid);
  // The cell a new preview starts from: the current cell when the page
  // shown holds it, else the first cell of the page shown, so that a
  // preview never lands where the user does not look.
  int PreviewStartCell() const;

  // Opens files into the cells first..last: each file once, side by side,
  // then spread over the cells once all have answered (SpreadOverCells). A
  // cell offered a file has it put on its play list (listed); a file that
  // opened fills the cell unless an open or close of the cell was asked
  // meanwhile, which keeps the cell as asked. With Spread::FilesAgain the
  // cells after the files' first round open them anew.
  void OpenFilesOverCells(int first, int last, const std::vector<std::u16string> &files, Spread spread,
                          std::function<void(int cell, const std::u16string &file)> listed);

  // The program's exit, while the windows still stand: the devices go first
  // (their streams stop and their cells close while the cells still exist),
  // then every cell closes and the cells' workers end once the work posted
  // has run (closing a player waits for its callbacks, so from here on no
  // library thread reaches the program), and last the roster ends, waiting a
  // little for the devices' workers. Nothing
  // answers on the UI thread after it; the model stays, with empty cells.
  void Finish();

 private:
  CellModel m_model;
  CellPlayers m_cells;
  CellSound m_sound;  // the current cell's player alone sounds, at the program's volume
  std::unique_ptr<DeviceRoster> m_roster;
  int m_pageStart = 0;
  int m_grid = 1;
};
