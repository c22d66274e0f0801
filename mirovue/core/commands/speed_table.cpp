/*
 * Holds the speed rows and picks a row by a linear scan of all 30. The faster and slower steps
 * move one row from the nearest row and stop at the table's ends.
 */
#include "mirovue/core/commands/speed_table.h"

#include <algorithm>
#include <cmath>

// The fractions are stored as the nearest single-precision values.
const SPEED_ENTRY g_SpeedTable[SPEED_ROW_COUNT] = {
    {1.0f / 64, u"1/64X"}, {1.0f / 32, u"1/32X"}, {1.0f / 24, u"1/24X"}, {1.0f / 16, u"1/16X"}, {1.0f / 8, u"1/8X"},
    {1.0f / 4, u"1/4X"},   {1.0f / 3, u"1/3X"},   {1.0f / 2, u"1/2X"},   {0.6f, u"0.6X"},       {0.7f, u"0.7X"},
    {0.8f, u"0.8X"},       {0.9f, u"0.9X"},       {1.0f, u"1X"},         {1.1f, u"1.1X"},       {1.2f, u"1.2X"},
    {1.3f, u"1.3X"},       {1.4f, u"1.4X"},       {1.5f, u"1.5X"},       {2.0f, u"2X"},         {3.0f, u"3X"},
    {4.0f, u"4X"},         {6.0f, u"6X"},         {8.0f, u"8X"},         {12.0f, u"12X"},       {16.0f, u"16X"},
    {24.0f, u"24X"},       {28.0f, u"28X"},       {32.0f, u"32X"},       {48.0f, u"48X"},       {64.0f, u"64X"},
};

int FindNearestSpeed(float speed) {
  int best = 0;
  // The search starts from row 0, and every comparison with a NaN difference is false. So a speed
  // that is not a number returns row 0.
  float bestDifference = std::fabs(g_SpeedTable[0].fSpeed - speed);
  for (int row = 1; row < SPEED_ROW_COUNT; ++row) {
    const float difference = std::fabs(g_SpeedTable[row].fSpeed - speed);
    // Strictly smaller only: a speed halfway between two rows keeps the lower.
    if (difference < bestDifference) {
      best = row;
      bestDifference = difference;
    }
  }
  return best;
}

// For 1.75, rows 17 (1.5X) and 18 (2X) both differ by exactly 0.25, so the tie keeps row 17 and
// faster gives row 18. A speed of 100 maps to row 29, and faster stays at row 29.
int FasterSpeedRow(float speed) { return std::min(FindNearestSpeed(speed) + 1, SPEED_ROW_COUNT - 1); }

// Any speed at or below 1/64X maps to row 0, and slower stays at row 0.
int SlowerSpeedRow(float speed) { return std::max(FindNearestSpeed(speed) - 1, 0); }
