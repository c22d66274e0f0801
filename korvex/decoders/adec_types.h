/* The audio-decoder module's records and result codes, which the player's
 * records and the public header carry. Plain C; the records keep their
 * 32-bit layouts (asserted when compiled for a 32-bit target). */
#ifndef KORVEX_DECODERS_ADEC_TYPES_H
#define KORVEX_DECODERS_ADEC_TYPES_H

#include "platform/kernel/wintypes.h"

#define ADEC_E_UNSUPPORTED ((LONG)0x8AB30002u)
#define ADEC_E_BAD_LENGTH ((LONG)0x8AB30010u)
#define ADEC_E_NULL_OBJECT ((LONG)0x8AB30011u)
#define ADEC_E_NULL_POINTER ((LONG)0x8AB30012u)
#define ADEC_E_RECORD_SIZE ((LONG)0x8AB30013u)
#define ADEC_E_BUFFER_TOO_SMALL ((LONG)0x8AB30020u)

/* bits per sample << 16 | channels */
#define AUDIO_PCM_FORMAT_16BIT_MONO 0x100001u

typedef struct _AUDIO_PCM {
  DWORD dwSize; /* sizeof(AUDIO_PCM) */
  DWORD dwFormat;
  DWORD dwSampleRate;
  DWORD dwReserved[3];
  BYTE *pBuffer;
  DWORD dwBufferSize; /* in: capacity; out: bytes needed or written */
} AUDIO_PCM;

typedef struct _ADEC_STATUS {
  DWORD dwSize; /* 24 */
  DWORD dwFrames;
  ULONGLONG qwDecodeTime; /* microseconds */
  DWORD dwCodecType;
  DWORD dwReserved;
} ADEC_STATUS;

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(AUDIO_PCM) == 32, "AUDIO_PCM layout");
static_assert(sizeof(ADEC_STATUS) == 24, "ADEC_STATUS layout");
#endif
#endif

#endif
