// A cell's rules that need no window: the play list's order, the first
// picture's size, the title and the snapshot's file name.
#include "mirovue/core/cells/play_cell.h"

#include <gtest/gtest.h>

#include "mirovue/core/text/utf8.h"

namespace {

// Against one three-entry list, order mode moves to the following entry and stops after the last;
// list loop wraps to the first; single never moves; single loop repeats the current path. A
// current path missing from the list gives nothing in order mode, the first entry in list loop,
// and the path itself in single loop.
TEST(Playlist, NextFileFollowsTheCellsMode) {
  const std::list<std::u16string> list{u"/r/1.v30", u"/r/2.v30", u"/r/3.v30"};
  struct Case {
    int mode;
    std::u16string current;
    std::optional<std::u16string> next;
  } cases[] = {
      {PLAYLIST_MODE_ORDER, u"/r/2.v30", u"/r/3.v30"},
      {PLAYLIST_MODE_ORDER, u"/r/3.v30", std::nullopt},
      {PLAYLIST_MODE_ORDER, u"/r/gone.v30", std::nullopt},
      {PLAYLIST_MODE_LIST_LOOP, u"/r/2.v30", u"/r/3.v30"},
      {PLAYLIST_MODE_LIST_LOOP, u"/r/3.v30", u"/r/1.v30"},
      {PLAYLIST_MODE_LIST_LOOP, u"/r/gone.v30", u"/r/1.v30"},
      {PLAYLIST_MODE_SINGLE, u"/r/2.v30", std::nullopt},
      {PLAYLIST_MODE_SINGLE, u"/r/3.v30", std::nullopt},
      {PLAYLIST_MODE_SINGLE, u"/r/gone.v30", std::nullopt},
      {PLAYLIST_MODE_SINGLE_LOOP, u"/r/2.v30", u"/r/2.v30"},
      {PLAYLIST_MODE_SINGLE_LOOP, u"/r/3.v30", u"/r/3.v30"},
      {PLAYLIST_MODE_SINGLE_LOOP, u"/r/gone.v30", u"/r/gone.v30"},
      {7, u"/r/2.v30", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", current "
                                    << std::string(c.current.begin(), c.current.end()));
    EXPECT_EQ(c.next, NextPlaylistFile(c.mode, list, c.current));
  }
  // An empty list yields no next file for every mode value from 0 to 3, whatever the current path.
  for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(std::nullopt, NextPlaylistFile(mode, {}, u"/r/1.v30"));
}

TEST(Playlist, LoopingThroughThreeFilesComesBackToTheFirst) {
  const std::list<std::u16string> list{u"a", u"b", u"c"};
  std::u16string current = u"a";
  std::u16string played = current;
  // Four steps from "a" append b, c, a, b, so the last entry wraps back to the first; each step
  // dereferences the answer, which list loop always gives here.
  for (int i = 0; i < 4; ++i) played += (current = *NextPlaylistFile(PLAYLIST_MODE_LIST_LOOP, list, current));
  EXPECT_EQ(u"abcab", played);
}

// An entry goes to the front only if that exact path is absent; "/r/B" differs from "/r/b" only by
// case and is still added, so the list reads B, a, b.
TEST(Playlist, InsertingKeepsOneEntryPerPath) {
  std::list<std::u16string> list{u"/r/b"};
  EXPECT_TRUE(InsertAtFrontIfAbsent(list, u"/r/a"));
  EXPECT_FALSE(InsertAtFrontIfAbsent(list, u"/r/b"));
  EXPECT_TRUE(InsertAtFrontIfAbsent(list, u"/r/B"));  // paths compare exactly
  EXPECT_EQ((std::list<std::u16string>{u"/r/B", u"/r/a", u"/r/b"}), list);
}

// Audio, a type past FRAME_TYPE_E, or a zero width or height yields no size; I, P, B and E frames
// of 352x288 yield one.
TEST(Playlist, OnlyAVideoFrameWithASizeGivesTheFirstPicture) {
  struct Case {
    DWORD type, width, height;
    bool picture;
  } cases[] = {
      {FRAME_TYPE_AUDIO, 352, 288, false}, {FRAME_TYPE_I, 352, 288, true}, {FRAME_TYPE_P, 352, 288, true},
      {FRAME_TYPE_B, 352, 288, true},      {FRAME_TYPE_E, 352, 288, true}, {FRAME_TYPE_E + 1, 352, 288, false},
      {FRAME_TYPE_I, 0, 288, false},       {FRAME_TYPE_I, 352, 0, false},
  };
  for (const auto &c : cases) {
    PLAY2_FRAME_INFO frame{};
    frame.dwFrameType = c.type;
    frame.video.dwWidth = c.width;
    frame.video.dwHeight = c.height;
    std::optional<FirstPicture> size = FirstPictureSize(&frame);
    EXPECT_EQ(c.picture, size.has_value()) << c.type << " " << c.width << "x" << c.height;
    if (size) {
      EXPECT_EQ(std::pair(int(c.width), int(c.height)), std::pair(size->width, size->height));
    }
  }
  EXPECT_FALSE(FirstPictureSize(nullptr).has_value());
}

// Numbers show from one, so index 5 gives "[6]"; with a player the text's part after its last
// slash comes first, so a trailing slash leaves an empty name.
TEST(Title, NamesTheCellsFileAndNumber) {
  struct Case {
    std::u16string title;
    int index;
    bool player;
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {u"T", 5, true, u"/rec/a.dat", u"a.dat - T [6]"},
      {u"T", 5, false, u"", u"T [6]"},
      {u"T", 0, true, u"Front door:3", u"Front door:3 - T [1]"},
      {u"T", 99, true, u"/rec/dir/", u" - T [100]"},
      {u"", 2, false, u"", u" [3]"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.expected, FormatTitle(c.title, c.index, c.player, c.text));
}

// Each reserved sign and control character, including NUL, tab and DEL, becomes an underscore, and
// trailing dots and spaces are dropped, so "..." becomes empty; a leading dot and non-ASCII text
// are kept.
TEST(SnapshotName, IsAFileNameEveryFileSystemTakes) {
  struct Case {
    std::u16string name, expected;
  } cases[] = {
      {u"仓库NVR:6_20261214_043105.jpg", u"仓库NVR_6_20261214_043105.jpg"},
      {u"a.v30_20261214_043105.bmp", u"a.v30_20261214_043105.bmp"},
      {u"a\\b/c:d*e?f\"g<h>i|j", u"a_b_c_d_e_f_g_h_i_j"},
      {u"tab\tline\nnul" + std::u16string(1, u'\0') + u"del\x7F\x1F", u"tab_line_nul_del__"},
      {u"Gate 2. . ", u"Gate 2"},
      {u"...", u""},
      {u".hidden name", u".hidden name"},
      {u"南门 (东)·录像", u"南门 (东)·录像"},
      {u"\U0001F511 key", u"\U0001F511 key"},
  };
  // The failing input is printed as UTF-8 so non-ASCII cases are readable.
  for (const auto &c : cases) EXPECT_EQ(c.expected, PortableFileName(c.name)) << ToUtf8(c.name);
}

}  // namespace
