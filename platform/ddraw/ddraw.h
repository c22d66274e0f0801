// The DirectDraw 7 objects the display back-end uses, over host memory,
// libswscale and X11: one DirectDraw object per monitor, offscreen surfaces
// in YUV FourCCs or 32-bit XRGB in host memory (YUV ones also over a caller's
// picture), and a primary surface that, through a clipper bound to a window,
// draws into that window's canvas.
#pragma once

#include <span>

#include "platform/gdi/gdi.h"
#include "platform/kernel/com.h"
#include "platform/window/window.h"

#define DD_OK ((HRESULT)0)
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED ((HRESULT)0x80004001u)
#define DDERR_INVALIDPIXELFORMAT ((HRESULT)0x88760091u)
#define DDERR_INVALIDRECT ((HRESULT)0x88760096u)
#define DDERR_NOCLIPLIST ((HRESULT)0x887600CDu)
#define DDERR_NOCOOPERATIVELEVELSET ((HRESULT)0x887600D4u)
#define DDERR_SURFACEBUSY ((HRESULT)0x887601AEu)
#define DDERR_SURFACELOST ((HRESULT)0x887601C2u)
#define DDERR_WRONGMODE ((HRESULT)0x88760245u)
#define DDERR_NOTLOCKED ((HRESULT)0x88760248u)
#define DDERR_INVALIDDIRECTDRAWGUID ((HRESULT)0x88760231u)

#define DDENUM_ATTACHEDSECONDARYDEVICES 0x1u
#define DDSCL_NORMAL 0x8u

#define DDSD_CAPS 0x1u
#define DDSD_HEIGHT 0x2u
#define DDSD_WIDTH 0x4u
#define DDSD_PITCH 0x8u
#define DDSD_PIXELFORMAT 0x1000u
#define DDSD_LPSURFACE 0x800u

#define DDSCAPS_OFFSCREENPLAIN 0x40u
#define DDSCAPS_PRIMARYSURFACE 0x200u
#define DDSCAPS_SYSTEMMEMORY 0x800u
#define DDSCAPS_VIDEOMEMORY 0x4000u

#define DDPF_FOURCC 0x4u
#define DDPF_RGB 0x40u

#define DDLOCK_WAIT 0x1u
#define DDBLT_ASYNC 0x200u
#define DDBLT_WAIT 0x1000000u

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};

struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  void *lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};

// Only the size is read: the blits take no effects.
struct DDBLTFX {
  DWORD dwSize;
  BYTE reserved[96];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DDSURFACEDESC2) == 124, "DDSURFACEDESC2 layout");
#endif
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT has no pointers");
static_assert(sizeof(DDBLTFX) == 100, "DDBLTFX as the blits check it");

extern const IID IID_IDirectDraw7;

class IDirectDrawClipper {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;

 protected:
  virtual ~IDirectDrawClipper() = default;
};

class IDirectDrawSurface7 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT SetClipper(IDirectDrawClipper *clipper) = 0;
  virtual HRESULT IsLost() = 0;
  virtual HRESULT Restore() = 0;
  virtual HRESULT Lock(RECT *rect, DDSURFACEDESC2 *desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT Unlock(RECT *rect) = 0;
  // Onto the primary surface the destination is in coordinates of the
  // object's monitor and goes to the clipper's window.
  virtual HRESULT Blt(RECT *destRect, IDirectDrawSurface7 *source, RECT *sourceRect, DWORD flags, DDBLTFX *fx) = 0;
  virtual HRESULT GetDC(HDC *dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;

 protected:
  virtual ~IDirectDrawSurface7() = default;
};

class IDirectDraw7 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Null codes: only the count. Else up to *count codes, and *count becomes
  // the number the driver has.
  virtual HRESULT GetFourCCCodes(DWORD *count, DWORD *codes) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // An offscreen YUV surface in DDSCAPS_SYSTEMMEMORY may be made over the
  // caller's memory, as DirectDraw takes it (DDSD_LPSURFACE and DDSD_PITCH):
  // the pixels tightly packed (lPitch the width of the first plane in bytes,
  // chroma planes of half the width after the luma), kept by the caller for
  // the surface's life. The surface is read and written there, nothing
  // copied, and is never lost. Only for even widths and heights.
  virtual HRESULT CreateSurface(DDSURFACEDESC2 *desc, IDirectDrawSurface7 **surface, IUnknown *outer) = 0;
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper **clipper, IUnknown *outer) = 0;

 protected:
  virtual ~IDirectDraw7() = default;
};

// Reports the display driver (null id, no monitor) and, with
// DDENUM_ATTACHEDSECONDARYDEVICES, one driver per monitor; false from the
// callback ends the enumeration.
typedef BOOL (*LPDDENUMCALLBACKEXA)(GUID *guid, char *description, char *name, void *context, HMONITOR monitor);
typedef HRESULT (*PFN_DIRECTDRAW_ENUMERATE_EXA)(LPDDENUMCALLBACKEXA callback, void *context, DWORD flags);
// A null id makes the object of the primary monitor.
typedef HRESULT (*PFN_DIRECTDRAW_CREATE_EX)(GUID *guid, void **object, REFIID iid, IUnknown *outer);

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void *context, DWORD flags);
HRESULT DirectDrawCreateEx(GUID *guid, void **object, REFIID iid, IUnknown *outer);

namespace platform {

// The FourCCs the drivers report and take from now on (an empty list: none);
// surfaces already made keep theirs. ResetDirectDrawFourCCs gives back every
// FourCC the layer converts.
void SetDirectDrawFourCCs(std::span<const DWORD> fourccs);
void ResetDirectDrawFourCCs();
// Every surface made so far is lost, as after a display-mode change; with
// failing set, Restore fails until it is cleared.
void LoseDirectDrawSurfaces();
void SetDirectDrawRestoreFails(bool failing);

}  // namespace platform
