/* The video-decoder module's records, flags and result codes, which the
 * player's records and the public header carry. Plain C; the records keep
 * their 32-bit layouts (asserted when compiled for a 32-bit target). */
#ifndef KORVEX_DECODERS_VDEC_TYPES_H
#define KORVEX_DECODERS_VDEC_TYPES_H

#include "korvex/decoders/picture_formats.h" /* the FourCCs of decoded pictures */
#include "korvex/decoders/video_picture.h"
#include "platform/kernel/wintypes.h"

#define VDEC_E_FAIL ((LONG)0x8AB40001u)
#define VDEC_E_UNSUPPORTED ((LONG)0x8AB40002u)
#define VDEC_E_BAD_VALUE ((LONG)0x8AB40010u)
#define VDEC_E_NULL_OBJECT ((LONG)0x8AB40011u)
#define VDEC_E_NULL_POINTER ((LONG)0x8AB40012u)
#define VDEC_E_RECORD_SIZE ((LONG)0x8AB40013u)
#define VDEC_E_BUFFER_TOO_SMALL ((LONG)0x8AB40020u)
#define VDEC_E_CREATE ((LONG)0x8AB40021u)
#define VDEC_E_NO_PICTURE ((LONG)0x8AB40022u)

#define VDEC_FLAG_MULTI_THREAD 0x1u
#define VDEC_FLAG_HARDWARE 0x2u
#define VDEC_FLAG_QUALITY 0x4u
/* Every picture comes out of the call that hands its frame in: threads, where
 * allowed, share each picture's slices instead of decoding several pictures at
 * once (which holds pictures back). */
#define VDEC_FLAG_LOW_DELAY 0x8u

#define VDEC_KIND_MPEG4 1u
#define VDEC_KIND_MPEG4_ISO 2u
#define VDEC_KIND_FFMPEG 3u
#define VDEC_KIND_HISILICON 4u
#define VDEC_KIND_CUDA 5u
#define VDEC_KIND_MJPEG 6u


typedef struct _VDEC_CREATE_PARAM {
  DWORD dwSize; /* 24 */
  DWORD dwCodecId;
  DWORD dwWidth; /* the size the stream announces */
  DWORD dwHeight;
  DWORD dwFlags;
  DWORD dwReserved;
} VDEC_CREATE_PARAM;

typedef struct _COLOR_ADJUST {
  DWORD dwSize; /* 24 */
  DWORD dwBrightness; /* each 0..127, 64 unchanged */
  DWORD dwContrast;
  DWORD dwSaturation;
  DWORD dwHue;
  DWORD dwReserved;
} COLOR_ADJUST;

typedef struct _VDEC_STATUS {
  DWORD dwSize; /* 32 */
  DWORD dwFrames;
  ULONGLONG qwDecodeTime; /* microseconds */
  DWORD dwDecodeSpeed;    /* frames per second of decode time */
  DWORD dwThreads;
  DWORD dwDecoderKind;
  DWORD dwReserved;
} VDEC_STATUS;

#ifdef __cplusplus
static_assert(sizeof(VDEC_CREATE_PARAM) == 24, "VDEC_CREATE_PARAM layout");
static_assert(sizeof(COLOR_ADJUST) == 24, "COLOR_ADJUST layout");
static_assert(sizeof(VDEC_STATUS) == 32, "VDEC_STATUS layout");
#endif

#endif
