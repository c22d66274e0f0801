/*
 * Converts system-code-page text into a malloc'd UTF-16 copy, and frees the copy that a CWidePath
 * holds.
 */
#include "korvex/api/ansi_path.h"

#include <cstdlib>

#include "platform/kernel/kernel.h"

WCHAR *AnsiToWide(const char *text) {
  if (text == nullptr) return nullptr;
  // With no buffer and a length of -1, this call yields the number of WCHARs needed, terminator
  // included.
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length == 0) return nullptr;
  auto *wide = static_cast<WCHAR *>(std::malloc(static_cast<size_t>(length) * sizeof(WCHAR)));
  if (wide == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, length) == 0) {
    std::free(wide);
    return nullptr;
  }
  return wide;
}

CWidePath::~CWidePath() { std::free(m_pText); }
