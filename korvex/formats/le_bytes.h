// Little-endian loads and stores of the recorder formats' header words.
#pragma once

#include <cstring>

#include "platform/kernel/wintypes.h"

namespace stream_bytes {

inline DWORD ReadU32(const BYTE *p) {
  DWORD value;
  std::memcpy(&value, p, 4);  // the engine runs on little-endian hosts only
  return value;
}
inline WORD ReadU16(const BYTE *p) { return WORD(p[0] | p[1] << 8); }
inline void WriteU32(BYTE *p, DWORD value) { std::memcpy(p, &value, 4); }
inline void WriteU16(BYTE *p, WORD value) {
  p[0] = BYTE(value);
  p[1] = BYTE(value >> 8);
}
// Whether the `length` bytes at `p` (any number) are where `word` could
// begin: its first bytes, as far as they go.
inline bool MayBeginWord(const BYTE *p, DWORD length, DWORD word) {
  for (DWORD i = 0; i < length && i < 4; ++i)
    if (p[i] != BYTE(word >> (8 * i))) return false;
  return true;
}
// A four-character code as the little-endian word its bytes make.
constexpr DWORD FourCc(const char (&text)[5]) {
  return DWORD(BYTE(text[0])) | DWORD(BYTE(text[1])) << 8 | DWORD(BYTE(text[2])) << 16 | DWORD(BYTE(text[3])) << 24;
}

}  // namespace stream_bytes
