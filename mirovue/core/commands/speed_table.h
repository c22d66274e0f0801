// The play speeds the player offers: one read-only table of 30 rows from
// 1/64X to 64X, shared by the speed commands, the status bar and the
// attribute pane, and the rule that maps any speed to its nearest row.
#pragma once

#include <cstdint>

struct SPEED_ENTRY {
  float fSpeed;         // the speed factor
  char16_t szLabel[8];  // the label shown, NUL-terminated
};

inline constexpr int SPEED_ROW_COUNT = 30;
inline constexpr int SPEED_ROW_NORMAL = 12;  // 1X

extern const SPEED_ENTRY g_SpeedTable[SPEED_ROW_COUNT];

// The row whose speed is nearest (smallest absolute difference); on a tie the
// lower row wins. Always a valid row, also for a speed that is not a number.
int FindNearestSpeed(float speed);
// One row up or down from the row nearest to speed, held at the table's ends.
int FasterSpeedRow(float speed);
int SlowerSpeedRow(float speed);
