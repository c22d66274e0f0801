// How the playlist pane's rows follow a cell's play list: rows that differ
// get the entry inserted before them, rows past the list go, and the row in
// bold follows the cell's current file.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

struct PlaylistRows {
  std::vector<std::u16string> rows;
  int currentRow = -1;  // the row in bold, -1 for none
};

// Brings rows in line with list; true when the bold row moved (the list must
// be drawn again). An entry that differs from its row is inserted before
// that row (inserted is told its index, the new row already in rows), and
// the rows past the list are cut afterwards: a list control that makes the
// same edits keeps its selected rows on their entries. The bold row becomes
// the entry equal to current, -1 while current is empty, and stays as it
// was otherwise (an empty list, or a current file the list no longer holds).
bool MirrorPlaylist(PlaylistRows &rows, const std::list<std::u16string> &list, const std::u16string &current,
                    const std::function<void(size_t row)> &inserted = {});
