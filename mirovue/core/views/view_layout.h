// The picture view's arithmetic, without windows: where the cells of a grid
// go, which page holds a cell, where a picture of a given shape fits, what
// part of a picture a zoom selection covers, what the position slider shows
// and seeks to, how the wheel and dropped files are taken, how large the
// frame becomes for a picture size, and how large a line said over a picture
// is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "korvex/korvex.h"  // RECT
#include "mirovue/core/cells/cell_facts.h"

#define DISPLAY_RATIO_FULL 0
#define DISPLAY_RATIO_ORIGINAL 1
#define DISPLAY_RATIO_16_9 2
#define DISPLAY_RATIO_11_9 3
#define DISPLAY_RATIO_4_3 4

// The cells of a rows x cols grid over area, cell (r, c) at out[r * cols + c],
// each preceded by a one-pixel gap; false (out untouched) for an empty area
// or fewer than one row or column.
bool CalcCellRect(const RECT &area, int rows, int cols, RECT out[100]);
// The first cell of the page of an n x n grid that holds cell.
int PageStartFor(int cell, int n);
// The previous and next page starts of an n x n grid, or none at either end.
std::optional<int> PreviousPage(int pageStart, int n);
std::optional<int> NextPage(int pageStart, int n);

// The largest rectangle of aspect a:b centred in area (width or height even).
RECT CalcRatioRect(const RECT &area, int a, int b);
// The zone rectangle of a display-ratio mode in a client area, or none when
// the mode needs a picture size that is not known (or the mode is unknown).
std::optional<RECT> DisplayRatioRect(const RECT &client, int mode, int pictureWidth, int pictureHeight);
// left <= right, top <= bottom.
RECT NormalizeRect(const RECT &rect);
// What a zoom drag selects in a zone of the given size: normalised and
// clipped to the zone, as the button may be released outside it.
RECT ZoomSelection(const RECT &drag, int zoneWidth, int zoneHeight);
// The picture pixels a (normalised) selection in a zone of the given size
// covers; all zero when the zone has no size.
RECT ZoomSourceRect(const RECT &selection, int zoneWidth, int zoneHeight, int pictureWidth, int pictureHeight);

struct SliderState {
  bool enabled;
  int max;  // the range's minimum stays 0; 0 when disabled (the range may stay as it is)
  int pos;
};
// The slider for a cell's seek mode and its player's state and position
// facts: disabled at 0 without a file player, or
// in time or index mode before the index is complete; none for an unknown
// mode (the slider stays as it is). A zero file size or frame count never
// divides.
std::optional<SliderState> SliderFor(int seekMode, const CellFacts &player);

// What a slider position seeks to.
struct SeekTarget {
  enum Kind { Ratio, Time, Index, NoSeek } kind;  // not "None": an X11 macro
  float ratio;     // Ratio
  uint32_t value;  // Time (ms) or Index (frame)
};
// Synchronous operation seeks every player by ratio; otherwise the current
// cell's seek mode decides. A zero range gives no seek by ratio (a time or an
// index seek needs no range).
SeekTarget SeekFromSlider(int seekMode, bool synchronous, int pos, int max);
// The slider's tool tip for a position, or none (unknown mode). indexTip is
// the language text that frames an index (one integer conversion; shown as
// it stands otherwise).
std::optional<std::u16string> SliderTip(int seekMode, int pos, int max, bool indexComplete, uint32_t fileMs,
                                        std::u16string_view indexTip);

// A zoom window's title: the language text that frames the cell's number
// (counted from one; one integer conversion, shown as it stands otherwise).
std::u16string ZoomWindowTitle(std::u16string_view nameFormat, int cell);

// Steps of a wheel turn: |delta| / 120 with the sign of delta (0 for less
// than a notch).
int WheelSteps(int delta);
// The millisecond a jump of five seconds back from played lands on.
uint32_t PreviousTimeTarget(uint32_t playedMs);

// What follows the last file when cells are left.
enum class Spread {
  EachFileOnce,  // nothing: the spreading ends
  FilesAgain,    // the files start again from the first
};
// Spreads files over the cells first..last (inclusive, at most 99): each cell
// is offered the next file, a file that opened moves on to the next cell and
// the next file. A file that does not open leaves its cell to the next file;
// the spreading ends after the last cell, or when every file has failed in
// a row. open(cell, file index) answers whether it opened.
void SpreadOverCells(int first, int last, size_t files, Spread spread, const std::function<bool(int, size_t)> &open);

// The frame size (and position, centred in the work area) that shows a
// picture at factor x its size, dx and dy being what the frame adds around
// the zone; capped at the work area.
RECT FrameRectForPicture(int pictureWidth, int pictureHeight, double factor, int dx, int dy, const RECT &workArea);

// The height of the text of a line said over a picture (a lost channel's)
// in a window of the given size: a share of the window's height, so that
// the line grows with the picture as the picture's own texts do and stays
// readable from afar in full screen, but no more than lets the line and its
// margins fit the window's width (textAspect: the text's width over its
// height, as measured at any size); never below least, the size of the
// toolkit's own texts, which a small cell's line keeps.
int BannerTextHeight(int windowWidth, int windowHeight, double textAspect, int least);
// The line's box around its text: half the text's height of room at each
// side, a quarter above and below; no wider than the window.
struct BannerBox {
  int width, height;
};
BannerBox BannerBoxFor(int textWidth, int textHeight, int windowWidth);
