// The texts of the main frame's status bar and the time and size formats it
// shares with the attribute and device panes. Every function only turns the
// values it is given into text: the frame reads the player's values itself.
// Texts are UTF-16, like the language texts and the speed labels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mirovue/core/commands/commands.h"

// printf into UTF-16, for texts of ASCII only (digits, signs and fixed
// words): each byte becomes one code unit. At most 127 characters.
__attribute__((format(printf, 1, 2))) std::u16string FormatAscii(const char *format, ...);

// "hh:mm:ss": whole hours (not limited to two digits), minutes and seconds;
// the milliseconds are dropped.
std::u16string FormatTime(uint32_t milliseconds);
// "hh:mm:ss.mmm".
std::u16string FormatTimeWithMs(uint32_t milliseconds);
// A byte count: "n KB" (n / 1024) below 10 MiB and for negative counts,
// "x.xx MB" below 100 MiB, "x.x MB" from there on.
std::u16string FormatDataSize(int64_t bytes);
// A bit rate in kbit/s: one decimal below 512, none from 512 on.
std::u16string FormatBitrate(float kbps);

// The status-bar indicators, in their order after the message pane.
inline constexpr int ID_INDICATOR_CPU_USAGE = COMMAND_ID(59142);
inline constexpr int ID_INDICATOR_SPEED = COMMAND_ID(59143);
inline constexpr int ID_INDICATOR_PICTURE_SIZE = COMMAND_ID(59144);
inline constexpr int ID_INDICATOR_FRAME_RATE = COMMAND_ID(59145);
inline constexpr int ID_INDICATOR_BITRATE = COMMAND_ID(59146);
inline constexpr int ID_INDICATOR_DATA_SIZE = COMMAND_ID(59147);
inline constexpr int ID_INDICATOR_FRAME_COUNT = COMMAND_ID(59148);
inline constexpr int ID_INDICATOR_DURATION = COMMAND_ID(59149);

// The width of the message pane, in pixels.
inline constexpr int STATUS_MESSAGE_PANE_WIDTH = 80;

struct StatusPane {
  int id;
  std::u16string_view sizingText;  // the pane is as wide as this text
  std::u16string_view tipKey;      // in section "Main Frame"
  std::u16string_view startText;   // shown without a player
  bool needsPlayer;                // greyed and showing startText without one
};

// The eight indicator panes, in order.
std::span<const StatusPane> StatusPaneTable();
// The row of an indicator id, null for any other id.
const StatusPane *FindStatusPane(int id);

// The CPU pane's tip: the language text with the program's name for its one
// %s, or the text as it stands when it holds no such conversion.
std::u16string CpuUsageTip(std::u16string_view tip, std::u16string_view program);

// The texts of the panes for the current cell's player. The CPU pane shows
// the program's load and then the whole system's, -1 while not yet known.
std::u16string CpuPaneText(int32_t processPercent, int32_t totalPercent);
std::u16string SpeedPaneText(float speed);
std::u16string PictureSizePaneText(int32_t width, int32_t height);
std::u16string FrameRatePaneText(float framesPerSecond);
std::u16string BitratePaneText(float videoKbps, float audioKbps);
std::u16string DataSizePaneText(int64_t playedBytes, int64_t fileBytes);
// frameIndex is the index of the frame shown (0-based); the text counts from 1.
std::u16string FrameCountPaneText(uint32_t frameIndex, uint32_t frameCount);
std::u16string DurationPaneText(uint32_t playedMilliseconds, uint32_t fileMilliseconds);
