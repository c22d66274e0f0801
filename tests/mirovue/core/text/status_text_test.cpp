/*
 * Checks the helpers that build status-bar pane texts. These cover time, data size and bit rate
 * formatting with the points where units and rounding change, the texts built from them for each
 * pane, and the table of eight panes. Each test runs a table of cases. A case names itself through
 * SCOPED_TRACE or a streamed message, so a failure shows its input. The texts are narrowed to
 * ASCII for comparison.
 */
#include "mirovue/core/text/status_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Readable failure messages: the texts are ASCII.
std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

// 3723004 ms is 3600000 (1 h) + 120000 (2 min) + 3000 (3 s) + 4 ms. The uint32 maximum, 4294967295
// ms, leaves 167295 ms after 1193 hours (4294800000 ms), which is 2 min 47.295 s.
TEST(StatusText, FormatTimeGivesHoursMinutesSecondsAndOptionallyMilliseconds) {
  struct Case {
    uint32_t milliseconds;
    const char *time;
    const char *withMs;
  };
  const Case cases[] = {
      {3723004, "01:02:03", "01:02:03.004"},  // 1 h 2 min 3.004 s
      {0, "00:00:00", "00:00:00.000"},
      {360000000, "100:00:00", "100:00:00.000"},  // hours are not limited to two digits
      {999, "00:00:00", "00:00:00.999"},          // milliseconds are dropped, not rounded
      {59999, "00:00:59", "00:00:59.999"},
      {60000, "00:01:00", "00:01:00.000"},
      {3599999, "00:59:59", "00:59:59.999"},
      {3600000, "01:00:00", "01:00:00.000"},
      {std::numeric_limits<uint32_t>::max(), "1193:02:47", "1193:02:47.295"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.milliseconds);
    EXPECT_EQ(Narrow(FormatTime(c.milliseconds)), c.time);
    EXPECT_EQ(Narrow(FormatTimeWithMs(c.milliseconds)), c.withMs);
  }
}

// Below 10 MiB the size is bytes / 1024, truncated, in KB. From 10 MiB it has two decimals of MB,
// and from 100 MiB one. 104857599 bytes is 99.9999990 MiB: it rounds to 100.00 but keeps two
// decimals, because the switch is made on the exact count. Negative counts truncate toward zero,
// so -1 gives 0 KB. INT64 min / 1024 is -9007199254740992, and INT64 max / 1048576 rounds to
// 8796093022208.0.
TEST(StatusText, FormatDataSizeSwitchesUnitsAtTenAndHundredMebibytes) {
  struct Case {
    int64_t bytes;
    const char *text;
  };
  const Case cases[] = {
      {0, "0 KB"},
      {1023, "0 KB"},  // whole kilobytes, truncated
      {1024, "1 KB"},
      {10485759, "10239 KB"},  // one byte below 10 MiB
      {10485760, "10.00 MB"},  // exactly 10 MiB
      {15728640, "15.00 MB"},
      {104857599, "100.00 MB"},   // one byte below 100 MiB still has two decimals
      {104857600, "100.0 MB"},    // exactly 100 MiB
      {5368709120, "5120.0 MB"},  // beyond 32 bits
      {-1, "0 KB"},               // negative counts stay in kilobytes
      {-2048, "-2 KB"},
      {-104857600, "-102400 KB"},
      {std::numeric_limits<int64_t>::min(), "-9007199254740992 KB"},
      {std::numeric_limits<int64_t>::max(), "8796093022208.0 MB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Narrow(FormatDataSize(c.bytes)), c.text);
  }
}

// The switch looks at the value before rounding. 511.96 keeps its decimal and shows as 512.0. From
// 512 on the rate is rounded to a whole number, so 99999.6 gives 100000.
TEST(StatusText, FormatBitrateDropsTheDecimalFrom512On) {
  struct Case {
    float kbps;
    const char *text;
  };
  const Case cases[] = {
      {511.9f, "511.9 kbps"},  {512.0f, "512 kbps"},      {0.0f, "0.0 kbps"},
      {511.96f, "512.0 kbps"},  // below 512, so rounded to one decimal
      {512.4f, "512 kbps"},    {99999.6f, "100000 kbps"}, {64.0f, "64.0 kbps"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kbps);
    EXPECT_EQ(Narrow(FormatBitrate(c.kbps)), c.text);
  }
}

// The bit rate pane formats video plus audio: 500 + 11.9 = 511.9 keeps a decimal, and 448 + 64 =
// 512 drops it. Frame count adds 1 to a zero-based index, so 0xFFFFFFFF wraps to 0 in 32 bits.
// Speeds are shown as fixed steps: 26 as 24X, 0.65 as 0.6X, and 0 as 1/64X.
TEST(StatusText, PaneTextsWithAPlayer) {
  struct Case {
    const char *what;
    std::u16string text;
    const char *expected;
  };
  const Case cases[] = {
      {"cpu, not yet known", CpuPaneText(-1, -1), "CPU: -1%/-1%"},
      {"cpu, process then total", CpuPaneText(7, 63), "CPU: 7%/63%"},
      {"cpu, full", CpuPaneText(100, 100), "CPU: 100%/100%"},
      {"speed 1X", SpeedPaneText(1.0f), "1X"},
      {"speed between rows", SpeedPaneText(26.0f), "24X"},
      {"speed 0.65", SpeedPaneText(0.65f), "0.6X"},
      {"speed 0", SpeedPaneText(0.0f), "1/64X"},
      {"picture size", PictureSizePaneText(1920, 1080), "1920*1080"},
      {"picture size, none", PictureSizePaneText(0, 0), "0*0"},
      {"frame rate", FrameRatePaneText(25.0f), "25.0 fps"},
      {"frame rate, rounded", FrameRatePaneText(29.97f), "30.0 fps"},
      {"bit rate, video and audio under 512", BitratePaneText(500.0f, 11.9f), "511.9 kbps"},
      {"bit rate, the sum reaches 512", BitratePaneText(448.0f, 64.0f), "512 kbps"},
      {"data size", DataSizePaneText(10485759, 104857600), "10239 KB/100.0 MB"},
      {"data size, nothing played", DataSizePaneText(0, 20971520), "0 KB/20.00 MB"},
      {"frame count counts from 1", FrameCountPaneText(0, 250), "1/250"},
      {"frame count, last frame", FrameCountPaneText(249, 250), "250/250"},
      {"frame count, index at the top wraps", FrameCountPaneText(0xFFFFFFFFu, 0), "0/0"},
      {"duration", DurationPaneText(3723004, 360000000), "01:02:03/100:00:00"},
      {"duration, start", DurationPaneText(0, 59999), "00:00:00/00:00:59"},
  };
  for (const Case &c : cases) EXPECT_EQ(Narrow(c.text), c.expected) << c.what;
}

// Rows are compared in order on every field, and FindStatusPane must return the address of the
// table's own row. Only the CPU pane works without a player.
TEST(StatusText, PaneTableListsTheEightIndicatorsInOrder) {
  struct Row {
    int id;
    const char *sizing;
    const char *tipKey;
    const char *start;
    bool needsPlayer;
  };
  const Row expected[] = {
      {ID_INDICATOR_CPU_USAGE, "CPU: 100%/100% ", "IDS_CPU_USAGE_TIP", "CPU: -1%/-1%", false},
      {ID_INDICATOR_SPEED, "1/64X ", "IDS_SPEED_TIP", "0X", true},
      {ID_INDICATOR_PICTURE_SIZE, "1920*1080 ", "IDS_VIDEO_PICTURE_SIZE_TIP", "0*0", true},
      {ID_INDICATOR_FRAME_RATE, "60.0 fps ", "IDS_VIDEO_FRAME_RATE_TIP", "0 fps", true},
      {ID_INDICATOR_BITRATE, "00000 kbps ", "IDS_BITRATE_TIP", "0 kbps", true},
      {ID_INDICATOR_DATA_SIZE, "0000.0 KB/0000.0 KB ", "IDS_DATA_SIZE_TIP", "0 KB/0 KB", true},
      {ID_INDICATOR_FRAME_COUNT, "000000/000000 ", "IDS_VIDEO_FRAME_COUNT_TIP", "0/0", true},
      {ID_INDICATOR_DURATION, "000:00:00/000:00:00 ", "IDS_FILE_DURATION_TIP", "00:00:00/00:00:00", true},
  };
  const auto table = StatusPaneTable();
  ASSERT_EQ(table.size(), std::size(expected));
  auto narrow = [](std::u16string_view text) { return std::string(text.begin(), text.end()); };
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(table[i].id, expected[i].id);
    EXPECT_EQ(narrow(table[i].sizingText), expected[i].sizing);
    EXPECT_EQ(narrow(table[i].tipKey), expected[i].tipKey);
    EXPECT_EQ(narrow(table[i].startText), expected[i].start);
    EXPECT_EQ(table[i].needsPlayer, expected[i].needsPlayer);
    EXPECT_EQ(FindStatusPane(expected[i].id), &table[i]);
  }
  EXPECT_EQ(table.front().id, ID_INDICATOR_CPU_USAGE);
  EXPECT_EQ(table.back().id, ID_INDICATOR_DURATION);
  // The CPU pane starts with what the meter shows before its first readings.
  EXPECT_EQ(table.front().startText, CpuPaneText(-1, -1));
  // 0 and the ids just outside the first and last panes find no row.
  for (int id : {0, ID_INDICATOR_CPU_USAGE - 1, ID_INDICATOR_DURATION + 1}) EXPECT_EQ(FindStatusPane(id), nullptr) << id;
}

}  // namespace
