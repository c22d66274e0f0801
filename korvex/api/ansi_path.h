// System-code-page paths of the A variants turned into the UTF-16 paths the
// core takes.
#pragma once

#include "platform/kernel/wintypes.h"

// A newly allocated UTF-16 copy of `text` (the caller frees it with free()),
// or null for a null text or a failed conversion or allocation.
WCHAR *AnsiToWide(const char *text);
