// What a stopped periodic timer may still do. Runs it queued before the stop
// may start after it, as late as a busy machine makes them; so a test that
// checks the stop cannot wait for "the last run" and count from there.
// What holds however late they come: a timer queues one run per due time,
// the first no sooner than its arming and the next ones at least a period
// apart, so no more runs than those due before the stop ever come.
#pragma once

#include <chrono>
#include <cstddef>

namespace testsupport {

// The most runs of a timer armed no earlier than `armed`, firing every
// `period`, whose stop had returned by `stopped`.
inline size_t MostPeriodicRuns(std::chrono::steady_clock::time_point armed,
                               std::chrono::steady_clock::time_point stopped, std::chrono::milliseconds period) {
  return size_t((stopped - armed) / period) + 1;
}

}  // namespace testsupport
