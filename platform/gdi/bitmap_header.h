/* The bitmap info header of DIB bits and BMP files. Plain C so that public
 * record headers can embed it. */
#ifndef PLATFORM_GDI_BITMAP_HEADER_H
#define PLATFORM_GDI_BITMAP_HEADER_H

#include "platform/kernel/wintypes.h"

#define BI_RGB 0u

typedef struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight; /* negative: top-down rows */
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER;

#endif
