// The core object functions: every export family reaches a player through
// these.
#include "korvex/api/korvex.h"

LONG Play_GetVersion(DWORD version[2]) {
  if (version == nullptr) return PLAY_E_NULL_POINTER;
  version[0] = PLAY_INTERFACE_VERSION;
  version[1] = PLAY_BUILD_DATE;
  return 0;
}
