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
// A text read from a recording (an on-screen text, a channel label) as UTF-16,
// answered as MultiByteToWideChar answers. Recorders write such texts in GBK
// whatever the desktop's code page is: a text that is not valid in the system
// code page is read as GB18030 (a superset of GBK) when it is valid there,
// and only otherwise converted with replacement characters. File paths keep
// to the system code page and never come here.
int RecordedTextToWide(LPCSTR text, int length, LPWSTR wide, int wideLength);

}  // namespace platform
