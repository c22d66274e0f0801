/* The GDI types that public records embed: device-context handles and
 * rectangles. Plain C so that those records can be used from C. */
#ifndef PLATFORM_GDI_GDI_TYPES_H
#define PLATFORM_GDI_GDI_TYPES_H

#include "platform/kernel/wintypes.h"

typedef struct HDC__ *HDC;

typedef struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT;

#endif
