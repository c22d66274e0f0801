/*
 * Shared viewport bookkeeping, picture checks and pixel copies for the display back-ends.
 * Viewports sit in a std::list, and their back-end records are made, emptied and deleted through
 * the back-end's hooks as viewports are added again or removed. SetPicture keeps pointers to the
 * caller's picture and control, calling OnPictureChanged first so a back-end still sees the old
 * picture through CurrentPicture. Each render validates the current picture and recomputes the
 * viewport's clipped rectangles. CopyYuv2Surface moves a tightly packed picture into a pitched
 * surface under a fault guard.
 */
#include "korvex/render/base_display.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/guard/guard.h"
#include "platform/kernel/text.h"
#include "platform/window/window.h"

namespace {

constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

struct DisplayFormat {
  DWORD fourcc;
  DWORD bits;
};

// Bits per pixel of each format the displays take; any other FourCC gets 0 from
// GetDisplayBitsPerPixel, which IsDisplayFourCC and ValidatePicture treat as unsupported.
constexpr DisplayFormat kDisplayFormats[] = {
    {FourCC('I', '4', '2', '0'), 12}, {FourCC('Y', 'V', '1', '2'), 12}, {FourCC('N', 'V', '1', '2'), 12},
    {FourCC('N', 'V', '2', '1'), 12}, {FourCC('Y', 'U', 'Y', '2'), 16}, {FourCC('Y', 'V', 'Y', 'U'), 16},
    {FourCC('U', 'Y', 'V', 'Y'), 16}, {FourCC('I', 'Y', 'U', '2'), 24},
};

// Each side advances by its own pitch, so a surface row padded past the picture's width keeps its
// padding untouched.
void CopyRows(BYTE *to, size_t toPitch, const BYTE *from, size_t fromPitch, size_t bytes, size_t rows) {
  for (size_t row = 0; row < rows; ++row) std::memcpy(to + row * toPitch, from + row * fromPitch, bytes);
}

// The picture's tightly packed rows into surface rows pitch bytes apart; the
// chroma planes of the 4:2:0 formats keep the picture's order.
void CopyPictureRows(DWORD fourcc, BYTE *surface, size_t pitch, const BYTE *yuv, size_t width, size_t height) {
  switch (GetDisplayBitsPerPixel(fourcc)) {
    case 12:
      CopyRows(surface, pitch, yuv, width, width, height);
      // NV12 and NV21 carry one plane of interleaved chroma pairs: full row width, half the rows.
      if (fourcc == FourCC('N', 'V', '1', '2') || fourcc == FourCC('N', 'V', '2', '1')) {
        CopyRows(surface + pitch * height, pitch, yuv + width * height, width, width, height / 2);
      } else {
        // The planar formats carry two chroma planes at half the pitch, width and rows. Example:
        // 640x480 into pitch 768 copies 240 rows of 320 bytes from offset 307200 to 368640, then
        // from 384000 to 460800.
        CopyRows(surface + pitch * height, pitch / 2, yuv + width * height, width / 2, width / 2, height / 2);
        CopyRows(surface + pitch * height * 5 / 4, pitch / 2, yuv + width * height * 5 / 4, width / 2, width / 2,
                 height / 2);
      }
      break;
    case 16: CopyRows(surface, pitch, yuv, width * 2, width * 2, height); break;
    case 24: CopyRows(surface, pitch, yuv, width * 3, width * 3, height); break;
  }
}

}  // namespace

bool IsDisplayFourCC(DWORD fourcc) { return GetDisplayBitsPerPixel(fourcc) != 0; }

DWORD GetDisplayBitsPerPixel(DWORD fourcc) {
  for (const DisplayFormat &format : kDisplayFormats)
    if (format.fourcc == fourcc) return format.bits;
  return 0;
}

LONG ValidatePicture(const VIDEO_PICTURE *picture) {
  if (picture == nullptr) return DISPLAY_E_NO_PICTURE;
  if (picture->dwSize != sizeof(VIDEO_PICTURE)) return DISPLAY_E_RECORD_SIZE;
  if (!IsDisplayFourCC(picture->dwFourCC)) return DISPLAY_E_FOURCC;
  // Read as LONG, a zero size is refused, and so is any size of 2^31 or more, which turns
  // negative.
  if (LONG(picture->dwWidth) <= 0 || LONG(picture->dwHeight) <= 0) return DISPLAY_E_BAD_VALUE;
  if (picture->pBuffer == nullptr) return DISPLAY_E_NULL_POINTER;
  // 64-bit: width x height x bits can pass 4 GiB and wrap in 32 bits.
  uint64_t needed = uint64_t(GetDisplayBitsPerPixel(picture->dwFourCC)) * picture->dwHeight * picture->dwWidth / 8;
  // Example: a 640x480 picture at 12 bits needs 12*480*640/8 = 460800 bytes.
  if (picture->dwBufferSize < needed) return DISPLAY_E_BUFFER_SMALL;
  return 0;
}

// True when the display has no picture yet or the format or size changed; back-ends call it from
// OnPictureChanged, before SetPicture stores the new picture.
bool PicturesDiffer(const CBaseDisplay *display, const VIDEO_PICTURE *picture) {
  const VIDEO_PICTURE *current = display->CurrentPicture();
  return current == nullptr || current->dwFourCC != picture->dwFourCC || current->dwWidth != picture->dwWidth ||
         current->dwHeight != picture->dwHeight;
}

// An empty viewport source means the whole picture; otherwise each edge is clamped into it.
// Example: {-10, 0, 800, 240} on 640x480 gives {0, 0, 640, 240}; a source wholly outside comes out
// empty.
void GetSourceRect(const VIDEO_PICTURE *picture, const VIEWPORT_INFO *viewport, RECT *source) {
  const LONG width = LONG(picture->dwWidth), height = LONG(picture->dwHeight);
  if (IsRectEmpty(&viewport->rcSource)) {
    *source = RECT{0, 0, width, height};
    return;
  }
  *source = RECT{std::max(viewport->rcSource.left, LONG(0)), std::max(viewport->rcSource.top, LONG(0)),
                 std::min(viewport->rcSource.right, width), std::min(viewport->rcSource.bottom, height)};
}

// The viewport's rcDest is intersected with the window's client rectangle, so a destination
// reaching past a shrunk window is cut at its edge.
void GetDestRect(const VIEWPORT_INFO *viewport, RECT *dest) {
  RECT client{};
  GetClientRect(viewport->hWnd, &client);
  if (IsRectEmpty(&viewport->rcDest)) {
    *dest = client;
    return;
  }
  *dest = RECT{std::max(client.left, viewport->rcDest.left), std::max(client.top, viewport->rcDest.top),
               std::min(client.right, viewport->rcDest.right), std::min(client.bottom, viewport->rcDest.bottom)};
}

void TraceDebug(const char *format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.size() > 1023) wide.resize(1023);
  OutputDebugStringW(wide.c_str());
}

// Virtual calls made here reach only the base's hooks, so clearing the list frees no back-end
// record; CDirect3D9 removes its viewports in its own destructor.
CBaseDisplay::~CBaseDisplay() {
  m_pPicture = nullptr;
  m_pControl = nullptr;
  m_Viewports.clear();
}

// Linear search; the pointer stays valid while other viewports come and go (std::list), but not
// past this one's removal.
DISPLAY_VIEWPORT *CBaseDisplay::FindViewport(DWORD viewportId) {
  for (DISPLAY_VIEWPORT &viewport : m_Viewports)
    if (viewport.stInfo.dwViewportId == viewportId) return &viewport;
  return nullptr;
}

std::vector<DWORD> CBaseDisplay::ViewportIds() const {
  std::vector<DWORD> ids;
  ids.reserve(m_Viewports.size());
  for (const DISPLAY_VIEWPORT &viewport : m_Viewports) ids.push_back(viewport.stInfo.dwViewportId);
  return ids;
}

// An identifier already present has its info replaced and is marked changed, with no duplicate; a
// new viewport starts changed, with empty rectangles and no record.
LONG CBaseDisplay::AddViewport(const VIEWPORT_INFO *info) {
  DISPLAY_VIEWPORT *viewport = FindViewport(info->dwViewportId);
  if (viewport != nullptr) {
    viewport->stInfo = *info;
    viewport->bChanged = TRUE;
  } else {
    viewport = &m_Viewports.emplace_back(DISPLAY_VIEWPORT{*info, {}, {}, TRUE, nullptr});
  }
  // A viewport added again keeps its record, emptied: what it held was made
  // for the viewport as it was.
  if (viewport->pBackEnd != nullptr)
    ReleaseViewportRecord(viewport);
  else
    viewport->pBackEnd = NewViewportRecord();
  return 0;
}

LONG CBaseDisplay::RemoveViewport(DWORD viewportId) {
  auto it = std::find_if(m_Viewports.begin(), m_Viewports.end(),
                         [viewportId](const DISPLAY_VIEWPORT &v) { return v.stInfo.dwViewportId == viewportId; });
  if (it == m_Viewports.end()) return DISPLAY_E_NO_SUCH_VIEWPORT;
  if (it->pBackEnd != nullptr) DeleteViewportRecord(&*it);
  if (it->pBackEnd != nullptr) return DISPLAY_E_FAIL;  // a record the back-end did not give up
  m_Viewports.erase(it);
  return 0;
}

// A null array returns the count; otherwise at most *count entries are copied in list order and
// *count becomes the number copied, e.g. three viewports with *count 2 copy the first two.
LONG CBaseDisplay::GetViewports(VIEWPORT_INFO *viewports, DWORD *count) {
  if (viewports == nullptr) {
    *count = DWORD(m_Viewports.size());
    return 0;
  }
  DWORD copied = 0;
  for (auto it = m_Viewports.begin(); it != m_Viewports.end() && copied < *count; ++it) viewports[copied++] = it->stInfo;
  *count = copied;
  return 0;
}

// Only the pointers are kept, so the picture and control must outlive the renders that use them; a
// null picture also drops the control and skips OnPictureChanged.
LONG CBaseDisplay::SetPicture(const VIDEO_PICTURE *picture, const DISPLAY_CONTROL *control) {
  if (picture != nullptr) OnPictureChanged(picture);
  m_pPicture = picture;
  m_pControl = picture ? control : nullptr;
  return 0;
}

// A destination that moved since the last render marks the viewport changed, so a back-end
// rebuilds its size-bound resources after a window resize.
LONG CBaseDisplay::RenderViewport(DISPLAY_VIEWPORT *viewport) {
  LONG result = ValidatePicture(m_pPicture);
  if (result < 0) return result;
  RECT dest;
  GetDestRect(&viewport->stInfo, &dest);
  if (!EqualRect(&dest, &viewport->rcDest)) viewport->bChanged = TRUE;
  GetSourceRect(m_pPicture, &viewport->stInfo, &viewport->rcSource);
  viewport->rcDest = dest;
  return result;
}

bool CBaseDisplay::DestinationsChanged() const {
  return std::any_of(m_Viewports.begin(), m_Viewports.end(), [](const DISPLAY_VIEWPORT &viewport) {
    RECT dest;
    GetDestRect(&viewport.stInfo, &dest);
    return !EqualRect(&dest, &viewport.rcDest);
  });
}

LONG CBaseDisplay::RenderWindow(HWND window) {
  bool found = false;
  for (DWORD id : ViewportIds()) {
    DISPLAY_VIEWPORT *viewport = FindViewport(id);
    if (viewport == nullptr || viewport->stInfo.hWnd != window) continue;
    found = true;
    LONG result = RenderViewport(viewport);
    if (result < 0) return result;
  }
  // A window that no viewport shows gives DISPLAY_E_FAIL.
  return found ? 0 : DISPLAY_E_FAIL;
}

LONG CBaseDisplay::RenderAll() {
  // Otherwise the first failure stops the loop, and success returns the last viewport's result.
  if (m_Viewports.empty()) return DISPLAY_E_NO_VIEWPORT;
  LONG result = 0;
  for (DWORD id : ViewportIds()) {
    DISPLAY_VIEWPORT *viewport = FindViewport(id);
    if (viewport == nullptr) continue;
    result = RenderViewport(viewport);
    if (result < 0) return result;
  }
  return result;
}

LONG CBaseDisplay::RemoveAllViewports() {
  for (DWORD id : ViewportIds()) {
    LONG result = RemoveViewport(id);
    // Stops at the first refused removal, leaving that viewport and those after it in place.
    if (result < 0) return result;
  }
  return 0;
}

BOOL CBaseDisplay::CopyYuv2Surface(DWORD fourcc, void *surface, INT pitch, const void *yuv, DWORD width,
                                   DWORD height) {
  if (!IsDisplayFourCC(fourcc)) return FALSE;
  // Surfaces of a lost device and callers' buffers may fault: only the copy is guarded.
  if (platform::Guarded([&] {
        CopyPictureRows(fourcc, static_cast<BYTE *>(surface), size_t(pitch), static_cast<const BYTE *>(yuv), width,
                        height);
      }))
    return TRUE;
  // A fault is traced with its arguments and reported as FALSE; the surface may be partly written.
  TraceDebug("EXCEPTION_ACCESS_VIOLATION occurs in CBaseDisplay::CopyYuv2Surface!\n");
  TraceDebug("dwFourCC=0x%X, lpSurface=0x%p, nPicth=%d, pYuvBuffer=0x%p, wWidth=%u, wHeight=%u\n", fourcc, surface,
             pitch, yuv, width, height);
  return FALSE;
}
