// The objects behind the DirectDraw 7 interfaces, shared by the files of this
// layer only.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/surface/surface_pixels.h"

namespace platform::ddraw {

constexpr UINT kLargestSide = 16384;

// Surfaces made before the last loss are lost until restored.
extern std::atomic<unsigned> g_lossGeneration;
extern std::atomic<bool> g_restoreFails;

class Clipper : public RefCounted<IDirectDrawClipper> {
 public:
  HRESULT SetHWnd(DWORD flags, HWND window) override;
  HWND Window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

class Surface : public RefCounted<IDirectDrawSurface7> {
 public:
  // The primary surface of a monitor: it holds no pixels of its own.
  explicit Surface(HMONITOR monitor);
  // An offscreen surface in host memory.
  Surface(DWORD format, UINT width, UINT height);
  // A YUV surface over a caller's tightly packed picture, in system memory.
  Surface(DWORD format, UINT width, UINT height, BYTE *memory);

  HRESULT SetClipper(IDirectDrawClipper *clipper) override;
  HRESULT IsLost() override;
  HRESULT Restore() override;
  HRESULT Lock(RECT *rect, DDSURFACEDESC2 *desc, DWORD flags, HANDLE event) override;
  HRESULT Unlock(RECT *rect) override;
  HRESULT Blt(RECT *destRect, IDirectDrawSurface7 *source, RECT *sourceRect, DWORD flags, DDBLTFX *fx) override;
  HRESULT GetDC(HDC *dc) override;
  HRESULT ReleaseDC(HDC dc) override;

 private:
  ~Surface() override;
  // System memory is never lost.
  bool Lost() const { return !callersMemory_ && generation_ < g_lossGeneration.load(); }
  bool Busy() const { return locked_ || dc_ != nullptr; }
  void Describe(DDSURFACEDESC2 *desc) const;
  HRESULT BltToWindow(const RECT *destRect, const Surface &source, const RECT &from);

  HMONITOR monitor_ = nullptr;  // primary surfaces only
  std::unique_ptr<SurfacePixels> pixels_;
  std::unique_ptr<SurfacePixels> scaled_;  // primary surfaces: a scaled source on its way to the window
  Clipper *clipper_ = nullptr;
  unsigned generation_;
  bool callersMemory_ = false;
  bool locked_ = false;
  HDC dc_ = nullptr;
};

}  // namespace platform::ddraw
