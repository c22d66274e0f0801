#include "mirovue/core/views/view_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mirovue/core/cells/play_cell.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/core/text/text_format.h"

namespace {

constexpr int kCellCount = 100;
constexpr int kLastCell = kCellCount - 1;
// The position slider's range in ratio mode.
constexpr int kRatioRange = 10000;
constexpr int kWheelNotch = 120;
constexpr uint32_t kPreviousTimeStepMs = 5000;
// A line over a picture: its text is this share of the window's height.
constexpr int kBannerShareOfHeight = 20;

int Width(const RECT &rect) { return rect.right - rect.left; }
int Height(const RECT &rect) { return rect.bottom - rect.top; }

// A midpoint that cannot overflow, truncated toward zero like the int sum
// halved.
LONG Middle(LONG a, LONG b) { return static_cast<LONG>((int64_t(a) + b) / 2); }

// An area's size over a count of cells, less the one-pixel gaps.
int CellExtent(int extent, int count) {
  return static_cast<int>(std::trunc(double(extent - count - 1) / double(count)));
}

// The low 32 bits of a truncated product; a value beyond 64 bits (never met
// with a ratio of at most one) gives 0.
uint32_t Low32Bits(float value) {
  constexpr float kLimit = 9.2e18f;
  if (!(value > -kLimit && value < kLimit)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(value));
}

std::u16string PercentText(float ratio) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%.1f%%", static_cast<double>(ratio * 100.0f));
  if (length <= 0) return {};
  return std::u16string(buffer, buffer + std::min<size_t>(size_t(length), sizeof buffer - 1));
}

SliderState Disabled() { return SliderState{false, 0, 0}; }

}  // namespace

bool CalcCellRect(const RECT &area, int rows, int cols, RECT out[100]) {
  if (out == nullptr || Width(area) <= 0 || Height(area) <= 0 || rows < 1 || cols < 1) return false;
  if (int64_t(rows) * cols > kCellCount) return false;
  const int w = CellExtent(Width(area), cols);
  const int h = CellExtent(Height(area), rows);
  std::fill(out, out + kCellCount, RECT{0, 0, 0, 0});
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      RECT &cell = out[r * cols + c];
      cell.left = area.left + c * (w + 1) + 1;
      cell.right = cell.left + w;
      cell.top = area.top + r * (h + 1) + 1;
      cell.bottom = cell.top + h;
    }
  }
  return true;
}

int PageStartFor(int cell, int n) {
  const int page = std::max(n, 1) * std::max(n, 1);
  return page * (cell / page);
}

std::optional<int> PreviousPage(int pageStart, int n) {
  const int start = pageStart - n * n;
  if (start < 0) return std::nullopt;
  return start;
}

std::optional<int> NextPage(int pageStart, int n) {
  const int start = pageStart + n * n;
  if (start >= kCellCount) return std::nullopt;
  return start;
}

RECT CalcRatioRect(const RECT &area, int a, int b) {
  // A shape without both sides has no aspect to keep.
  if (a <= 0 || b <= 0) return area;
  const double width = Width(area), height = Height(area);
  RECT out = area;
  // A shape exactly as wide as the area keeps the full height.
  if (width * b >= height * a) {
    const int half = static_cast<int>(std::trunc(height * a / b)) / 2;
    const LONG centre = Middle(area.left, area.right);
    out.left = centre - half;
    out.right = centre + half;
  } else {
    const int half = static_cast<int>(std::trunc(width * b / a)) / 2;
    const LONG centre = Middle(area.top, area.bottom);
    out.top = centre - half;
    out.bottom = centre + half;
  }
  return out;
}

std::optional<RECT> DisplayRatioRect(const RECT &client, int mode, int pictureWidth, int pictureHeight) {
  switch (mode) {
    case DISPLAY_RATIO_FULL:
      return client;
    case DISPLAY_RATIO_ORIGINAL:
      if (pictureWidth <= 0 || pictureHeight <= 0) return std::nullopt;
      return CalcRatioRect(client, pictureWidth, pictureHeight);
    case DISPLAY_RATIO_16_9:
      return CalcRatioRect(client, 16, 9);
    case DISPLAY_RATIO_11_9:
      return CalcRatioRect(client, 11, 9);
    case DISPLAY_RATIO_4_3:
      return CalcRatioRect(client, 4, 3);
  }
  return std::nullopt;
}

RECT NormalizeRect(const RECT &rect) {
  return RECT{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
              std::max(rect.top, rect.bottom)};
}

RECT ZoomSelection(const RECT &drag, int zoneWidth, int zoneHeight) {
  const RECT box = NormalizeRect(drag);
  auto clip = [](LONG at, int extent) { return std::clamp<LONG>(at, 0, std::max(extent, 0)); };
  return RECT{clip(box.left, zoneWidth), clip(box.top, zoneHeight), clip(box.right, zoneWidth),
              clip(box.bottom, zoneHeight)};
}

RECT ZoomSourceRect(const RECT &selection, int zoneWidth, int zoneHeight, int pictureWidth, int pictureHeight) {
  if (zoneWidth <= 0 || zoneHeight <= 0) return RECT{0, 0, 0, 0};
  // Products in 64 bits: a picture size comes from the file.
  auto scale = [](LONG at, int picture, int zone) { return static_cast<LONG>(int64_t(at) * picture / zone); };
  return RECT{scale(selection.left, pictureWidth, zoneWidth), scale(selection.top, pictureHeight, zoneHeight),
              scale(selection.right, pictureWidth, zoneWidth), scale(selection.bottom, pictureHeight, zoneHeight)};
}

std::optional<SliderState> SliderFor(int seekMode, const CellFacts &player) {
  if (!player.FileMode()) return Disabled();
  switch (seekMode) {
    case SEEK_MODE_RATIO: {
      // The key-frame index is not needed to place the thumb by bytes.
      if (player.fileBytes == 0) return Disabled();
      const double at = double(player.playedBytes) / double(player.fileBytes) * 10000.0 + 0.5;
      // More played than the file holds (a growing file) puts the thumb at
      // the end, where the slider would put it anyway.
      const int pos = at >= kRatioRange ? kRatioRange : static_cast<int>(at);
      return SliderState{true, kRatioRange, pos};
    }
    case SEEK_MODE_TIME:
      if (!player.indexComplete) return Disabled();
      return SliderState{true, static_cast<int>(player.fileMs), static_cast<int>(player.playedMs)};
    case SEEK_MODE_INDEX:
      if (!player.indexComplete || player.frameCount == 0) return Disabled();
      return SliderState{true, static_cast<int>(player.frameCount - 1), static_cast<int>(player.frameIndex)};
  }
  return std::nullopt;
}

SeekTarget SeekFromSlider(int seekMode, bool synchronous, int pos, int max) {
  const SeekTarget none{SeekTarget::NoSeek, 0.0f, 0};
  // Every player follows in step when synchronous, and then every cell is in
  // ratio mode anyway.
  if (synchronous) {
    if (max == 0) return none;
    return SeekTarget{SeekTarget::Ratio, float(pos) / float(max), 0};
  }
  switch (seekMode) {
    case SEEK_MODE_RATIO:
      if (max == 0) return none;
      return SeekTarget{SeekTarget::Ratio, static_cast<float>(double(pos) / double(max)), 0};
    case SEEK_MODE_TIME:
      return SeekTarget{SeekTarget::Time, 0.0f, static_cast<uint32_t>(pos)};
    case SEEK_MODE_INDEX:
      return SeekTarget{SeekTarget::Index, 0.0f, static_cast<uint32_t>(pos)};
  }
  return none;
}

std::optional<std::u16string> SliderTip(int seekMode, int pos, int max, bool indexComplete, uint32_t fileMs,
                                        std::u16string_view indexTip) {
  switch (seekMode) {
    case SEEK_MODE_TIME:
      return FormatTime(static_cast<uint32_t>(pos));
    case SEEK_MODE_INDEX:
      // The tip counts frames from one.
      return FormatWithInteger(indexTip, int64_t(pos) + 1);
    case SEEK_MODE_RATIO: {
      const float ratio = max == 0 ? 0.0f : float(pos) / float(max);
      if (!indexComplete) return PercentText(ratio);
      // The whole file's duration is only known once the index is built.
      const uint32_t ms = Low32Bits(float(fileMs) * ratio);
      return FormatTime(ms) + u" (" + PercentText(ratio) + u")";
    }
  }
  return std::nullopt;
}

std::u16string ZoomWindowTitle(std::u16string_view nameFormat, int cell) {
  return FormatWithInteger(nameFormat, int64_t(cell) + 1);
}

int WheelSteps(int delta) {
  const int steps = static_cast<int>(std::llabs(int64_t(delta)) / kWheelNotch);
  return delta < 0 ? -steps : steps;
}

uint32_t PreviousTimeTarget(uint32_t playedMs) {
  return playedMs <= kPreviousTimeStepMs ? 0 : playedMs - kPreviousTimeStepMs;
}

void SpreadOverCells(int first, int last, size_t files, Spread spread, const std::function<bool(int, size_t)> &open) {
  if (files == 0) return;
  last = std::min(last, kLastCell);
  size_t file = 0;
  // Files this cell has refused: once it has refused all of them it can
  // open none, and the next cell gets the files that are left.
  size_t refused = 0;
  for (int cell = first; cell <= last;) {
    const bool opened = open(cell, file);
    if (++file == files) {
      if (spread == Spread::EachFileOnce) return;
      file = 0;
    }
    if (opened || ++refused == files) {
      refused = 0;
      ++cell;
    }
  }
}

RECT FrameRectForPicture(int pictureWidth, int pictureHeight, double factor, int dx, int dy, const RECT &workArea) {
  const int workWidth = Width(workArea), workHeight = Height(workArea);
  // Capped at the work area before the truncation, which is the same as
  // after it for a whole-pixel cap, and never below nothing.
  auto extent = [](double wanted, int cap) {
    return static_cast<int>(std::trunc(std::clamp(wanted, 0.0, double(std::max(cap, 0)))));
  };
  const int cx = extent(pictureWidth * factor + dx, workWidth);
  const int cy = extent(factor * pictureHeight + dy, workHeight);
  const LONG left = workArea.left + (workWidth - cx) / 2;
  const LONG top = workArea.top + (workHeight - cy) / 2;
  return RECT{left, top, left + cx, top + cy};
}

int BannerTextHeight(int windowWidth, int windowHeight, double textAspect, int least) {
  const double aspect = std::isfinite(textAspect) ? std::max(textAspect, 0.0) : 0.0;
  // The box is the text's height wider than the text.
  const int fitsWidth = static_cast<int>(std::max(windowWidth, 0) / (aspect + 1.0));
  return std::max(std::min(windowHeight / kBannerShareOfHeight, fitsWidth), least);
}

BannerBox BannerBoxFor(int textWidth, int textHeight, int windowWidth) {
  return BannerBox{std::min(textWidth + textHeight, std::max(windowWidth, 0)), textHeight + textHeight / 2};
}
