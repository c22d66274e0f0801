/*
 * Reads the performance counter as microseconds, using the frequency stored when the library
 * loaded.
 */
#include "korvex/foundation/perf_clock.h"

#include "platform/kernel/kernel.h"

// Set by the library's load-time initialisation.
PERF_CLOCK g_PerfClock;

ULONGLONG PerfClockMicroseconds() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  const LONGLONG frequency = g_PerfClock.llFrequency;
  // Seconds and remainder are scaled apart, so the full count is never multiplied by a million,
  // which could overflow.
  return ULONGLONG(count.QuadPart / frequency * 1000000 + count.QuadPart % frequency * 1000000 / frequency);
}
