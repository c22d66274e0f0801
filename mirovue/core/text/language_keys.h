// Every (section, key) the program looks up in its language file, with the
// printf conversion a text must hold when the program uses it as a format.
#pragma once

#include <span>
#include <string_view>

enum class TextConversion {
  None,        // shown as it stands
  OneString,   // exactly one %s
  OneInteger,  // exactly one %d, %u or %i
};

struct LanguageKey {
  std::u16string_view section;
  std::u16string_view key;
  TextConversion conversion;
};

// The whole table, in no particular order; each pair appears once.
std::span<const LanguageKey> LanguageKeyTable();
