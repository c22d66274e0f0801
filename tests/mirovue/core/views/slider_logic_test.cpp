/*
 * Checks the slider helpers that a custom-drawn slider needs. Points on the channel map to
 * positions, a position lays out the channel and thumb for a horizontal strip or a vertical popup,
 * and the channel splits into a low and a high part around the thumb. The thumb is drawn as a
 * rounded square, the volume popup converts slider positions to percents and to the sound
 * library's volume, and rectangles are compared with the operators from rect_checks.h.
 */
#include "mirovue/core/views/slider_logic.h"

#include <gtest/gtest.h>

#include "mirovue/core/cells/cell_sound.h"
#include "tests/mirovue/core/views/rect_checks.h"

namespace {

// A coordinate of 107 in the channel 7..407 is 100 of 400 pixels, a quarter, so 2500 of 0..10000.
// With 0..100, 8 gives 0.25 and rounds down to 0, while 9 gives 0.5 and rounds up to 1. Points
// outside the channel are held to its ends, and a channel of no length gives the minimum. In the
// last case, 50 of 100 pixels over 0..2147483647 is 1073741823.5, rounded to 1073741824, so the
// product must not overflow an int.
TEST(SliderLogic, APointOfTheChannelStandsForItsShareOfTheRangeRoundedAndHeld) {
  struct Case {
    int coordinate, start, end, min, max;
    int pos;
  } cases[] = {
      {107, 7, 407, 0, 10000, 2500},  // a quarter of a 400-pixel channel
      {7, 7, 407, 0, 10000, 0},       {407, 7, 407, 0, 10000, 10000},
      {0, 7, 407, 0, 10000, 0},       // before the channel
      {500, 7, 407, 0, 10000, 10000}, // after it
      {8, 7, 407, 0, 100, 0},         // 0.25 rounds down
      {9, 7, 407, 0, 100, 1},         // 0.5 rounds up
      {50, 0, 100, 10, 20, 15},       // the minimum is added
      {0, 0, 100, 10, 20, 10},        {7, 7, 7, 3, 100, 3},  // no channel: the minimum
      {60, 10, 110, 0, 2147483647, 1073741824},             // no overflow at the top of the range
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.coordinate << " in " << c.start << ".." << c.end << " of " << c.min << ".."
                                    << c.max);
    EXPECT_EQ(c.pos, PositionAtPoint(c.coordinate, c.start, c.end, c.min, c.max));
  }
}

// In a 415-pixel strip the channel runs from 7 to 407, and the thumb, 11 wide, starts 5 pixels
// before the point that stands for the position. For example 2500 of 10000 is 100 pixels in, at
// 107, so the thumb spans 102..113. The vertical popup does the same on 7..72: position 50 lands
// on 40, so the thumb spans 35..46. Positions outside the range are held to it.
TEST(SliderLogic, ChannelAndThumbFollowThePositionAndKeepTheThumbInside) {
  struct Case {
    int width, height;
    bool vertical;
    int pos, min, max;
    RECT channel, thumb;
  } cases[] = {
      // The position slider's strip: the thumb's centre runs over 400 pixels.
      {415, 22, false, 2500, 0, 10000, {7, 9, 407, 13}, {102, 2, 113, 20}},
      {415, 22, false, 0, 0, 10000, {7, 9, 407, 13}, {2, 2, 13, 20}},
      {415, 22, false, 10000, 0, 10000, {7, 9, 407, 13}, {402, 2, 413, 20}},
      {415, 22, false, 20000, 0, 10000, {7, 9, 407, 13}, {402, 2, 413, 20}},  // held to the range
      {415, 22, false, 5, 5, 5, {7, 9, 407, 13}, {2, 2, 13, 20}},             // no range: at the start
      {415, 10, false, 0, 0, 100, {7, 3, 407, 7}, {2, 2, 13, 8}},             // a low strip: a thinner thumb
      {5, 22, false, 50, 0, 100, {7, 9, 7, 13}, {2, 2, 13, 20}},              // too short for a channel
      // The volume popup: position 0 at the top.
      {23, 80, true, 0, 0, 100, {9, 7, 13, 72}, {2, 2, 20, 13}},
      {23, 80, true, 100, 0, 100, {9, 7, 13, 72}, {2, 67, 20, 78}},
      {23, 80, true, 50, 0, 100, {9, 7, 13, 72}, {2, 35, 20, 46}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.vertical ? " vertical" : "") << " at " << c.pos);
    // Height 22 gives a channel from 9 to 13 and a thumb from 2 to 20; a strip 10 high thins both.
    SliderLayout layout = LayoutSlider(c.width, c.height, c.vertical, c.pos, c.min, c.max);
    EXPECT_EQ(c.channel, layout.channel);
    EXPECT_EQ(c.thumb, layout.thumb);
  }
}

// The split falls on the thumb's left or top plus half its size, truncated: 102 + 11 / 2 = 107.
// The low part starts, and the high part ends, the thumb's size minus that half inside the
// channel: an 11-wide thumb gives 7 + 6 = 13 and 407 - 6 = 401, and a 10-wide one gives 12 and
// 402. At the minimum the low part is inverted and therefore empty, but the high part never is.
TEST(SliderLogic, TheChannelSplitsAtTheThumbsCentreAndLosesHalfAThumbAtEachEnd) {
  struct Case {
    RECT channel, thumb;
    bool vertical;
    RECT low, high;
    bool lowEmpty;
  } cases[] = {
      {{7, 9, 407, 13}, {102, 2, 113, 20}, false, {13, 9, 107, 13}, {107, 9, 401, 13}, false},
      {{7, 9, 407, 13}, {2, 2, 13, 20}, false, {13, 9, 7, 13}, {7, 9, 401, 13}, true},  // at the minimum
      {{7, 9, 407, 13}, {2, 2, 12, 20}, false, {12, 9, 7, 13}, {7, 9, 402, 13}, true},  // an even thumb
      {{9, 7, 13, 72}, {2, 35, 20, 46}, true, {9, 13, 13, 40}, {9, 40, 13, 66}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "thumb " << c.thumb);
    ChannelParts parts = SplitChannel(c.channel, c.thumb, c.vertical);
    EXPECT_EQ(c.low, parts.low);
    EXPECT_EQ(c.high, parts.high);
    EXPECT_EQ(c.lowEmpty, IsEmptyRect(parts.low));
    EXPECT_FALSE(IsEmptyRect(parts.high));
  }
}

// The square's side is the thumb's smaller side, made even (11 gives 10, 1 gives 0), and it is
// centred along the longer side: (18 - 10) / 2 puts it at 6..16. Each case fits a corner of a
// quarter of the side, rounded down: 10 gives 2 and 20 gives 5.
TEST(SliderLogic, TheThumbIsACentredSquareOnItsSmallerSideWithSmallRoundCorners) {
  struct Case {
    RECT thumb;
    RECT square;
    int corner;
  } cases[] = {
      {{102, 2, 113, 20}, {102, 6, 112, 16}, 2},
      {{2, 35, 20, 46}, {6, 35, 16, 45}, 2},
      {{0, 0, 20, 20}, {0, 0, 20, 20}, 5},
      {{0, 0, 1, 1}, {0, 0, 0, 0}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.thumb);
    ThumbSquare thumb = ThumbSquareIn(c.thumb);
    EXPECT_EQ(c.square, thumb.square);
    EXPECT_EQ(c.corner, thumb.corner);
  }
}

// An empty rectangle on either side, such as {5, 5, 5, 5} or the zero-width channel {7, 9, 7, 13},
// leaves the other unchanged instead of stretching the union. Containment includes the left and
// top edges but excludes the right and bottom ones.
TEST(SliderLogic, UnionAndContainment) {
  EXPECT_EQ((RECT{2, 2, 407, 20}), UnionOfRects({7, 9, 407, 13}, {2, 2, 13, 20}));
  EXPECT_EQ((RECT{7, 9, 407, 13}), UnionOfRects({7, 9, 407, 13}, {5, 5, 5, 5}));
  EXPECT_EQ((RECT{2, 2, 13, 20}), UnionOfRects({7, 9, 7, 13}, {2, 2, 13, 20}));
  EXPECT_TRUE(RectContains({2, 2, 13, 20}, 2, 2));
  EXPECT_FALSE(RectContains({2, 2, 13, 20}, 13, 10));
  EXPECT_FALSE(RectContains({2, 2, 13, 20}, 5, 20));
}

// Position 0 is the top of the popup and full volume, so the percent is max - pos, held to 0..100:
// 99 gives 1. The library volume scales a percent to 0..65535 and truncates: 50 gives 32767 and 1
// gives 655, while out-of-range percents are held (250 gives 65535, -1 gives 0).
// SliderPosForVolume goes the other way: 30% gives 70.
TEST(SliderLogic, VolumeSliderPositionsPercentsAndLibraryVolumes) {
  struct Case {
    int pos, max;
    int volume;
    DWORD library;
  } cases[] = {
      {0, 100, 100, 65535},  // the top: full volume
      {50, 100, 50, 32767},  {100, 100, 0, 0}, {99, 100, 1, 655},
      {-20, 100, 100, 65535},  // held to 0..100
      {130, 100, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(c.volume, VolumeAtSliderPos(c.pos, c.max));
    EXPECT_EQ(c.library, LibraryVolume(c.volume));
  }
  EXPECT_EQ(0, SliderPosForVolume(100, 100));
  EXPECT_EQ(70, SliderPosForVolume(30, 100));
  EXPECT_EQ(65535u, LibraryVolume(250));
  EXPECT_EQ(0u, LibraryVolume(-1));
}

}  // namespace
