// The DrawDib interfaces of "msvfw32.dll": stretching a device-independent
// bitmap into a device context. The library reaches them through
// LoadLibraryW/GetProcAddress.
#pragma once

#include "platform/gdi/gdi.h"

typedef struct HDRAWDIB__ *HDRAWDIB;

typedef HDRAWDIB (*PFN_DRAWDIB_OPEN)();
typedef BOOL (*PFN_DRAWDIB_CLOSE)(HDRAWDIB drawDib);
// Source coordinates count from the picture's top-left corner, whatever its
// row order. Only 24-bit BI_RGB bitmaps are drawn.
typedef BOOL (*PFN_DRAWDIB_DRAW)(HDRAWDIB drawDib, HDC dc, int xDest, int yDest, int destWidth, int destHeight,
                                 const BITMAPINFOHEADER *header, const void *bits, int xSource, int ySource,
                                 int sourceWidth, int sourceHeight, UINT flags);

HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB drawDib);
BOOL DrawDibDraw(HDRAWDIB drawDib, HDC dc, int xDest, int yDest, int destWidth, int destHeight,
                 const BITMAPINFOHEADER *header, const void *bits, int xSource, int ySource, int sourceWidth,
                 int sourceHeight, UINT flags);
