// Ways the decoder kits can be made to misbehave, so that tests can prove
// their callers never follow a kit for ever. None unless a test sets one.
#pragma once

namespace platform::kits {

enum class KitFault {
  None,
  EndlessGoOn,      // H.264: every call for more answers "go on" without a picture
  EndlessPictures,  // both: every further call hands out the last picture again, taking no bytes
  NoProgress,       // H.265: every call takes no bytes and gives no picture
};

void SetKitFault(KitFault fault);
KitFault CurrentKitFault();

}  // namespace platform::kits
