// The play commands as one table: for each, the call it makes of a cell's
// player and the lane of the cell's worker it takes. A command reaches the
// model's command targets (the current cell, or under synchronous operation
// every cell with a player) whose own player the command rules allow it:
// backward play, jumps and steps need that file's index, whatever the
// current cell's player has. The calls run on the cells' workers; the
// windows do their part with the cells a command reached and, for a call
// that brings a picture, once it has answered.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "korvex/korvex.h"
#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"

enum class PlayLane {
  Call,         // after the work posted to the cell before
  Seek,         // only the newest of the cell's waiting seeks runs
  ShowAndPlay,  // the cell's viewport first, then the call
};

// What every cell of one command shares, decided before the first cell.
struct PlayChoice {
  // The sound switch follows the first cell, so that all cells end up alike.
  bool soundOn = false;
};

struct PlayCommand {
  int id;
  PlayLane lane;
  LONG (*call)(PLAY_HANDLE player, const PlayChoice &choice);
  bool bringsPicture;  // the cell may show a picture once the call has answered
};

// Every entry, and the one of a command (null for one not in the table).
std::span<const PlayCommand> PlayCommands();
const PlayCommand *FindPlayCommand(int id);

// Posts the command's call to the cells it reaches and answers them, in
// order. pictured(cell) runs on the UI thread once a call that brings a
// picture has answered, when the cell's player knows its picture size then
// (and the cell holds it still). The model outlives the answers.
std::vector<int> RunPlayCommand(const PlayCommand &command, const CellModel &model, CellPlayers &players,
                                const std::function<void(int cell)> &pictured);
