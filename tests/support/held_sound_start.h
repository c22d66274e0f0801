// Holds the sound system's start for a test, as when SDL's audio start waits
// on a session bus that never answers; let go when the test ends.
#pragma once

#include "platform/sound/dsound.h"

namespace testsupport {

class HeldSoundStart {
 public:
  HeldSoundStart() { platform::HoldSoundStart(true); }
  ~HeldSoundStart() { Release(); }
  HeldSoundStart(const HeldSoundStart &) = delete;
  HeldSoundStart &operator=(const HeldSoundStart &) = delete;
  // The start under way goes on from here.
  void Release() { platform::HoldSoundStart(false); }
};

}  // namespace testsupport
