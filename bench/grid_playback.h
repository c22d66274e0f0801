// Pieces of the grid benchmarks: recordings played by the library into a grid
// of windows, and the figures of the processes that do it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "korvex/api/korvex.h"

namespace grid_bench {

// Opens each file into the window beside it and starts it playing; false
// when one does not open. The players opened so far are in `players`.
bool PlayIntoWindows(const std::vector<std::string> &files, const std::vector<HWND> &windows,
                     std::vector<PLAY_HANDLE> *players);
void CloseAll(std::vector<PLAY_HANDLE> *players);
// Pictures the players' displays have shown so far.
unsigned long Shown(const std::vector<PLAY_HANDLE> &players);
// Pictures the player's video decoder has decoded so far. A decoder made
// anew (when the processors' share changes) counts from 0 again.
unsigned long DecoderCount(PLAY_HANDLE player);

// Processor seconds (user and system) a process has spent so far; 0 when it
// cannot be read.
double ProcessCpuSeconds(pid_t process);
// Context switches (voluntary and forced) of every thread of the calling
// process so far, those that have ended included.
unsigned long OwnContextSwitches();
// Resident memory of a process in KiB, now or at its peak; 0 when it cannot
// be read.
long ResidentKib(pid_t process);
long PeakResidentKib(pid_t process);
// The process's proportional set size now (its memory, each page shared with
// other processes counted as its share) in KiB; 0 when it cannot be read.
long ProportionalSetKib(pid_t process);

}  // namespace grid_bench
