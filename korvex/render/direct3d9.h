// The Direct3D 9 display back-end: one device per adapter, the picture as an
// offscreen surface in its FourCC (its own memory, or a copy where the
// device does not take that), one swap chain per viewport.
// Every device call runs on one fixed worker thread of the library's pool.
#pragma once

#include <vector>

#include "korvex/render/base_display.h"
#include "platform/d3d9/d3d9.h"

class CTpManager;

struct D3D9_ADAPTER {
  UINT uOrdinal;
  HMONITOR hMonitor;
  D3DPRESENT_PARAMETERS stParameters;  // kept for Reset
  IDirect3DDevice9 *pDevice;
  DWORD bSurfaceOutdated;
  IDirect3DSurface9 *pSurface;
  DWORD bSurfaceFilled;
};

struct D3D9_VIEWPORT {
  HMONITOR hMonitor;  // adapter the swap chain was built on
  IDirect3DSwapChain9 *pSwapChain;
  IDirect3DSurface9 *pBackBuffer;
  DWORD bStretched;
};

#define D3D9_COMMAND_OPEN 1u
#define D3D9_COMMAND_RELEASE_ALL 2u
#define D3D9_COMMAND_RENDER 3u
#define D3D9_COMMAND_PRESENT 4u

struct D3D9_COMMAND {
  DWORD dwCommand;
  LONG lResult;
  DISPLAY_VIEWPORT *pViewport;
  // Between a render that left a device context out and its present: the
  // back buffer (held by a reference of its own) and that context.
  IDirect3DSurface9 *pDrawn;
  HDC hDC;
};

extern LONG g_lDirect3D9Instances;

class CDirect3D9 : public CRecordDisplay<D3D9_VIEWPORT> {
 public:
  CDirect3D9(CDisplayManager *manager, bool presentImmediately);
  ~CDirect3D9() override;

  LONG Open() override;
  LONG Close() override;
  LONG RenderViewport(DISPLAY_VIEWPORT *viewport) override;
  void OnPictureChanged(const VIDEO_PICTURE *picture) override;

 private:
  static void ExecuteCommand(CTpManager *owner, void *context, DWORD parameter);
  LONG RunCommand(D3D9_COMMAND &command);
  LONG OpenDirect3D();
  void ReleaseAll();
  void ReleaseResources(D3D9_ADAPTER &adapter);  // swap chains on it and its surface
  void ReleaseAdapter(D3D9_ADAPTER &adapter);    // and its device
  void ReleaseRecord(D3D9_VIEWPORT *record) override;  // its swap chain
  LONG Draw(DISPLAY_VIEWPORT *viewport, D3D9_COMMAND &command);
  LONG PrepareDevice(D3D9_ADAPTER &adapter, DISPLAY_VIEWPORT *viewport);
  // The picture's format, checked again whenever it changed.
  LONG CheckSurfaceFormat(D3D9_ADAPTER &adapter);
  // What the picture is stretched from: its own memory where the device
  // takes that as a surface, so it is converted straight into the back
  // buffer; else a copy in the adapter's surface (made on first need).
  LONG PictureSurface(D3D9_ADAPTER &adapter, IDirect3DSurface9 **source);
  LONG PrepareSwapChain(D3D9_ADAPTER &adapter, DISPLAY_VIEWPORT *viewport);
  LONG Paint(D3D9_ADAPTER &adapter, DISPLAY_VIEWPORT *viewport, D3D9_COMMAND &command);
  LONG Present(DISPLAY_VIEWPORT *viewport);
  LONG FinishDcDraw(D3D9_COMMAND &command);

  HMODULE m_hModule = nullptr;
  PFN_DIRECT3D_CREATE9 m_pfnCreate = nullptr;
  bool m_bPresentImmediately;
  IDirect3D9 *m_pD3D = nullptr;
  std::vector<D3D9_ADAPTER> m_Adapters;
  CTpManager *m_pWorker = nullptr;
  DWORD m_dwThreadId = 0;
  D3D9_COMMAND *m_pCommand = nullptr;  // the one command the worker runs now
};
