// Overwriting a text that held a password before its memory is given back,
// so that no copy lingers in freed blocks.
#pragma once

#include <string.h>

#include <string>

// Overwrites the characters of text with zeros in place and empties it.
template <typename Char>
void WipeText(std::basic_string<Char> &text) {
  explicit_bzero(text.data(), text.size() * sizeof(Char));
  text.clear();
}
