/* The wave format record that sound buffers and the sound output's create
 * record carry. Plain C and packed to its 18 bytes, so that records holding
 * it keep their layout on every target. */
#ifndef PLATFORM_SOUND_WAVE_H
#define PLATFORM_SOUND_WAVE_H

#include "platform/kernel/wintypes.h"

#define WAVE_FORMAT_PCM 1

#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
} WAVEFORMATEX;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX layout");
#else
_Static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX layout");
#endif

#endif
