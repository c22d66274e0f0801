/* Records, flags and result codes of the OSD module. */
#ifndef KORVEX_RENDER_OSD_TYPES_H
#define KORVEX_RENDER_OSD_TYPES_H

#include "korvex/render/osd_records.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/wintypes.h"

#define OSD_FLAG_FONT 0x1u          /* use hFont */
#define OSD_FLAG_NO_FILL 0x2u       /* text and glyph pixels are not drawn */
#define OSD_FLAG_TEXT_LEVEL 0x4u    /* byTextLevel is given */
#define OSD_FLAG_NO_OUTLINE 0x8u    /* no outline pixels */
#define OSD_FLAG_OUTLINE_LEVEL 0x10u /* byOutlineLevel is given */
#define OSD_FLAG_MOSAIC_SIZE 0x20u  /* wMosaicWidth and wMosaicHeight are given */

#define OSD_E_FAILURE ((LONG)0x8AB20001u)
#define OSD_E_NO_ITEMS ((LONG)0x8AB20010u)
#define OSD_E_INVALID_OBJECT ((LONG)0x8AB20011u)
#define OSD_E_NULL_POINTER ((LONG)0x8AB20012u)
#define OSD_E_RECORD_SIZE ((LONG)0x8AB20013u)
#define OSD_E_FOURCC ((LONG)0x8AB20014u)
#define OSD_E_PICTURE_SIZE ((LONG)0x8AB20016u)
#define OSD_E_TEXT_LEVEL ((LONG)0x8AB20017u)
#define OSD_E_SCREEN_DEPTH ((LONG)0x8AB20018u)
#define OSD_E_BUFFER_TOO_SMALL ((LONG)0x8AB20020u)
#define OSD_E_OUT_OF_MEMORY ((LONG)0x8AB20021u)
#define OSD_E_FONT ((LONG)0x8AB20023u)
#define OSD_E_TEXT_BITMAP ((LONG)0x8AB20024u)
#define OSD_E_MEMORY_DC ((LONG)0x8AB20025u)
#define OSD_E_BRUSH ((LONG)0x8AB20026u)

typedef struct OSD_CREATE_PARAM {
  DWORD dwSize; /* 24 */
  DWORD dwFlags; /* OSD_FLAG_* */
  HFONT hFont;
  BYTE byTextLevel;    /* grey of text and glyph pixels, 8 or more */
  BYTE byOutlineLevel; /* grey of outline pixels */
  WORD wMosaicWidth;
  WORD wMosaicHeight;
  BYTE abReserved[6];
} OSD_CREATE_PARAM;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(OSD_CREATE_PARAM) == 24, "OSD_CREATE_PARAM layout");
#endif

#endif
