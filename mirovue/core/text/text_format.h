// Texts from the language file that the program fills in like printf
// formats. The file is outside data: a text is used as a format only when it
// holds exactly the one conversion the program supplies a value for;
// otherwise it is shown as it stands, so no file can make the program read
// arguments that are not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mirovue/core/text/language_keys.h"

// The widest a conversion pads its value: a language file must not make a
// text of gigabytes.
constexpr size_t kMaxFormatWidth = 4096;

// True when text holds exactly the conversions that conversion names ("%%"
// is a literal percent sign and counts as none).
bool FormatMatches(std::u16string_view text, TextConversion conversion);

// text with its one %s filled with value, or text unchanged when it does not
// hold exactly one %s. A width pads to at most kMaxFormatWidth characters,
// here and in the integer form.
std::u16string FormatWithString(std::u16string_view text, std::u16string_view value);
// text with its one integer conversion (%d, %i, %u, with flags and width)
// filled with value, or text unchanged when it does not hold exactly one.
std::u16string FormatWithInteger(std::u16string_view text, int64_t value);
