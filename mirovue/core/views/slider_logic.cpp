/*
 * Pure slider geometry: LayoutSlider places the channel and the thumb, and PositionAtPoint maps a
 * channel coordinate back to a position. SplitChannel, ThumbSquareIn and the rectangle helpers
 * derive what is drawn and hit-tested from those two rectangles.
 */
#include "mirovue/core/views/slider_logic.h"

#include <algorithm>
#include <cmath>

namespace {

// A rectangle from spans along and across the slider's axis.
RECT FromSpans(bool vertical, int alongStart, int alongEnd, int acrossStart, int acrossEnd) {
  // A vertical slider swaps the axes: along runs down y, across runs over x.
  if (vertical) return RECT{acrossStart, alongStart, acrossEnd, alongEnd};
  return RECT{alongStart, acrossStart, alongEnd, acrossEnd};
}

}  // namespace

SliderLayout LayoutSlider(int width, int height, bool vertical, int pos, int min, int max) {
  // Negative sizes count as zero, so a collapsed control still gives ordered spans.
  int along = std::max(0, vertical ? height : width);
  int across = std::max(0, vertical ? width : height);
  // The thumb at either end of the range keeps the margin to the control's
  // edge: its centre lies half a thumb (rounded down before, up after) inside.
  int start = kSliderMargin + kThumbBreadth / 2;
  // Held at start, so a control too short for the thumb gets an empty channel rather than a
  // reversed one; with along 100, start is 2 + 5 = 7 and end is 100 - 2 - 6 = 92.
  int end = std::max(start, along - kSliderMargin - (kThumbBreadth - kThumbBreadth / 2));
  int channelTop = across / 2 - kChannelDepth / 2;
  // Across 20 gives depth 16 and thumbTop 2; a very thin control still gets a thumb one pixel
  // deep.
  int depth = std::clamp(across - 2 * kSliderMargin, 1, kThumbDepth);
  int thumbTop = (across - depth) / 2;

  int centre = start;
  // An empty or reversed range leaves the thumb at the start and never divides by zero; the range
  // is taken in double so max - min cannot overflow.
  if (max > min) {
    double share = double(std::clamp(pos, min, max) - min) / (double(max) - min);
    // pos 50 of 0..100 on the channel 7..92 gives 7 + lround(42.5) = 50, so the thumb spans
    // 45..56.
    centre = start + int(std::lround((end - start) * share));
  }
  int thumbStart = centre - kThumbBreadth / 2;
  return {FromSpans(vertical, start, end, channelTop, channelTop + kChannelDepth),
          FromSpans(vertical, thumbStart, thumbStart + kThumbBreadth, thumbTop, thumbTop + depth)};
}

int PositionAtPoint(int coordinate, int start, int end, int min, int max) {
  // Guards the division below.
  if (end == start) return min;
  double share = (double(coordinate) - start) / (double(end) - start);
  double pos = double(min) + std::trunc((double(max) - min) * share + 0.5);
  // A point before start gives a negative share and lands on min here; one past end lands on max.
  if (pos <= min) return min;
  if (pos >= max) return max;
  return int(pos);
}

ChannelParts SplitChannel(const RECT &channel, const RECT &thumb, bool vertical) {
  // Pointers to members pick the axis's fields, so one body serves both orientations.
  LONG RECT::*start = vertical ? &RECT::top : &RECT::left;
  LONG RECT::*end = vertical ? &RECT::bottom : &RECT::right;
  // Thumb 45..56 gives half 6 and middle 50; channel 7..92 then splits into low 13..50 and high
  // 50..86.
  int half = int((thumb.*end - thumb.*start) * 0.5 + 0.5);
  int middle = (thumb.*start + thumb.*end) / 2;
  ChannelParts parts{channel, channel};
  parts.low.*start += half;
  parts.low.*end = middle;
  parts.high.*end -= half;
  parts.high.*start = middle;
  return parts;
}

bool IsEmptyRect(const RECT &rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

ThumbSquare ThumbSquareIn(const RECT &thumb) {
  // An 11 by 16 thumb gives side 5, a square 10 wide centred on the thumb, and corner 2.
  int side = std::min(thumb.right - thumb.left, thumb.bottom - thumb.top) / 2;
  int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
  return {RECT{x - side, y - side, x + side, y + side}, side / 2};
}

RECT UnionOfRects(const RECT &a, const RECT &b) {
  // An empty rectangle adds nothing, so a zeroed one does not stretch the union out to the origin.
  if (IsEmptyRect(a)) return b;
  if (IsEmptyRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool RectContains(const RECT &rect, int x, int y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// With max 100, pos 30 gives 70; SliderPosForVolume undoes it for percents within range.
int VolumeAtSliderPos(int pos, int max) { return std::clamp(max - pos, 0, 100); }

int SliderPosForVolume(int volume, int max) { return max - volume; }
