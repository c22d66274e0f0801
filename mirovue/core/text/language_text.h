// Texts of the language file made fit for the places that show them: the
// file is outside data, and a text of megabytes or a file filter the toolkit
// cannot parse must not reach a window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The most characters (UTF-16 units) of a language text that are shown:
// many times the longest text of a real translation, and few enough for any
// title, tool tip or caption.
constexpr size_t kMaxShownText = 1024;

// text when it is at most kMaxShownText long; otherwise its start, cut
// between characters, with an ellipsis that keeps it within the bound.
std::u16string ShownText(std::u16string_view text);

// The filter an open or save dialog gets when the language file gives none
// the toolkit could use: every file.
inline constexpr std::u16string_view kBuiltInFilter = u"*";

// The fields of text between separators (one field more than separators).
std::vector<std::u16string_view> SplitFields(std::u16string_view text, char16_t separator);

// A filter text of the language file ("description|patterns|..." with
// patterns separated by ';') for the toolkit's file dialogs, without the
// trailing bars other systems' dialogs want. A text that is not a list of
// pairs, each with a description and patterns none of which is empty,
// gives kBuiltInFilter.
std::u16string DialogFilter(std::u16string_view text);
