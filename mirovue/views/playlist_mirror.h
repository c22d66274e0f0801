// How the playlist pane's rows follow a cell's play list: rows that differ
// get the entry inserted before them, rows past the list go, and the row in
// bold follows the cell's current file.
#pragma once

#include <list>
#include <string>
#include <vector>

struct PlaylistRows {
  std::vector<std::u16string> rows;
  int currentRow = -1;  // the row in bold, -1 for none
};

// Brings rows in line with list; true when the bold row moved (the list must
// be drawn again). The bold row becomes the entry equal to current, -1 while
// current is empty, and stays as it was otherwise (an empty list, or a
// current file the list no longer holds).
bool MirrorPlaylist(PlaylistRows &rows, const std::list<std::u16string> &list, const std::u16string &current);
