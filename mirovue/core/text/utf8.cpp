#include "mirovue/core/text/utf8.h"

#include <algorithm>

namespace {

// The character at the start of bytes (not empty) and its length in bytes;
// length 0 when none starts there. cut: the bytes end inside a character
// that was valid so far.
struct Utf8Char {
  char32_t code = 0;
  size_t length = 0;
  bool cut = false;
};

Utf8Char DecodeUtf8(std::string_view bytes) {
  unsigned char lead = static_cast<unsigned char>(bytes[0]);
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
  if (extra < 0) return {};
  char32_t code = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
  for (int k = 1; k <= extra; ++k) {
    if (size_t(k) == bytes.size()) return {.cut = lead >= 0xC2 && lead <= 0xF4};
    unsigned char next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, size_t(extra) + 1};
}

// Calls visit with each character of text: a pair of surrogates as one, a
// lone surrogate as U+FFFD.
template <typename Visit>
void ForEachCharacter(std::u16string_view text, Visit visit) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (code >= 0xD800 && code <= 0xDFFF)
      code = 0xFFFD;
    visit(code);
  }
}

size_t Utf8Length(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

}  // namespace

void AppendUtf16(std::u16string &text, char32_t code) {
  if (code >= 0x10000) {
    code -= 0x10000;
    text.push_back(char16_t(0xD800 + (code >> 10)));
    text.push_back(char16_t(0xDC00 + (code & 0x3FF)));
  } else {
    text.push_back(char16_t(code));
  }
}

std::u16string FromUtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    Utf8Char c = DecodeUtf8(bytes.substr(i));
    if (c.length == 0) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    AppendUtf16(out, c.code);
    i += c.length;
  }
  return out;
}

std::optional<size_t> WholeUtf8Length(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    Utf8Char c = DecodeUtf8(bytes.substr(i));
    if (c.cut) return i;
    if (c.length == 0) return std::nullopt;
    i += c.length;
  }
  return i;
}

std::string ToUtf8(std::u16string_view text) {
  // One allocation of the final size: no shorter copy is left behind in a
  // freed block, as the text may be a password.
  std::string out;
  out.reserve(Utf8Size(text));
  ForEachCharacter(text, [&out](char32_t code) {
    switch (Utf8Length(code)) {
      case 1:
        out.push_back(char(code));
        break;
      case 2:
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
        break;
      case 3:
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
        break;
      default:
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
  });
  return out;
}

size_t Utf8Size(std::u16string_view text) {
  size_t size = 0;
  ForEachCharacter(text, [&size](char32_t code) { size += Utf8Length(code); });
  return size;
}

std::string ToUtf8Field(std::u16string_view text, size_t size) {
  std::string bytes = ToUtf8(text);
  if (bytes.size() >= size) {
    size_t cut = size == 0 ? 0 : size - 1;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;  // back to a lead byte
    // What is cut off is overwritten, as the text may be a password.
    std::fill(bytes.begin() + long(cut), bytes.end(), '\0');
    bytes.resize(cut);
  }
  return bytes;
}
