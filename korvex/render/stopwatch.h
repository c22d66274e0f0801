// Time spent in an operation, on the performance counter, for the modules'
// statistics.
#pragma once

#include "platform/kernel/kernel.h"

namespace korvex::render {

inline LONGLONG PerformanceTicks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

inline ULONGLONG MicrosecondsSince(LONGLONG startTicks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return ULONGLONG(PerformanceTicks() - startTicks) * 1000000u / ULONGLONG(frequency.QuadPart);
}

}  // namespace korvex::render
