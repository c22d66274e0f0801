/*
 * Turns player values into status-bar text and holds the table of indicator panes. FormatAscii
 * underlies every numeric text: SplitTime feeds the two time formats, and the size and rate
 * formats choose their precision by range. Each pane function combines these; the speed label
 * comes from the speed table. CpuUsageTip defers to FormatWithString, so a malformed tip is shown
 * unchanged.
 */
#include "mirovue/core/text/status_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "mirovue/core/commands/speed_table.h"
#include "mirovue/core/text/text_format.h"

namespace {

constexpr int64_t kKilobyte = 1024;
constexpr int64_t kMegabyte = 1024 * 1024;
constexpr int64_t kTenMegabytes = 10 * kMegabyte;
constexpr int64_t kHundredMegabytes = 100 * kMegabyte;

struct TimeParts {
  unsigned hours, minutes, seconds, milliseconds;
};

TimeParts SplitTime(uint32_t milliseconds) {
  TimeParts parts;
  parts.hours = milliseconds / (3600 * 1000);
  uint32_t rest = milliseconds % (3600 * 1000);
  parts.minutes = rest / (60 * 1000);
  rest %= 60 * 1000;
  parts.seconds = rest / 1000;
  // Since 3600000 and 60000 are multiples of 1000, this equals rest % 1000; 3723456 ms splits into
  // 1 h, 2 min, 3 s, 456 ms.
  parts.milliseconds = milliseconds % 1000;
  return parts;
}

// The CPU row alone has needsPlayer false, so only that pane is never greyed.
constexpr StatusPane kPanes[] = {
    {ID_INDICATOR_CPU_USAGE, u"CPU: 100%/100% ", u"IDS_CPU_USAGE_TIP", u"CPU: -1%/-1%", false},
    {ID_INDICATOR_SPEED, u"1/64X ", u"IDS_SPEED_TIP", u"0X", true},
    {ID_INDICATOR_PICTURE_SIZE, u"1920*1080 ", u"IDS_VIDEO_PICTURE_SIZE_TIP", u"0*0", true},
    {ID_INDICATOR_FRAME_RATE, u"60.0 fps ", u"IDS_VIDEO_FRAME_RATE_TIP", u"0 fps", true},
    {ID_INDICATOR_BITRATE, u"00000 kbps ", u"IDS_BITRATE_TIP", u"0 kbps", true},
    {ID_INDICATOR_DATA_SIZE, u"0000.0 KB/0000.0 KB ", u"IDS_DATA_SIZE_TIP", u"0 KB/0 KB", true},
    {ID_INDICATOR_FRAME_COUNT, u"000000/000000 ", u"IDS_VIDEO_FRAME_COUNT_TIP", u"0/0", true},
    {ID_INDICATOR_DURATION, u"000:00:00/000:00:00 ", u"IDS_FILE_DURATION_TIP", u"00:00:00/00:00:00", true},
};

}  // namespace

std::u16string FormatAscii(const char *format, ...) {
  char buffer[128];
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf returns the length it would have written, so stored caps it at the 127 characters
  // actually in the buffer; an error or empty result gives an empty text.
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length <= 0) return {};
  const size_t stored = std::min<size_t>(size_t(length), sizeof buffer - 1);
  return std::u16string(buffer, buffer + stored);
}

std::u16string FormatTime(uint32_t milliseconds) {
  const TimeParts parts = SplitTime(milliseconds);
  return FormatAscii("%02u:%02u:%02u", parts.hours, parts.minutes, parts.seconds);
}

std::u16string FormatTimeWithMs(uint32_t milliseconds) {
  const TimeParts parts = SplitTime(milliseconds);
  return FormatAscii("%02u:%02u:%02u.%03u", parts.hours, parts.minutes, parts.seconds, parts.milliseconds);
}

std::u16string FormatDataSize(int64_t bytes) {
  // Division truncates toward zero: 10485759 bytes shows "10239 KB", and 10485760 moves to "10.00
  // MB".
  if (bytes < kTenMegabytes) return FormatAscii("%lld KB", static_cast<long long>(bytes / kKilobyte));
  const double megabytes = double(bytes) / double(kMegabyte);
  if (bytes < kHundredMegabytes) return FormatAscii("%.2f MB", megabytes);
  // From 104857600 bytes on there is one decimal, for example "100.0 MB".
  return FormatAscii("%.1f MB", megabytes);
}

std::u16string FormatBitrate(float kbps) {
  if (kbps < 512.0f) return FormatAscii("%.1f kbps", double(kbps));
  // 600.4 kbps shows as "600 kbps".
  return FormatAscii("%.0f kbps", double(kbps));
}

std::span<const StatusPane> StatusPaneTable() { return kPanes; }

const StatusPane *FindStatusPane(int id) {
  for (const StatusPane &pane : kPanes)
    if (pane.id == id) return &pane;
  return nullptr;
}

std::u16string CpuPaneText(int32_t processPercent, int32_t totalPercent) {
  return FormatAscii("CPU: %d%%/%d%%", int(processPercent), int(totalPercent));
}

// The label of the table entry FindNearestSpeed picks for this speed.
std::u16string SpeedPaneText(float speed) { return g_SpeedTable[FindNearestSpeed(speed)].szLabel; }

std::u16string PictureSizePaneText(int32_t width, int32_t height) { return FormatAscii("%d*%d", int(width), int(height)); }

std::u16string FrameRatePaneText(float framesPerSecond) { return FormatAscii("%.1f fps", double(framesPerSecond)); }

std::u16string BitratePaneText(float videoKbps, float audioKbps) { return FormatBitrate(videoKbps + audioKbps); }

std::u16string DataSizePaneText(int64_t playedBytes, int64_t fileBytes) {
  return FormatDataSize(playedBytes) + u'/' + FormatDataSize(fileBytes);
}

std::u16string FrameCountPaneText(uint32_t frameIndex, uint32_t frameCount) {
  // Index 0 of 250 frames shows as "1/250".
  return FormatAscii("%u/%u", unsigned(frameIndex + 1), unsigned(frameCount));
}

std::u16string DurationPaneText(uint32_t playedMilliseconds, uint32_t fileMilliseconds) {
  return FormatTime(playedMilliseconds) + u'/' + FormatTime(fileMilliseconds);
}

std::u16string CpuUsageTip(std::u16string_view tip, std::u16string_view program) {
  return FormatWithString(tip, program);
}
