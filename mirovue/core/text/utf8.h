// UTF-8 to and from the program's UTF-16 texts: language files, and the
// fixed-size text fields the device libraries exchange.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A byte that starts no valid sequence becomes U+FFFD, so damaged text
// still reads.
std::u16string FromUtf8(std::string_view bytes);

std::string ToUtf8(std::u16string_view text);

// The number of bytes ToUtf8 makes of text, without making them.
size_t Utf8Size(std::u16string_view text);

// How many bytes of bytes are whole characters when the bytes are UTF-8 but
// for a last character cut short (as the end of a field cuts it); nothing
// when they are no UTF-8.
std::optional<size_t> WholeUtf8Length(std::string_view bytes);

// Appends one character in UTF-16: a pair of surrogates above U+FFFF.
void AppendUtf16(std::u16string &text, char32_t code);

// Text for a field of size bytes: at most size - 1 bytes, so the terminator
// always fits, and cut between characters, never inside one.
std::string ToUtf8Field(std::u16string_view text, size_t size);
