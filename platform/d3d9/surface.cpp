/*
 * Implements Surface over SurfacePixels, which hold owned memory, a caller's buffer or a
 * PresentImage's back buffer. Each surface holds its device through AttachResource until it is
 * destroyed. A lock and a device context exclude each other and StretchFrom. A back buffer's image
 * is prepared again before each drawing and the pixels rebound to it, because its bits may move.
 */
#include "platform/d3d9/objects.h"

namespace platform::d3d9 {

static_assert(D3DFMT_X8R8G8B8 == kSurfaceXrgb, "back buffers hold XRGB surface pixels");

bool IsConvertibleFourCC(D3DFORMAT format) { return IsSurfaceFourCC(format); }

Surface::Surface(Device *device, D3DFORMAT format, UINT width, UINT height)
    : device_(device), pixels_(format, width, height) {
  device_->AttachResource();
}

Surface::Surface(Device *device, PresentImage *image, UINT width, UINT height)
    : device_(device), image_(image), pixels_(image->Bits(), image->Pitch(), width, height) {
  device_->AttachResource();
}

Surface::Surface(Device *device, D3DFORMAT format, UINT width, UINT height, BYTE *memory)
    : device_(device), pixels_(format, width, height, memory) {
  device_->AttachResource();
}

Surface::~Surface() {
  if (dc_) DeleteImageDC(dc_);
  delete image_;
  // Detaching comes last, so the device outlives the DC and image teardown above.
  device_->DetachResource();
}

void Surface::PrepareDrawing(bool renewsAll) {
  // Only back buffers sit over a PresentImage; other surfaces draw into memory that never moves.
  if (image_ == nullptr) return;
  image_->PrepareDrawing(renewsAll);
  pixels_.Rebind(image_->Bits());
}

HRESULT Surface::LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) {
  // One access at a time: a second lock, or a lock while a DC is out, is refused.
  if (locked == nullptr || locked_ || dc_) return D3DERR_INVALIDCALL;
  if (rect && !pixels_.Holds(*rect)) return D3DERR_INVALIDCALL;
  PrepareDrawing(false);
  locked_ = true;
  *locked = D3DLOCKED_RECT{pixels_.Pitch(), pixels_.At(rect ? *rect : pixels_.Whole())};
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

HRESULT Surface::GetDC(HDC *dc) {
  // A DC is only given for XRGB pixels, and only while the surface is not locked.
  if (dc == nullptr || Format() != D3DFMT_X8R8G8B8 || locked_ || dc_) return D3DERR_INVALIDCALL;
  PrepareDrawing(false);
  dc_ = CreateImageDC(pixels_.Bits(), int(Width()), int(Height()), pixels_.Pitch());
  if (dc_ == nullptr) return E_FAIL;
  *dc = dc_;
  return D3D_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
  if (dc == nullptr || dc != dc_) return D3DERR_INVALIDCALL;
  DeleteImageDC(dc_);
  dc_ = nullptr;
  return D3D_OK;
}

HRESULT Surface::StretchFrom(Surface &source, const RECT &from, const RECT &to) {
  const RECT whole = pixels_.Whole();
  if (Format() != D3DFMT_X8R8G8B8 || !IsConvertibleFourCC(source.Format()) || locked_ || source.locked_ || dc_)
    return D3DERR_INVALIDCALL;
  // The image may be renewed whole only when the target covers the entire surface, as {0, 0, 1920,
  // 1080} does on a 1920 x 1080 back buffer, because every pixel gets overwritten.
  PrepareDrawing(EqualRect(&to, &whole));
  return pixels_.StretchFrom(source.pixels_, from, to) ? D3D_OK : E_OUTOFMEMORY;
}

}  // namespace platform::d3d9
