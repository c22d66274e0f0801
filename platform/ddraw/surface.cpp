/*
 * Implements DirectDraw surfaces: a primary surface holding no pixels that blits into its
 * clipper's window, and offscreen surfaces whose SurfacePixels live in host memory or in the
 * caller's memory. Each surface records the loss generation when made or restored, and Lost
 * compares it with the global counter. Lock and GetDC make a surface busy until Unlock or
 * ReleaseDC; Lock, Blt and GetDC refuse lost or busy surfaces. Offscreen blits go through
 * StretchFrom into XRGB destinations only, and blits onto the primary go through BltToWindow,
 * which first converts or scales into scaled_ when needed.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ddraw/objects.h"
#include "platform/window/window_dc.h"

namespace platform::ddraw {
Surface::Surface(HMONITOR monitor) : monitor_(monitor), generation_(g_lossGeneration.load()) {}

Surface::Surface(DWORD format, UINT width, UINT height)
    : pixels_(std::make_unique<SurfacePixels>(format, width, height)), generation_(g_lossGeneration.load()) {}

Surface::Surface(DWORD format, UINT width, UINT height, BYTE *memory)
    : pixels_(std::make_unique<SurfacePixels>(format, width, height, memory)), generation_(g_lossGeneration.load()),
      callersMemory_(true) {}

Surface::~Surface() {
  if (dc_) DeleteImageDC(dc_);
  if (clipper_) clipper_->Release();
}

HRESULT Surface::SetClipper(IDirectDrawClipper *clipper) {
  // AddRef before Release, so setting the same clipper again does not free it.
  if (clipper) clipper->AddRef();
  if (clipper_) clipper_->Release();
  // Only Clipper objects from CreateClipper may be passed here.
  clipper_ = static_cast<Clipper *>(clipper);
  return DD_OK;
}

HRESULT Surface::IsLost() { return Lost() ? DDERR_SURFACELOST : DD_OK; }

HRESULT Surface::Restore() {
  // A surface that is not lost keeps its contents.
  if (!Lost()) return DD_OK;
  if (g_restoreFails) return DDERR_WRONGMODE;
  // What a lost surface held is gone: its owner fills it again.
  if (pixels_ && !locked_) std::memset(pixels_->Bits(), 0, size_t(pixels_->Pitch()) * pixels_->Height());
  generation_ = g_lossGeneration.load();
  return DD_OK;
}

void Surface::Describe(DDSURFACEDESC2 *desc) const {
  // Keeps the caller's dwSize and clears the rest.
  const DWORD size = desc->dwSize;
  *desc = DDSURFACEDESC2{};
  desc->dwSize = size;
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc->dwWidth = pixels_->Width();
  desc->dwHeight = pixels_->Height();
  // Caller memory is reported as system memory, every other offscreen surface as video memory.
  desc->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (callersMemory_ ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
  DDPIXELFORMAT &format = desc->ddpfPixelFormat;
  format.dwSize = sizeof(DDPIXELFORMAT);
  if (pixels_->Format() == kSurfaceXrgb) {
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 32;
    format.dwRBitMask = 0xFF0000;
    format.dwGBitMask = 0xFF00;
    format.dwBBitMask = 0xFF;
  } else {
    format.dwFlags = DDPF_FOURCC;
    format.dwFourCC = pixels_->Format();
  }
}

HRESULT Surface::Lock(RECT *rect, DDSURFACEDESC2 *desc, DWORD, HANDLE) {
  if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (pixels_ == nullptr) return DDERR_UNSUPPORTED;  // the screen itself is not ours to lock
  if (Lost()) return DDERR_SURFACELOST;
  if (Busy()) return DDERR_SURFACEBUSY;
  if (rect && !pixels_->Holds(*rect)) return DDERR_INVALIDRECT;
  Describe(desc);
  desc->dwFlags |= DDSD_PITCH | DDSD_LPSURFACE;
  desc->lPitch = pixels_->Pitch();
  // Points at the rectangle's top-left pixel while lPitch stays the full row pitch.
  desc->lpSurface = pixels_->At(rect ? *rect : pixels_->Whole());
  locked_ = true;
  return DD_OK;
}

HRESULT Surface::Unlock(RECT *) {
  // Unlock without a Lock fails; the rectangle is ignored.
  if (!locked_) return DDERR_NOTLOCKED;
  locked_ = false;
  return DD_OK;
}

HRESULT Surface::Blt(RECT *destRect, IDirectDrawSurface7 *sourceSurface, RECT *sourceRect, DWORD, DDBLTFX *fx) {
  auto *source = static_cast<Surface *>(sourceSurface);
  // The primary has no pixels, so it can never be a source; a surface cannot blit onto itself.
  if (source == nullptr || source == this || source->pixels_ == nullptr) return DDERR_INVALIDPARAMS;
  if (fx && fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
  // Loss is reported before busyness.
  if (Lost() || source->Lost()) return DDERR_SURFACELOST;
  if (Busy() || source->Busy()) return DDERR_SURFACEBUSY;
  const RECT from = sourceRect ? *sourceRect : source->pixels_->Whole();
  if (!source->pixels_->Holds(from)) return DDERR_INVALIDRECT;
  if (pixels_ == nullptr) return BltToWindow(destRect, *source, from);
  // YUV destinations are refused; only XRGB ones are stretched into.
  if (pixels_->Format() != kSurfaceXrgb) return DDERR_UNSUPPORTED;
  const RECT to = destRect ? *destRect : pixels_->Whole();
  if (!pixels_->Holds(to)) return DDERR_INVALIDRECT;
  return pixels_->StretchFrom(*source->pixels_, from, to) ? DD_OK : DDERR_OUTOFMEMORY;
}

HRESULT Surface::BltToWindow(const RECT *destRect, const Surface &source, const RECT &from) {
  HWND window = clipper_ ? clipper_->Window() : nullptr;
  if (window == nullptr) return DDERR_NOCLIPLIST;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(MONITORINFO);
  if (!GetMonitorInfoW(monitor_, &monitor)) return DDERR_GENERIC;
  // The monitor's whole area in coordinates relative to its own top-left.
  const RECT whole{0, 0, monitor.rcMonitor.right - monitor.rcMonitor.left,
                   monitor.rcMonitor.bottom - monitor.rcMonitor.top};
  const RECT to = destRect ? *destRect : whole;
  const LONG width = to.right - to.left, height = to.bottom - to.top;
  if (width <= 0 || height <= 0 || UINT(width) > kLargestSide || UINT(height) > kLargestSide) return DDERR_INVALIDRECT;
  // Monitor coordinates to the window's client coordinates.
  POINT origin{0, 0};
  // Screen position of the window's client origin.
  if (!ClientToScreen(window, &origin)) return DDERR_INVALIDPARAMS;
  // Far outside any window, a place is as good as one just outside it.
  auto place = [](int64_t v) { return int(std::clamp<int64_t>(v, -int64_t(kLargestSide), INT32_MAX / 2)); };
  const int x = place(int64_t(to.left) + monitor.rcMonitor.left - origin.x);
  const int y = place(int64_t(to.top) + monitor.rcMonitor.top - origin.y);
  const SurfacePixels *shown = source.pixels_.get();
  RECT area = from;
  // The source is drawn directly only when it is XRGB and the sizes match; otherwise scaled_ is
  // reused if it already has the destination's size.
  if (shown->Format() != kSurfaceXrgb || from.right - from.left != width || from.bottom - from.top != height) {
    if (scaled_ == nullptr || scaled_->Width() != UINT(width) || scaled_->Height() != UINT(height))
      scaled_ = std::make_unique<SurfacePixels>(kSurfaceXrgb, UINT(width), UINT(height));
    if (!scaled_->StretchFrom(*shown, from, scaled_->Whole())) return DDERR_OUTOFMEMORY;
    shown = scaled_.get();
    area = scaled_->Whole();
  }
  return DrawIntoWindow(window, shown->Bits(), shown->Pitch(), area, x, y) ? DD_OK : DDERR_GENERIC;
}

HRESULT Surface::GetDC(HDC *dc) {
  if (dc == nullptr) return DDERR_INVALIDPARAMS;
  if (pixels_ == nullptr || pixels_->Format() != kSurfaceXrgb) return DDERR_UNSUPPORTED;
  if (Lost()) return DDERR_SURFACELOST;
  if (Busy()) return DDERR_SURFACEBUSY;
  // The DC draws straight into the surface's pixels, and it marks the surface busy until
  // ReleaseDC.
  dc_ = CreateImageDC(pixels_->Bits(), int(pixels_->Width()), int(pixels_->Height()), pixels_->Pitch());
  if (dc_ == nullptr) return DDERR_GENERIC;
  *dc = dc_;
  return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
  // Only the DC this surface handed out is accepted.
  if (dc == nullptr || dc != dc_) return DDERR_INVALIDPARAMS;
  DeleteImageDC(dc_);
  dc_ = nullptr;
  return DD_OK;
}

}  // namespace platform::ddraw
