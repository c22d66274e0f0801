// The attribute pane's rules without windows: its rows, the texts of their
// values, how often it reads the player, what an edit does and the limits
// an edit holds its number to.
#include "mirovue/core/views/attribute_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "mirovue/core/cells/cell_sound.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/core/commands/speed_table.h"
#include "mirovue/core/text/language_keys.h"
#include "mirovue/core/views/slider_logic.h"

namespace {

// Narrows each UTF-16 code unit to a char, for comparing keys and texts that are ASCII.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Walks the row table in its build order. Each id must appear once, and each parent must come
// earlier and be a Group or a ValueList. Lookup by id must return that very entry. Choice rows
// must be exactly the rows with options, and Spin rows exactly those whose max is above their min.
TEST(AttributeRows, EveryIdHasOneRowBuiltAfterItsParent) {
  std::set<int> built;
  for (const AttributeRowDesc &row : AttributeRowTable()) {
    SCOPED_TRACE(row.id);
    // insert reports false on an id seen before, which catches a duplicate row.
    EXPECT_TRUE(built.insert(row.id).second);
    if (row.parent != 0) {
      EXPECT_TRUE(built.count(row.parent));
      const RowKind parent = AttributeRow(row.parent).kind;
      EXPECT_TRUE(parent == RowKind::Group || parent == RowKind::ValueList);
    }
    // Addresses are compared, so AttributeRow must return a reference into the table itself, not a
    // copy.
    EXPECT_EQ(&row, &AttributeRow(row.id));
    EXPECT_EQ(row.kind == RowKind::Choice, !row.options.empty());
    EXPECT_EQ(row.kind == RowKind::Spin, row.max > row.min);
    // Only the enable switches name a flag, each its own.
    EXPECT_EQ(row.id >= ROW_VIDEO_DECODE && row.id <= ROW_SOUND_PRIORITY, row.flag != 0);
  }
  // 88 distinct ids whose least is 1 and greatest is 88 can only be the ids 1 to 88 with no gaps.
  EXPECT_EQ(88u, built.size());
  EXPECT_EQ(1, *built.begin());
  EXPECT_EQ(88, *built.rbegin());
  // The top groups, in order.
  std::vector<int> top;
  // Top rows are those with parent 0, collected in table order.
  for (const AttributeRowDesc &row : AttributeRowTable())
    if (row.parent == 0) top.push_back(row.id);
  EXPECT_EQ((std::vector<int>{ROW_NORMAL, ROW_POSITION, ROW_ADVANCED}), top);
}

TEST(AttributeRows, RowsTheirRangesAndOptionsAreThoseThePaneOffers) {
  struct Spin {
    int id, min, max;
  } spins[] = {{ROW_VOLUME, 0, 100},           {ROW_COLOR_BRIGHTNESS, 0, 127}, {ROW_COLOR_HUE, 0, 127},
               {ROW_CPU, 50, 100},             {ROW_SNAP_QUALITY, 1, 100},     {ROW_SNAP_COUNT, 1, 100}};
  for (const Spin &spin : spins) {
    EXPECT_EQ(spin.min, AttributeRow(spin.id).min) << spin.id;
    EXPECT_EQ(spin.max, AttributeRow(spin.id).max) << spin.id;
  }
  // The speed choice offers one option per speed table row. Each option is shown literally with
  // the table's own label, not looked up as a language key.
  const auto &speed = AttributeRow(ROW_SPEED).options;
  ASSERT_EQ(size_t(SPEED_ROW_COUNT), speed.size());
  for (int i = 0; i < SPEED_ROW_COUNT; ++i) {
    EXPECT_TRUE(speed[i].literal);
    EXPECT_EQ(std::u16string_view(g_SpeedTable[i].szLabel), speed[i].text);
  }
  // For each enable switch: its name key or literal name, whether that name is literal, its
  // description key and the play flag it names.
  struct Switch {
    int id;
    const char *name;
    bool literal;
    const char *description;
    DWORD flag;
  } switches[] = {
      {ROW_VIDEO_DECODE, "IDS_VIDEO_DECODE", false, "IDS_VIDEO_DECODE_EXPLAN", 0x1},
      {ROW_MULTI_DECODE, "IDS_MUTI_DECODE", false, "IDS_MUTI_DECODE_EXPLAN", 0x2},
      {ROW_HARDWARE_DECODE, "IDS_HARDWARE_DECODE", false, "IDS_HARDWARE_DECODE_EXPLAN", 0x4},
      {ROW_QUALITY_DECODE, "IDS_QUALITY_DECODE", false, "IDS_QUALITY_DECODE_EXPLAN", 0x8},
      {ROW_CONTINUOUS_DECODE, "IDS_CONTINUS_DECODE", false, "IDS_CONTINUS_DECODE_EXPLAN", 0x10},
      {ROW_DISPLAY_DECODE, "IDS_DISPLAY_DECODE", false, "IDS_DISPLAY_DECODE_EXPLAN", 0x100},
      {ROW_DISPLAY_DRAWDIB, "DrawDib", true, "IDS_DISPLAY_DIB_EXPLAN", 0x10000},
      {ROW_DISPLAY_DDRAW7, "DirectDraw 7", true, "IDS_DISPLAY_D7_EXPLAN", 0x800},
      {ROW_DISPLAY_D3D9, "Direct3D 9", true, "IDS_DISPLAY_D9_EXPLAN", 0x400},
      {ROW_PRESENT_IMMEDIATE, "IDS_PRESENT_IMMEDIATE", false, "IDS_PRESENT_IMMEDIATE_EXPLAN", 0x200},
      {ROW_AUDIO_CODEC, "IDS_AUDIO_CODEC", false, "IDS_AUDIO_CODEC_EXPLAN", 0x1000},
      {ROW_SOUND_PLAY, "IDS_SOUND_PLAY", false, "IDS_SOUND_EXPLAN", 0x2000},
      {ROW_SOUND_PRIORITY, "IDS_SOUND_PRIORITY", false, "IDS_SOUND_PRIORITY_EXPLAN", 0x4000},
  };
  for (const Switch &row : switches) {
    const AttributeRowDesc &described = AttributeRow(row.id);
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.name, Narrow(described.name.text));
    EXPECT_EQ(row.literal, described.name.literal);
    EXPECT_EQ(row.description, Narrow(RowDescriptionKey(described)));
    EXPECT_EQ(row.flag, described.flag);
    // Every switch offers exactly two options, enable first and disable second.
    ASSERT_EQ(2u, described.options.size());
    // The enable and disable keys share a stem. Rows with literal names use IDS_DISPLAY_MODE, the
    // sound play row uses IDS_SOUND rather than its own name, and every other switch uses its own
    // name key. So ROW_VIDEO_DECODE offers IDS_VIDEO_DECODE_ENABLE and IDS_VIDEO_DECODE_DISABLE.
    const std::string stem = row.literal ? "IDS_DISPLAY_MODE" : row.id == ROW_SOUND_PLAY ? "IDS_SOUND" : row.name;
    EXPECT_EQ(stem + "_ENABLE", Narrow(described.options[0].text));
    EXPECT_EQ(stem + "_DISABLE", Narrow(described.options[1].text));
  }
  // Rows outside the switches can have a description key too. The colour and snapshot rows have
  // none, which shows as an empty key.
  EXPECT_EQ("IDS_MODE_EXPLAN", Narrow(RowDescriptionKey(AttributeRow(ROW_MODE))));
  EXPECT_EQ("", Narrow(RowDescriptionKey(AttributeRow(ROW_COLOR))));
  EXPECT_EQ("", Narrow(RowDescriptionKey(AttributeRow(ROW_SNAP))));
}

// Every key the pane shows is one the shipped language files are checked for.
TEST(AttributeRows, EveryKeyThePaneShowsIsInTheLanguageTable) {
  // Collects every key of the language table's Attribute section.
  std::set<std::u16string> known;
  for (const LanguageKey &key : LanguageKeyTable())
    if (key.section == u"Attribute") known.insert(std::u16string(key.key));
  std::set<std::u16string> used;
  // Gathers every non-literal name and option text, and every non-empty description key, from all
  // rows.
  for (const AttributeRowDesc &row : AttributeRowTable()) {
    if (!row.name.literal) used.insert(std::u16string(row.name.text));
    if (std::u16string description = RowDescriptionKey(row); !description.empty()) used.insert(description);
    for (const RowText &option : row.options)
      if (!option.literal) used.insert(std::u16string(option.text));
  }
  // ReadGroupValues counts its library calls into calls; the count goes unchecked here.
  uint64_t calls = 0;
  // Reading every group with default inputs adds the keys that the resting values show.
  for (const RefreshGroup &group : RefreshGroups())
    for (const RowValue &value : ReadGroupValues(group.id, {}, calls))
      if (value.textIsKey) used.insert(value.text);
  // Adds the keys that each known stream version and mode code maps to, and a few state keys, so
  // they are checked against the table as well.
  for (DWORD code : {0u, 1u, 2u, 10u, 20u, 30u, 8000u}) used.insert(std::u16string(StreamVersionKey(code)));
  for (DWORD mode : {0u, 1u, 2u}) used.insert(std::u16string(ModeKey(mode)));
  for (const char16_t *key : {u"IDS_STATE_PLAY", u"IDS_FILE_INDEX_FINISH", u"IDS_FILE_END_FINISH",
                              u"IDS_SOUND_STATE_START", u"IDS_MODE_STREAM"})
    used.insert(key);
  // The narrowed key in the message names whichever key the language table lacks.
  for (const std::u16string &key : used) EXPECT_TRUE(known.count(key)) << Narrow(key);
}

// With default inputs and no player, every group gives its resting values.
TEST(AttributeRows, WithoutAPlayerRowsShowTheirRestingValuesWithoutCallingTheLibrary) {
  AttributeInputs inputs;
  // The record folder comes from the inputs and shows as the snapshot folder's text.
  inputs.recordFolder = u"/home/user/PlayerRecord";
  uint64_t calls = 0;
  std::vector<RowValue> all;
  for (const RefreshGroup &group : RefreshGroups()) {
    std::vector<RowValue> values = ReadGroupValues(group.id, inputs, calls);
    all.insert(all.end(), values.begin(), values.end());
  }
  // Without a player, no group calls into the library, so the count stays zero.
  EXPECT_EQ(0u, calls);
  // Every row but the groups and the top rows is read by one group.
  std::set<int> read;
  // A repeated id fails the insert, so no row may be read by two groups.
  for (const RowValue &value : all) EXPECT_TRUE(read.insert(value.id).second) << value.id;
  // Every non-Group row, and only those, must be read exactly once.
  for (const AttributeRowDesc &row : AttributeRowTable())
    EXPECT_EQ(row.kind != RowKind::Group, read.count(row.id) == 1) << row.id;
  // Fields follow RowValue's order: id, enabled, chosen option (-1 where no option is shown),
  // number, text, and whether the text is a language key.
  struct Expected {
    int id;
    bool enabled;
    int option;
    int32_t number;
    const char *text;
    bool key;
  } expected[] = {
      {ROW_MODE, false, -1, 0, "IDS_MODE_UNKNOW", true},
      {ROW_BUFFER, false, 0, 0, "", false},
      {ROW_STATE, false, 0, 0, "", false},
      {ROW_SPEED, false, -1, 0, "0X", false},
      {ROW_VOLUME, false, -1, 0, "", false},
      {ROW_COLOR, false, -1, 0, "", false},
      {ROW_CPU, false, -1, 100, "", false},
      {ROW_FILE_END, false, -1, 0, "IDS_FILE_END_UNFINISH", true},
      {ROW_PICTURE_HEIGHT, false, -1, 0, "0", false},
      {ROW_KEYFRAME_TIME, false, -1, 0, "0 s", false},
      {ROW_FRAMERATE_AUDIO, false, -1, 0, "0 fps", false},
      {ROW_BITRATE_VIDEO, false, -1, 0, "0 kbps", false},
      {ROW_AUTO_PLAY, true, 0, 0, "", false},
      {ROW_TOTAL_SIZE, false, -1, 0, "0 KB", false},
      {ROW_PLAYED_TIME, false, -1, 0, "00:00:00.000", false},
      {ROW_SNAP_FILE, true, 0, 0, "", false},
      {ROW_SNAP_QUALITY, true, -1, 95, "", false},
      {ROW_SNAP_FOLDER, true, -1, 0, "/home/user/PlayerRecord", false},
      {ROW_SOUND_PRIORITY, false, 1, 0, "", false},
      {ROW_DEMUX_BUFFER_FRAME, false, -1, 0, "0", false},
      {ROW_DEMUX_TIME, false, -1, 0, "0 s", false},
      {ROW_VDEC_TYPE, false, -1, 0, "IDS_VDEC_TYPE_UNKNOW", true},
      {ROW_VDEC_REAL_SPEED, false, -1, 0, "0 fps", false},
      {ROW_DISPLAY_DURATION_ERROR, false, -1, 0, "0%", false},
      {ROW_ADEC_SPEED, false, -1, 0, "0 fps", false},
      {ROW_SOUND_STATE, false, -1, 0, "IDS_SOUND_STATE_STOP", true},
      {ROW_SOUND_BUFFER, false, -1, 0, "0 bytes", false},
  };
  // Of the rows listed, only auto play and the snapshot rows stay enabled without a player. The
  // CPU row rests at 100 and snapshot quality at 95 from the default inputs.
  for (const Expected &row : expected) {
    auto value = std::find_if(all.begin(), all.end(), [&](const RowValue &v) { return v.id == row.id; });
    ASSERT_NE(all.end(), value) << row.id;
    // Widens the ASCII literal byte by byte into the UTF-16 text RowValue holds.
    const std::u16string text(row.text, row.text + std::strlen(row.text));
    EXPECT_EQ((RowValue{row.id, row.enabled, row.option, row.number, text, row.key}), *value)
        << row.id << " " << Narrow(value->text);
  }
}

// The snapshot group gives four values in order: file type, quality, count, then a fourth row.
// Type 1 picks option 1 and disables quality. Any other type shown here, 0 and also 2, picks
// option 0 and keeps quality enabled. Quality and count always carry the numbers from the inputs.
TEST(AttributeRows, TheSnapshotRowsFollowTheCellAndBmpHasNoQuality) {
  struct Case {
    int type;
    int option;
    bool qualityEnabled;
  } cases[] = {{0, 0, true}, {1, 1, false}, {2, 0, true}};
  for (const Case &c : cases) {
    AttributeInputs inputs;
    inputs.snapFileType = c.type;
    inputs.snapQuality = 70;
    inputs.snapCount = 5;
    uint64_t calls = 0;
    std::vector<RowValue> values = ReadGroupValues(ROW_SNAP, inputs, calls);
    ASSERT_EQ(4u, values.size());
    EXPECT_EQ(c.option, values[0].option) << c.type;
    EXPECT_EQ(c.qualityEnabled, values[1].enabled) << c.type;
    EXPECT_EQ(70, values[1].number);
    EXPECT_EQ(5, values[2].number);
    // Count and the fourth row stay enabled whatever the file type.
    EXPECT_TRUE(values[2].enabled && values[3].enabled);
  }
}

// SecondsText rounds to three decimals, so 3599.9999 becomes 3600.000. FrameSpeedText(frames,
// time) gives 250 for 250 frames over 1000000. One frame over 3000 shows as 333, without decimals.
// With zero time it shows 0 fps rather than dividing. The uint32 maximum over 1 gives
// 4294967295000000 without overflow.
TEST(AttributeRows, ValueTextsFormatTimesRatesAndTheTimingError) {
  struct Case {
    std::u16string text;
    const char *expected;
  } cases[] = {
      {SecondsText(0), "0.000 s"},
      {SecondsText(1.23456), "1.235 s"},
      {SecondsText(3599.9999), "3600.000 s"},
      {FrameSpeedText(0, 0), "0 fps"},
      {FrameSpeedText(100, 0), "0 fps"},  // no time spent yet
      {FrameSpeedText(250, 1000000), "250 fps"},
      {FrameSpeedText(1, 3000), "333 fps"},
      {FrameSpeedText(std::numeric_limits<uint32_t>::max(), 1), "4294967295000000 fps"},
      {DurationErrorText(0, 5000), "0%"},  // nothing shown yet
      {DurationErrorText(1000000, 1000000), "0.000%"},
      {DurationErrorText(1000000, 1012345), "1.234%"},
      {DurationErrorText(1000000, 900000), "-10.000%"},  // shown for less than planned
      {DurationErrorText(4000000, 0), "-100.000%"},
      {DurationErrorText(1, std::numeric_limits<uint64_t>::max()), "1844674407370955161600.000%"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.expected, Narrow(c.text));
}

// Unlisted mode codes, as 0 and 3, fall back to the unknown mode key. Unlisted stream versions
// give an empty key instead. Renderer names are keyed by single bits: 3 has two bits set and so
// has no name. Decoder and audio codec codes outside their lists also give "".
TEST(AttributeRows, LibraryCodesNameTheirValues) {
  struct Case {
    std::u16string_view text;
    const char *expected;
  } cases[] = {
      {ModeKey(0), "IDS_MODE_UNKNOW"},
      {ModeKey(PLAY_MODE_FILE), "IDS_MODE_FILE"},
      {ModeKey(PLAY_MODE_STREAM), "IDS_MODE_STREAM"},
      {ModeKey(3), "IDS_MODE_UNKNOW"},
      {StreamVersionKey(0), "IDS_STREAM_VERSION_UNKNOW"},
      {StreamVersionKey(1), "IDS_STREAM_VERSION_15"},
      {StreamVersionKey(2), "IDS_STREAM_VERSION_ROOK"},
      {StreamVersionKey(10), "IDS_STREAM_VERSION_ONE"},
      {StreamVersionKey(20), "IDS_STREAM_VERSION_TWO"},
      {StreamVersionKey(30), "IDS_STREAM_VERSION_THREE"},
      {StreamVersionKey(8000), "IDS_STREAM_VERSION_RZ"},
      {StreamVersionKey(3), ""},  // any other version shows an empty text
      {StreamVersionKey(0xFFFFFFFF), ""},
      {VideoDecoderName(0), ""},
      {VideoDecoderName(1), "MPEG4"},
      {VideoDecoderName(3), "FFMPEG H.264"},
      {VideoDecoderName(4), "Hisilicon H.264/265"},
      {VideoDecoderName(5), "NVIDIA CUDA H.264"},
      {VideoDecoderName(8), "INTEL"},
      {VideoDecoderName(9), ""},
      {RendererName(0), ""},
      {RendererName(1), "DrawDib"},
      {RendererName(2), "DirectDraw 7"},
      {RendererName(3), ""},  // a bit each, never two
      {RendererName(4), "Direct3D 9"},
      {RendererName(8), "Direct3D 11"},
      {RendererName(16), ""},
      {AudioCodecName(0), ""},
      {AudioCodecName(1), "PCM 16-bit"},
      {AudioCodecName(3), "G.711 A-law"},
      {AudioCodecName(5), "Hisilicon G.726 16kbps"},
      {AudioCodecName(6), "G.711 U-law"},
      {AudioCodecName(7), ""},
  };
  for (const Case &c : cases) EXPECT_EQ(c.expected, Narrow(c.text));
  struct Buffer {
    DWORD mode;
    int option;
  } buffers[] = {{0, 0}, {10, 1}, {20, 2}, {30, 3}, {15, 0}, {40, 0}};
  // Stream modes 10, 20 and 30 choose buffer options 1 to 3. Any other mode, as 0, 15 or 40,
  // chooses option 0.
  for (const Buffer &b : buffers) EXPECT_EQ(b.option, BufferOptionOfStreamMode(b.mode)) << b.mode;
}

// The clock is injected: a refresh is due only when more than 10 ms have
// passed since the last one, and the first call only starts the clock.
TEST(AttributeRefreshThrottle, RefreshesOnlyAfterMoreThanTenMilliseconds) {
  // At each step the clock reads now, and Due must return due.
  struct Step {
    uint64_t now;
    bool due;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"first call starts the clock", {{1000, false}, {1010, false}, {1011, true}}},
      {"ten after a refresh is too soon, eleven is not", {{0, false}, {20, true}, {30, false}, {31, true}}},
      {"idle calls in between do not move the clock", {{0, false}, {5, false}, {9, false}, {11, true}}},
      {"a long pause refreshes once", {{0, false}, {100000, true}, {100001, false}}},
      // A 32-bit millisecond count would wrap here, 49.7 days after start.
      {"no wrap at 2^32 ms", {{0xFFFFFFF0ull, false}, {0x100000000ull, true}, {0x100000005ull, false},
                              {0x10000000Bull, true}}},
      {"far into the 64-bit range", {{1ull << 62, false}, {(1ull << 62) + 11, true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t now = 0;
    // Each case gets its own throttle. The lambda reads the local now by reference, so setting now
    // before each Due drives the clock by hand.
    RefreshThrottle throttle([&now] { return now; });
    for (const Step &step : c.steps) {
      now = step.now;
      // A false result leaves the last refresh time where it was. Only a true one moves it to now,
      // which is why 20 then 30 is too soon but 31 is due.
      EXPECT_EQ(step.due, throttle.Due()) << step.now;
    }
  }
  // The real clock is monotonic.
  const uint64_t a = RefreshThrottle::MonotonicMilliseconds(), b = RefreshThrottle::MonotonicMilliseconds();
  // Two reads in a row must never go backwards.
  EXPECT_LE(a, b);
}

// Edits are known by the index of the option chosen, so a language file that
// leaves option texts empty or gives two options one text cannot make an
// edit do what another option says.
TEST(AttributeEdits, EachOptionIndexMapsToItsAction) {
  using enum EditAction;
  // A default AttributeEdit means no edit. Buffer options outside 0 to 3 still give an edit,
  // falling back to BUFFER_MODE_NONE. State, direction, speed and the switches give no edit
  // outside their options. Speed options index the speed table: 0 is 1/64, 12 is 1, 13 is 1.1 and
  // 29 is 64, and 30 is past its end.
  struct Case {
    int id;
    int option;
    AttributeEdit edit;
  } cases[] = {
      {ROW_BUFFER, 0, {.action = StreamMode, .value = BUFFER_MODE_NONE}},
      {ROW_BUFFER, 1, {.action = StreamMode, .value = BUFFER_MODE_STREAM}},
      {ROW_BUFFER, 2, {.action = StreamMode, .value = BUFFER_MODE_BALANCED}},
      {ROW_BUFFER, 3, {.action = StreamMode, .value = BUFFER_MODE_FLUENCY}},
      {ROW_BUFFER, 4, {.action = StreamMode, .value = BUFFER_MODE_NONE}},
      {ROW_BUFFER, -1, {.action = StreamMode, .value = BUFFER_MODE_NONE}},
      {ROW_STATE, 0, {.action = Command, .command = ID_PLAY_STOP}},
      {ROW_STATE, 1, {.action = Command, .command = ID_PLAY_PAUSE}},
      {ROW_STATE, -1, {}},  // the playing state is shown, not offered
      {ROW_STATE, 2, {}},
      {ROW_DIRECTION, 0, {.action = Command, .command = ID_PLAY_PLAY_FORWARD}},
      {ROW_DIRECTION, 1, {.action = Command, .command = ID_PLAY_PLAY_BACKWARD}},
      {ROW_DIRECTION, 2, {}},
      {ROW_SPEED, 0, {.action = Speed, .speed = 1.0f / 64}},
      {ROW_SPEED, 12, {.action = Speed, .speed = 1.0f}},
      {ROW_SPEED, 13, {.action = Speed, .speed = 1.1f}},
      {ROW_SPEED, 29, {.action = Speed, .speed = 64.0f}},
      {ROW_SPEED, 30, {}},
      {ROW_SPEED, -1, {}},  // "0X" is shown without a player, not offered
      {ROW_AUTO_PLAY, 0, {.action = AutoPlay, .on = true}},
      {ROW_AUTO_PLAY, 1, {.action = AutoPlay, .on = false}},
      {ROW_SNAP_FILE, 0, {.action = SnapFileType, .value = 0}},
      {ROW_SNAP_FILE, 1, {.action = SnapFileType, .value = 1}},
      {ROW_SNAP_FOLDER, -1, {.action = RecordFolder}},
      {ROW_VIDEO_DECODE, 0, {.action = EnableFlag, .value = PLAY_FLAG_VIDEO_DECODE, .on = true}},
      {ROW_VIDEO_DECODE, 1, {.action = EnableFlag, .value = PLAY_FLAG_VIDEO_DECODE, .on = false}},
      {ROW_DISPLAY_DRAWDIB, 0, {.action = EnableFlag, .value = PLAY_FLAG_DISPLAY_DRAWDIB, .on = true}},
      {ROW_DISPLAY_DDRAW7, 1, {.action = EnableFlag, .value = PLAY_FLAG_DISPLAY_DDRAW7, .on = false}},
      {ROW_DISPLAY_D3D9, 0, {.action = EnableFlag, .value = PLAY_FLAG_DISPLAY_D3D9, .on = true}},
      {ROW_SOUND_PLAY, 0, {.action = EnableFlag, .value = PLAY_FLAG_SOUND_PLAY, .on = true}},
      {ROW_SOUND_PRIORITY, 1, {.action = EnableFlag, .value = PLAY_FLAG_SOUND_PRIORITY, .on = false}},
      {ROW_SOUND_PRIORITY, 2, {}},
      {ROW_SOUND_PRIORITY, -1, {}},
      // Rows without an edit.
      {ROW_MODE, 0, {}},
      {ROW_NORMAL, 0, {}},
      {ROW_COLOR, 0, {}},
      {ROW_DEMUX_SPEED, 0, {}},
      {0, 0, {}},
  };
  // The typed number is 0 for these rows; they are edited by option index alone.
  for (const Case &c : cases) EXPECT_EQ(c.edit, EditForRow(c.id, c.option, 0)) << c.id << " option " << c.option;
  // Every switch and option.
  for (int id = ROW_VIDEO_DECODE; id <= ROW_SOUND_PRIORITY; ++id)
    for (int option : {0, 1}) {
      AttributeEdit edit = EditForRow(id, option, 0);
      EXPECT_EQ(AttributeRow(id).flag, edit.value) << id;
      EXPECT_EQ(option == 0, edit.on) << id;
    }
}

// Typed numbers go with option -1. Volume is held to 0 to 100, colours to 0 to 127, and snapshot
// quality and count to 1 to 100, so 0 becomes 1. The int32 extremes clamp the same way, with no
// overflow. CPU limits pass through unclamped: 20 stays 20, below the row's minimum of 50.
TEST(AttributeEdits, NumbersAreHeldToWhatTheirSettingsTake) {
  using enum EditAction;
  struct Case {
    int id;
    int32_t typed;
    AttributeEdit edit;
  } cases[] = {
      {ROW_VOLUME, 40, {.action = Volume, .value = 40}},
      {ROW_VOLUME, 150, {.action = Volume, .value = 100}},
      {ROW_VOLUME, -5, {.action = Volume, .value = 0}},
      {ROW_VOLUME, std::numeric_limits<int32_t>::min(), {.action = Volume, .value = 0}},
      {ROW_COLOR_BRIGHTNESS, 64, {.action = Color, .value = 64, .row = ROW_COLOR_BRIGHTNESS}},
      {ROW_COLOR_CONTRAST, 128, {.action = Color, .value = 127, .row = ROW_COLOR_CONTRAST}},
      {ROW_COLOR_SATURATION, -1, {.action = Color, .value = 0, .row = ROW_COLOR_SATURATION}},
      {ROW_COLOR_HUE, 127, {.action = Color, .value = 127, .row = ROW_COLOR_HUE}},
      // The library refuses a CPU limit it does not take.
      {ROW_CPU, 75, {.action = CpuLimit, .value = 75}},
      {ROW_CPU, 20, {.action = CpuLimit, .value = 20}},
      {ROW_SNAP_QUALITY, -3, {.action = SnapQuality, .value = 1}},
      {ROW_SNAP_QUALITY, 0, {.action = SnapQuality, .value = 1}},
      {ROW_SNAP_QUALITY, 1, {.action = SnapQuality, .value = 1}},
      {ROW_SNAP_QUALITY, 2, {.action = SnapQuality, .value = 2}},
      {ROW_SNAP_QUALITY, 100, {.action = SnapQuality, .value = 100}},
      {ROW_SNAP_QUALITY, 101, {.action = SnapQuality, .value = 100}},
      {ROW_SNAP_COUNT, 0, {.action = SnapCount, .value = 1}},
      {ROW_SNAP_COUNT, 7, {.action = SnapCount, .value = 7}},
      {ROW_SNAP_COUNT, std::numeric_limits<int32_t>::max(), {.action = SnapCount, .value = 100}},
  };
  for (const Case &c : cases) EXPECT_EQ(c.edit, EditForRow(c.id, -1, c.typed)) << c.id << " typed " << c.typed;

  // Each typed number, run through all four clamps.
  struct Clamp {
    int32_t typed;
    int volume;
    DWORD library;
    DWORD colour;
    int snapshot;
  } clamps[] = {
      {std::numeric_limits<int32_t>::min(), 0, 0, 0, 1},
      {-1, 0, 0, 0, 1},
      {0, 0, 0, 0, 1},
      {1, 1, 655, 1, 1},
      {2, 2, 1310, 2, 2},
      {50, 50, 32767, 50, 50},
      {100, 100, 65535, 100, 100},
      {101, 100, 65535, 101, 100},
      {127, 100, 65535, 127, 100},
      {128, 100, 65535, 127, 100},
      {std::numeric_limits<int32_t>::max(), 100, 65535, 127, 100},
  };
  for (const Clamp &c : clamps) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(c.volume, ClampVolumePercent(c.typed));
    // LibraryVolume scales a percent onto 0 to 65535 and drops the fraction. 1 gives 655, 2 gives
    // 1310, 50 gives 32767 (from 32767.5) and 100 gives 65535.
    EXPECT_EQ(c.library, LibraryVolume(ClampVolumePercent(c.typed)));
    EXPECT_EQ(c.colour, ClampColorValue(c.typed));
    EXPECT_EQ(c.snapshot, ClampSnapshotSetting(c.typed));
  }
}

TEST(AttributeEdits, EachColourRowNamesItsField) {
  // Addresses are compared, so ColorField must return a reference to the field inside the struct
  // passed, not a copy.
  COLOR_ADJUST colour{24, 1, 2, 3, 4, 5};
  EXPECT_EQ(&colour.dwBrightness, &ColorField(colour, ROW_COLOR_BRIGHTNESS));
  EXPECT_EQ(&colour.dwContrast, &ColorField(colour, ROW_COLOR_CONTRAST));
  EXPECT_EQ(&colour.dwSaturation, &ColorField(colour, ROW_COLOR_SATURATION));
  EXPECT_EQ(&colour.dwHue, &ColorField(colour, ROW_COLOR_HUE));
}

}  // namespace
