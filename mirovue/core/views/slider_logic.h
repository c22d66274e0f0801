// The sliders' arithmetic, without windows: where the channel and the thumb
// of a slider of a given size lie, which position a point of the channel
// stands for, how the channel is split in two colours at the thumb, the
// thumb's rounded square, and the volume popup's percent (the player's
// volume for a percent is the cells' LibraryVolume).
#pragma once

#include <cstdint>

#include "korvex/korvex.h"  // RECT, DWORD

// Rectangles are half-open: right and bottom lie just outside.

// Where a slider's parts lie in its client area.
struct SliderLayout {
  RECT channel;  // the thumb's centre runs from its start (the minimum) to its end (the maximum)
  RECT thumb;
};
// The channel and the thumb of a slider of width x height at pos in
// min..max, horizontal (minimum on the left) or vertical (minimum at the
// top). The thumb is kThumbBreadth along the channel and as deep as the
// control allows (at most kThumbDepth) across it; the channel is
// kChannelDepth thick, centred across, and ends where the thumb at either
// end of the range still fits inside the control with kSliderMargin to spare.
inline constexpr int kThumbBreadth = 11;
inline constexpr int kThumbDepth = 18;
inline constexpr int kChannelDepth = 4;
inline constexpr int kSliderMargin = 2;
SliderLayout LayoutSlider(int width, int height, bool vertical, int pos, int min, int max);

// The position that a point at coordinate (x for a horizontal slider, y for
// a vertical one) of the channel start..end stands for: min + trunc((max -
// min) x t + 0.5) with t the point's share of the channel, held to min..max.
// A channel without length gives min.
int PositionAtPoint(int coordinate, int start, int end, int min, int max);

// The two parts of the channel drawn in its two colours: from the range's
// start to the thumb's centre (low) and from there to its end (high), each
// shortened at its outer end by half the thumb. A part may be empty
// (IsEmptyRect).
struct ChannelParts {
  RECT low;
  RECT high;
};
ChannelParts SplitChannel(const RECT &channel, const RECT &thumb, bool vertical);
bool IsEmptyRect(const RECT &rect);

// The thumb's rounded square inside its rectangle: side 2s with s half the
// rectangle's smaller side, centred; corners rounded by an ellipse of s / 2
// by s / 2.
struct ThumbSquare {
  RECT square;
  int corner;  // the corner ellipse's width and height
};
ThumbSquare ThumbSquareIn(const RECT &thumb);

// The smallest rectangle holding both.
RECT UnionOfRects(const RECT &a, const RECT &b);
bool RectContains(const RECT &rect, int x, int y);

// The volume popup's slider has position 0 at its top, which means full
// volume: the percent a position stands for (max - pos held to 0..100) and
// the position that shows a percent.
int VolumeAtSliderPos(int pos, int max);
int SliderPosForVolume(int volume, int max);
