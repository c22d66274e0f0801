/*
 * Implements the Direct3D 9 entry object and its devices over this layer's surfaces and swap
 * chains. Direct3DCreate9 takes the monitor list once, and the Direct3D object checks every
 * adapter index against that list before handing out Devices, each over an X display connection of
 * its own. Devices check each request and leave pixel work to Surface and SwapChain. Two
 * process-wide pieces of state steer all devices: g_deviceState, written by SetDeviceState and
 * read by TestCooperativeLevel, Reset and CreateAdditionalSwapChain, and the refused-format set,
 * which SetFormatRefused edits and the format checks read under its mutex.
 */
#include <set>

#include "platform/d3d9/objects.h"
#include "platform/kernel/modules.h"

namespace platform::d3d9 {
namespace {

// One state for every device at once, not one per device; it stays D3D_OK until SetDeviceState
// changes it.
std::atomic<HRESULT> g_deviceState{D3D_OK};

struct RefusedFormats {
  std::mutex lock;
  std::set<D3DFORMAT> formats;
};

// Built once on first use and never deleted, so the mutex and set stay usable however late a
// thread calls, with no destruction order at exit to worry about.
RefusedFormats &Refused() {
  static auto *refused = new RefusedFormats;
  return *refused;
}

// One adapter per monitor, as the monitors were when the object was made.
class Direct3D : public RefCounted<IDirect3D9> {
 public:
  explicit Direct3D(std::vector<HMONITOR> monitors) : monitors_(std::move(monitors)) {}

  UINT GetAdapterCount() override { return UINT(monitors_.size()); }

  HMONITOR GetAdapterMonitor(UINT adapter) override {
    return adapter < monitors_.size() ? monitors_[adapter] : nullptr;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) override {
    // Only hardware devices exist here, and the caps carry nothing beyond the device type and the
    // adapter.
    if (caps == nullptr || adapter >= monitors_.size() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{type, adapter};
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                       D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **device) override {
    if (device == nullptr || parameters == nullptr || adapter >= monitors_.size() || type != D3DDEVTYPE_HAL)
      return D3DERR_INVALIDCALL;
    // hDeviceWindow wins, and focusWindow is the fallback; whichever is chosen must be a live
    // window.
    HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
    if (!IsWindow(window)) return D3DERR_INVALIDCALL;
    // Every device talks to the server over a connection of its own.
    Display *display = OpenLibraryDisplay();
    // The Device owns this connection and closes it in its destructor.
    if (display == nullptr) return D3DERR_NOTAVAILABLE;
    *device = new Device(this, *parameters, display);
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) override {
    MONITORINFO info{};
    info.cbSize = sizeof(MONITORINFO);
    // The size comes from the monitor's rectangle, so a monitor spanning 1920 to 3840 horizontally
    // reports a width of 1920. The refresh rate is always 60 and the format always XRGB.
    if (mode == nullptr || adapter >= monitors_.size() || !GetMonitorInfoW(monitors_[adapter], &info))
      return D3DERR_INVALIDCALL;
    *mode = D3DDISPLAYMODE{UINT(info.rcMonitor.right - info.rcMonitor.left),
                           UINT(info.rcMonitor.bottom - info.rcMonitor.top), 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT format) override {
    // Only XRGB adapters and plain surfaces are answered; any other query is an invalid call, not
    // a missing format.
    if (adapter >= monitors_.size() || type != D3DDEVTYPE_HAL || adapterFormat != D3DFMT_X8R8G8B8 ||
        resourceType != D3DRTYPE_SURFACE)
      return D3DERR_INVALIDCALL;
    if (format == D3DFMT_X8R8G8B8) return D3D_OK;
    return IsConvertibleFourCC(format) && !IsFormatRefused(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                      D3DFORMAT targetFormat) override {
    if (adapter >= monitors_.size() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    // The conversion has to end in XRGB and start from a convertible FourCC the tests have not
    // refused.
    return IsConvertibleFourCC(sourceFormat) && !IsFormatRefused(sourceFormat) && targetFormat == D3DFMT_X8R8G8B8
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  }

 private:
  std::vector<HMONITOR> monitors_;
};

const ProcEntry kExports[] = {
    {"Direct3DCreate9", AsProc(Direct3DCreate9)},
};

}  // namespace

// Takes the same mutex as SetFormatRefused, so it can be called from any thread.
bool IsFormatRefused(D3DFORMAT format) {
  auto &refused = Refused();
  std::lock_guard guard(refused.lock);
  return refused.formats.count(format) > 0;
}

Device::Device(IDirect3D9 *parent, const D3DPRESENT_PARAMETERS &parameters, Display *display)
    : parent_(parent), parameters_(parameters), display_(display) {
  // The device keeps its parent alive and releases it only after the display is closed.
  parent_->AddRef();
}

Device::~Device() {
  CloseLibraryDisplay(display_);
  parent_->Release();
}

HRESULT Device::TestCooperativeLevel() { return g_deviceState.load(); }

HRESULT Device::Reset(D3DPRESENT_PARAMETERS *parameters) {
  // Fails while any surface or swap chain still holds the device (resources_ above zero).
  if (parameters == nullptr || resources_ > 0) return D3DERR_INVALIDCALL;
  HRESULT state = g_deviceState.load();
  if (state == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
  // Compare-exchange clears only the NOTRESET value it saw, so a state set meanwhile by
  // SetDeviceState is not overwritten.
  if (state == D3DERR_DEVICENOTRESET) g_deviceState.compare_exchange_strong(state, D3D_OK);
  parameters_ = *parameters;
  return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9 **surface, HANDLE *shared) {
  const bool callersMemory = shared != nullptr;
  // A zero or larger-than-16384 side is rejected before any allocation.
  if (surface == nullptr || width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  // The caller's memory has to be system memory, and *shared has to point at the pixels.
  if (callersMemory && (pool != D3DPOOL_SYSTEMMEM || *shared == nullptr)) return D3DERR_INVALIDCALL;
  if (!IsConvertibleFourCC(format) || IsFormatRefused(format)) return D3DERR_NOTAVAILABLE;
  // Packed rows of an odd width end inside a pixel pair, which is read whole.
  if (callersMemory && (width % 2 != 0 || height % 2 != 0)) return D3DERR_NOTAVAILABLE;
  *surface = callersMemory ? new Surface(this, format, width, height, static_cast<BYTE *>(*shared))
                           : new Surface(this, format, width, height);
  return D3D_OK;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *parameters, IDirect3DSwapChain9 **swapChain) {
  if (parameters == nullptr || swapChain == nullptr) return D3DERR_INVALIDCALL;
  // Any state other than D3D_OK refuses new swap chains.
  if (g_deviceState.load() != D3D_OK) return D3DERR_DEVICELOST;
  SwapChain *made = nullptr;
  HRESULT result = SwapChain::Create(this, *parameters, &made);
  // *swapChain is written only on success, so a failure leaves it untouched.
  if (SUCCEEDED(result)) *swapChain = made;
  return result;
}

HRESULT Device::BeginScene() {
  // Scenes do not nest, and each EndScene has to match a BeginScene.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                            const RECT *destRect, D3DTEXTUREFILTERTYPE filter) {
  // The cast relies on every surface coming from this layer.
  auto *from = static_cast<Surface *>(source);
  auto *to = static_cast<Surface *>(dest);
  if (from == nullptr || to == nullptr || from == to) return D3DERR_INVALIDCALL;
  RECT fromArea = sourceRect ? *sourceRect : RECT{0, 0, LONG(from->Width()), LONG(from->Height())};
  RECT toArea = destRect ? *destRect : RECT{0, 0, LONG(to->Width()), LONG(to->Height())};
  // Each area has to be non-empty and lie within its surface: on a 640 x 480 surface, {0, 0, 641,
  // 480} fails.
  auto inside = [](const RECT &r, const Surface *s) {
    return !IsRectEmpty(&r) && r.left >= 0 && r.top >= 0 && r.right <= LONG(s->Width()) &&
           r.bottom <= LONG(s->Height());
  };
  if (!inside(fromArea, from) || !inside(toArea, to)) return D3DERR_INVALIDCALL;
  return to->StretchFrom(*from, fromArea, toArea);
}

}  // namespace platform::d3d9

namespace platform {

std::span<const ProcEntry> D3d9Exports() { return d3d9::kExports; }

// A plain atomic store, seen by the next TestCooperativeLevel on any device.
void SetDeviceState(HRESULT state) { d3d9::g_deviceState = state; }

void SetFormatRefused(D3DFORMAT format, bool refused) {
  auto &formats = d3d9::Refused();
  std::lock_guard guard(formats.lock);
  // Inserting twice or erasing a format that is absent is harmless.
  if (refused)
    formats.formats.insert(format);
  else
    formats.formats.erase(format);
}

}  // namespace platform

IDirect3D9 *Direct3DCreate9(UINT sdkVersion) {
  // Any other version gets nullptr, and so does a desktop with no monitors.
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  std::vector<HMONITOR> monitors = platform::ListMonitors();
  if (monitors.empty()) return nullptr;
  return new platform::d3d9::Direct3D(std::move(monitors));
}
