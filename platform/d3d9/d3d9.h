// The Direct3D 9 objects the display back-end uses, over host memory, libswscale
// and X11: offscreen YUV surfaces, swap chains whose back buffers are XRGB
// images presented into windows with MIT-SHM (plain put-image when shared
// memory is unavailable), and device contexts over back buffers.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

typedef DWORD D3DFORMAT;
typedef DWORD D3DDEVTYPE;
typedef DWORD D3DPOOL;
typedef DWORD D3DRESOURCETYPE;
typedef DWORD D3DSWAPEFFECT;
typedef DWORD D3DMULTISAMPLE_TYPE;
typedef DWORD D3DBACKBUFFER_TYPE;
typedef DWORD D3DTEXTUREFILTERTYPE;
struct RGNDATA;

#define MAKEFOURCC(a, b, c, d) \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

#define D3D_SDK_VERSION 32u
#define D3DADAPTER_DEFAULT 0u

#define D3DFMT_UNKNOWN 0u
#define D3DFMT_X8R8G8B8 22u
#define D3DDEVTYPE_HAL 1u
#define D3DPOOL_DEFAULT 0u
#define D3DPOOL_SYSTEMMEM 2u
#define D3DRTYPE_SURFACE 1u
#define D3DSWAPEFFECT_DISCARD 1u
#define D3DSWAPEFFECT_COPY 3u
#define D3DMULTISAMPLE_NONE 0u
#define D3DBACKBUFFER_TYPE_MONO 0u
#define D3DTEXF_NONE 0u
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x20u
#define D3DPRESENTFLAG_LOCKABLE_BACKBUFFER 0x1u
#define D3DPRESENTFLAG_VIDEO 0x10u
#define D3DPRESENT_INTERVAL_DEFAULT 0x0u
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000u

#define D3D_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define D3DERR_DEVICELOST ((HRESULT)0x88760868u)
#define D3DERR_DEVICENOTRESET ((HRESULT)0x88760869u)
#define D3DERR_NOTAVAILABLE ((HRESULT)0x8876086Au)
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086Cu)

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

// Only what callers read: the device type and adapter the caps are for.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
};

struct D3DLOCKED_RECT {
  INT Pitch;
  void *pBits;
};

class IDirect3DSurface9 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
  virtual HRESULT GetDC(HDC *dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;

 protected:
  virtual ~IDirect3DSurface9() = default;
};

class IDirect3DSwapChain9 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **surface) = 0;
  virtual HRESULT Present(const RECT *source, const RECT *dest, HWND overrideWindow, const RGNDATA *dirty,
                          DWORD flags) = 0;

 protected:
  virtual ~IDirect3DSwapChain9() = default;
};

class IDirect3DDevice9 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS *parameters) = 0;
  // In D3DPOOL_SYSTEMMEM, *shared may name the caller's memory, as the
  // extended device takes it: the surface's pixels tightly packed (chroma
  // planes of half the width after the luma), kept by the caller for the
  // surface's life. The surface is read and written there, nothing copied.
  // Only for even widths and heights.
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9 **surface, HANDLE *shared) = 0;
  virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *parameters, IDirect3DSwapChain9 **swapChain) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                              const RECT *destRect, D3DTEXTUREFILTERTYPE filter) = 0;

 protected:
  virtual ~IDirect3DDevice9() = default;
};

class IDirect3D9 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual UINT GetAdapterCount() = 0;
  virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                               D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **device) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) = 0;
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT format) = 0;
  virtual HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                              D3DFORMAT targetFormat) = 0;

 protected:
  virtual ~IDirect3D9() = default;
};

typedef IDirect3D9 *(*PFN_DIRECT3D_CREATE9)(UINT sdkVersion);
IDirect3D9 *Direct3DCreate9(UINT sdkVersion);

namespace platform {

// What TestCooperativeLevel answers on every device from now on (D3D_OK to
// end a loss). D3DERR_DEVICENOTRESET ends with a successful Reset.
void SetDeviceState(HRESULT state);
// A FourCC the devices refuse in CheckDeviceFormat as if they could not use it.
void SetFormatRefused(D3DFORMAT format, bool refused);

}  // namespace platform
