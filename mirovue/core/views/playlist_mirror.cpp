/*
 * Walks the list once, inserting each entry that differs from its row, and only then cuts the
 * leftover rows.
 */
#include "mirovue/core/views/playlist_mirror.h"

bool MirrorPlaylist(PlaylistRows &rows, const std::list<std::u16string> &list, const std::u16string &current,
                    const std::function<void(size_t row)> &inserted) {
  bool moved = false;
  size_t i = 0;
  for (const auto &entry : list) {
    if (i >= rows.rows.size() || rows.rows[i] != entry) {
      rows.rows.insert(rows.rows.begin() + i, entry);
      if (inserted) inserted(i);
    }
    if (current.empty() && rows.currentRow != -1) {
      rows.currentRow = -1;
      moved = true;
    }
    if (entry == current && rows.currentRow != int(i)) {
      rows.currentRow = int(i);
      moved = true;
    }
    ++i;
  }
  // Only drops rows past the list; an empty list clears every row but leaves currentRow unchanged.
  rows.rows.resize(list.size());
  return moved;
}
