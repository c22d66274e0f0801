// The playlist pane's rows against a cell's play list.
#include <gtest/gtest.h>

#include <algorithm>

#include "mirovue/core/views/playlist_mirror.h"

namespace {

using Rows = std::vector<std::u16string>;

// Each case starts from rows already shown with a bold row index, mirrors the list with the
// current file, then requires the rows to equal the list exactly. The bold mark moves to the
// current file's position, becomes -1 for an empty current name, and stays where it was when the
// list is empty or lacks the current file. The returned flag is true only when the mark's index
// changed: trimming rows while the mark stays at 0 reports false.
TEST(PlaylistMirror, RowsFollowTheListAndTheBoldRowTheCurrentFile) {
  struct Case {
    const char *name;
    Rows rowsBefore;
    int boldBefore;
    std::list<std::u16string> list;
    std::u16string current;
    int boldAfter;
    bool moved;
  } cases[] = {
      {"first fill", {}, -1, {u"a", u"b", u"c"}, u"b", 1, true},
      {"nothing changed", {u"a", u"b", u"c"}, 1, {u"a", u"b", u"c"}, u"b", 1, false},
      {"an entry put in front", {u"a", u"b"}, 1, {u"x", u"a", u"b"}, u"b", 2, true},
      {"an entry taken out", {u"a", u"b", u"c"}, 2, {u"a", u"c"}, u"c", 1, true},
      {"rows past the list go", {u"a", u"b", u"c", u"d"}, 0, {u"a"}, u"a", 0, false},
      {"the cell closed", {u"a", u"b"}, 1, {u"a", u"b"}, u"", -1, true},
      {"an empty list keeps the mark", {u"a"}, 0, {}, u"", 0, false},
      {"a current file the list lacks keeps the mark", {u"a", u"b"}, 1, {u"a", u"b"}, u"z", 1, false},
      {"a live channel's label", {}, -1, {u"a"}, u"Door:1", -1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The rows and the bold index are set aggregate-style; afterwards they are read back as
    // rows.rows and rows.currentRow.
    PlaylistRows rows{c.rowsBefore, c.boldBefore};
    EXPECT_EQ(c.moved, MirrorPlaylist(rows, c.list, c.current));
    EXPECT_EQ(Rows(c.list.begin(), c.list.end()), rows.rows);
    EXPECT_EQ(c.boldAfter, rows.currentRow);
  }
}

// A list control making the mirror's edits: inserted rows come unselected,
// the rows past the list are cut last; the selection stays on its entries.
TEST(PlaylistMirror, ASelectedRowStaysOnItsEntry) {
  struct Case {
    const char *name;
    Rows rowsBefore;
    Rows selectedBefore;
    std::list<std::u16string> list;
    Rows selectedAfter;
  } cases[] = {
      {"an entry put at the head", {u"a", u"b", u"c"}, {u"c"}, {u"x", u"a", u"b", u"c"}, {u"c"}},
      {"two entries put at the head", {u"a", u"b", u"c"}, {u"a", u"b"}, {u"y", u"x", u"a", u"b", u"c"}, {u"a", u"b"}},
      {"an entry put in the middle", {u"a", u"b"}, {u"b"}, {u"a", u"x", u"b"}, {u"b"}},
      {"the selected entry taken out", {u"a", u"b", u"c"}, {u"b"}, {u"a", u"c"}, {}},
      {"an entry after the selection taken out", {u"a", u"b", u"c"}, {u"a"}, {u"a", u"c"}, {u"a"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PlaylistRows rows{c.rowsBefore, -1};
    // One flag per shown row, standing in for a list control's selection, true where the row's
    // text is in selectedBefore.
    std::vector<bool> selected;
    for (const auto &row : c.rowsBefore)
      selected.push_back(std::find(c.selectedBefore.begin(), c.selectedBefore.end(), row) != c.selectedBefore.end());
    // The callback receives the index of each row the mirror inserts, and a false flag is put in
    // at that index, so existing flags shift down the way a control's selection would.
    MirrorPlaylist(rows, c.list, u"", [&](size_t row) { selected.insert(selected.begin() + long(row), false); });
    // Cutting the flags to the list's length plays the part of removing the trailing rows last. In
    // "the selected entry taken out", c must arrive as an inserted row before b, so b's flag is
    // pushed past the two kept rows and nothing stays selected.
    selected.resize(c.list.size());
    Rows after;
    for (size_t i = 0; i < rows.rows.size(); ++i)
      if (selected[i]) after.push_back(rows.rows[i]);
    EXPECT_EQ(c.selectedAfter, after);
    EXPECT_EQ(Rows(c.list.begin(), c.list.end()), rows.rows);
  }
}

}  // namespace
