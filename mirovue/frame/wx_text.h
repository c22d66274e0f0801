// Conversions between the program's UTF-16 texts and wxString.
#pragma once

#include <wx/string.h>

#include <string>

// The text's units are passed as UTF-16LE bytes, two per unit.
inline wxString ToWx(std::u16string_view text) {
  return wxString(reinterpret_cast<const char *>(text.data()), wxMBConvUTF16LE(), text.size() * 2);
}

inline std::u16string FromWx(const wxString &text) {
  // The UTF-16LE bytes are halved back into a count of units.
  wxCharBuffer bytes = text.mb_str(wxMBConvUTF16LE());
  return std::u16string(reinterpret_cast<const char16_t *>(bytes.data()), bytes.length() / 2);
}
