// Rectangles in the player's logic tests: compared, and printed readably in
// failure messages.
#pragma once

#include <ostream>

#include "korvex/korvex.h"  // RECT

inline bool operator==(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream &operator<<(std::ostream &out, const RECT &r) {
  return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
