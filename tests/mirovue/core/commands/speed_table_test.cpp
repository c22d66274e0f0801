#include "mirovue/core/commands/speed_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(SpeedTable, HoldsTheThirtySpeedsAndLabelsInOrder) {
  struct Row {
    float speed;
    const char16_t *label;
  };
  const Row expected[SPEED_ROW_COUNT] = {
      {1.0f / 64, u"1/64X"}, {1.0f / 32, u"1/32X"}, {1.0f / 24, u"1/24X"}, {1.0f / 16, u"1/16X"}, {0.125f, u"1/8X"},
      {0.25f, u"1/4X"},      {1.0f / 3, u"1/3X"},   {0.5f, u"1/2X"},       {0.6f, u"0.6X"},       {0.7f, u"0.7X"},
      {0.8f, u"0.8X"},       {0.9f, u"0.9X"},       {1.0f, u"1X"},         {1.1f, u"1.1X"},       {1.2f, u"1.2X"},
      {1.3f, u"1.3X"},       {1.4f, u"1.4X"},       {1.5f, u"1.5X"},       {2.0f, u"2X"},         {3.0f, u"3X"},
      {4.0f, u"4X"},         {6.0f, u"6X"},         {8.0f, u"8X"},         {12.0f, u"12X"},       {16.0f, u"16X"},
      {24.0f, u"24X"},       {28.0f, u"28X"},       {32.0f, u"32X"},       {48.0f, u"48X"},       {64.0f, u"64X"},
  };
  for (int row = 0; row < SPEED_ROW_COUNT; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(g_SpeedTable[row].fSpeed, expected[row].speed);
    // The label fills at most 7 of the 8 characters, so it always ends in NUL.
    const std::u16string_view label(g_SpeedTable[row].szLabel,
                                    std::char_traits<char16_t>::length(g_SpeedTable[row].szLabel));
    EXPECT_LT(label.size(), std::size(g_SpeedTable[row].szLabel));
    EXPECT_EQ(label, expected[row].label);
    if (row > 0) {
      EXPECT_LT(g_SpeedTable[row - 1].fSpeed, g_SpeedTable[row].fSpeed);
    }
  }
  EXPECT_EQ(g_SpeedTable[SPEED_ROW_NORMAL].fSpeed, 1.0f);
}

TEST(SpeedTable, FindNearestSpeedTakesTheClosestRowAndTheLowerOnATie) {
  struct Case {
    float speed;
    int row;
  };
  const Case cases[] = {
      {1.0f, 12},   {0.65f, 8},               // nearer to 0.6 than to 0.7 in single precision
      {100.0f, 29},                           // above the table
      {0.0f, 0},    {-3.0f, 0},               // below the table
      {26.0f, 25},                            // halfway between 24 and 28: the lower row
      {30.0f, 26},                            // halfway between 28 and 32
      {40.0f, 27},                            // halfway between 32 and 48
      {56.0f, 28},                            // halfway between 48 and 64
      {25.9f, 25},  {26.1f, 26}, {0.34f, 6},  // the stored 1/3 is not exact
      {1.04f, 12},  {1.06f, 13}, {std::numeric_limits<float>::quiet_NaN(), 0},  // no row is nearer than another
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(FindNearestSpeed(c.speed), c.row);
  }
  // Every stored speed finds its own row.
  for (int row = 0; row < SPEED_ROW_COUNT; ++row) EXPECT_EQ(FindNearestSpeed(g_SpeedTable[row].fSpeed), row) << row;
}

TEST(SpeedTable, StepsMoveOneRowFromTheNearestAndStopAtTheEnds) {
  struct Case {
    float speed;
    int faster;
    int slower;
  };
  const Case cases[] = {
      {64.0f, 29, 28},                                        // 64X stays 64X
      {1000.0f, 29, 28}, {1.0f / 64, 1, 0},                   // 1/64X stays 1/64X
      {0.0f, 1, 0},      {1.0f, 13, 11},    {26.0f, 26, 24},  // from the nearest row 24X: up to 28X, down to 16X
      {0.65f, 9, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(FasterSpeedRow(c.speed), c.faster);
    EXPECT_EQ(SlowerSpeedRow(c.speed), c.slower);
  }
  EXPECT_EQ(g_SpeedTable[FasterSpeedRow(26.0f)].fSpeed, 28.0f);
}

}  // namespace
