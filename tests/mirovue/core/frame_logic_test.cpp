// The player frame's rules that need no window: play-list order, titles,
// snapshot names, command prompts, texts used as formats and the about box's versions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/system/module_version.h"
#include "mirovue/core/cells/play_cell.h"
#include "mirovue/core/text/text_format.h"
#include "mirovue/core/text/utf8.h"

namespace {

// Order mode gives the entry after the current one, and nothing at the end or for a path not in
// the list. List loop wraps to the first entry, and also starts there for a missing path. Single
// never moves on. Single loop repeats the current path even when the list lacks it. An unknown
// mode gives nothing.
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
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", current " << std::string(c.current.begin(), c.current.end()));
    EXPECT_EQ(c.next, NextPlaylistFile(c.mode, list, c.current));
  }
  // With an empty list, none of modes 0..3 gives a file, not even the mode that repeats the
  // current one.
  for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(std::nullopt, NextPlaylistFile(mode, {}, u"/r/1.v30"));
}

TEST(Playlist, LoopingThroughThreeFilesComesBackToTheFirst) {
  const std::list<std::u16string> list{u"a", u"b", u"c"};
  std::u16string current = u"a";
  std::u16string played = current;
  // Starting from "a", four steps give b, c, a, b, so the string grows to "abcab". The dereference
  // relies on list loop always giving a file when the list is not empty.
  for (int i = 0; i < 4; ++i) played += (current = *NextPlaylistFile(PLAYLIST_MODE_LIST_LOOP, list, current));
  EXPECT_EQ(u"abcab", played);
}

TEST(Playlist, InsertingKeepsOneEntryPerPath) {
  std::list<std::u16string> list{u"/r/b"};
  // New paths go to the front, and a path already present leaves the list unchanged and returns
  // false.
  EXPECT_TRUE(InsertAtFrontIfAbsent(list, u"/r/a"));
  EXPECT_FALSE(InsertAtFrontIfAbsent(list, u"/r/b"));
  EXPECT_TRUE(InsertAtFrontIfAbsent(list, u"/r/B"));  // paths compare exactly
  // Case counts, so "/r/B" is a new entry, and inserting each one at the front gives the final
  // order B, a, b.
  EXPECT_EQ((std::list<std::u16string>{u"/r/B", u"/r/a", u"/r/b"}), list);
}

TEST(Playlist, OnlyAVideoFrameWithASizeGivesTheFirstPicture) {
  struct Case {
    DWORD type, width, height;
    bool picture;
  } cases[] = {
      {FRAME_TYPE_AUDIO, 352, 288, false}, {FRAME_TYPE_I, 352, 288, true}, {FRAME_TYPE_P, 352, 288, true},
      {FRAME_TYPE_B, 352, 288, true},      {FRAME_TYPE_E, 352, 288, true}, {FRAME_TYPE_E + 1, 352, 288, false},
      {FRAME_TYPE_I, 0, 288, false},       {FRAME_TYPE_I, 352, 0, false},
  };
  // Types from FRAME_TYPE_I through FRAME_TYPE_E count as video, while audio and the value just
  // past E do not. A zero width or height gives no picture either.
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
  // A null frame gives none.
  EXPECT_FALSE(FirstPictureSize(nullptr).has_value());
}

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
  // The index is shown one higher, in brackets. With a player, the text after the last '/' comes
  // first, followed by " - ", and a trailing slash leaves an empty name but keeps the separator.
  // Without a player the text is left out.
  for (const auto &c : cases) EXPECT_EQ(c.expected, FormatTitle(c.title, c.index, c.player, c.text));
}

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
  // Reserved characters and control characters (below 0x20, and 0x7F) each become '_'. Trailing
  // dots and spaces are stripped, so "Gate 2. . " ends at "Gate 2" and "..." becomes empty. A
  // leading dot and non-ASCII text, even a character outside the BMP, stay. ToUtf8 makes a failing
  // input readable in the message.
  for (const auto &c : cases) EXPECT_EQ(c.expected, PortableFileName(c.name)) << ToUtf8(c.name);
}

TEST(Commands, PromptsComeFromTheirSections) {
  struct Case {
    int id;
    std::u16string_view section, key;
  } cases[] = {
      {ID_FILE_OPEN, u"Main Frame", u"IDS_FILE_OPEN_TIP"},
      {ID_PLAY_PAUSE, u"Main Frame", u"IDS_PLAY_PAUSE_MENU"},
      {ID_FILE_MRU_FILE1 + 3, u"Main Frame", u"IDS_FILE_MRU_FILE_TIP"},
      {ID_FILE_MRU_LAST, u"Main Frame", u"IDS_FILE_MRU_FILE_TIP"},
      {ID_VIEW_PICTURE_1 + 3, u"Multi Video View", u"IDS_VIEW_PICTURE_16"},
      {ID_PLAY_VOLUME, u"Main Frame", u""},
  };
  // Frame commands take their prompt from "Main Frame" and the picture layouts from "Multi Video
  // View". Every MRU id up to ID_FILE_MRU_LAST shares one tip key, and ID_PLAY_VOLUME has an entry
  // whose key is empty.
  for (const auto &c : cases) {
    auto text = FindCommandText(c.id);
    ASSERT_TRUE(text.has_value()) << c.id;
    EXPECT_EQ(c.section, text->szPromptSection);
    EXPECT_EQ(c.key, text->szPromptKey);
  }
  // The id just past the MRU range and id 0 have no entry.
  EXPECT_FALSE(FindCommandText(ID_FILE_MRU_LAST + 1).has_value());
  EXPECT_FALSE(FindCommandText(0).has_value());
}

TEST(LanguageFormats, TextsAreFormatsOnlyWithTheirOneConversion) {
  struct Case {
    std::u16string text;
    std::u16string asString;   // FormatWithString(text, u"mirovue")
    std::u16string asInteger;  // FormatWithInteger(text, 42)
  } cases[] = {
      {u"CPU load of %s", u"CPU load of mirovue", u"CPU load of %s"},
      {u"Frame %d", u"Frame %d", u"Frame 42"},
      {u"Frame %u of the file", u"Frame %u of the file", u"Frame 42 of the file"},
      {u"Zoom %05d", u"Zoom %05d", u"Zoom 00042"},
      {u"%-9s|", u"mirovue  |", u"%-9s|"},
      {u"100%% of %s", u"100% of mirovue", u"100%% of %s"},
      {u"%s and %s", u"%s and %s", u"%s and %s"},
      {u"%d%d", u"%d%d", u"%d%d"},
      {u"%n", u"%n", u"%n"},
      {u"%*d", u"%*d", u"%*d"},
      {u"%.3s", u"%.3s", u"%.3s"},
      {u"%ld", u"%ld", u"%ld"},
      {u"%s %d", u"%s %d", u"%s %d"},
      {u"trailing %", u"trailing %", u"trailing %"},
      {u"50% done", u"50% done", u"50 42one"},  // "% d" is a conversion with the space flag
      {u"%.1f fps", u"%.1f fps", u"%.1f fps"},
      {u"%x", u"%x", u"%x"},
      {u"plain", u"plain", u"plain"},
      {u"", u"", u""},
  };
  // A text is filled only when it holds exactly one conversion of the matching kind: %s for a
  // string, or %d, %u or %i for an integer, with flags and a width allowed and %% as a literal.
  // Two conversions, %n, a * width, a precision, a length modifier, %f or %x leave it untouched.
  // In "50% done", "% d" is a space-flagged integer, giving "50" + " 42" + "one".
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(c.asString, FormatWithString(c.text, u"mirovue"));
    EXPECT_EQ(c.asInteger, FormatWithInteger(c.text, 42));
  }
  // FormatMatches applies the same rule without filling anything; when no conversion is wanted, a
  // lone '%' already fails.
  EXPECT_TRUE(FormatMatches(u"100%% done", TextConversion::None));
  EXPECT_FALSE(FormatMatches(u"100% done", TextConversion::None));
  EXPECT_TRUE(FormatMatches(u"%s", TextConversion::OneString));
  EXPECT_FALSE(FormatMatches(u"%d", TextConversion::OneString));
  EXPECT_TRUE(FormatMatches(u"#%i", TextConversion::OneInteger));
}

// A width written in the file pads the value to at most 4096 characters,
// whatever the number says.
TEST(LanguageFormats, AWidthPadsToABoundedLength) {
  // Each width is capped so the field is 4096 characters: 4094 spaces plus "42", 4093 plus "+42",
  // or 4089 plus the seven letters of "mirovue". A width of 4097, or one past int's range, is cut
  // the same way, and a text of the other kind is still left untouched.
  auto spaces = [](size_t n) { return std::u16string(n, u' '); };
  struct Case {
    std::u16string text;
    std::u16string asString;   // FormatWithString(text, u"mirovue")
    std::u16string asInteger;  // FormatWithInteger(text, 42)
  } cases[] = {
      {u"Frame %2147483647d", u"Frame %2147483647d", u"Frame " + spaces(4094) + u"42"},
      {u"Zoom %-99999999999u|", u"Zoom %-99999999999u|", u"Zoom 42" + spaces(4094) + u"|"},
      {u"%02147483647i", u"%02147483647i", std::u16string(4094, u'0') + u"42"},
      {u"%+2147483647d", u"%+2147483647d", spaces(4093) + u"+42"},
      {u"%4096d", u"%4096d", spaces(4094) + u"42"},
      {u"%4097d", u"%4097d", spaces(4094) + u"42"},
      {u"%2147483647s", spaces(4089) + u"mirovue", u"%2147483647s"},
      {u"%-2147483647s|", u"mirovue" + spaces(4089) + u"|", u"%-2147483647s|"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(c.asString, FormatWithString(c.text, u"mirovue"));
    EXPECT_EQ(c.asInteger, FormatWithInteger(c.text, 42));
  }
}

TEST(AboutBox, ListsTheModulesFoundAndTheNotice) {
  // Each module becomes a line "name vA.B.C.D", and the notice follows on its own line. No modules
  // and an empty notice give an empty text.
  EXPECT_EQ(u"mirovue v3.4.0.0\nlibkorvex.so v3.1.0.0\n(c) notice",
            AboutText({{"mirovue", {3, 4, 0, 0}}, {"libkorvex.so", {3, 1, 0, 0}}}, u"(c) notice"));
  EXPECT_EQ(u"", AboutText({}, u""));
  // The library's major version is 3.
  EXPECT_EQ(3, LibraryVersion()[0]);
}

TEST(AboutBox, ReadsADeviceLibrarysVersionOnlyFromTheGivenFile) {
  // Only the path given is read. An empty path, a bare file name with no folder, a missing file
  // and a library without a version all give none, while the test library reports 2.7.1.9.
  EXPECT_EQ(std::nullopt, ReadModuleVersion(""));
  EXPECT_EQ(std::nullopt, ReadModuleVersion(MIROVUE_TEST_MODULE_NAME));  // by bare name: never searched for
  EXPECT_EQ(std::nullopt, ReadModuleVersion("/nonexistent/" MIROVUE_TEST_MODULE_NAME));
  EXPECT_EQ((FileVersion{2, 7, 1, 9}), ReadModuleVersion(MIROVUE_TEST_MODULE));
  EXPECT_EQ(std::nullopt, ReadModuleVersion(MIROVUE_UNVERSIONED_MODULE));
  // Neither a FIFO without a writer nor a device is waited on.
  const std::string fifo = std::filesystem::temp_directory_path() / ("about_fifo_" + std::to_string(getpid()));
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  // Opening a FIFO for reading with no writer blocks by default; the call must return none
  // instead, as it does for /dev/zero.
  EXPECT_EQ(std::nullopt, ReadModuleVersion(fifo));
  EXPECT_EQ(std::nullopt, ReadModuleVersion("/dev/zero"));
  // Reached only once the assertion on mkfifo held, so the FIFO exists to be removed.
  std::filesystem::remove(fifo);
}

}  // namespace
