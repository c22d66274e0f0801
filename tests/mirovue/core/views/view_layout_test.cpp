/*
 * Checks the view's layout and control arithmetic, without windows. It covers splitting the view
 * into a grid of up to 100 cells and paging through them, fitting a picture's shape into an area,
 * mapping a zoom drag to picture pixels, and driving and reading the position slider with its tip.
 * It also covers the zoom window's title, wheel notches, jumping back in time, spreading dropped
 * files over cells, and sizing the frame and a banner line to a picture. Each test runs a table of
 * cases under SCOPED_TRACE, so a failure names its case.
 */
#include "mirovue/core/views/view_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "mirovue/core/cells/play_cell.h"
#include "tests/mirovue/core/views/rect_checks.h"

namespace {

// The 640 x 480 area that most cases use as the view.
constexpr RECT kVga{0, 0, 640, 480};
constexpr RECT kEmpty{0, 0, 0, 0};
// A value no function is expected to write, filled into output arrays so untouched entries can be
// told apart from written ones.
constexpr RECT kUnset{-7, -7, -7, -7};

// Each cell is (size - (count + 1)) / count pixels, truncated, and starts one pixel after the
// previous cell or the area's edge. In the 2 x 2 grid of 641 x 481, cells are (641 - 3) / 2 = 319
// wide and (481 - 3) / 2 = 239 high, and cell 1 starts at 320 + 1 = 321. Whatever the division
// leaves over stays as background at the right and bottom.
TEST(ViewLayout, CellRectanglesLeaveAOnePixelGapBeforeEveryColumnAndRow) {
  struct Cell {
    int index;
    RECT rect;
  };
  struct Case {
    const char *name;
    RECT area;
    int rows, cols;
    std::vector<Cell> cells;  // a few of the grid's cells
  };
  const Case cases[] = {
      {"1x1", {0, 0, 641, 481}, 1, 1, {{0, {1, 1, 640, 480}}}},
      {"2x2", {0, 0, 641, 481}, 2, 2, {{0, {1, 1, 320, 240}}, {1, {321, 1, 640, 240}}, {3, {321, 241, 640, 480}}}},
      // 96 / 3 leaves one pixel of background at the right and bottom.
      {"3x3 with a remainder", {0, 0, 100, 100}, 3, 3, {{2, {67, 1, 99, 33}}, {8, {67, 67, 99, 99}}}},
      {"offset area", {10, 20, 651, 501}, 2, 2, {{0, {11, 21, 330, 260}}, {3, {331, 261, 650, 500}}}},
      // (641 - 11) / 10 = 63, (481 - 11) / 10 = 47.
      {"10x10", {0, 0, 641, 481}, 10, 10, {{0, {1, 1, 64, 48}}, {99, {577, 433, 640, 480}}}},
      // (5 - 11) / 10 truncates toward zero: cells of no size, not negative.
      {"area narrower than the gaps", {0, 0, 5, 5}, 10, 10, {{0, {1, 1, 1, 1}}, {11, {2, 2, 2, 2}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // 100 is the most cells accepted, since 11 x 11 is refused, so every index a grid can use
    // fits.
    RECT out[100];
    std::fill(std::begin(out), std::end(out), kUnset);
    ASSERT_TRUE(CalcCellRect(c.area, c.rows, c.cols, out));
    for (const Cell &cell : c.cells) EXPECT_EQ(out[cell.index], cell.rect) << "cell " << cell.index;
    // Cells of the grid all have the same size; the rest are zero.
    for (int i = 0; i < 100; ++i) {
      if (i < c.rows * c.cols) {
        EXPECT_EQ(out[i].right - out[i].left, out[0].right - out[0].left) << i;
        EXPECT_EQ(out[i].bottom - out[i].top, out[0].bottom - out[0].top) << i;
      } else {
        EXPECT_EQ(out[i], kEmpty) << i;
      }
    }
  }
}

// A refusal must not touch a single entry, which the kUnset fill detects. No width or height, an
// inverted area, a zero or negative count, and 121 cells are each refused.
TEST(ViewLayout, CellRectanglesRefuseAnEmptyAreaOrGridAndLeaveTheOutputAlone) {
  struct Case {
    const char *name;
    RECT area;
    int rows, cols;
  };
  const Case cases[] = {
      {"no width", {0, 0, 0, 480}, 2, 2},   {"no height", {0, 0, 640, 0}, 2, 2},
      {"inverted", {640, 0, 0, 480}, 2, 2}, {"no rows", kVga, 0, 2},
      {"no columns", kVga, 2, 0},           {"negative", kVga, -1, -1},
      {"more than 100 cells", kVga, 11, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RECT out[100];
    std::fill(std::begin(out), std::end(out), kUnset);
    EXPECT_FALSE(CalcCellRect(c.area, c.rows, c.cols, out));
    for (const RECT &r : out) EXPECT_EQ(r, kUnset);
  }
}

// A page starts at the multiple of n * n at or below the cell: cell 95 of a 3 x 3 grid starts at
// 90, which is 9 * 10. The previous page is n * n earlier, with none before 0. The next is n * n
// later while it is still below 100, so 99 makes a last page of one cell, and a 10 x 10 grid has a
// single page.
TEST(ViewLayout, PagesStartAtMultiplesOfTheGridAndTheLastMayBePartial) {
  struct Case {
    int cell, n;
    int pageStart;
    // Empty where the page is the first or the last.
    std::optional<int> previous, next;
  };
  const Case cases[] = {
      {95, 3, 90, 81, 99},                  // the page of 90..98
      {99, 3, 99, 90, std::nullopt},        // 99 alone on the last page
      {0, 1, 0, std::nullopt, 1},
      {99, 1, 99, 98, std::nullopt},
      {5, 2, 4, 0, 8},
      {97, 2, 96, 92, std::nullopt},
      {57, 10, 0, std::nullopt, std::nullopt},  // one page holds every cell
      {99, 10, 0, std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.cell << ", " << c.n << "x" << c.n);
    const int start = PageStartFor(c.cell, c.n);
    EXPECT_EQ(start, c.pageStart);
    EXPECT_EQ(PreviousPage(start, c.n), c.previous);
    EXPECT_EQ(NextPage(start, c.n), c.next);
  }
  // Walking a 3 x 3 grid from cell 95's page: 99 next, then no further page.
  EXPECT_EQ(NextPage(90, 3), 99);
  // 99 + 9 passes the hundredth cell, so there is no page after it.
  EXPECT_EQ(NextPage(99, 3), std::nullopt);
  // A grid of no size counts as 1 x 1 rather than dividing by zero.
  EXPECT_EQ(PageStartFor(42, 0), 42);
}

// When width * b >= height * a, the area is at least as wide as the shape, so the height is kept
// and the width becomes height * a / b. Otherwise the width is kept and the height becomes width *
// b / a. The computed side is truncated, made even, and centred on the area's midpoint, which is
// itself truncated toward zero. For example, 704:576 in 640 x 480 gives 480 * 704 / 576 = 586
// around 320, so 27..613. An empty area, or a zero in the shape, gives the area back.
TEST(ViewLayout, RatioRectangleIsTheLargestCentredShapeWithAnEvenSide) {
  struct Case {
    const char *name;
    RECT area;
    int a, b;
    RECT expected;
  };
  const Case cases[] = {
      {"16:9 in 4:3 keeps the width", kVga, 16, 9, {0, 60, 640, 420}},
      {"equal shape keeps the whole area", kVga, 4, 3, {0, 0, 640, 480}},
      // Equal shapes take the wide branch: the odd width is made even, the
      // height kept.
      {"equal shape of odd width", {0, 0, 641, 480}, 641, 480, {0, 0, 640, 480}},
      {"704:576 keeps the height", kVga, 704, 576, {27, 0, 613, 480}},
      {"11:9 is the same shape", kVga, 11, 9, {27, 0, 613, 480}},
      // 641 x 9 / 16 = 360.56: truncated, and its half around the centre 250.
      {"odd area", {10, 10, 651, 491}, 16, 9, {10, 70, 651, 430}},
      // 641 x 3 > 480 x 4 is wide; 640 wide around the centre 320.
      {"odd width made even", {0, 0, 641, 480}, 4, 3, {0, 0, 640, 480}},
      // The centre (-5 + 0) / 2 truncates toward zero to -2.
      {"negative centre", {-5, 0, 0, 2}, 1, 1, {-3, 0, -1, 2}},
      {"tall picture", kVga, 9, 16, {185, 0, 455, 480}},
      {"empty area", kEmpty, 16, 9, kEmpty},
      {"no aspect", kVga, 0, 9, kVga},
      {"no aspect either way", kVga, 16, 0, kVga},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RECT r = CalcRatioRect(c.area, c.a, c.b);
    EXPECT_EQ(r, c.expected);
  }
}

// FULL returns the whole area without needing a picture size, and ORIGINAL uses the picture's size
// as the shape, giving no zone while either side is 0. The fixed ratios ignore the picture, so 4:3
// fills the VGA area even for 1920 x 1080. Modes outside the known ones give no zone.
TEST(ViewLayout, DisplayRatioModesPlaceTheZone) {
  struct Case {
    int mode;
    int width, height;
    std::optional<RECT> expected;
  };
  const Case cases[] = {
      {DISPLAY_RATIO_FULL, 704, 576, kVga},
      {DISPLAY_RATIO_FULL, 0, 0, kVga},  // needs no picture size
      {DISPLAY_RATIO_ORIGINAL, 704, 576, RECT{27, 0, 613, 480}},
      {DISPLAY_RATIO_ORIGINAL, 0, 576, std::nullopt},  // size not known yet: nothing changes
      {DISPLAY_RATIO_ORIGINAL, 704, 0, std::nullopt},
      {DISPLAY_RATIO_16_9, 0, 0, RECT{0, 60, 640, 420}},
      {DISPLAY_RATIO_11_9, 0, 0, RECT{27, 0, 613, 480}},
      {DISPLAY_RATIO_4_3, 1920, 1080, kVga},
      {5, 704, 576, std::nullopt},
      {-1, 704, 576, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.width << "x" << c.height);
    const std::optional<RECT> zone = DisplayRatioRect(kVga, c.mode, c.width, c.height);
    ASSERT_EQ(zone.has_value(), c.expected.has_value());
    if (zone) {
      EXPECT_EQ(*zone, *c.expected);
    }
  }
}

// The selection is the drag put in order and held to 0..zone size in each direction, which the
// checks below require of every case. ZoomSourceRect scales each edge by picture over zone and
// truncates: 10 * 704 / 400 = 17.6 gives 17, and 20 * 576 / 300 = 38.4 gives 38. For the
// far-outside release, the selection becomes x 10..400 and y 0..20, so the source is 17..704 by
// 0..38. A zone of no width or height gives an empty rectangle.
TEST(ViewLayout, ZoomSelectionMapsZonePixelsToPicturePixels) {
  struct Case {
    const char *name;
    RECT drag;  // as the mouse drew it, released inside the zone or not
    int zoneWidth, zoneHeight, pictureWidth, pictureHeight;
    RECT source;
  };
  const Case cases[] = {
      // 100 x 50 of a 400 x 300 zone over 704 x 576: 176 x 96 picture pixels.
      {"from the corner", {0, 0, 100, 50}, 400, 300, 704, 576, {0, 0, 176, 96}},
      {"inside, each side truncated", {10, 20, 110, 70}, 400, 300, 704, 576, {17, 38, 193, 134}},
      {"dragged up and left", {110, 70, 10, 20}, 400, 300, 704, 576, {17, 38, 193, 134}},
      {"dragged down and left", {110, 20, 10, 70}, 400, 300, 704, 576, {17, 38, 193, 134}},
      {"whole zone", {0, 0, 400, 300}, 400, 300, 704, 576, {0, 0, 704, 576}},
      {"a click", {50, 50, 50, 50}, 400, 300, 704, 576, {88, 96, 88, 96}},
      {"zone of no width", {0, 0, 100, 50}, 0, 300, 704, 576, kEmpty},
      {"zone of no height", {0, 0, 100, 50}, 400, 0, 704, 576, kEmpty},
      // Products beyond 32 bits still divide right.
      {"huge picture", {0, 0, 30000, 30000}, 30000, 30000, 100000, 100000, {0, 0, 100000, 100000}},
      // A release outside the zone selects up to its edge, never beyond the picture.
      {"released right of and below the zone", {100, 50, 520, 400}, 400, 300, 704, 576, {176, 96, 704, 576}},
      {"released left of and above the zone", {100, 50, -30, -20}, 400, 300, 704, 576, {0, 0, 176, 96}},
      {"released far outside", {10, 20, INT_MAX, INT_MIN}, 400, 300, 704, 576, {17, 0, 704, 38}},
      {"less than a picture pixel", {10, 10, 11, 11}, 400, 300, 200, 150, {5, 5, 5, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RECT selection = ZoomSelection(c.drag, c.zoneWidth, c.zoneHeight);
    EXPECT_LE(selection.left, selection.right);
    EXPECT_LE(selection.top, selection.bottom);
    EXPECT_GE(selection.left, 0);
    EXPECT_GE(selection.top, 0);
    // max keeps the bound at 0 when the zone has no size.
    EXPECT_LE(selection.right, std::max(c.zoneWidth, 0));
    EXPECT_LE(selection.bottom, std::max(c.zoneHeight, 0));
    EXPECT_EQ(ZoomSourceRect(selection, c.zoneWidth, c.zoneHeight, c.pictureWidth, c.pictureHeight), c.source);
  }
}

// By ratio, the position is the played share of the bytes over 0..10000, rounded to nearest. 1/3
// gives 3333, 2/3 gives 6667, and 1 of 20000 is exactly half a step and gives 1. Playing past the
// size is held at 10000, and 2^40 of 2^42 gives 2500, which needs 64-bit arithmetic. Time and
// index stay off until the index is complete; ratio does not wait for it. The index range is the
// frame count minus one, so one frame gives an enabled 0..0 and no frames gives off. With no
// player or with a stream the slider is off whatever the mode; an unknown mode with a file gives
// no state at all.
TEST(ViewLayout, PositionSliderFollowsTheSeekModeAndNeverDivides) {
  // Facts of a file-mode player from byte counts, times in milliseconds, frame index and count,
  // and whether the index is complete.
  auto file = [](uint64_t played, uint64_t size, uint32_t playedMs, uint32_t fileMs, uint32_t index, uint32_t count,
                 bool indexComplete) {
    return CellFacts{.hasPlayer = true,
                     .mode = PLAY_MODE_FILE,
                     .indexComplete = indexComplete,
                     .playedBytes = played,
                     .fileBytes = size,
                     .playedMs = playedMs,
                     .fileMs = fileMs,
                     .frameIndex = index,
                     .frameCount = count};
  };
  CellFacts live = file(333, 1000, 1000, 2000, 5, 10, true);
  // A stream whose other facts would be valid, so only its mode turns the slider off.
  live.mode = PLAY_MODE_STREAM;
  CellFacts none = live;
  // A copy of the stream with file mode but no player, so only the missing player turns the slider
  // off.
  none.hasPlayer = false;
  none.mode = PLAY_MODE_FILE;
  // A disabled slider with range and position 0, given in the order enabled, max, pos.
  const SliderState off{false, 0, 0};

  struct Case {
    const char *name;
    int mode;
    CellFacts player;
    std::optional<SliderState> slider;
  };
  const Case cases[] = {
      {"no player", SEEK_MODE_RATIO, none, off},
      {"no player, unknown mode", 7, none, off},
      {"live stream", SEEK_MODE_TIME, live, off},
      {"live stream by ratio", SEEK_MODE_RATIO, live, off},
      {"ratio 333 of 1000 bytes", SEEK_MODE_RATIO, file(333, 1000, 0, 0, 0, 0, true), SliderState{true, 10000, 3330}},
      {"ratio before the index", SEEK_MODE_RATIO, file(333, 1000, 0, 0, 0, 0, false), SliderState{true, 10000, 3330}},
      {"ratio rounds down", SEEK_MODE_RATIO, file(1, 3, 0, 0, 0, 0, false), SliderState{true, 10000, 3333}},
      {"ratio rounds up", SEEK_MODE_RATIO, file(2, 3, 0, 0, 0, 0, false), SliderState{true, 10000, 6667}},
      {"ratio half a step", SEEK_MODE_RATIO, file(1, 20000, 0, 0, 0, 0, false), SliderState{true, 10000, 1}},
      {"ratio at the end", SEEK_MODE_RATIO, file(1000, 1000, 0, 0, 0, 0, false), SliderState{true, 10000, 10000}},
      {"ratio beyond the end", SEEK_MODE_RATIO, file(5000, 1000, 0, 0, 0, 0, false), SliderState{true, 10000, 10000}},
      {"ratio of large files", SEEK_MODE_RATIO, file(uint64_t(1) << 40, uint64_t(1) << 42, 0, 0, 0, 0, false),
       SliderState{true, 10000, 2500}},
      {"ratio of an empty file", SEEK_MODE_RATIO, file(0, 0, 0, 0, 0, 0, true), off},
      {"ratio of an empty file played", SEEK_MODE_RATIO, file(10, 0, 0, 0, 0, 0, true), off},
      {"time before the index", SEEK_MODE_TIME, file(0, 1000, 1500, 60000, 0, 0, false), off},
      {"time", SEEK_MODE_TIME, file(0, 1000, 1500, 60000, 0, 0, true), SliderState{true, 60000, 1500}},
      {"index before the index", SEEK_MODE_INDEX, file(0, 1000, 0, 0, 17, 250, false), off},
      {"index", SEEK_MODE_INDEX, file(0, 1000, 0, 0, 17, 250, true), SliderState{true, 249, 17}},
      {"index of one frame", SEEK_MODE_INDEX, file(0, 1000, 0, 0, 0, 1, true), SliderState{true, 0, 0}},
      {"index without frames", SEEK_MODE_INDEX, file(0, 1000, 0, 0, 0, 0, true), off},
      {"unknown mode", 3, file(333, 1000, 1500, 60000, 17, 250, true), std::nullopt},
      {"negative mode", -1, file(333, 1000, 1500, 60000, 17, 250, true), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SliderState> slider = SliderFor(c.mode, c.player);
    ASSERT_EQ(slider.has_value(), c.slider.has_value());
    if (!slider) continue;
    EXPECT_EQ(slider->enabled, c.slider->enabled);
    EXPECT_EQ(slider->max, c.slider->max);
    EXPECT_EQ(slider->pos, c.slider->pos);
  }
}

// A synchronous seek always goes by ratio, whatever the cell's mode: pos / max as a float, so 3330
// / 10000 gives 0.333f. A zero max gives no seek. Without it, ratio mode does the same, time and
// index modes pass the position on as milliseconds or a frame index even when max is 0, and
// unknown modes seek nothing.
TEST(ViewLayout, SliderPositionsSeekByTheCellsModeOrEveryPlayerByRatio) {
  struct Case {
    const char *name;
    int mode;
    bool synchronous;
    int pos, max;
    SeekTarget::Kind kind;
    float ratio;
    uint32_t value;
  };
  const Case cases[] = {
      {"synchronous", SEEK_MODE_RATIO, true, 3330, 10000, SeekTarget::Ratio, 0.333f, 0},
      {"synchronous whatever the mode", SEEK_MODE_TIME, true, 2500, 10000, SeekTarget::Ratio, 0.25f, 0},
      {"synchronous, no range", SEEK_MODE_RATIO, true, 0, 0, SeekTarget::NoSeek, 0, 0},
      {"ratio", SEEK_MODE_RATIO, false, 1, 3, SeekTarget::Ratio, 1.0f / 3, 0},
      {"ratio at the end", SEEK_MODE_RATIO, false, 10000, 10000, SeekTarget::Ratio, 1.0f, 0},
      {"ratio, no range", SEEK_MODE_RATIO, false, 0, 0, SeekTarget::NoSeek, 0, 0},
      {"time", SEEK_MODE_TIME, false, 12345, 60000, SeekTarget::Time, 0, 12345},
      {"time of a file of no length", SEEK_MODE_TIME, false, 0, 0, SeekTarget::Time, 0, 0},
      {"index", SEEK_MODE_INDEX, false, 17, 249, SeekTarget::Index, 0, 17},
      {"index of one frame", SEEK_MODE_INDEX, false, 0, 0, SeekTarget::Index, 0, 0},
      {"unknown mode", 3, false, 17, 249, SeekTarget::NoSeek, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const SeekTarget target = SeekFromSlider(c.mode, c.synchronous, c.pos, c.max);
    EXPECT_EQ(target.kind, c.kind);
    // Only the field that belongs to the expected kind is compared.
    if (c.kind == SeekTarget::Ratio) {
      EXPECT_EQ(target.ratio, c.ratio);
    } else if (c.kind != SeekTarget::NoSeek) {
      EXPECT_EQ(target.value, c.value);
    }
  }
}

// Time tips are hh:mm:ss from milliseconds, with the hours not wrapped (360000000 gives 100:00:00)
// and the seconds truncated (999 gives 00:00:00). Index tips put pos + 1 into the text when it
// holds one %d-style conversion; a text with none, with two, or with %s is shown as given. A huge
// width is held so the number's field is 4096 characters: 4093 spaces and "250". Ratio tips show
// pos / max to one decimal, preceded by that share of fileMs once the index is complete: 5000 of
// 10000 over 3600000 ms gives 00:30:00 (50.0%). A zero max shows 0.0%.
TEST(ViewLayout, SliderTipShowsTimeFrameOrRatio) {
  const std::u16string english = u"Frame %d";
  const std::u16string chinese = u"\u7b2c %d \u5e27";
  struct Case {
    const char *name;
    int mode;
    int pos, max;
    bool indexComplete;
    uint32_t fileMs;
    std::u16string_view indexTip;
    std::optional<std::u16string> tip;
  };
  const Case cases[] = {
      {"time", SEEK_MODE_TIME, 3723004, 4000000, true, 4000000, english, u"01:02:03"},
      {"time at the start", SEEK_MODE_TIME, 999, 4000000, true, 4000000, english, u"00:00:00"},
      {"hours are not wrapped", SEEK_MODE_TIME, 360000000, 360000000, true, 360000000, english, u"100:00:00"},
      {"frame counted from one", SEEK_MODE_INDEX, 0, 249, true, 0, english, u"Frame 1"},
      {"frame in another language", SEEK_MODE_INDEX, 249, 249, true, 0, chinese, u"\u7b2c 250 \u5e27"},
      {"frame with a width", SEEK_MODE_INDEX, 6, 249, true, 0, u"#%03d", u"#007"},
      {"text without a number", SEEK_MODE_INDEX, 6, 249, true, 0, u"Frame", u"Frame"},
      {"text with two numbers", SEEK_MODE_INDEX, 6, 249, true, 0, u"%d of %d", u"%d of %d"},
      {"text with a string", SEEK_MODE_INDEX, 6, 249, true, 0, u"Frame %s", u"Frame %s"},
      {"text with a huge width", SEEK_MODE_INDEX, 249, 249, true, 0, u"Frame %2147483647d",
       u"Frame " + std::u16string(4093, u' ') + u"250"},
      {"ratio with the duration", SEEK_MODE_RATIO, 5000, 10000, true, 3600000, english, u"00:30:00 (50.0%)"},
      {"ratio before the index", SEEK_MODE_RATIO, 5000, 10000, false, 3600000, english, u"50.0%"},
      {"ratio of a third", SEEK_MODE_RATIO, 3330, 10000, false, 0, english, u"33.3%"},
      {"ratio at the start", SEEK_MODE_RATIO, 0, 10000, true, 3600000, english, u"00:00:00 (0.0%)"},
      {"ratio at the end", SEEK_MODE_RATIO, 10000, 10000, true, 3723004, english, u"01:02:03 (100.0%)"},
      // 9995 / 10000 in single precision lies just below 0.9995: the tenth
      // rounds down.
      {"ratio in single precision", SEEK_MODE_RATIO, 9995, 10000, false, 0, english, u"99.9%"},
      // The longest duration rounds up to 2^32 in single precision, whose low
      // 32 bits are 0.
      {"ratio of the longest file", SEEK_MODE_RATIO, 10000, 10000, true, UINT32_MAX, english,
       u"00:00:00 (100.0%)"},
      {"ratio without a range", SEEK_MODE_RATIO, 0, 0, true, 3600000, english, u"00:00:00 (0.0%)"},
      {"unknown mode", 3, 5000, 10000, true, 3600000, english, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SliderTip(c.mode, c.pos, c.max, c.indexComplete, c.fileMs, c.indexTip), c.tip);
  }
}

// The cell is shown counted from one, and %u works like %d. A format without a conversion, or with
// %s, is shown unchanged. Any width, right- or left-justified, is held so the number's field is
// 4096 characters: 4093 spaces before "100", or "7" followed by 4095 spaces before the bracket.
TEST(ViewLayout, ZoomWindowTitleFramesTheCellNumberWithABoundedWidth) {
  struct Case {
    std::u16string_view format;
    int cell;
    std::u16string title;
  };
  const Case cases[] = {
      {u"Zoom %d", 0, u"Zoom 1"},
      {u"\u653e\u5927 %u", 99, u"\u653e\u5927 100"},
      {u"Zoom", 4, u"Zoom"},
      {u"Zoom %s", 4, u"Zoom %s"},
      {u"Zoom %2147483647d", 99, u"Zoom " + std::u16string(4093, u' ') + u"100"},
      {u"Zoom %-99999999999d]", 6, u"Zoom 7" + std::u16string(4095, u' ') + u"]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format.begin(), c.format.end()));
    EXPECT_EQ(ZoomWindowTitle(c.format, c.cell), c.title);
  }
}

// WheelSteps divides by 120 toward zero: 239 gives 1, -121 gives -1, and INT_MAX gives 17895697.
// PreviousTimeTarget goes back 5000 ms and stops at 0: 5001 gives 1 and 65000 gives 60000, and
// UINT32_MAX gives UINT32_MAX - 5000 without wrapping.
TEST(ViewLayout, WheelTurnsWholeNotchesAndPreviousTimeStopsAtTheStart) {
  struct Wheel {
    int delta, steps;
  };
  const Wheel wheels[] = {
      {0, 0},     {119, 0},   {-119, 0},  {120, 1},      {239, 1},
      {-240, -2}, {360, 3},   {-121, -1}, {INT_MAX, 17895697}, {INT_MIN, -17895697},
  };
  for (const Wheel &w : wheels) EXPECT_EQ(WheelSteps(w.delta), w.steps) << w.delta;

  struct Jump {
    uint32_t played, target;
  };
  const Jump jumps[] = {
      {0, 0}, {3000, 0}, {5000, 0}, {5001, 1}, {65000, 60000}, {UINT32_MAX, UINT32_MAX - 5000},
  };
  for (const Jump &j : jumps) EXPECT_EQ(PreviousTimeTarget(j.played), j.target) << j.played;
}

TEST(ViewLayout, OpenedFilesSpreadOverTheCellsAndFailuresEnd) {
  using Call = std::tuple<int, size_t, bool>;  // cell, file, opened
  const auto all = [](int, size_t) { return true; };
  struct Case {
    const char *name;
    int first, last;
    size_t files;
    std::function<bool(int, size_t)> opens;
    std::vector<Call> calls;
    // Spread defaults to FilesAgain, so only the EachFileOnce cases name it.
    Spread spread = Spread::FilesAgain;
  };
  const auto fails = [](int, size_t) { return false; };
  const auto second = [](int, size_t file) { return file != 1; };
  const Case cases[] = {
      {"2x2 page at 4, two files", 4, 7, 2, all, {{4, 0, true}, {5, 1, true}, {6, 0, true}, {7, 1, true}}},
      {"3x3 page at 99", 99, 107, 3, all, {{99, 0, true}}},
      {"more files than cells", 0, 3, 6, all, {{0, 0, true}, {1, 1, true}, {2, 2, true}, {3, 3, true}}},
      {"1x1 page", 3, 3, 5, all, {{3, 0, true}}},
      {"empty drop", 0, 3, 0, all, {}},
      {"every open fails",
       0,
       1,
       3,
       fails,
       {{0, 0, false}, {0, 1, false}, {0, 2, false}, {1, 0, false}, {1, 1, false}, {1, 2, false}}},
      {"the only file fails", 0, 2, 1, fails, {{0, 0, false}, {1, 0, false}, {2, 0, false}}},
      {"a failing file leaves its cell to the next",
       0,
       3,
       3,
       second,
       {{0, 0, true}, {1, 1, false}, {1, 2, true}, {2, 0, true}, {3, 1, false}, {3, 2, true}}},
      {"a cell that opens nothing passes the files to the next",
       4,
       7,
       2,
       [](int cell, size_t) { return cell != 5; },
       {{4, 0, true}, {5, 1, false}, {5, 0, false}, {6, 1, true}, {7, 0, true}}},
      {"each file once", 14, 16, 3, all, {{14, 0, true}, {15, 1, true}, {16, 2, true}}, Spread::EachFileOnce},
      {"each file once, fewer files than cells", 0, 3, 2, all, {{0, 0, true}, {1, 1, true}}, Spread::EachFileOnce},
      {"each file once, past the last cell", 98, 100, 3, all, {{98, 0, true}, {99, 1, true}}, Spread::EachFileOnce},
      {"each file once, a failing file is offered where the next one opens",
       0,
       2,
       3,
       second,
       {{0, 0, true}, {1, 1, false}, {1, 2, true}},
       Spread::EachFileOnce},
      {"each file once, every open fails",
       0,
       2,
       3,
       fails,
       {{0, 0, false}, {0, 1, false}, {0, 2, false}},
       Spread::EachFileOnce},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Call> calls;
    // Each call offers one file to one cell, and the file index moves on after every call,
    // wrapping under FilesAgain. A cell is offered files until one opens or it has tried them all,
    // and the next cell goes on from the following file: with file 1 failing over cells 0..3, cell
    // 1 tries 1 and then 2, and cell 2 starts again at 0. Cells stop at last or at 99, whichever
    // comes first; under EachFileOnce they also stop once every file has been offered, so unused
    // cells get nothing.
    SpreadOverCells(c.first, c.last, c.files, c.spread, [&](int cell, size_t file) {
      const bool opened = c.opens(cell, file);
      calls.emplace_back(cell, file, opened);
      // However it ends, it ends: a runaway would go past anything real.
      return calls.size() < 1000 && opened;
    });
    EXPECT_EQ(calls, c.calls);
  }
}

// The frame is the picture times the factor, truncated, plus 16 x 120, with each side held to the
// work area and centred in it. At 1x, 704 x 576 becomes 720 x 696, at (1920 - 720) / 2 = 600 and
// (1040 - 696) / 2 = 172. At 1.5x, 705 becomes 1057 + 16 = 1073, and its left edge (1920 - 1073) /
// 2 truncates to 423. A work area starting at 30 shifts the centring by 30, which gives 207.
TEST(ViewLayout, FrameSizeFollowsThePictureCappedAndCentredInTheWorkArea) {
  constexpr RECT kWork{0, 0, 1920, 1040};
  struct Case {
    const char *name;
    int width, height;
    double factor;
    RECT work;
    RECT frame;
  };
  // The frame adds 16 x 120 around the zone.
  const Case cases[] = {
      {"0.5x", 704, 576, 0.5, kWork, {776, 316, 1144, 724}},
      {"1x", 704, 576, 1.0, kWork, {600, 172, 1320, 868}},
      {"1.5x", 704, 576, 1.5, kWork, {424, 28, 1496, 1012}},
      {"2x is capped in height", 704, 576, 2.0, kWork, {248, 0, 1672, 1040}},
      {"0.5x of an odd size truncates", 705, 577, 0.5, kWork, {776, 316, 1144, 724}},
      {"1.5x of an odd size truncates", 705, 577, 1.5, kWork, {423, 27, 1496, 1012}},
      {"work area below a top panel", 704, 576, 1.0, {0, 30, 1920, 1080}, {600, 207, 1320, 903}},
      {"capped both ways", 3840, 2160, 2.0, kWork, kWork},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FrameRectForPicture(c.width, c.height, c.factor, 16, 120, c.work), c.frame);
  }
}

// The height is a twentieth of the window's height (1000 gives 50, 1200 gives 60), and never less
// than the least: 240 / 20 = 12 becomes 17. A positive text aspect can cap it so the text fits the
// window's width, as the 400-wide window brings 50 down to 40. Zero, negative or NaN aspects apply
// no cap.
TEST(ViewLayout, ALineOverAPictureGrowsWithItsWindowAndFitsItsWidth) {
  // The toolkit's texts are 17 pixels high.
  constexpr int kLeast = 17;
  struct Case {
    const char *name;
    int windowWidth, windowHeight;
    double textAspect;  // the text's width over its height
    int height;
  };
  const Case cases[] = {
      {"full screen: a twentieth of the height", 1600, 1000, 8.0, 50},
      {"a tall window", 1600, 1200, 8.0, 60},
      {"a narrow window: the width caps it", 400, 1000, 9.0, 40},
      {"a small cell keeps the toolkit's size", 320, 240, 8.0, kLeast},
      {"a window narrower than the least", 100, 1000, 8.0, kLeast},
      {"no text", 1600, 1000, 0.0, 50},
      {"a width that is not a number", 1600, 1000, std::nan(""), 50},
      {"a negative width", 1600, 1000, -3.0, 50},
      {"no window", 0, 0, 8.0, kLeast},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BannerTextHeight(c.windowWidth, c.windowHeight, c.textAspect, kLeast), c.height);
  }
}

// The box is the text's width plus its height, by one and a half times the height, truncated: 400
// x 50 gives 450 x 75, and 115 x 17 gives 132 x 25. The width is then held to the window's width,
// and to 0 when that width is negative.
TEST(ViewLayout, ALinesBoxLeavesRoomAroundItsTextWithinTheWindow) {
  struct Case {
    const char *name;
    int textWidth, textHeight, windowWidth;
    BannerBox box;
  };
  const Case cases[] = {
      {"room on every side", 400, 50, 1600, {450, 75}},
      {"the toolkit's size", 115, 17, 320, {132, 25}},
      {"cut to the window's width", 300, 17, 200, {200, 25}},
      {"no window", 300, 17, -5, {0, 25}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const BannerBox box = BannerBoxFor(c.textWidth, c.textHeight, c.windowWidth);
    EXPECT_EQ(c.box.width, box.width);
    EXPECT_EQ(c.box.height, box.height);
  }
}

}  // namespace
