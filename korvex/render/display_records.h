/* The display module's records that callers see: viewports, the draw
 * callback's record and the statistics. Plain C over wintypes.h so that the
 * public header can carry them and their 32-bit layouts can be proven with
 * -m32. */
#ifndef KORVEX_RENDER_DISPLAY_RECORDS_H
#define KORVEX_RENDER_DISPLAY_RECORDS_H

#include "platform/gdi/gdi_types.h"
#include "platform/kernel/wintypes.h"

typedef struct VIEWPORT_INFO {
  DWORD dwSize;
  DWORD dwViewportId;
  HWND hWnd;
  BYTE reserved[12];
  RECT rcSource; /* picture pixels; empty: the whole picture */
  RECT rcDest;   /* client area; empty: the whole client area */
} VIEWPORT_INFO;

typedef struct DC_DRAW_INFO {
  DWORD dwSize;
  HDC hDC; /* valid only during the call */
  VIEWPORT_INFO stViewport;
  BYTE reserved[8];
} DC_DRAW_INFO;

typedef struct DISPLAY_STATUS {
  DWORD dwSize;
  DWORD dwRenderer;  /* DISPLAY_FLAG_* bit of the back-end that rendered last, 0 for none */
  DWORD dwPresented; /* pictures whose display time has ended */
  DWORD dwReserved;
  ULONGLONG qwPlannedTime; /* microseconds */
  ULONGLONG qwActualTime;  /* microseconds */
  ULONGLONG qwSnapTime;
  BYTE reserved[8];
} DISPLAY_STATUS;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(VIEWPORT_INFO) == 56, "VIEWPORT_INFO layout");
static_assert(sizeof(DC_DRAW_INFO) == 72, "DC_DRAW_INFO layout");
static_assert(sizeof(DISPLAY_STATUS) == 48, "DISPLAY_STATUS layout");
#endif

#endif
