/* The decoded-picture record shared by the decoders, the OSD, the display
 * and the player. Plain C over wintypes.h so the 32-bit layout can be proven
 * with -m32. */
#ifndef KORVEX_DECODERS_VIDEO_PICTURE_H
#define KORVEX_DECODERS_VIDEO_PICTURE_H

#include "platform/kernel/wintypes.h"

typedef struct VIDEO_PICTURE {
  DWORD dwSize; /* sizeof(VIDEO_PICTURE) */
  DWORD dwFourCC;
  LONG dwWidth;
  LONG dwHeight;
  BYTE *pBuffer;
  DWORD dwBufferSize; /* in: capacity; out: bytes needed, or used */
  DWORD dwDuration;   /* display interval in microseconds */
  DWORD dwReserved;
} VIDEO_PICTURE;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(VIDEO_PICTURE) == 32, "VIDEO_PICTURE layout");
#endif

#endif
