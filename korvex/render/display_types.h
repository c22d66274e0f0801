// Records, flags and result codes of the display module.
#pragma once

#include "korvex/decoders/video_picture.h"
#include "korvex/render/display_records.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/wintypes.h"

// Declares what a caller hands the display module besides the records: back-end and behaviour
// flags, result codes, and the per-picture control record with its release and draw callbacks.
class CDisplayManager;

#define DISPLAY_FLAG_DRAWDIB 0x1u
#define DISPLAY_FLAG_DDRAW7 0x2u
#define DISPLAY_FLAG_D3D9 0x4u
#define DISPLAY_FLAG_D3D11 0x8u
// The four back-end bits together; DISPLAY_STATUS::dwRenderer holds one of them, or 0.
#define DISPLAY_FLAG_BACKENDS 0xFu
#define DISPLAY_FLAG_NO_REFRESH 0x1000u
#define DISPLAY_FLAG_SYNC 0x2000u
#define DISPLAY_FLAG_PRESENT_IMMEDIATE 0x4000u

// Each code has its top bit set, so it is negative as a LONG and callers test failure with result
// < 0.
#define DISPLAY_E_FAIL ((LONG)0x92A00001u)
#define DISPLAY_E_NOT_SUPPORTED ((LONG)0x92A00002u)
#define DISPLAY_E_BAD_VALUE ((LONG)0x92A00010u)
#define DISPLAY_E_INVALID_OBJECT ((LONG)0x92A00011u)
#define DISPLAY_E_NULL_POINTER ((LONG)0x92A00012u)
#define DISPLAY_E_RECORD_SIZE ((LONG)0x92A00013u)
#define DISPLAY_E_EMPTY_SOURCE ((LONG)0x92A00014u)
#define DISPLAY_E_EMPTY_DEST ((LONG)0x92A00015u)
#define DISPLAY_E_FOURCC ((LONG)0x92A00016u)
#define DISPLAY_E_NO_SUCH_VIEWPORT ((LONG)0x92A00017u)
#define DISPLAY_E_NOT_A_WINDOW ((LONG)0x92A00018u)
#define DISPLAY_E_NO_BACKEND ((LONG)0x92A00020u)
#define DISPLAY_E_NO_PICTURE ((LONG)0x92A00022u)
#define DISPLAY_E_QUEUE_FULL ((LONG)0x92A00023u)
#define DISPLAY_E_LATE ((LONG)0x92A00024u)
#define DISPLAY_E_BUFFER_SMALL ((LONG)0x92A00025u)
#define DISPLAY_E_NO_VIEWPORT ((LONG)0x92A00026u)
#define DISPLAY_E_NO_POOL_MEMORY ((LONG)0x92A00027u)

// Hands a pushed picture back to the caller together with the context given beside it.
typedef void (*PFN_DISPLAY_RELEASE)(CDisplayManager *manager, const VIDEO_PICTURE *picture, void *context);
// Lets the caller draw over a viewport after the picture is drawn there; the record's HDC is
// released as soon as the call returns.
typedef void (*PFN_DISPLAY_DC_DRAW)(CDisplayManager *manager, const DC_DRAW_INFO *info, void *context);

struct DISPLAY_CONTROL {
  DWORD dwSize;
  DWORD dwReserved;
  PFN_DISPLAY_RELEASE pfnRelease;
  void *pReleaseContext;
  PFN_DISPLAY_DC_DRAW pfnDcDraw;
  void *pDcDrawContext;
  DWORD reserved[2];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
// 4 + 4 + four 4-byte pointers + 8 = 32 on a 32-bit build.
static_assert(sizeof(DISPLAY_CONTROL) == 32, "DISPLAY_CONTROL layout");
#endif
