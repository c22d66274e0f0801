// Conversions between the program's UTF-16 texts and wxString.
#pragma once

#include <wx/string.h>

#include <string>

#include "mirovue/core/text/utf8.h"
#include "mirovue/core/text/wipe_text.h"

inline wxString ToWx(std::u16string_view text) {
  return wxString(reinterpret_cast<const char *>(text.data()), wxMBConvUTF16LE(), text.size() * 2);
}

// Character by character and in one allocation: a conversion through
// mb_str() would leave a copy cached inside the wxString, where no wipe
// reaches it, and the text may be a password.
inline std::u16string FromWx(const wxString &text) {
  std::u16string out;
  out.reserve(text.length() * 2);
  for (wxUniChar c : text) AppendUtf16(out, c.GetValue());
  return out;
}

// Overwrites the characters of text in place and empties it: the toolkit
// here keeps them as wide characters.
static_assert(wxUSE_UNICODE_WCHAR, "WipeText expects a wxString of wide characters");
inline void WipeText(wxString &text) {
  explicit_bzero(const_cast<wchar_t *>(text.wx_str()), text.length() * sizeof(wchar_t));
  text.clear();
}
