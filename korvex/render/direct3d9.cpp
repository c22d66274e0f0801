/*
 * Display back-end over Direct3D 9, loaded at run time from d3d9.dll, whose Direct3D calls all run
 * on one user thread of a thread-pool manager. Each call fills a D3D9_COMMAND; RunCommand points
 * m_pCommand at it, has the pool run ExecuteCommand on that thread, and returns the command's
 * result. Open must come first. A render picks the adapter by the window's monitor, makes its
 * device on first use, handles a lost or reset device, checks the picture format and the
 * viewport's swap chain, then stretches and presents, with an optional DC-draw callback before the
 * present.
 */
#include "korvex/render/direct3d9.h"

#include <algorithm>

#include "korvex/foundation/buffer_pool.h"
#include "korvex/foundation/tp_manager.h"
#include "platform/kernel/com.h"

// Counts constructed instances; Open uses it to hand each instance a pool thread in turn.
LONG g_lDirect3D9Instances = 0;

namespace {

using platform::SafeRelease;

// Chroma is subsampled in pairs: the source starts and ends on even
// pixels, but never past the picture's own (possibly odd) edge.
void RoundSourceToEven(RECT &source, LONG width, LONG height) {
  // Rounds up to even, clamped to the picture edge. Example on a 639x479 picture: {3, 1, 639, 479}
  // becomes {4, 2, 639, 479}; {3, 0, 4, 479} would round to an empty {4, 0, 4, 479}, so it is kept
  // as it was.
  auto up = [](LONG v, LONG limit) { return std::min((v + 1) & ~LONG(1), limit); };
  RECT even{up(source.left, width), up(source.top, height), up(source.right, width), up(source.bottom, height)};
  if (!IsRectEmpty(&even)) source = even;
}

}  // namespace

// When d3d9.dll or its Direct3DCreate9 export is missing, m_pfnCreate is not set here;
// OpenDirect3D answers DISPLAY_E_NOT_SUPPORTED while it is null.
CDirect3D9::CDirect3D9(CDisplayManager *manager, bool presentImmediately)
    : CRecordDisplay(1, manager), m_bPresentImmediately(presentImmediately) {
  InterlockedIncrement(&g_lDirect3D9Instances);
  m_hModule = LoadLibraryW(u"d3d9.dll");
  if (m_hModule)
    m_pfnCreate = reinterpret_cast<PFN_DIRECT3D_CREATE9>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_hModule, "Direct3DCreate9")));
}

// Close first releases the Direct3D objects on the worker thread; the records are then deleted
// through this class's hooks, which the base destructor cannot reach.
CDirect3D9::~CDirect3D9() {
  Close();
  RemoveAllViewports();
  if (m_hModule) FreeLibrary(m_hModule);
}

LONG CDirect3D9::Open() {
  if (m_pWorker || m_dwThreadId) return DISPLAY_E_FAIL;
  TP_CREATE_PARAM param{};
  param.dwSize = sizeof(TP_CREATE_PARAM);
  param.pfnWork = ExecuteCommand;
  param.pWorkContext = this;
  LONG result = TpManagerCreate(&param, &m_pWorker);
  if (result < 0) return result;
  // Back-ends take the pool's threads in turn.
  DWORD count = 0;
  if (m_pWorker->GetUserThreadIds(nullptr, &count) < 0 || count == 0) return DISPLAY_E_FAIL;
  const size_t bytes = size_t(count) * sizeof(DWORD);
  auto *ids = static_cast<DWORD *>(BufferPoolTryAlloc(bytes));
  if (ids == nullptr) return DISPLAY_E_NO_POOL_MEMORY;
  if (m_pWorker->GetUserThreadIds(ids, &count) >= 0 && count > 0)
    m_dwThreadId = ids[DWORD(g_lDirect3D9Instances) % count];
  BufferPoolTryFree(ids, bytes);
  if (m_dwThreadId == 0) return DISPLAY_E_FAIL;
  D3D9_COMMAND command{D3D9_COMMAND_OPEN, 0, nullptr, nullptr, nullptr};
  return RunCommand(command);
}

// Releases on the worker thread only when there is one; dropping the worker and thread lets a
// later Open start over.
LONG CDirect3D9::Close() {
  if (m_pWorker) {
    D3D9_COMMAND command{D3D9_COMMAND_RELEASE_ALL, 0, nullptr, nullptr, nullptr};
    RunCommand(command);
  }
  delete m_pWorker;
  m_pWorker = nullptr;
  m_dwThreadId = 0;
  return 0;
}

// The single m_pCommand slot holds one command at a time; a pool failure is returned ahead of the
// command's own result.
LONG CDirect3D9::RunCommand(D3D9_COMMAND &command) {
  m_pCommand = &command;
  LONG result = m_pWorker->RunOnUserThread(m_dwThreadId, command.dwCommand);
  m_pCommand = nullptr;
  return result < 0 ? result : command.lResult;
}

void CDirect3D9::ExecuteCommand(CTpManager *, void *context, DWORD) {
  auto *self = static_cast<CDirect3D9 *>(context);
  D3D9_COMMAND &command = *self->m_pCommand;
  switch (command.dwCommand) {
    case D3D9_COMMAND_OPEN: command.lResult = self->OpenDirect3D(); break;
    case D3D9_COMMAND_RELEASE_ALL:
      self->ReleaseAll();
      command.lResult = 0;
      break;
    case D3D9_COMMAND_RENDER: command.lResult = self->Draw(command.pViewport, command); break;
    case D3D9_COMMAND_PRESENT: command.lResult = self->FinishDcDraw(command); break;
    default: command.lResult = DISPLAY_E_BAD_VALUE; break;
  }
}

// One adapter record per ordinal with its monitor; devices are made later, by PrepareDevice on the
// first render.
LONG CDirect3D9::OpenDirect3D() {
  if (m_pfnCreate == nullptr) return DISPLAY_E_NOT_SUPPORTED;
  m_pD3D = m_pfnCreate(D3D_SDK_VERSION);
  if (m_pD3D == nullptr) return DISPLAY_E_FAIL;
  for (UINT ordinal = 0; ordinal < m_pD3D->GetAdapterCount(); ++ordinal)
    m_Adapters.push_back(D3D9_ADAPTER{ordinal, m_pD3D->GetAdapterMonitor(ordinal), {}, nullptr, TRUE, nullptr, FALSE});
  return 0;
}

// An emptied record makes PrepareSwapChain build a new swap chain and back buffer, and forces a
// new stretch.
void CDirect3D9::ReleaseRecord(D3D9_VIEWPORT *record) {
  SafeRelease(record->pBackBuffer);
  SafeRelease(record->pSwapChain);
  record->bStretched = FALSE;
  record->hMonitor = nullptr;
}

// Default-pool resources and additional swap chains must be released before a Direct3D 9 device
// Reset, so this drops the records built on this adapter's monitor and the adapter's picture copy.
void CDirect3D9::ReleaseResources(D3D9_ADAPTER &adapter) {
  for (DISPLAY_VIEWPORT &viewport : m_Viewports) {
    D3D9_VIEWPORT *record = RecordOf(&viewport);
    if (record && record->hMonitor == adapter.hMonitor) ReleaseRecord(record);
  }
  SafeRelease(adapter.pSurface);
  adapter.bSurfaceFilled = FALSE;
}

void CDirect3D9::ReleaseAdapter(D3D9_ADAPTER &adapter) {
  ReleaseResources(adapter);
  SafeRelease(adapter.pDevice);
}

void CDirect3D9::ReleaseAll() {
  for (D3D9_ADAPTER &adapter : m_Adapters) ReleaseAdapter(adapter);
  m_Adapters.clear();
  SafeRelease(m_pD3D);
}

// PicturesDiffer still compares with the old picture here: a new format or size makes
// CheckSurfaceFormat run again, and any new picture needs a fresh copy and a fresh stretch in
// every viewport.
void CDirect3D9::OnPictureChanged(const VIDEO_PICTURE *picture) {
  for (D3D9_ADAPTER &adapter : m_Adapters) {
    if (PicturesDiffer(this, picture)) adapter.bSurfaceOutdated = TRUE;
    adapter.bSurfaceFilled = FALSE;
  }
  for (DISPLAY_VIEWPORT &viewport : m_Viewports)
    if (D3D9_VIEWPORT *record = RecordOf(&viewport)) record->bStretched = FALSE;
}

LONG CDirect3D9::RenderViewport(DISPLAY_VIEWPORT *viewport) {
  if (m_pWorker == nullptr) return TP_E_HANDLE;
  D3D9_COMMAND command{D3D9_COMMAND_RENDER, 0, viewport, nullptr, nullptr};
  LONG result = RunCommand(command);
  if (result < 0 || command.hDC == nullptr) return result;
  // The DC-draw callback runs here, on the thread that holds the display
  // manager, not on the worker: it may then call the manager (list or change
  // viewports) without waiting for a lock its own render holds.
  const DWORD viewportId = viewport->stInfo.dwViewportId;
  // Copied before the callback, so the callback and context used are those of the render that left
  // the device context out.
  const DISPLAY_CONTROL control = *m_pControl;
  DC_DRAW_INFO info{sizeof(DC_DRAW_INFO), command.hDC, viewport->stInfo, {}};
  control.pfnDcDraw(m_pManager, &info, control.pDcDrawContext);
  command.dwCommand = D3D9_COMMAND_PRESENT;
  command.pViewport = FindViewport(viewportId);  // the callback may have removed it
  return RunCommand(command);
}

LONG CDirect3D9::Draw(DISPLAY_VIEWPORT *viewport, D3D9_COMMAND &command) {
  LONG result = CBaseDisplay::RenderViewport(viewport);
  if (result < 0) return result;
  // The adapter is the one whose monitor holds most of the window, or the primary's when none
  // does.
  HMONITOR monitor = MonitorFromWindow(viewport->stInfo.hWnd, MONITOR_DEFAULTTOPRIMARY);
  auto adapter = std::find_if(m_Adapters.begin(), m_Adapters.end(),
                              [monitor](const D3D9_ADAPTER &a) { return a.hMonitor == monitor; });
  // Nothing drawn is not a success: the manager then tries the next back-end.
  if (adapter == m_Adapters.end()) return DISPLAY_E_FAIL;
  result = PrepareDevice(*adapter, viewport);
  if (result < 0) return result;
  // The device's state decides first: a lost device makes no resources.
  HRESULT state = adapter->pDevice->TestCooperativeLevel();
  // A lost device draws nothing and returns the error; each later render tests again until a reset
  // is possible.
  if (state == D3DERR_DEVICELOST) return state;
  if (state == D3DERR_DEVICENOTRESET) {
    // Resources go before the reset; after it the current picture is drawn
    // at once on fresh ones, so a reset render does not report a success
    // that drew nothing.
    ReleaseResources(*adapter);
    HRESULT reset = adapter->pDevice->Reset(&adapter->stParameters);
    if (FAILED(reset)) return reset;
  } else if (FAILED(state)) {
    // Everything is made again; this render has drawn nothing, which is not
    // a success, and the next one draws on the new objects.
    ReleaseAll();
    result = OpenDirect3D();
    return result < 0 ? result : DISPLAY_E_FAIL;
  }
  result = CheckSurfaceFormat(*adapter);
  if (result >= 0) result = PrepareSwapChain(*adapter, viewport);
  if (result >= 0) result = Paint(*adapter, viewport, command);
  return result;
}

// A device, once made, is kept until released. It gets a placeholder 8x8 windowed back buffer
// bound to the first window rendered; each viewport draws through its own additional swap chain
// built from these parameters.
LONG CDirect3D9::PrepareDevice(D3D9_ADAPTER &adapter, DISPLAY_VIEWPORT *viewport) {
  if (adapter.pDevice) return 0;
  ReleaseResources(adapter);
  D3DCAPS9 caps;
  HRESULT hr = m_pD3D->GetDeviceCaps(adapter.uOrdinal, D3DDEVTYPE_HAL, &caps);
  if (FAILED(hr)) return hr;
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = parameters.BackBufferHeight = 8;
  parameters.BackBufferFormat = D3DFMT_UNKNOWN;
  parameters.BackBufferCount = 1;
  parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = viewport->stInfo.hWnd;
  parameters.Windowed = TRUE;
  parameters.Flags = D3DPRESENTFLAG_VIDEO;
  parameters.PresentationInterval = m_bPresentImmediately ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;
  hr = m_pD3D->CreateDevice(adapter.uOrdinal, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                            &parameters, &adapter.pDevice);
  if (FAILED(hr)) return hr;
  adapter.stParameters = parameters;
  adapter.bSurfaceOutdated = TRUE;
  return 0;
}

// The old picture copy is dropped, and the FourCC must be usable as a surface in the display
// mode's format and convertible to it by StretchRect. A failure leaves the flag set, so the next
// render checks again.
LONG CDirect3D9::CheckSurfaceFormat(D3D9_ADAPTER &adapter) {
  if (!adapter.bSurfaceOutdated) return 0;
  SafeRelease(adapter.pSurface);
  adapter.bSurfaceFilled = FALSE;
  D3DDISPLAYMODE mode;
  HRESULT hr = m_pD3D->GetAdapterDisplayMode(adapter.uOrdinal, &mode);
  if (SUCCEEDED(hr))
    hr = m_pD3D->CheckDeviceFormat(adapter.uOrdinal, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_SURFACE,
                                   m_pPicture->dwFourCC);
  if (SUCCEEDED(hr))
    hr = m_pD3D->CheckDeviceFormatConversion(adapter.uOrdinal, D3DDEVTYPE_HAL, m_pPicture->dwFourCC, mode.Format);
  if (FAILED(hr)) return hr;
  adapter.bSurfaceOutdated = FALSE;
  return 0;
}

// First asks for a system-memory surface with the picture's buffer passed as its shared handle;
// when refused, the picture is copied into a default-pool surface kept on the adapter, made when
// missing and filled once per picture.
LONG CDirect3D9::PictureSurface(D3D9_ADAPTER &adapter, IDirect3DSurface9 **source) {
  const UINT width = UINT(m_pPicture->dwWidth), height = UINT(m_pPicture->dwHeight);
  HANDLE memory = m_pPicture->pBuffer;
  HRESULT hr = adapter.pDevice->CreateOffscreenPlainSurface(width, height, m_pPicture->dwFourCC, D3DPOOL_SYSTEMMEM,
                                                            source, &memory);
  if (SUCCEEDED(hr)) return hr;
  if (adapter.pSurface == nullptr) {
    hr = adapter.pDevice->CreateOffscreenPlainSurface(width, height, m_pPicture->dwFourCC, D3DPOOL_DEFAULT,
                                                      &adapter.pSurface, nullptr);
    if (FAILED(hr)) return hr;
  }
  if (!adapter.bSurfaceFilled) {
    D3DLOCKED_RECT locked;
    hr = adapter.pSurface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    adapter.bSurfaceFilled =
        CopyYuv2Surface(m_pPicture->dwFourCC, locked.pBits, locked.Pitch, m_pPicture->pBuffer, width, height);
    adapter.pSurface->UnlockRect();
    // A copy that did not happen has drawn nothing: that is a failure.
    if (!adapter.bSurfaceFilled) return DISPLAY_E_FAIL;
  }
  adapter.pSurface->AddRef();
  *source = adapter.pSurface;
  return 0;
}

// An existing swap chain is kept while the viewport is unchanged and on the same monitor; anything
// else rebuilds it, and an empty clipped destination leaves the record empty.
LONG CDirect3D9::PrepareSwapChain(D3D9_ADAPTER &adapter, DISPLAY_VIEWPORT *viewport) {
  D3D9_VIEWPORT *record = RecordOf(viewport);
  if (record->pSwapChain && record->pBackBuffer && !viewport->bChanged && record->hMonitor == adapter.hMonitor)
    return 0;
  ReleaseRecord(record);
  if (IsRectEmpty(&viewport->rcDest)) return DISPLAY_E_EMPTY_DEST;
  D3DPRESENT_PARAMETERS parameters = adapter.stParameters;
  parameters.hDeviceWindow = viewport->stInfo.hWnd;
  parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  // Without a destination rectangle the back buffer takes the window's client size; with one it is
  // sized to the clipped destination, where Present places it.
  if (IsRectEmpty(&viewport->stInfo.rcDest)) {
    parameters.BackBufferWidth = parameters.BackBufferHeight = 0;  // the window's client size
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  } else {
    parameters.BackBufferWidth = UINT(viewport->rcDest.right - viewport->rcDest.left);
    parameters.BackBufferHeight = UINT(viewport->rcDest.bottom - viewport->rcDest.top);
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  }
  HRESULT hr = adapter.pDevice->CreateAdditionalSwapChain(&parameters, &record->pSwapChain);
  if (SUCCEEDED(hr)) hr = record->pSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &record->pBackBuffer);
  if (FAILED(hr)) {
    ReleaseRecord(record);
    return hr;
  }
  record->hMonitor = adapter.hMonitor;
  viewport->bChanged = FALSE;
  return 0;
}

// A viewport's back buffer is stretched into once per picture; a later render of the same picture
// only presents it again.
LONG CDirect3D9::Paint(D3D9_ADAPTER &adapter, DISPLAY_VIEWPORT *viewport, D3D9_COMMAND &command) {
  D3D9_VIEWPORT *record = RecordOf(viewport);
  HRESULT hr = adapter.pDevice->BeginScene();
  if (FAILED(hr)) return hr;
  if (!record->bStretched) {
    IDirect3DSurface9 *source = nullptr;
    hr = PictureSurface(adapter, &source);
    if (FAILED(hr)) {
      adapter.pDevice->EndScene();
      return hr;
    }
    if (IsRectEmpty(&viewport->rcSource)) {
      source->Release();
      adapter.pDevice->EndScene();
      return DISPLAY_E_EMPTY_SOURCE;
    }
    RoundSourceToEven(viewport->rcSource, LONG(m_pPicture->dwWidth), LONG(m_pPicture->dwHeight));
    hr = adapter.pDevice->StretchRect(source, &viewport->rcSource, record->pBackBuffer, nullptr, D3DTEXF_NONE);
    source->Release();
    record->bStretched = SUCCEEDED(hr);
  }
  adapter.pDevice->EndScene();
  if (FAILED(hr)) return hr;
  // With a DC-draw callback the back buffer's context is left out, with an extra reference held,
  // so FinishDcDraw can release it even when the record was rebuilt meanwhile.
  if (m_pControl && m_pControl->pfnDcDraw) {
    // Leave a device context out for the callback; the present follows it.
    hr = record->pBackBuffer->GetDC(&command.hDC);
    if (FAILED(hr)) return hr;
    record->pBackBuffer->AddRef();
    command.pDrawn = record->pBackBuffer;
    return 0;
  }
  return Present(viewport);
}

// A viewport removed during the callback has no record, so nothing is presented and the result is
// 0.
LONG CDirect3D9::FinishDcDraw(D3D9_COMMAND &command) {
  HRESULT hr = command.pDrawn->ReleaseDC(command.hDC);
  D3D9_VIEWPORT *record = RecordOf(command.pViewport);
  // Removed or rebuilt during the callback: its next render draws it anew.
  const bool current = record && record->pBackBuffer == command.pDrawn;
  SafeRelease(command.pDrawn);
  command.hDC = nullptr;
  if (FAILED(hr)) return hr;
  return current ? Present(command.pViewport) : 0;
}

// A back buffer never stretched into is refused; a null destination presents to the window's whole
// client area.
LONG CDirect3D9::Present(DISPLAY_VIEWPORT *viewport) {
  D3D9_VIEWPORT *record = RecordOf(viewport);
  if (!record->bStretched) return DISPLAY_E_FAIL;
  const RECT *dest = IsRectEmpty(&viewport->stInfo.rcDest) ? nullptr : &viewport->rcDest;
  return record->pSwapChain->Present(nullptr, dest, nullptr, nullptr, 0);
}
