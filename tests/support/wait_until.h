// Waiting for a fact that another thread, the X server or the sound device
// brings about: the test looks at it every few milliseconds until it holds
// or the limit passes, instead of sleeping a guessed time. A wait for a
// thread to reach a wait of the platform's looks at
// platform::IsThreadBlockedInWait.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// How long a test waits for something that is bound to happen: only a hang
// takes this long, however busy the machine or slow the sanitizer build.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(30);
// The same in milliseconds, for waits that take a count of them.
inline constexpr unsigned kHangLimitMs = unsigned(kHangLimit.count());

// True as soon as `done()` holds; false when it still does not after
// `limit` (it is asked once more at the end).
template <class Done>
bool WaitUntil(Done &&done, std::chrono::milliseconds limit = kHangLimit,
               std::chrono::milliseconds interval = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace testsupport
