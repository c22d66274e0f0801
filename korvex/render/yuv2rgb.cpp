/*
 * Converts YUV pictures to 24-bit BGR rows at the caller's pitch and direction, one call at a time
 * under a single lock. Convert checks that the output fits, then tries ConvertFast, which reuses
 * or rebuilds the cached CSwScale for six FourCCs at widths divisible by four. When that path
 * declines or fails, DescribeLayout and ConvertOwn do the work with the integer matrix chosen by
 * picture size. A fault inside the guarded work drops the cached converter and reports the
 * setting.
 */
#include "korvex/render/yuv2rgb.h"

#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "korvex/foundation/init_priority.h"
#include "platform/guard/guard.h"
#include "platform/kernel/kernel.h"

// Outlives the load-time tear-down, which releases its converter.
__attribute__((init_priority(KORVEX_INIT_PRIORITY_OBJECTS))) constinit CYuv2Rgb g_Yuv2Rgb;

namespace {

// Integer colour matrix: R = (149 Y' + rv V') / 128, G = (149 Y' - gv V' -
// gu U') / 128, B = (149 Y' + bu U') / 128. Negative results clamp to 0, so
// an arithmetic shift gives the same bytes as a quotient truncated to zero.
struct Matrix {
  int rv, gv, gu, bu;
};
constexpr Matrix kBt601 = {204, 104, 50, 258};
constexpr Matrix kBt709 = {230, 68, 27, 271};

inline BYTE Clamp(int value) { return static_cast<BYTE>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Worked values: y=16 with u=v=128 gives luma 0 and black; y=235 with u=v=128 gives 149*219=32631,
// shifted right by 7 to 254 in all three bytes. Bytes go out blue, green, red.
inline void PutPixel(BYTE *out, int y, int u, int v, const Matrix &m) {
  int luma = 149 * (y - 16);
  u -= 128;
  v -= 128;
  out[0] = Clamp((luma + m.bu * u) >> 7);
  out[1] = Clamp((luma - m.gv * v - m.gu * u) >> 7);
  out[2] = Clamp((luma + m.rv * v) >> 7);
}

// Where a format keeps its samples: luma and chroma offsets into the picture,
// the step between horizontal samples and the row lengths. Chroma is shared
// by a pair of pixels unless perPixel.
struct Layout {
  uint64_t yOffset, uOffset, vOffset;
  uint64_t yStep, chromaStep;
  uint64_t yRow, chromaRow;
  bool halfHeightChroma;
  bool perPixel;
  uint64_t size;  // bytes the picture needs
};

// Fills l for the FourCC and returns whether the dimensions suit it: packed pair formats need an
// even width, planar ones an even width and height. Example: I420 at 4x2 gives luma 8, U at 8, V
// at 10, chroma rows of 2 bytes and a size of 12.
bool DescribeLayout(DWORD fourcc, uint64_t w, uint64_t h, Layout &l) {
  const uint64_t luma = w * h;
  switch (fourcc) {
    case FOURCC_IYU2:
      l = {1, 0, 2, 3, 3, w * 3, w * 3, false, true, luma * 3};
      return true;
    case FOURCC_YUY2:
      l = {0, 1, 3, 2, 4, w * 2, w * 2, false, false, luma * 2};
      return w % 2 == 0;
    case FOURCC_YVYU:
      l = {0, 3, 1, 2, 4, w * 2, w * 2, false, false, luma * 2};
      return w % 2 == 0;
    case FOURCC_UYVY:
      l = {1, 0, 2, 2, 4, w * 2, w * 2, false, false, luma * 2};
      return w % 2 == 0;
    case FOURCC_I420:
      l = {0, luma, luma + luma / 4, 1, 1, w, w / 2, true, false, luma * 3 / 2};
      return w % 2 == 0 && h % 2 == 0;
    case FOURCC_YV12:
      l = {0, luma + luma / 4, luma, 1, 1, w, w / 2, true, false, luma * 3 / 2};
      return w % 2 == 0 && h % 2 == 0;
    case FOURCC_NV12:
      l = {0, luma, luma + 1, 1, 2, w, w, true, false, luma * 3 / 2};
      return w % 2 == 0 && h % 2 == 0;
    case FOURCC_NV21:
      l = {0, luma + 1, luma, 1, 2, w, w, true, false, luma * 3 / 2};
      return w % 2 == 0 && h % 2 == 0;
    default:
      return false;
  }
}

// The pitch must cover 3 bytes per pixel and fit an int for the fast path's line size, and the
// last row must end inside the buffer: 4x2 at pitch 12 needs 12+12=24 bytes. Convert rejects a
// zero height first, so height - 1 cannot wrap.
bool FitsOutput(const CONVERT_SETTING &s) {
  const uint64_t row = uint64_t{s.wWidth} * 3;
  return s.dwPicth >= row && s.dwPicth <= INT_MAX &&
         (uint64_t{s.wHeight} - 1) * s.dwPicth + row <= s.dwRgbSize;
}

inline BYTE *OutputRow(const CONVERT_SETTING &s, uint64_t row) {
  // Bottom-up output puts picture row 0 in the buffer's last row: with height 2 and pitch 12, row
  // 0 lands at offset 12 and row 1 at offset 0.
  return s.pRgb24 + (s.bTopDown ? row : s.wHeight - 1 - row) * s.dwPicth;
}

void ConvertOwn(const CONVERT_SETTING &s, const Layout &l, const Matrix &m) {
  for (uint64_t row = 0; row < s.wHeight; ++row) {
    const BYTE *y = s.pYuv + l.yOffset + row * l.yRow;
    // Half-height chroma formats share one chroma row between two picture rows, so rows 0 and 1
    // both read chroma row 0.
    const uint64_t chromaRow = (l.halfHeightChroma ? row / 2 : row) * l.chromaRow;
    const BYTE *u = s.pYuv + l.uOffset + chromaRow;
    const BYTE *v = s.pYuv + l.vOffset + chromaRow;
    BYTE *out = OutputRow(s, row);
    if (l.perPixel) {
      for (uint64_t x = 0; x < s.wWidth; ++x, out += 3) PutPixel(out, y[x * l.yStep], u[x * l.chromaStep], v[x * l.chromaStep], m);
      continue;
    }
    // Pair formats give both pixels one U and V; for YUY2, pair 1 reads Y at 4 and 6, U at 5 and V
    // at 7 of the row.
    for (uint64_t pair = 0; pair < s.wWidth / 2; ++pair, out += 6) {
      const int cu = u[pair * l.chromaStep], cv = v[pair * l.chromaStep];
      PutPixel(out, y[2 * pair * l.yStep], cu, cv, m);
      PutPixel(out + 3, y[(2 * pair + 1) * l.yStep], cu, cv, m);
    }
  }
}

bool IsFastFourCC(DWORD fourcc) {
  switch (fourcc) {
    case FOURCC_I420:
    case FOURCC_NV21:
    case FOURCC_NV12:
    case FOURCC_YV12:
    case FOURCC_YUY2:
    case FOURCC_UYVY:
      return true;
    default:
      return false;
  }
}

void ReportFault(const CONVERT_SETTING &s) {
  char line[256];
  OutputDebugStringA("EXCEPTION_ACCESS_VIOLATION occurs in CYuv2Rgb::Convert!\n");
  std::snprintf(line, sizeof line,
                "CONVERT_SETTING::dwFourCC=0x%X, wWidth=%u, wHeight=%u, pYuv=0x%016" PRIXPTR ", pRgb24=0x%016" PRIXPTR
                ", bTopDown=%d, dwPicth=%u\n",
                s.dwFourCC, s.wWidth, s.wHeight, reinterpret_cast<uintptr_t>(s.pYuv),
                reinterpret_cast<uintptr_t>(s.pRgb24), s.bTopDown, s.dwPicth);
  OutputDebugStringA(line);
}

}  // namespace

CYuv2Rgb::~CYuv2Rgb() { DropConverter(); }

void CYuv2Rgb::ReleaseConverter() {
  std::lock_guard<std::mutex> hold(m_lock);
  DropConverter();
}

void CYuv2Rgb::DropConverter() {
  delete m_scale;
  m_scale = nullptr;
}

// Reuses the converter while the source FourCC, width and height match the last one built; any
// change drops it and builds a same-size BGR24 converter with SCALE_AREA. On failure m_scale stays
// null, so the next call tries again.
CSwScale *CYuv2Rgb::CachedConverter(const CONVERT_SETTING &s) {
  const PICTURE_FORMAT &src = m_scaleParam.stSrc;
  if (m_scale && src.dwFormat == s.dwFourCC && static_cast<DWORD>(src.dwWidth) == s.wWidth &&
      static_cast<DWORD>(src.dwHeight) == s.wHeight)
    return m_scale;
  DropConverter();
  if (s.wWidth > INT_MAX || s.wHeight > INT_MAX) return nullptr;
  const LONG w = static_cast<LONG>(s.wWidth), h = static_cast<LONG>(s.wHeight);
  SCALE_CREATE_PARAM param = {sizeof(SCALE_CREATE_PARAM),
                              {sizeof(PICTURE_FORMAT), s.dwFourCC, w, h},
                              {sizeof(PICTURE_FORMAT), PIXEL_FORMAT_BGR24, w, h},
                              SCALE_AREA,
                              {}};
  if (CreatePictureConverter(&param, &m_scale) < 0) return nullptr;
  m_scaleParam = param;
  return m_scale;
}

bool CYuv2Rgb::ConvertFast(const CONVERT_SETTING &s) {
  if (!IsFastFourCC(s.dwFourCC) || s.wWidth % 4 != 0) return false;
  CSwScale *scale = CachedConverter(s);
  if (!scale) return false;
  // Rows go where the caller's pitch and direction say, like the own path.
  korvex::render::PicturePlanes out;
  const int pitch = static_cast<int>(s.dwPicth);
  out.data[0] = OutputRow(s, 0);
  // A negative line size for bottom-up output makes the scaler walk from the last buffer row
  // upward.
  out.linesize[0] = s.bTopDown ? pitch : -pitch;
  DATA_BUFFER source = {sizeof(DATA_BUFFER), s.dwYuvSize, const_cast<BYTE *>(s.pYuv), 0};
  return scale->ConvertInto(&source, out) >= 0;
}

BOOL CYuv2Rgb::Convert(const CONVERT_SETTING *setting) {
  if (!setting || !setting->pYuv || !setting->pRgb24) return FALSE;
  const CONVERT_SETTING s = *setting;
  if (s.wWidth == 0 || s.wHeight == 0 || !FitsOutput(s)) return FALSE;
  // BT.709 needs both dimensions: 1280x720 uses it, while 1920x544 uses BT.601.
  const Matrix &matrix = s.wWidth >= 1280 && s.wHeight >= 720 ? kBt709 : kBt601;

  std::lock_guard<std::mutex> hold(m_lock);
  bool converted = false;
  bool completed = platform::Guarded([&] {
    if (ConvertFast(s)) {
      converted = true;
      return;
    }
    Layout layout;
    // A layout that the FourCC or size rejects, or a picture larger than dwYuvSize, leaves
    // converted false, and Convert returns FALSE.
    if (!DescribeLayout(s.dwFourCC, s.wWidth, s.wHeight, layout) || layout.size > s.dwYuvSize) return;
    ConvertOwn(s, layout, matrix);
    converted = true;
  });
  if (!completed) {
    // The context may have been left half way through a picture.
    DropConverter();
    ReportFault(s);
    return FALSE;
  }
  return converted ? TRUE : FALSE;
}
