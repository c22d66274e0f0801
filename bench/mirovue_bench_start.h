// What the player's benchmarks share before they start the player in their
// own process.
#pragma once

#include <cstdio>
#include <cstdlib>

// False, with a line on stderr, without a display. Otherwise sets what the
// toolkit and the sound library read at their start: the X11 back-end, no
// accessibility bridge (no screen reader listens here), silent sound.
inline bool PrepareMirovueBench(const char *name) {
  if (getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "%s: needs a display (run it under xvfb-run)\n", name);
    return false;
  }
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}
