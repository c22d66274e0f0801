/* Records and result codes of the sound output.
 * Plain C over wintypes.h so the 32-bit layouts can be proven with -m32. */
#ifndef KORVEX_RENDER_SOUND_TYPES_H
#define KORVEX_RENDER_SOUND_TYPES_H

#include "platform/kernel/wintypes.h"
#include "platform/sound/wave.h"

#define SOUND_E_FAILURE ((LONG)0x92A10001u)           /* notification event or wait not created */
#define SOUND_E_NOT_SUPPORTED ((LONG)0x92A10002u)     /* no sound library or no create function */
#define SOUND_E_BAD_VALUE ((LONG)0x92A10010u)         /* times out of range, chunk longer than the ring */
#define SOUND_E_NULL_POINTER ((LONG)0x92A10012u)      /* null manager */
#define SOUND_E_RECORD_SIZE ((LONG)0x92A10013u)       /* null record or out pointer at creation */
#define SOUND_E_RECORD_TOO_SMALL ((LONG)0x92A10014u)
#define SOUND_E_NOT_PCM ((LONG)0x92A10015u)
#define SOUND_E_VOLUME ((LONG)0x92A10016u)
#define SOUND_E_RATE ((LONG)0x92A10017u)
#define SOUND_E_BUFFER_FULL ((LONG)0x92A10020u)

#define SOUND_BUFFER_TIME_MIN 1500u   /* ms */
#define SOUND_BUFFER_TIME_MAX 10000u  /* ms */
#define SOUND_START_THRESHOLD_MAX 1000u /* ms */

/* May be larger than this record, never smaller. */
typedef struct SOUND_CREATE_PARAM {
  DWORD dwSize;
  DWORD dwBufferTime;     /* ring length in ms */
  DWORD dwStartThreshold; /* ms buffered before playback starts */
  const GUID *pDeviceGuid; /* output device, null for the default */
  BYTE abReserved[8];
  WAVEFORMATEX wfx; /* PCM only */
  BYTE abReserved2[6];
} SOUND_CREATE_PARAM;

typedef struct SOUND_STATUS {
  DWORD dwSize; /* 24 */
  DWORD dwPlaying;
  DWORD dwBufferedBytes; /* written but not yet played */
  DWORD dwBufferedMs;
  BYTE abReserved[8];
} SOUND_STATUS;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SOUND_CREATE_PARAM) == 48, "SOUND_CREATE_PARAM layout");
static_assert(sizeof(SOUND_STATUS) == 24, "SOUND_STATUS layout");
#endif

#endif
