// System-code-page paths of the A variants turned into the UTF-16 paths the
// core takes.
#pragma once

#include "platform/kernel/wintypes.h"

// A newly allocated UTF-16 copy of `text` (the caller frees it with free()),
// or null for a null text or a failed conversion or allocation.
WCHAR *AnsiToWide(const char *text);

// A converted path for the length of one call of an A variant. A null text
// stays null (the W function answers it); Failed() is true when a text could
// not be converted.
class CWidePath {
 public:
  explicit CWidePath(const char *text) : m_pText(AnsiToWide(text)), m_bFailed(text != nullptr && m_pText == nullptr) {}
  ~CWidePath();
  CWidePath(const CWidePath &) = delete;
  CWidePath &operator=(const CWidePath &) = delete;
  bool Failed() const { return m_bFailed; }
  const WCHAR *Get() const { return m_pText; }

 private:
  WCHAR *m_pText;
  bool m_bFailed;
};
