/* The OSD module's record that callers see: its statistics, handed out as
 * player attribute PLAY_ATTR_OSD_STATUS. Plain C over wintypes.h so that the
 * public header can carry it and its 32-bit layout can be proven with -m32. */
#ifndef KORVEX_RENDER_OSD_RECORDS_H
#define KORVEX_RENDER_OSD_RECORDS_H

#include "platform/kernel/wintypes.h"

typedef struct OSD_STATUS {
  DWORD dwSize; /* 24 */
  DWORD dwItemsDrawn; /* items of successful draws */
  ULONGLONG qwDrawTime; /* microseconds spent in successful draws */
  BYTE abReserved[8];
} OSD_STATUS;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(OSD_STATUS) == 24, "OSD_STATUS layout");
#endif

#endif
