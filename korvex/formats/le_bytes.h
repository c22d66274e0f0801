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
// A four-character code as the little-endian word its bytes make.
constexpr DWORD FourCc(const char (&text)[5]) {
  return DWORD(BYTE(text[0])) | DWORD(BYTE(text[1])) << 8 | DWORD(BYTE(text[2])) << 16 | DWORD(BYTE(text[3])) << 24;
}

}  // namespace stream_bytes
