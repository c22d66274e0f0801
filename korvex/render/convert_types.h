/* Records and result codes of the picture converters; the picture formats
 * they take are those of the decoders (picture_formats.h).
 * Plain C over wintypes.h so the 32-bit layouts can be proven with -m32. */
#ifndef KORVEX_RENDER_CONVERT_TYPES_H
#define KORVEX_RENDER_CONVERT_TYPES_H

#include "korvex/decoders/picture_formats.h" /* the values of PICTURE_FORMAT.dwFormat */
#include "platform/kernel/wintypes.h"

#define CONVERT_E_FAILURE ((LONG)0x92A20001u)
#define CONVERT_E_INVALID_OBJECT ((LONG)0x92A20011u)
#define CONVERT_E_NULL_POINTER ((LONG)0x92A20012u)
#define CONVERT_E_RECORD_SIZE ((LONG)0x92A20013u)
#define CONVERT_E_FORMAT ((LONG)0x92A20014u)
#define CONVERT_E_WIDTH ((LONG)0x92A20015u)
#define CONVERT_E_HEIGHT ((LONG)0x92A20016u)
#define CONVERT_E_FLAGS ((LONG)0x92A20017u)
#define CONVERT_E_BUFFER_TOO_SMALL ((LONG)0x92A20020u)

typedef struct PICTURE_FORMAT {
  DWORD dwSize; /* 16 */
  DWORD dwFormat; /* FourCC or PIXEL_FORMAT_* */
  LONG dwWidth;
  LONG dwHeight;
} PICTURE_FORMAT;

/* dwFlags: exactly one scaling algorithm. */
#define SCALE_FAST_BILINEAR 1u
#define SCALE_BILINEAR 2u
#define SCALE_BICUBIC 4u
#define SCALE_EXPERIMENTAL 8u
#define SCALE_POINT 16u
#define SCALE_AREA 32u
#define SCALE_GAUSS 128u
#define SCALE_SINC 256u
#define SCALE_LANCZOS 512u
#define SCALE_SPLINE 1024u

typedef struct SCALE_CREATE_PARAM {
  DWORD dwSize; /* 48 */
  PICTURE_FORMAT stSrc;
  PICTURE_FORMAT stDst;
  DWORD dwFlags;
  BYTE abReserved[8];
} SCALE_CREATE_PARAM;

typedef struct DATA_BUFFER {
  DWORD dwSize; /* 16 */
  DWORD dwLength; /* source: bytes of data; destination: capacity in, bytes written out */
  LPVOID pData;
  DWORD dwReserved;
} DATA_BUFFER;

typedef struct CONVERT_STATUS {
  DWORD dwSize; /* 24 */
  DWORD dwConversions;
  ULONGLONG qwTime; /* microseconds spent in successful conversions */
  BYTE abReserved[8];
} CONVERT_STATUS;

/* The YUV-to-BGR24 converter's request; it has no size field. */
typedef struct CONVERT_SETTING {
  DWORD dwFourCC;
  DWORD wWidth;
  DWORD wHeight;
  const BYTE *pYuv; /* tightly packed source picture */
  DWORD dwYuvSize;
  BYTE *pRgb24;
  DWORD dwRgbSize;
  BOOL bTopDown; /* non-zero: first picture row to the first output row */
  DWORD dwPicth; /* bytes from one output row to the next */
} CONVERT_SETTING;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PICTURE_FORMAT) == 16, "PICTURE_FORMAT layout");
static_assert(sizeof(SCALE_CREATE_PARAM) == 48, "SCALE_CREATE_PARAM layout");
static_assert(sizeof(DATA_BUFFER) == 16, "DATA_BUFFER layout");
static_assert(sizeof(CONVERT_STATUS) == 24, "CONVERT_STATUS layout");
static_assert(sizeof(CONVERT_SETTING) == 36, "CONVERT_SETTING layout");
#endif

#endif
