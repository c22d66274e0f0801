// The process's time base on the performance counter, read once when the
// library is loaded: the display paces pictures by it.
#pragma once

#include "platform/kernel/wintypes.h"

struct PERF_CLOCK {
  LONGLONG llFrequency;  // counts per second
  double dTicksPerMs;
  double dTicksPerUs;
  LONGLONG llStart;  // the counter at load
};

extern PERF_CLOCK g_PerfClock;

// Microseconds on the performance counter.
ULONGLONG PerfClockMicroseconds();
