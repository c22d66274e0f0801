/* The picture formats: the FourCCs of decoded pictures and the library's own
 * packed RGB format numbers. The decoders name their output by them and the
 * picture converters take either kind. Plain C over wintypes.h. */
#ifndef KORVEX_DECODERS_PICTURE_FORMATS_H
#define KORVEX_DECODERS_PICTURE_FORMATS_H

#include "platform/kernel/wintypes.h"

/* A FourCC holds its first character in the lowest byte. */
#define MAKE_FOURCC(a, b, c, d) \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

#define FOURCC_I420 MAKE_FOURCC('I', '4', '2', '0')
#define FOURCC_YV12 MAKE_FOURCC('Y', 'V', '1', '2')
#define FOURCC_NV12 MAKE_FOURCC('N', 'V', '1', '2')
#define FOURCC_NV21 MAKE_FOURCC('N', 'V', '2', '1')
#define FOURCC_YUY2 MAKE_FOURCC('Y', 'U', 'Y', '2')
#define FOURCC_UYVY MAKE_FOURCC('U', 'Y', 'V', 'Y')
#define FOURCC_YVYU MAKE_FOURCC('Y', 'V', 'Y', 'U')
#define FOURCC_IYU2 MAKE_FOURCC('I', 'Y', 'U', '2')

/* The library's own packed RGB format numbers (not FFmpeg's). */
#define PIXEL_FORMAT_RGB24 2u
#define PIXEL_FORMAT_BGR24 3u
#define PIXEL_FORMAT_ARGB 27u
#define PIXEL_FORMAT_RGBA 28u
#define PIXEL_FORMAT_ABGR 29u
#define PIXEL_FORMAT_BGRA 30u

#endif
