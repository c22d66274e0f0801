// UTF-8 to and from the program's UTF-16 texts: language files, and the
// fixed-size text fields the device libraries exchange.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A byte that starts no valid sequence becomes U+FFFD, so damaged text
// still reads.
std::u16string FromUtf8(std::string_view bytes);

std::string ToUtf8(std::u16string_view text);

// The text of a NUL-terminated field of size bytes; never reads past it,
// terminator or not.
std::u16string FromUtf8Field(const char *field, size_t size);

// Text for a field of size bytes: at most size - 1 bytes, so the terminator
// always fits, and cut between characters, never inside one.
std::string ToUtf8Field(std::u16string_view text, size_t size);
