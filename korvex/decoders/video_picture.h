// The picture record that decoders fill and the display shows.
#pragma once

#include "platform/kernel/wintypes.h"

struct VIDEO_PICTURE {
  DWORD dwSize;
  DWORD dwFourCC;
  DWORD dwWidth;
  DWORD dwHeight;
  void *pBuffer;
  DWORD dwBufferSize;  // in: capacity; out: bytes needed or used
  DWORD dwDuration;    // display interval in microseconds
  DWORD dwReserved;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(VIDEO_PICTURE) == 32, "VIDEO_PICTURE layout");
#endif
