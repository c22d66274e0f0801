// Cuts an H.265 frame into access units: each parameter set on its own, the
// slices of one picture together.
#pragma once

#include <cstddef>

#include "platform/kernel/wintypes.h"

// Length of the unit that starts the `size` bytes at `data` (the whole rest
// when nothing ends it).
size_t H265AccessUnitLength(const BYTE *data, size_t size);
