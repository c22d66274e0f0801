#include "mirovue/core/text/text_format.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Conversion {
  size_t start;     // the '%'
  size_t length;    // through the conversion letter
  char16_t letter;  // 0 for an incomplete one at the end of the text
};

// The conversions of text; "%%" is skipped. Flags, width, precision and
// length letters are taken into the conversion they belong to.
std::vector<Conversion> Conversions(std::u16string_view text) {
  std::vector<Conversion> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::u16string_view(u"-+ #0123456789.*hlLqjzt'").find(text[j]) != std::u16string_view::npos)
      ++j;
    char16_t letter = j < text.size() ? text[j] : 0;
    found.push_back({i, (j < text.size() ? j + 1 : j) - i, letter});
    i = j;
  }
  return found;
}

bool IsPlainConversion(std::u16string_view conversion) {
  // Only flags and a width: no '*' (an argument), precision or length letter.
  for (size_t k = 1; k + 1 < conversion.size(); ++k)
    if (std::u16string_view(u"-+ #0123456789").find(conversion[k]) == std::u16string_view::npos) return false;
  return true;
}

std::optional<Conversion> TheOnly(std::u16string_view text, std::u16string_view letters) {
  auto found = Conversions(text);
  if (found.size() != 1 || found[0].letter == 0 || letters.find(found[0].letter) == std::u16string_view::npos ||
      !IsPlainConversion(text.substr(found[0].start, found[0].length)))
    return std::nullopt;
  return found[0];
}

// The literal parts of a format: "%%" becomes '%'.
std::u16string Literal(std::u16string_view part) {
  std::u16string out;
  for (size_t i = 0; i < part.size(); ++i) {
    out.push_back(part[i]);
    if (part[i] == u'%' && i + 1 < part.size() && part[i + 1] == u'%') ++i;
  }
  return out;
}

std::u16string Fill(std::u16string_view text, const Conversion &at, std::u16string_view value) {
  return Literal(text.substr(0, at.start)) + std::u16string(value) + Literal(text.substr(at.start + at.length));
}

constexpr std::u16string_view kIntegerLetters = u"diu";

// The flags and the width of a plain conversion (between the '%' and the
// letter), the width bounded.
struct Padding {
  std::string flags;  // '-', '+', ' ', '#' and a '0' before the width, each once
  size_t width = 0;
};
Padding PaddingOf(std::u16string_view between) {
  Padding padding;
  bool inWidth = false;
  for (char16_t c : between) {
    if ((c >= u'1' && c <= u'9') || (c == u'0' && inWidth)) {
      inWidth = true;
      padding.width = std::min<size_t>(padding.width * 10 + (c - u'0'), kMaxFormatWidth);
    } else if (padding.flags.find(static_cast<char>(c)) == std::string::npos) {
      padding.flags.push_back(static_cast<char>(c));
    }
  }
  return padding;
}

}  // namespace

bool FormatMatches(std::u16string_view text, TextConversion conversion) {
  switch (conversion) {
    case TextConversion::None:
      return Conversions(text).empty();
    case TextConversion::OneString:
      return TheOnly(text, u"s").has_value();
    case TextConversion::OneInteger:
      return TheOnly(text, kIntegerLetters).has_value();
  }
  return false;
}

std::u16string FormatWithString(std::u16string_view text, std::u16string_view value) {
  auto at = TheOnly(text, u"s");
  if (!at) return std::u16string(text);
  // Flags and width of a %s pad the value on the left or right.
  Padding padding = PaddingOf(text.substr(at->start + 1, at->length - 2));
  bool left = padding.flags.find('-') != std::string::npos;
  std::u16string padded(value);
  if (padded.size() < padding.width) padded.insert(left ? padded.size() : 0, padding.width - padded.size(), u' ');
  return Fill(text, *at, padded);
}

std::u16string FormatWithInteger(std::u16string_view text, int64_t value) {
  auto at = TheOnly(text, kIntegerLetters);
  if (!at) return std::u16string(text);
  Padding padding = PaddingOf(text.substr(at->start + 1, at->length - 2));
  // '#' means nothing to a decimal conversion, and printf leaves it undefined.
  std::erase(padding.flags, '#');
  std::string format = "%" + padding.flags + (padding.width > 0 ? std::to_string(padding.width) : std::string()) +
                       (at->letter == u'u' ? "llu" : "lld");
  char digits[kMaxFormatWidth + 32];
  std::snprintf(digits, sizeof digits, format.c_str(), value);
  std::u16string filled;
  for (const char *c = digits; *c != '\0'; ++c) filled.push_back(static_cast<char16_t>(*c));
  return Fill(text, *at, filled);
}
