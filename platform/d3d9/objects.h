// The objects behind the Direct3D 9 interfaces, shared by the files of this
// layer only.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/kernel/com.h"
#include "platform/surface/surface_pixels.h"
#include "platform/window/present_image.h"
#include "platform/window/window_cache.h"

namespace platform::d3d9 {

bool IsConvertibleFourCC(D3DFORMAT format);
bool IsFormatRefused(D3DFORMAT format);

class Device;

class Surface : public RefCounted<IDirect3DSurface9> {
 public:
  // An offscreen surface in host memory in the layout of a locked YUV surface.
  Surface(Device *device, D3DFORMAT format, UINT width, UINT height);
  // A back buffer over an image that is presented into a window.
  Surface(Device *device, PresentImage *image, UINT width, UINT height);
  // A YUV surface over a caller's tightly packed picture.
  Surface(Device *device, D3DFORMAT format, UINT width, UINT height, BYTE *memory);

  HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  HRESULT GetDC(HDC *dc) override;
  HRESULT ReleaseDC(HDC dc) override;

  // Converts and scales the source area of a YUV surface into the target area.
  HRESULT StretchFrom(Surface &source, const RECT &sourceArea, const RECT &targetArea);

  D3DFORMAT Format() const { return pixels_.Format(); }
  UINT Width() const { return pixels_.Width(); }
  UINT Height() const { return pixels_.Height(); }
  PresentImage *Image() const { return image_; }

 private:
  ~Surface() override;
  // A back buffer's rows may still be read by the server: they are made
  // safe to draw into (and may move) before every drawing.
  void PrepareDrawing(bool renewsAll);
  Device *device_;
  PresentImage *image_ = nullptr;
  SurfacePixels pixels_;
  bool locked_ = false;
  HDC dc_ = nullptr;
};

class SwapChain : public RefCounted<IDirect3DSwapChain9> {
 public:
  static HRESULT Create(Device *device, const D3DPRESENT_PARAMETERS &parameters, SwapChain **out);
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **surface) override;
  HRESULT Present(const RECT *source, const RECT *dest, HWND overrideWindow, const RGNDATA *dirty,
                  DWORD flags) override;

 private:
  SwapChain(Device *device, HWND window) : device_(device), window_(window) {}
  ~SwapChain() override;
  void Repaint(const RECT &area);

  Device *device_;
  HWND window_;
  Surface *backBuffer_ = nullptr;
  GC gc_ = nullptr;
  std::mutex lock_;  // presentation against repaints from the expose thread
  bool presented_ = false;
  RECT lastDest_{};
};

class Device : public RefCounted<IDirect3DDevice9> {
 public:
  Device(IDirect3D9 *parent, const D3DPRESENT_PARAMETERS &parameters, Display *display);

  HRESULT TestCooperativeLevel() override;
  HRESULT Reset(D3DPRESENT_PARAMETERS *parameters) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9 **surface, HANDLE *shared) override;
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *parameters, IDirect3DSwapChain9 **swapChain) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                      const RECT *destRect, D3DTEXTUREFILTERTYPE filter) override;

  Display *XDisplay() const { return display_; }
  // Surfaces and swap chains hold the device; while any lives, Reset fails.
  void AttachResource() {
    AddRef();
    ++resources_;
  }
  void DetachResource() {
    --resources_;
    Release();
  }

 private:
  ~Device() override;
  IDirect3D9 *parent_;
  D3DPRESENT_PARAMETERS parameters_;
  Display *display_;
  std::atomic<int> resources_{0};
  bool inScene_ = false;
};

}  // namespace platform::d3d9
