// What a cell's player says about itself, read in one place and handed to
// whoever judges or shows it: the command rules, the status bar, the
// attribute rows and the position slider.
#pragma once

#include <cstdint>

#include "korvex/korvex.h"

// The facts come in parts, each with its own library calls, so that a
// reader asks only for what it shows.
enum CellFactParts : unsigned {
  CELL_FACTS_STATE = 1,     // mode, state, direction, index, end, enable flags, speed, picture size
  CELL_FACTS_POSITION = 2,  // played and total bytes, milliseconds and video frames
  CELL_FACTS_RATES = 4,     // frame rates and bit rates
  CELL_FACTS_ALL = CELL_FACTS_STATE | CELL_FACTS_POSITION | CELL_FACTS_RATES,
};

// A fact that was not read, or whose call failed, keeps its value here,
// which is also what a cell without a player shows.
struct CellFacts {
  bool hasPlayer = false;
  // CELL_FACTS_STATE
  DWORD mode = 0;  // PLAY_MODE_
  DWORD state = PLAY_STATE_STOP;
  bool backward = false;
  bool indexComplete = false;  // the key-frame index is built
  bool fileEnded = false;
  DWORD enableFlags = 0;  // PLAY_FLAG_
  float speed = 0;
  DWORD width = 0, height = 0;  // the picture
  // CELL_FACTS_POSITION
  ULONGLONG playedBytes = 0, fileBytes = 0;
  DWORD playedMs = 0, fileMs = 0;
  DWORD frameIndex = 0, frameCount = 0;
  // CELL_FACTS_RATES
  float videoFrameRate = 0, audioFrameRate = 0;
  float videoBitrate = 0, audioBitrate = 0;  // kbps

  bool FileMode() const { return hasPlayer && mode == PLAY_MODE_FILE; }
  // Steps, jumps and backward play need a file whose key-frame index is built.
  bool HasFileIndex() const { return FileMode() && indexComplete; }
  bool HasFlag(DWORD flag) const { return hasPlayer && (enableFlags & flag) != 0; }
  // A picture is shown, or held by a pause.
  bool ShowsPicture() const { return hasPlayer && (state == PLAY_STATE_PLAY || state == PLAY_STATE_PAUSE); }
};

// Asks the player's getters, each call counted in calls; the library's
// answers are not looked at, a failed getter leaves its output as it was.
// A dry reader asks nothing: every output keeps its value, and its facts
// say only whether there is a player.
struct PlayerReader {
  PLAY_HANDLE player;
  uint64_t &calls;
  bool dry = false;
  template <typename... Params, typename... Args>
  void operator()(LONG (*getter)(PLAY_HANDLE, Params...), Args... args) const {
    if (dry) return;
    ++calls;
    getter(player, args...);
  }
  // The parts (CellFactParts) of the player's facts.
  CellFacts Facts(unsigned parts) const;
};

// The parts (CellFactParts) of what player says; without a player no call
// is made. calls, when given, grows by the number of library calls.
CellFacts ReadCellFacts(PLAY_HANDLE player, unsigned parts = CELL_FACTS_ALL, uint64_t *calls = nullptr);
