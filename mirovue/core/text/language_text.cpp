/*
 * Bounds language texts for display and checks file-dialog filters. DialogFilter relies on
 * SplitFields and falls back to kBuiltInFilter on any malformed pair.
 */
#include "mirovue/core/text/language_text.h"

namespace {

bool IsBlank(std::u16string_view text) { return text.find_first_not_of(u" \t") == text.npos; }

}  // namespace

std::u16string ShownText(std::u16string_view text) {
  if (text.size() <= kMaxShownText) return std::u16string(text);
  constexpr std::u16string_view kEllipsis = u"\u2026";
  size_t keep = kMaxShownText - kEllipsis.size();
  // A high surrogate whose low half would be cut off goes with it.
  if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  return std::u16string(text.substr(0, keep)) + std::u16string(kEllipsis);
}

std::vector<std::u16string_view> SplitFields(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> fields;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    // Empty fields are kept, so "a||b" yields three fields with an empty middle one.
    fields.push_back(text.substr(start, end == text.npos ? text.npos : end - start));
    if (end == text.npos) return fields;
    start = end + 1;
  }
}

std::u16string DialogFilter(std::u16string_view text) {
  while (text.ends_with(u'|')) text.remove_suffix(1);
  const std::vector<std::u16string_view> fields = SplitFields(text, u'|');
  if (fields.size() % 2 != 0) return std::u16string(kBuiltInFilter);
  for (size_t i = 0; i < fields.size(); i += 2) {
    if (IsBlank(fields[i])) return std::u16string(kBuiltInFilter);
    for (std::u16string_view pattern : SplitFields(fields[i + 1], u';'))
      if (IsBlank(pattern)) return std::u16string(kBuiltInFilter);
  }
  return std::u16string(text);
}
