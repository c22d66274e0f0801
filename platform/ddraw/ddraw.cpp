/*
 * Provides the DirectDraw 7 entry points and the per-monitor DirectDraw object. Enumeration
 * reports a display driver and, on request, one id per monitor built from its index in
 * ListMonitors; DirectDrawCreateEx maps an id back to a monitor by the same index. Each DirectDraw
 * object copies the process-wide FourCC list under its mutex when made, so later
 * SetDirectDrawFourCCs calls affect only objects made afterward. CreateSurface needs
 * SetCooperativeLevel first, then makes a primary, a host-memory offscreen or a caller-memory YUV
 * surface. The loss counter and restore-failure flag are atomics that the surfaces read.
 */
#include <algorithm>
#include <mutex>

#include "platform/ddraw/objects.h"
#include "platform/kernel/modules.h"

const IID IID_IDirectDraw7 = {0x6B1C2E41, 0x51D3, 0x4A77, {0x9E, 0x02, 0x3C, 0x41, 0x8A, 0x5D, 0x20, 0x07}};

namespace platform::ddraw {

std::atomic<unsigned> g_lossGeneration{0};
std::atomic<bool> g_restoreFails{false};

namespace {

// The first character goes in the low byte: for FourCC('Y', 'U', 'Y', '2'), 'Y' is bits 0-7 and
// '2' bits 24-31.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

// Every FourCC the surfaces convert.
constexpr DWORD kAllFourCCs[] = {FourCC('I', '4', '2', '0'), FourCC('Y', 'V', '1', '2'), FourCC('N', 'V', '1', '2'),
                                 FourCC('N', 'V', '2', '1'), FourCC('Y', 'U', 'Y', '2'), FourCC('Y', 'V', 'Y', 'U'),
                                 FourCC('U', 'Y', 'V', 'Y'), FourCC('I', 'Y', 'U', '2')};

struct DriverFourCCs {
  std::mutex lock;
  // Starts out with every convertible code, as ResetDirectDrawFourCCs restores.
  std::vector<DWORD> fourccs{std::begin(kAllFourCCs), std::end(kAllFourCCs)};
};

DriverFourCCs &Reported() {
  // Never deleted, so it stays usable during static destruction.
  static auto *reported = new DriverFourCCs;
  return *reported;
}

// The id of the driver of the n-th monitor.
GUID MonitorGuid(size_t index) {
  // Only the low 16 bits of index are kept, in the last two bytes.
  return GUID{0x6B1C2E42, 0x51D3, 0x4A77, {0x9E, 0x02, 0x3C, 0x41, 0x8A, 0x5D, BYTE(index >> 8), BYTE(index)}};
}

// The alpha mask is not checked, so any value there is accepted.
bool IsXrgb(const DDPIXELFORMAT &format) {
  return (format.dwFlags & DDPF_RGB) && format.dwRGBBitCount == 32 && format.dwRBitMask == 0xFF0000 &&
         format.dwGBitMask == 0xFF00 && format.dwBBitMask == 0xFF;
}

// The DirectDraw object of one monitor, with the FourCCs its driver had
// when it was made.
class DirectDraw : public RefCounted<IDirectDraw7> {
 public:
  explicit DirectDraw(HMONITOR monitor) : monitor_(monitor) {
    auto &reported = Reported();
    std::lock_guard guard(reported.lock);
    fourccs_ = reported.fourccs;
  }

  HRESULT GetFourCCCodes(DWORD *count, DWORD *codes) override {
    if (count == nullptr) return DDERR_INVALIDPARAMS;
    // Copies at most *count codes, then sets *count to the full number: *count 3 with 8 codes
    // copies 3 and sets 8.
    if (codes) std::copy_n(fourccs_.begin(), std::min<size_t>(*count, fourccs_.size()), codes);
    *count = DWORD(fourccs_.size());
    return DD_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    // Only the windowed, shared level is offered.
    if (!(flags & DDSCL_NORMAL) || (window && !IsWindow(window))) return DDERR_INVALIDPARAMS;
    cooperative_ = true;
    return DD_OK;
  }

  HRESULT CreateSurface(DDSURFACEDESC2 *desc, IDirectDrawSurface7 **surface, IUnknown *outer) override {
    if (desc == nullptr || surface == nullptr || outer || desc->dwSize != sizeof(DDSURFACEDESC2) ||
        !(desc->dwFlags & DDSD_CAPS))
      return DDERR_INVALIDPARAMS;
    if (!cooperative_) return DDERR_NOCOOPERATIVELEVELSET;
    const DWORD caps = desc->ddsCaps.dwCaps;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
      // A primary surface's size and format come from its monitor, so asking for either is
      // rejected.
      if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
      *surface = new Surface(monitor_);
      return DD_OK;
    }
    const DWORD sized = DDSD_WIDTH | DDSD_HEIGHT;
    // Offscreen surfaces need DDSCAPS_OFFSCREENPLAIN and both sizes, each from 1 to kLargestSide.
    if (!(caps & DDSCAPS_OFFSCREENPLAIN) || (desc->dwFlags & sized) != sized || desc->dwWidth == 0 ||
        desc->dwHeight == 0 || desc->dwWidth > kLargestSide || desc->dwHeight > kLargestSide)
      return DDERR_INVALIDPARAMS;
    DWORD format = kSurfaceXrgb;  // the display's own
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
      const DDPIXELFORMAT &pixels = desc->ddpfPixelFormat;
      if (pixels.dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
      if (pixels.dwFlags & DDPF_FOURCC) {
        // The code must be in this object's copy and convertible; after SetDirectDrawFourCCs with
        // an empty list every FourCC is refused.
        if (std::find(fourccs_.begin(), fourccs_.end(), pixels.dwFourCC) == fourccs_.end() ||
            !IsSurfaceFourCC(pixels.dwFourCC))
          return DDERR_INVALIDPIXELFORMAT;
        format = pixels.dwFourCC;
      } else if (!IsXrgb(pixels)) {
        return DDERR_INVALIDPIXELFORMAT;
      }
    }
    if (desc->dwFlags & DDSD_LPSURFACE) return OverCallersMemory(*desc, format, surface);
    *surface = new Surface(format, desc->dwWidth, desc->dwHeight);
    return DD_OK;
  }

  // A YUV surface in system memory over the caller's packed picture.
  static HRESULT OverCallersMemory(const DDSURFACEDESC2 &desc, DWORD format, IDirectDrawSurface7 **surface) {
    // Caller memory must be system memory, not video, with a given pitch and non-null pointer, YUV
    // only, and lPitch exactly width times FirstPlaneBytes: if that is 1, a 640-wide picture needs
    // lPitch 640.
    if (!(desc.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) || (desc.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) ||
        !(desc.dwFlags & DDSD_PITCH) || desc.lpSurface == nullptr || format == kSurfaceXrgb ||
        desc.lPitch != LONG(desc.dwWidth) * FirstPlaneBytes(format))
      return DDERR_INVALIDPARAMS;
    // Packed rows of an odd width end inside a pixel pair, which is read whole.
    if (desc.dwWidth % 2 != 0 || desc.dwHeight % 2 != 0) return DDERR_UNSUPPORTED;
    *surface = new Surface(format, desc.dwWidth, desc.dwHeight, static_cast<BYTE *>(desc.lpSurface));
    return DD_OK;
  }

  HRESULT CreateClipper(DWORD, IDirectDrawClipper **clipper, IUnknown *outer) override {
    if (clipper == nullptr || outer) return DDERR_INVALIDPARAMS;
    *clipper = new Clipper;
    return DD_OK;
  }

 private:
  HMONITOR monitor_;
  std::vector<DWORD> fourccs_;
  bool cooperative_ = false;
};

// The names by which DdrawExports hands these functions out.
const ProcEntry kExports[] = {
    {"DirectDrawEnumerateExA", AsProc(DirectDrawEnumerateExA)},
    {"DirectDrawCreateEx", AsProc(DirectDrawCreateEx)},
};

}  // namespace

HRESULT Clipper::SetHWnd(DWORD, HWND window) {
  // A null window is accepted and unbinds the clipper.
  if (window && !IsWindow(window)) return DDERR_INVALIDPARAMS;
  window_ = window;
  return DD_OK;
}

}  // namespace platform::ddraw

namespace platform {

std::span<const ProcEntry> DdrawExports() { return ddraw::kExports; }

void SetDirectDrawFourCCs(std::span<const DWORD> fourccs) {
  auto &reported = ddraw::Reported();
  std::lock_guard guard(reported.lock);
  // Replaces the list; DirectDraw objects already made keep their own copy.
  reported.fourccs.assign(fourccs.begin(), fourccs.end());
}

void ResetDirectDrawFourCCs() { SetDirectDrawFourCCs(ddraw::kAllFourCCs); }

// Every surface whose generation is older now reports itself lost.
void LoseDirectDrawSurfaces() { ++ddraw::g_lossGeneration; }

void SetDirectDrawRestoreFails(bool failing) { ddraw::g_restoreFails = failing; }

}  // namespace platform

using namespace platform::ddraw;

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void *context, DWORD flags) {
  if (callback == nullptr) return DDERR_INVALIDPARAMS;
  // Writable arrays, since the callback takes char pointers.
  char description[] = "Display driver", name[] = "display";
  // The display driver comes first, with a null id and no monitor; false from the callback ends
  // here.
  if (!callback(nullptr, description, name, context, nullptr)) return DD_OK;
  if (!(flags & DDENUM_ATTACHEDSECONDARYDEVICES)) return DD_OK;
  const std::vector<HMONITOR> monitors = platform::ListMonitors();
  // Index i gives the id that DirectDrawCreateEx matches against the same position in
  // ListMonitors.
  for (size_t i = 0; i < monitors.size(); ++i) {
    GUID guid = MonitorGuid(i);
    if (!callback(&guid, description, name, context, monitors[i])) break;
  }
  return DD_OK;
}

HRESULT DirectDrawCreateEx(GUID *guid, void **object, REFIID iid, IUnknown *outer) {
  if (object == nullptr) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(iid == IID_IDirectDraw7)) return E_NOINTERFACE;
  HMONITOR monitor = nullptr;
  if (guid == nullptr) {
    monitor = MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
  } else {
    const std::vector<HMONITOR> monitors = platform::ListMonitors();
    // An id matching no current monitor ends in DDERR_INVALIDDIRECTDRAWGUID.
    for (size_t i = 0; i < monitors.size() && monitor == nullptr; ++i)
      if (*guid == MonitorGuid(i)) monitor = monitors[i];
  }
  if (monitor == nullptr) return DDERR_INVALIDDIRECTDRAWGUID;
  *object = static_cast<IDirectDraw7 *>(new DirectDraw(monitor));
  return DD_OK;
}
