// The snapshot of a cell: the file name the save dialog proposes, and the
// run of pictures the cell's count asks for, one a frame interval, the first
// to the path chosen and the later ones with "_2", "_3", ... before the
// extension. The pictures are written on the cell's worker; a failure ends
// the run and is told, without stopping play.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "korvex/korvex.h"
#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"

// The cell's file label without its extension, then the local time when and
// the extension of the cell's type, made a name every file system takes (a
// live channel's label holds a colon).
std::u16string SnapshotName(const CellModel &model, int cell, const std::tm &when);

class SnapshotRun {
 public:
  // A picture that could not be written: its file and the library's result.
  using Failed = std::function<void(const std::u16string &path, LONG result)>;

  SnapshotRun(CellModel &model, CellPlayers &players, Failed failed);

  // Starts a run of the cell's pictures to chosen (its extension decides the
  // type; without one, the cell's type's is added) and takes the first. The
  // milliseconds to the next picture while more are to come.
  std::optional<int> Start(int cell, const std::u16string &chosen);
  // Takes the next picture; false once the run has ended: every picture
  // taken, one failed, or the cell holds another player.
  bool TakeNext();

 private:
  CellModel &m_model;
  CellPlayers &m_players;
  Failed m_failed;
  int m_cell = -1;
  PLAY_HANDLE m_player = nullptr;
  std::u16string m_path;  // the first file
  bool m_bmp = false;
  int m_quality = 0;
  int m_taken = 0;
  int m_count = 0;
};
