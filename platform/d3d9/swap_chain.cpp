/*
 * Builds a Direct3D 9 swap chain that shows a 32-bit XRGB back buffer in an X11 window. Create
 * reads the window's cached place, picks a matching visual, sizes and allocates a PresentImage,
 * wraps it in a Surface and registers an expose callback. Present clips the requested rectangle,
 * puts the image into the target window and records where it landed. Repaint, run on expose, puts
 * again the part of that last presentation that the exposed area covers. lock_ guards presented_
 * and lastDest_, which Present writes and Repaint reads.
 */
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "platform/d3d9/objects.h"

namespace platform::d3d9 {

HRESULT SwapChain::Create(Device *device, const D3DPRESENT_PARAMETERS &parameters, SwapChain **out) {
  Display *display = device->XDisplay();
  HWND window = parameters.hDeviceWindow;
  // What the window is comes from the window cache: making a swap chain
  // (whenever a viewport changes size) waits for no answer of the server.
  WindowPlace place;
  if (!FindWindowPlace(window, &place)) return D3DERR_INVALIDCALL;
  // Back buffers are 32-bit XRGB: only true-colour windows of that layout take them.
  Visual *visual = PresentImage::XrgbVisual(display, place);
  if (visual == nullptr) return D3DERR_NOTAVAILABLE;
  // A zero back-buffer size takes the window's size: BackBufferWidth 0 in an 800-wide window gives
  // width 800.
  UINT width = parameters.BackBufferWidth ? parameters.BackBufferWidth : UINT(place.width);
  UINT height = parameters.BackBufferHeight ? parameters.BackBufferHeight : UINT(place.height);
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  PresentImage *image = PresentImage::Create(display, visual, place.depth, width, height);
  // Each row must hold width * 4 bytes, so a 640-wide image needs a pitch of at least 2560; this
  // failure returns before the device is attached, so nothing has to be detached.
  if (image == nullptr || image->Pitch() < int(width) * 4) {
    delete image;
    return E_OUTOFMEMORY;
  }
  auto *chain = new SwapChain(device, window);
  // Paired with DetachResource in the destructor.
  device->AttachResource();
  chain->backBuffer_ = new Surface(device, image, width, height);
  chain->gc_ = XCreateGC(display, XIdOf(window), 0, nullptr);
  // The lambda holds the raw chain pointer; the destructor's first step, UnwatchExpose, drops it
  // before the GC and back buffer are freed.
  WatchExpose(window, chain, [chain](const RECT &area) { chain->Repaint(area); });
  *out = chain;
  return D3D_OK;
}

SwapChain::~SwapChain() {
  UnwatchExpose(this);
  if (gc_) XFreeGC(device_->XDisplay(), gc_);
  if (backBuffer_) backBuffer_->Release();
  device_->DetachResource();
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **surface) {
  if (surface == nullptr || index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  // The caller receives its own reference and must Release it.
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return D3D_OK;
}

HRESULT SwapChain::Present(const RECT *source, const RECT *dest, HWND overrideWindow, const RGNDATA *dirty,
                           DWORD flags) {
  RECT whole{0, 0, LONG(backBuffer_->Width()), LONG(backBuffer_->Height())};
  RECT from = source ? *source : whole;
  // Clamp the source to the back buffer: {-10, 0, 700, 480} on a 640x480 buffer becomes {0, 0,
  // 640, 480}.
  from.left = std::max(from.left, LONG(0));
  from.top = std::max(from.top, LONG(0));
  from.right = std::min(from.right, whole.right);
  from.bottom = std::min(from.bottom, whole.bottom);
  if (IsRectEmpty(&from)) return D3DERR_INVALIDCALL;
  // The back buffer has the destination's size, so it is put unscaled.
  RECT to = dest ? *dest : RECT{0, 0, from.right - from.left, from.bottom - from.top};
  // area keeps the source's corner but takes the smaller of the source and destination sizes: a
  // 640x480 source into a 320x240 destination gives {0, 0, 320, 240}, with no scaling.
  RECT area{from.left, from.top, from.left + std::min(from.right - from.left, to.right - to.left),
            from.top + std::min(from.bottom - from.top, to.bottom - to.top)};
  if (IsRectEmpty(&area)) return D3DERR_INVALIDCALL;
  HWND target = overrideWindow ? overrideWindow : window_;
  std::lock_guard guard(lock_);
  backBuffer_->Image()->Put(XIdOf(target), gc_, area, to.left, to.top);
  // Only a presentation into the chain's own window is repainted on expose.
  presented_ = target == window_;
  // lastDest_ is in window coordinates and has area's size.
  lastDest_ = RECT{to.left, to.top, to.left + (area.right - area.left), to.top + (area.bottom - area.top)};
  return D3D_OK;
}

void SwapChain::Repaint(const RECT &exposed) {
  std::lock_guard guard(lock_);
  if (!presented_) return;
  // The exposed rectangle intersected with the last destination: exposed {0, 0, 200, 200} and
  // lastDest_ {100, 50, 420, 290} give {100, 50, 200, 200}.
  RECT area{std::max(exposed.left, lastDest_.left), std::max(exposed.top, lastDest_.top),
            std::min(exposed.right, lastDest_.right), std::min(exposed.bottom, lastDest_.bottom)};
  if (IsRectEmpty(&area)) return;
  // area shifted so that lastDest_'s corner becomes 0,0; the example above gives {0, 0, 100, 150}.
  RECT from{area.left - lastDest_.left, area.top - lastDest_.top, area.right - lastDest_.left,
            area.bottom - lastDest_.top};
  backBuffer_->Image()->PutShown(XIdOf(window_), gc_, from, area.left, area.top);
}

}  // namespace platform::d3d9
