// Test windows' X connections stay open until the test process ends.
//
// Parallel test processes share one X server, and the server gives the ids
// of a closed connection to the next client that connects: the first window
// of a later test's connection gets the very id of a finished test's window.
// A display of the finished test that still draws into its window (a player
// closed after its window) would then draw into the later test's window,
// whose pixels that test reads back. Kept open, a connection keeps its ids
// reserved while anything in its process may still use them.
#pragma once

#include <X11/Xlib.h>

#include <mutex>
#include <vector>

namespace testing_support {

inline void KeepUntilProcessEnds(Display *display) {
  static std::mutex lock;
  static auto *kept = new std::vector<Display *>;
  std::lock_guard guard(lock);
  kept->push_back(display);
}

}  // namespace testing_support
