// Texts in a code page other than UTF-8: language files saved in the system
// code page, and the texts devices write into fixed-size fields (device and
// channel names, the type texts of search replies). Recorders write UTF-8
// or, commonly, GBK; the bytes cannot say which, so a field that is valid
// UTF-8 reads as UTF-8 and any other as GB18030, which holds all of GBK.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// bytes in the character set iconv knows as charset. A byte that starts no
// character becomes U+FFFD; a last character cut short is dropped. When
// iconv does not know the set, the bytes are read as UTF-8.
std::u16string FromCodePage(std::string_view bytes, const char *charset);

// The text of a NUL-terminated field of size bytes; never reads past it,
// terminator or not. A last character that the field's end cut short is
// dropped; a byte that starts no character becomes U+FFFD.
std::u16string FromDeviceField(const char *field, size_t size);
