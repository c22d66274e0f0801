/*
 * Implements the DirectDraw 7 back-end: the constructor loads ddraw.dll, Open lists one driver per
 * monitor with that monitor's rectangle, and each render walks a fixed chain for the window's
 * monitor. The chain makes the device, primary and clipper on first need, checks the picture's
 * FourCC, sizes an RGB surface to the destination, restores lost surfaces, blits the picture into
 * that surface, lets the caller draw on it through a device context, and blits it to the window's
 * place on the primary. Device flags (outdated, filled) and each viewport's converted flag carry
 * state between renders, and OnPictureChanged resets them so the next render redoes the work.
 */
#include "korvex/render/directdraw7.h"

#include <algorithm>

#include "platform/surface/surface_pixels.h"
#include "platform/window/window.h"

namespace {

using platform::SafeRelease;

// DDBLT_WAIT makes a blit wait while the blitter is busy instead of failing at once.
constexpr DWORD kBltFlags = DDBLT_WAIT | DDBLT_ASYNC;

// Also forgets the monitor and the converted flag, so the next render makes the surface again and
// blits the picture into it anew.
void ReleaseRgbSurface(DDRAW7_VIEWPORT *record) {
  SafeRelease(record->pRgbSurface);
  record->bConverted = FALSE;
  record->hMonitor = nullptr;
}

// DirectDraw needs dwSize set before it takes the structure; every other member starts at zero.
DDSURFACEDESC2 SurfaceDesc(DWORD flags, DWORD caps) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(DDSURFACEDESC2);
  desc.dwFlags = flags;
  desc.ddsCaps.dwCaps = caps;
  return desc;
}

DDBLTFX BltFx() {
  DDBLTFX fx{};
  fx.dwSize = sizeof(DDBLTFX);
  return fx;
}

}  // namespace

// If ddraw.dll or either entry point is missing, the pointers stay null and Open or PrepareDevice
// return DISPLAY_E_NOT_SUPPORTED.
CDirectDraw7::CDirectDraw7(CDisplayManager *manager) : CRecordDisplay(2, manager) {
  m_hModule = LoadLibraryW(u"ddraw.dll");
  if (m_hModule) {
    m_pfnEnumerate = reinterpret_cast<PFN_DIRECTDRAW_ENUMERATE_EXA>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_hModule, "DirectDrawEnumerateExA")));
    m_pfnCreate = reinterpret_cast<PFN_DIRECTDRAW_CREATE_EX>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_hModule, "DirectDrawCreateEx")));
  }
}

// Devices are released before the viewports and before ddraw.dll is freed, so no interface is
// released after the module behind it is unloaded.
CDirectDraw7::~CDirectDraw7() {
  Close();
  RemoveAllViewports();
  if (m_hModule) FreeLibrary(m_hModule);
}

// A null GUID, the primary display driver, leaves guid empty so PrepareDevice passes no GUID; TRUE
// keeps the enumeration going.
BOOL CDirectDraw7::OnDriver(GUID *guid, char *, char *, void *context, HMONITOR monitor) {
  auto *self = static_cast<CDirectDraw7 *>(context);
  DDRAW7_DEVICE device{};
  if (guid) device.guid = *guid;
  device.hMonitor = monitor;
  self->m_Devices.push_back(device);
  return TRUE;
}

LONG CDirectDraw7::Open() {
  if (m_pfnEnumerate == nullptr) return DISPLAY_E_NOT_SUPPORTED;
  Close();  // a second open starts from a fresh list
  // DDENUM_ATTACHEDSECONDARYDEVICES also reports the drivers of the secondary monitors.
  const HRESULT enumerated = m_pfnEnumerate(OnDriver, this, DDENUM_ATTACHEDSECONDARYDEVICES);
  if (FAILED(enumerated)) return enumerated;
  LONG result = ReadMonitors();
  if (result < 0) return result;
  // One device per monitor: the first driver reported for it.
  for (auto it = m_Devices.begin(); it != m_Devices.end(); ++it) {
    HMONITOR monitor = it->hMonitor;
    if (monitor == nullptr) continue;
    // For devices A on m1, B, C on m1 and D on m2, the pass at A removes C, leaving A, B, D;
    // erasing only after it keeps it valid.
    m_Devices.erase(std::remove_if(std::next(it), m_Devices.end(),
                                   [monitor](const DDRAW7_DEVICE &d) { return d.hMonitor == monitor; }),
                    m_Devices.end());
  }
  // The enumeration's own success code is what Open returns.
  return enumerated;
}

LONG CDirectDraw7::ReadMonitors() {
  auto onMonitor = [](HMONITOR monitor, HDC, RECT *, LPARAM context) -> BOOL {
    auto *devices = reinterpret_cast<std::vector<DDRAW7_DEVICE> *>(context);
    MONITORINFO info{};
    info.cbSize = sizeof(MONITORINFO);
    if (!GetMonitorInfoW(monitor, &info)) return FALSE;
    // The display driver names no monitor: it drives the primary one.
    const bool primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    for (DDRAW7_DEVICE &device : *devices) {
      // Taking the primary monitor before the comparison lets the same pass give that device its
      // rectangle.
      if (device.hMonitor == nullptr && primary) device.hMonitor = monitor;
      if (device.hMonitor == monitor) device.rcMonitor = info.rcMonitor;
    }
    return TRUE;
  };
  return EnumDisplayMonitors(nullptr, nullptr, onMonitor, LPARAM(&m_Devices)) ? 0 : DISPLAY_E_FAIL;
}

LONG CDirectDraw7::Close() {
  // Emptying the list makes the next Open enumerate again.
  for (DDRAW7_DEVICE &device : m_Devices) ReleaseDevice(device);
  m_Devices.clear();
  return 0;
}

void CDirectDraw7::ReleaseDevice(DDRAW7_DEVICE &device) {
  for (DISPLAY_VIEWPORT &viewport : m_Viewports) {
    DDRAW7_VIEWPORT *record = RecordOf(&viewport);
    // RGB surfaces belong to this device's DirectDraw object, which a record knows only through
    // its monitor, so they go before it does.
    if (record && record->hMonitor == device.hMonitor) ReleaseRgbSurface(record);
  }
  SafeRelease(device.pYuvSurface);
  device.bSurfaceFilled = FALSE;
  SafeRelease(device.pClipper);
  SafeRelease(device.pPrimary);
  device.FourCCs.clear();
  // The FourCC list is cleared so PrepareDevice reads it again from the new object; the DirectDraw
  // object is released last, after everything made from it.
  SafeRelease(device.pDirectDraw);
}

void CDirectDraw7::ReleaseRecord(DDRAW7_VIEWPORT *record) { ReleaseRgbSurface(record); }

void CDirectDraw7::OnPictureChanged(const VIDEO_PICTURE *picture) {
  for (DDRAW7_DEVICE &device : m_Devices) {
    // The FourCC check and the YUV copy are redone only when PicturesDiffer reports a change, but
    // the copy's contents are stale for any new picture.
    if (PicturesDiffer(this, picture)) device.bSurfaceOutdated = TRUE;
    device.bSurfaceFilled = FALSE;
  }
  for (DISPLAY_VIEWPORT &viewport : m_Viewports)
    if (DDRAW7_VIEWPORT *record = RecordOf(&viewport)) record->bConverted = FALSE;
}

LONG CDirectDraw7::RenderViewport(DISPLAY_VIEWPORT *viewport) {
  LONG result = CBaseDisplay::RenderViewport(viewport);
  if (result < 0) return result;
  // A window that went has no place on the screen to blit to.
  if (!IsWindow(viewport->stInfo.hWnd)) return DISPLAY_E_NOT_A_WINDOW;
  HMONITOR monitor = MonitorFromWindow(viewport->stInfo.hWnd, MONITOR_DEFAULTTOPRIMARY);
  auto device = std::find_if(m_Devices.begin(), m_Devices.end(),
                             [monitor](const DDRAW7_DEVICE &d) { return d.hMonitor == monitor; });
  // Nothing drawn is not a success: the manager then tries the next back-end.
  if (device == m_Devices.end()) return DISPLAY_E_FAIL;
  // Each step runs only if the last one succeeded; RestoreLost and Convert use the RGB surface
  // PrepareRgbSurface makes.
  result = PrepareDevice(*device);
  if (result >= 0) result = CheckFourCC(*device);
  if (result >= 0) result = PrepareRgbSurface(*device, viewport);
  if (result >= 0) result = RestoreLost(*device, RecordOf(viewport));
  if (result >= 0) result = Convert(*device, viewport);
  if (result < 0) return result;
  // Saved before the callback, which may remove the viewport and leave the pointer dangling.
  const DWORD viewportId = viewport->stInfo.dwViewportId;
  IDirectDrawSurface7 *drawn = RecordOf(viewport)->pRgbSurface;
  result = CallDcDraw(viewport);
  if (result < 0) return result;
  // Removed or re-added during the callback: its next render draws it anew.
  viewport = FindViewport(viewportId);
  if (viewport == nullptr || RecordOf(viewport) == nullptr || RecordOf(viewport)->pRgbSurface != drawn) return 0;
  return Present(*device, viewport);
}

LONG CDirectDraw7::PrepareDevice(DDRAW7_DEVICE &device) {
  // Any missing object means the whole device is torn down and made again, including what a failed
  // earlier attempt left.
  if (device.pDirectDraw && device.pPrimary && device.pClipper) return 0;
  ReleaseDevice(device);
  if (m_pfnCreate == nullptr) return DISPLAY_E_NOT_SUPPORTED;
  GUID guid = device.guid.value_or(GUID{});
  HRESULT hr = m_pfnCreate(device.guid ? &guid : nullptr, reinterpret_cast<void **>(&device.pDirectDraw),
                           IID_IDirectDraw7, nullptr);
  if (FAILED(hr)) return hr;
  DWORD count = 0;
  // The first call gives only the count and the second fills the list.
  hr = device.pDirectDraw->GetFourCCCodes(&count, nullptr);
  if (FAILED(hr)) return hr;
  // A driver with no FourCC converts no picture, so this back-end cannot use it.
  if (count == 0) return DISPLAY_E_NOT_SUPPORTED;
  device.FourCCs.resize(count);
  hr = device.pDirectDraw->GetFourCCCodes(&count, device.FourCCs.data());
  if (FAILED(hr)) return hr;
  // If the second call reports fewer codes, say 6 of 8, the list shrinks to 6.
  device.FourCCs.resize(std::min<size_t>(count, device.FourCCs.size()));
  // DDSCL_NORMAL with no window shares the primary with other windows instead of taking the
  // screen.
  hr = device.pDirectDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
  if (FAILED(hr)) return hr;
  DDSURFACEDESC2 desc = SurfaceDesc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
  hr = device.pDirectDraw->CreateSurface(&desc, &device.pPrimary, nullptr);
  // The clipper on the primary keeps Present's blit inside the visible parts of the window it is
  // bound to.
  if (SUCCEEDED(hr)) hr = device.pDirectDraw->CreateClipper(0, &device.pClipper, nullptr);
  if (SUCCEEDED(hr)) hr = device.pPrimary->SetClipper(device.pClipper);
  if (FAILED(hr)) return hr;
  // Forces CheckFourCC to run on the first render after the device is made.
  device.bSurfaceOutdated = TRUE;
  return 0;
}

LONG CDirectDraw7::CheckFourCC(DDRAW7_DEVICE &device) {
  if (!device.bSurfaceOutdated) return 0;
  SafeRelease(device.pYuvSurface);
  device.bSurfaceFilled = FALSE;
  const DWORD fourcc = m_pPicture->dwFourCC;
  if (std::find(device.FourCCs.begin(), device.FourCCs.end(), fourcc) == device.FourCCs.end())
    return DISPLAY_E_FOURCC;
  device.bSurfaceOutdated = FALSE;
  return 0;
}

LONG CDirectDraw7::PictureSurface(DDRAW7_DEVICE &device, IDirectDrawSurface7 **source) {
  const DWORD fourcc = m_pPicture->dwFourCC;
  DDSURFACEDESC2 desc = SurfaceDesc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT,
                                    DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
  desc.dwWidth = DWORD(m_pPicture->dwWidth);
  desc.dwHeight = DWORD(m_pPicture->dwHeight);
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = fourcc;
  DDSURFACEDESC2 inPlace = desc;
  inPlace.dwFlags |= DDSD_PITCH | DDSD_LPSURFACE;
  inPlace.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  // A width of 640 and 2 bytes per pixel in the first plane give a pitch of 1280.
  inPlace.lPitch = LONG(m_pPicture->dwWidth) * platform::FirstPlaneBytes(fourcc);
  inPlace.lpSurface = m_pPicture->pBuffer;
  HRESULT hr = device.pDirectDraw->CreateSurface(&inPlace, source, nullptr);
  // The surface over the picture's memory is the caller's reference, released in Convert; no copy
  // is needed.
  if (SUCCEEDED(hr)) return hr;
  if (device.pYuvSurface == nullptr) {
    // The video-memory copy is made once and kept on the device until it is outdated or lost.
    hr = device.pDirectDraw->CreateSurface(&desc, &device.pYuvSurface, nullptr);
    if (FAILED(hr)) return hr;
  }
  const LONG filled = Fill(device);
  if (filled < 0) return filled;
  // The extra reference lets Convert release its source the same way in both cases without losing
  // the device's own copy.
  device.pYuvSurface->AddRef();
  *source = device.pYuvSurface;
  return 0;
}

LONG CDirectDraw7::PrepareRgbSurface(DDRAW7_DEVICE &device, DISPLAY_VIEWPORT *viewport) {
  DDRAW7_VIEWPORT *record = RecordOf(viewport);
  // Kept unless the destination changed or the window moved to another monitor's device.
  if (record->pRgbSurface && !viewport->bChanged && record->hMonitor == device.hMonitor) return 0;
  ReleaseRgbSurface(record);
  if (IsRectEmpty(&viewport->rcDest)) return DISPLAY_E_EMPTY_DEST;
  DDSURFACEDESC2 desc =
      SurfaceDesc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
  // Sized to the destination, so Convert's blit does the scaling and Present's blit copies one to
  // one.
  desc.dwWidth = DWORD(viewport->rcDest.right - viewport->rcDest.left);
  desc.dwHeight = DWORD(viewport->rcDest.bottom - viewport->rcDest.top);
  HRESULT hr = device.pDirectDraw->CreateSurface(&desc, &record->pRgbSurface, nullptr);
  if (FAILED(hr)) return hr;
  record->hMonitor = device.hMonitor;
  // Cleared only on success, so a failure retries on the next render.
  viewport->bChanged = FALSE;
  return 0;
}

LONG CDirectDraw7::RestoreLost(DDRAW7_DEVICE &device, DDRAW7_VIEWPORT *record) {
  if (FAILED(device.pPrimary->IsLost())) {
    HRESULT hr = device.pPrimary->Restore();
    if (FAILED(hr)) {
      // Made again from nothing at the next render.
      ReleaseDevice(device);
      return hr;
    }
  }
  if (device.pYuvSurface && FAILED(device.pYuvSurface->IsLost())) {
    // A lost surface has lost its contents, so the copy must be filled again.
    device.bSurfaceFilled = FALSE;
    HRESULT hr = device.pYuvSurface->Restore();
    if (FAILED(hr)) {
      SafeRelease(device.pYuvSurface);
      return hr;
    }
  }
  if (FAILED(record->pRgbSurface->IsLost())) {
    // A restored RGB surface holds nothing, so the picture is blitted into it again.
    record->bConverted = FALSE;
    HRESULT hr = record->pRgbSurface->Restore();
    if (FAILED(hr)) {
      ReleaseRgbSurface(record);
      return hr;
    }
  }
  return 0;
}

LONG CDirectDraw7::Fill(DDRAW7_DEVICE &device) {
  if (device.bSurfaceFilled) return 0;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(DDSURFACEDESC2);
  HRESULT hr = device.pYuvSurface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
  if (FAILED(hr)) return hr;
  // The locked surface's pitch is passed, since it can be wider than the picture's rows.
  device.bSurfaceFilled = CopyYuv2Surface(m_pPicture->dwFourCC, desc.lpSurface, desc.lPitch, m_pPicture->pBuffer,
                                          DWORD(m_pPicture->dwWidth), DWORD(m_pPicture->dwHeight));
  device.pYuvSurface->Unlock(nullptr);
  // A copy that did not happen has drawn nothing: that is a failure.
  return device.bSurfaceFilled ? 0 : DISPLAY_E_FAIL;
}

LONG CDirectDraw7::Convert(DDRAW7_DEVICE &device, DISPLAY_VIEWPORT *viewport) {
  DDRAW7_VIEWPORT *record = RecordOf(viewport);
  if (record->bConverted) return 0;
  if (IsRectEmpty(&viewport->rcSource)) return DISPLAY_E_EMPTY_SOURCE;
  IDirectDrawSurface7 *source = nullptr;
  const LONG made = PictureSurface(device, &source);
  if (made < 0) return made;
  DDBLTFX fx = BltFx();
  // A null destination means the whole RGB surface: the blit scales the source rectangle to it and
  // converts from the FourCC.
  HRESULT hr = record->pRgbSurface->Blt(nullptr, source, &viewport->rcSource, kBltFlags, &fx);
  source->Release();
  // A failed blit has converted nothing: the DC-draw callback would draw on
  // a stale surface and nothing could be shown.
  if (FAILED(hr)) return hr;
  record->bConverted = TRUE;
  return 0;
}

LONG CDirectDraw7::CallDcDraw(DISPLAY_VIEWPORT *viewport) {
  if (!m_pControl || !m_pControl->pfnDcDraw) return 0;
  IDirectDrawSurface7 *surface = RecordOf(viewport)->pRgbSurface;
  HDC dc = nullptr;
  HRESULT hr = surface->GetDC(&dc);
  if (FAILED(hr)) return hr;
  // Held through the callback, which may remove or replace the viewport.
  surface->AddRef();
  const DISPLAY_CONTROL control = *m_pControl;
  DC_DRAW_INFO info{sizeof(DC_DRAW_INFO), dc, viewport->stInfo, {}};
  // A copy of the control is called, so changes the callback makes to the current control do not
  // alter the function or context used.
  control.pfnDcDraw(m_pManager, &info, control.pDcDrawContext);
  // The DC must be handed back before the surface can be blitted.
  hr = surface->ReleaseDC(dc);
  surface->Release();
  return hr;
}

LONG CDirectDraw7::Present(DDRAW7_DEVICE &device, DISPLAY_VIEWPORT *viewport) {
  DDRAW7_VIEWPORT *record = RecordOf(viewport);
  if (!record->bConverted) return DISPLAY_E_FAIL;
  // One clipper serves every viewport on the device, so it is bound to this window on each
  // present.
  HRESULT hr = device.pClipper->SetHWnd(0, viewport->stInfo.hWnd);
  if (FAILED(hr)) return hr;
  POINT corners[2] = {{viewport->rcDest.left, viewport->rcDest.top}, {viewport->rcDest.right, viewport->rcDest.bottom}};
  for (POINT &corner : corners)
    if (!ClientToScreen(viewport->stInfo.hWnd, &corner)) return DISPLAY_E_FAIL;
  // The primary's origin is its monitor's top-left: a corner at screen x 2020 on a monitor
  // starting at 1920 lands at 100.
  RECT onPrimary{corners[0].x - device.rcMonitor.left, corners[0].y - device.rcMonitor.top,
                 corners[1].x - device.rcMonitor.left, corners[1].y - device.rcMonitor.top};
  DDBLTFX fx = BltFx();
  return device.pPrimary->Blt(&onPrimary, record->pRgbSurface, nullptr, kBltFlags, &fx);
}
