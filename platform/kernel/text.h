// Text conversions shared by the platform layers.
#pragma once

#include <string>

#include "platform/kernel/wintypes.h"

namespace platform {

// Strict UTF-16 (zero-terminated) to UTF-8; false on an unpaired surrogate.
bool Utf16ToUtf8(const char16_t *text, std::string &out);
std::u16string Utf8ToUtf16(const std::string &text);
// A zero-terminated text in the system code page, as UTF-8; false when it
// holds bytes the code page does not define.
bool SystemCodePageToUtf8(const char *text, std::string &out);

}  // namespace platform
