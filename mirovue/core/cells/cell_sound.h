// Which cell is heard, and how loud: only the current cell's player sounds,
// at the program's volume. The volume goes to that player whenever the
// volume, the current cell or the current cell's player changes, and a cell
// that stops being current is silenced. Both are player calls on the cell's
// worker: setting a player's volume waits while it decodes a picture (see
// korvex.h), which the window must not.
//
// Used on the UI thread; it must not outlive the cells' players it posts to.
#pragma once

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"

// The library's volume 0..0xFFFF for a percent of the program's volume,
// held to 0..100.
DWORD LibraryVolume(int percent);

class CellSound {
 public:
  CellSound(CellModel &model, CellPlayers &players);
  CellSound(const CellSound &) = delete;
  CellSound &operator=(const CellSound &) = delete;

 private:
  void OnCurrentCellChanged(int cell);
  // Gives the current cell's player the program's volume.
  void PostVolume();

  CellModel &m_model;
  CellPlayers &m_players;
  // The cell whose player was last given the volume.
  int m_heardCell;
  CellModel::Subscription m_currentCellChanged;
  CellModel::Subscription m_settingsChanged;
  CellModel::Subscription m_playerChanged;
};
