/*
 * Software display back-end built on DrawDib. The constructor loads msvfw32.dll and resolves three
 * entry points, and Open fails unless all three were found. Rendering a viewport runs the base
 * checks, makes sure the flip and RGB pool buffers fit the picture, opens the viewport's DrawDib
 * handle on first use, and converts the picture once. It then stretches the bitmap into the window
 * and calls the caller's DC callback. OnPictureChanged marks the conversion stale, and the buffers
 * too when the new picture differs.
 */
#include "korvex/render/drawdib.h"

#include <cstring>

#include "korvex/foundation/buffer_pool.h"
#include "korvex/render/yuv2rgb.h"
#include "platform/guard/guard.h"
#include "platform/window/window.h"

namespace {

// A missing module yields null, so Open reports DISPLAY_E_NOT_SUPPORTED instead of calling through
// a bad pointer.
template <class F>
F Entry(HMODULE module, const char *name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

// Row i of the source lands at row rows-1-i; with 3 rows, 0 goes to 2, 1 stays at 1 and 2 goes to
// 0. The two buffers must not overlap.
void ReverseRows(BYTE *to, const BYTE *from, size_t bytes, size_t rows) {
  for (size_t row = 0; row < rows; ++row) std::memcpy(to + (rows - 1 - row) * bytes, from + row * bytes, bytes);
}

// Plane by plane, as the picture lays them out; false for a FourCC it does
// not know.
bool ReversePlanes(DWORD fourcc, BYTE *to, const BYTE *from, size_t width, size_t height) {
  switch (fourcc) {
    case FOURCC_I420:
    case FOURCC_YV12:
      ReverseRows(to, from, width, height);
      // The chroma planes start at w*h and w*h*5/4 and are each (w/2) by (h/2); for 640x480 they
      // start at 307200 and 384000, 76800 bytes each.
      for (size_t offset : {width * height, width * height * 5 / 4})
        ReverseRows(to + offset, from + offset, width / 2, height / 2);
      return true;
    case FOURCC_NV12:
    case FOURCC_NV21:
      ReverseRows(to, from, width, height);
      // One interleaved chroma plane: full-width rows, half as many.
      ReverseRows(to + width * height, from + width * height, width, height / 2);
      return true;
    case FOURCC_IYU2:
    case FOURCC_YUY2:
    case FOURCC_YVYU:
    // A single packed plane; at 16 bits a pixel a 640-wide row is 1280 bytes.
    case FOURCC_UYVY: ReverseRows(to, from, width * GetDisplayBitsPerPixel(fourcc) / 8, height); return true;
    default: return false;
  }
}

}  // namespace

CDrawDib::CDrawDib(CDisplayManager *manager) : CRecordDisplay(3, manager) {
  m_hModule = LoadLibraryW(u"msvfw32.dll");
  m_pfnOpen = Entry<PFN_DRAWDIB_OPEN>(m_hModule, "DrawDibOpen");
  m_pfnClose = Entry<PFN_DRAWDIB_CLOSE>(m_hModule, "DrawDibClose");
  m_pfnDraw = Entry<PFN_DRAWDIB_DRAW>(m_hModule, "DrawDibDraw");
}

// The library is freed last, because m_pfnClose, which ReleaseRecord calls, points into it.
CDrawDib::~CDrawDib() {
  FreeBuffers();
  RemoveAllViewports();
  if (m_hModule) FreeLibrary(m_hModule);
}

// Clearing the flags makes the first render allocate buffers and convert.
LONG CDrawDib::Open() {
  if (!m_pfnOpen || !m_pfnClose || !m_pfnDraw) return DISPLAY_E_NOT_SUPPORTED;
  m_bBuffersOutdated = 0;
  m_dwRgbStride = 0;
  m_bConverted = 0;
  return 0;
}

LONG CDrawDib::Close() {
  FreeBuffers();
  m_dwRgbStride = 0;
  m_bConverted = 0;
  return 0;
}

// A size is stored only for a block that was allocated, so each free gets the size it was given;
// the reset stops a second free.
void CDrawDib::FreeBuffers() {
  if (m_pFlipped) BufferPoolTryFree(m_pFlipped, m_dwFlippedSize);
  if (m_pRgb) BufferPoolTryFree(m_pRgb, m_dwRgbSize);
  m_pFlipped = m_pRgb = nullptr;
  m_dwFlippedSize = m_dwRgbSize = 0;
}

void CDrawDib::ReleaseRecord(DRAWDIB_VIEWPORT *record) {
  if (record->hDrawDib) m_pfnClose(record->hDrawDib);
  record->hDrawDib = nullptr;
}

// Once set, the outdated flag stays until PrepareBuffers reallocates; every new picture needs
// converting again.
void CDrawDib::OnPictureChanged(const VIDEO_PICTURE *picture) {
  if (m_bBuffersOutdated || PicturesDiffer(this, picture)) m_bBuffersOutdated = 1;
  m_bConverted = 0;
}

// A fault while reading the caller's buffer is caught and becomes DISPLAY_E_FAIL; an unknown
// FourCC also fails, with nothing written.
LONG CDrawDib::InserseYuv(const VIDEO_PICTURE *picture, BYTE *destination) {
  if (picture == nullptr || destination == nullptr || picture->pBuffer == nullptr) return DISPLAY_E_BAD_VALUE;
  bool known = true;
  // The picture is the caller's: a short or freed buffer faults here, not later.
  if (platform::Guarded([&] {
        known = ReversePlanes(picture->dwFourCC, destination, picture->pBuffer, size_t(picture->dwWidth),
                              size_t(picture->dwHeight));
      }))
    return known ? 0 : DISPLAY_E_FAIL;
  TraceDebug("EXCEPTION_ACCESS_VIOLATION occurs in CDrawDib::InserseYuv!\n");
  return DISPLAY_E_FAIL;
}

LONG CDrawDib::PrepareBuffers() {
  if (m_pRgb && !m_bBuffersOutdated) return 0;
  FreeBuffers();
  m_bConverted = 0;
  // Rows rounded up to 4 bytes: width 101 gives 303, rounded to 304.
  m_dwRgbStride = (DWORD(m_pPicture->dwWidth) * 3 + 3) & ~DWORD(3);
  const DWORD rgbSize = m_dwRgbStride * DWORD(m_pPicture->dwHeight);
  m_pFlipped = static_cast<BYTE *>(BufferPoolTryAlloc(m_pPicture->dwBufferSize));
  if (m_pFlipped) m_dwFlippedSize = m_pPicture->dwBufferSize;
  m_pRgb = static_cast<BYTE *>(BufferPoolTryAlloc(rgbSize));
  if (m_pRgb) m_dwRgbSize = rgbSize;
  // Both buffers or neither: a half-done allocation is undone.
  if (!m_pFlipped || !m_pRgb) {
    FreeBuffers();
    return DISPLAY_E_NO_POOL_MEMORY;
  }
  m_bBuffersOutdated = 0;
  return 0;
}

LONG CDrawDib::ConvertPicture() {
  if (m_bConverted) return 0;
  LONG result = InserseYuv(m_pPicture, m_pFlipped);
  if (result < 0) return result;
  // The flipped picture converted top-down is a bottom-up bitmap, which is
  // what a header with a positive height describes.
  CONVERT_SETTING setting{m_pPicture->dwFourCC, DWORD(m_pPicture->dwWidth), DWORD(m_pPicture->dwHeight), m_pFlipped,
                          m_pPicture->dwBufferSize, m_pRgb, m_dwRgbSize, TRUE, m_dwRgbStride};
  // A failed conversion leaves m_bConverted at 0, so the next render tries again.
  m_bConverted = g_Yuv2Rgb.Convert(&setting) ? 1 : 0;
  return m_bConverted ? 0 : DISPLAY_E_FAIL;
}

LONG CDrawDib::Draw(DISPLAY_VIEWPORT *viewport, DRAWDIB_VIEWPORT *record) {
  if (IsRectEmpty(&viewport->rcSource)) return DISPLAY_E_EMPTY_SOURCE;
  HWND window = viewport->stInfo.hWnd;
  HDC dc = GetDC(window);
  if (dc == nullptr) return DISPLAY_E_NOT_A_WINDOW;
  const BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), m_pPicture->dwWidth, m_pPicture->dwHeight, 1, 24, BI_RGB,
                                0, 0, 0, 0, 0};
  const RECT &dest = viewport->rcDest, &source = viewport->rcSource;
  // Source rectangle in picture pixels, destination in client pixels; DrawDib does the stretching.
  BOOL drawn = m_pfnDraw(record->hDrawDib, dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
                         &header, m_pRgb, source.left, source.top, source.right - source.left,
                         source.bottom - source.top, 0);
  ReleaseDC(window, dc);
  return drawn ? 0 : DISPLAY_E_FAIL;
}

LONG CDrawDib::CallDcDraw(DISPLAY_VIEWPORT *viewport) {
  // With no callback set there is nothing to do, and that counts as success.
  if (!m_pControl || !m_pControl->pfnDcDraw) return 0;
  HWND window = viewport->stInfo.hWnd;
  HDC dc = GetDC(window);
  if (dc == nullptr) return DISPLAY_E_NOT_A_WINDOW;
  DC_DRAW_INFO info{sizeof(DC_DRAW_INFO), dc, viewport->stInfo, {}};
  m_pControl->pfnDcDraw(m_pManager, &info, m_pControl->pDcDrawContext);
  ReleaseDC(window, dc);
  return 0;
}

// Buffers exist before the conversion writes into them, one conversion serves every viewport, and
// the callback draws last so its marks sit over the picture.
LONG CDrawDib::RenderViewport(DISPLAY_VIEWPORT *viewport) {
  LONG result = CBaseDisplay::RenderViewport(viewport);
  if (result < 0) return result;
  DRAWDIB_VIEWPORT *record = RecordOf(viewport);
  result = PrepareBuffers();
  if (result < 0) return result;
  if (record->hDrawDib == nullptr) record->hDrawDib = m_pfnOpen();
  if (record->hDrawDib == nullptr) return DISPLAY_E_FAIL;
  result = ConvertPicture();
  if (result < 0) return result;
  result = Draw(viewport, record);
  if (result < 0) return result;
  return CallDcDraw(viewport);
}
