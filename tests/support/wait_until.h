// Waiting for a fact that another thread, the X server or the sound device
// brings about: the test looks at it every few milliseconds until it holds
// or the limit passes, instead of sleeping a guessed time. A wait for a
// thread to reach a wait of the platform's looks at
// platform::IsThreadBlockedInWait.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// True as soon as `done()` holds; false when it still does not after
// `limit` (it is asked once more at the end).
template <class Done>
bool WaitUntil(Done &&done, std::chrono::milliseconds limit = std::chrono::seconds(30),
               std::chrono::milliseconds interval = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace testsupport
