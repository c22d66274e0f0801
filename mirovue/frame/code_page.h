// The texts devices write into fixed-size fields: device and channel names
// and the type texts of search replies. Recorders write UTF-8 or, commonly,
// GBK; the bytes cannot say which, so a text that is valid UTF-8 reads as
// UTF-8 and any other as GB18030, which holds all of GBK.
#pragma once

#include <cstddef>
#include <string>

// The text of a NUL-terminated field of size bytes; never reads past it,
// terminator or not. A last character that the field's end cut short is
// dropped; a byte that starts no character becomes U+FFFD.
std::u16string FromDeviceField(const char *field, size_t size);
