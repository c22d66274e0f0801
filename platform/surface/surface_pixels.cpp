#include "platform/surface/surface_pixels.h"

#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform {
namespace {

constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

constexpr DWORD kI420 = FourCC('I', '4', '2', '0');
constexpr DWORD kYV12 = FourCC('Y', 'V', '1', '2');
constexpr DWORD kNV12 = FourCC('N', 'V', '1', '2');
constexpr DWORD kNV21 = FourCC('N', 'V', '2', '1');
constexpr DWORD kYUY2 = FourCC('Y', 'U', 'Y', '2');
constexpr DWORD kYVYU = FourCC('Y', 'V', 'Y', 'U');
constexpr DWORD kUYVY = FourCC('U', 'Y', 'V', 'Y');
constexpr DWORD kIYU2 = FourCC('I', 'Y', 'U', '2');

// libswscale's area averaging: bilinear where the picture grows or keeps its
// size; where it shrinks (grid cells) as good a picture as bilinear at a
// fraction of the cost (half of it at a quarter of the size), as bilinear's
// filter widens with the ratio.
constexpr int kStretchFlags = SWS_AREA;

// Below this width the cost does not matter and a column is a real part.
constexpr int kNarrowestRepeatedWidth = 64;

bool OddWidthRepeatsLastColumn(int width) { return width % 2 == 1 && width >= kNarrowestRepeatedWidth; }

bool IsFourTwoZero(DWORD format) { return format == kI420 || format == kYV12 || format == kNV12 || format == kNV21; }

// A 4:2:0 picture shrunk into RGB goes through libswscale's filtering
// scaler, whose RGB output filters the chroma anew for every target row in
// 64-bit steps: over half the cost of a grid cell. Shrunk to 4:2:2 first
// (chroma of the same detail: half the width, every row) and then converted
// at the same size by its unscaled vector converter, a cell costs about a
// quarter less. A kept size converts at once and so does a picture made
// larger; the vector converter packs even widths only.
bool ShrinksAtFourTwoZero(const ScalePicture &source, int width, int height) {
  const bool fourTwoZero =
      source.format == AV_PIX_FMT_YUV420P || source.format == AV_PIX_FMT_NV12 || source.format == AV_PIX_FMT_NV21;
  const bool shrinks =
      width <= source.width && height <= source.height && (width < source.width || height < source.height);
  return fourTwoZero && shrinks && width % 2 == 0;
}

}  // namespace

bool IsSurfaceFourCC(DWORD format) {
  switch (format) {
    case kI420:
    case kYV12:
    case kNV12:
    case kNV21:
    case kYUY2:
    case kYVYU:
    case kUYVY:
    case kIYU2: return true;
    default: return false;
  }
}

int FirstPlaneBytes(DWORD format) {
  switch (format) {
    case kYUY2:
    case kYVYU:
    case kUYVY: return 2;
    case kIYU2: return 3;
    case kSurfaceXrgb: return 4;
    default: return 1;
  }
}

SurfacePixels::SurfacePixels(DWORD format, UINT width, UINT height) : format_(format), width_(width), height_(height) {
  pitch_ = AlignedLineSize(size_t(width) * FirstPlaneBytes(format));
  // The spare row keeps reads of an area's rows at a pitch inside the memory
  // wherever the area starts.
  size_t rows = (IsFourTwoZero(format) ? size_t(height + 1) * 3 / 2 + 1 : height) + 1;
  if (memory_.Reserve(size_t(pitch_) * rows)) bits_ = memory_.Data();
}

SurfacePixels::SurfacePixels(BYTE *bits, int pitch, UINT width, UINT height)
    : format_(kSurfaceXrgb), width_(width), height_(height), pitch_(pitch), bits_(bits) {}

SurfacePixels::SurfacePixels(DWORD format, UINT width, UINT height, BYTE *bits)
    : format_(format), width_(width), height_(height), pitch_(int(width) * FirstPlaneBytes(format)), bits_(bits),
      padded_(false) {}

SurfacePixels::~SurfacePixels() = default;

bool SurfacePixels::Holds(const RECT &area) const {
  return !IsRectEmpty(&area) && area.left >= 0 && area.top >= 0 && area.right <= LONG(width_) &&
         area.bottom <= LONG(height_);
}

BYTE *SurfacePixels::At(const RECT &area) const {
  return bits_ + size_t(area.top) * pitch_ + size_t(area.left) * FirstPlaneBytes(format_);
}

bool SurfacePixels::StretchFrom(const SurfacePixels &source, const RECT &from, const RECT &to) {
  if (format_ != kSurfaceXrgb || !(IsSurfaceFourCC(source.format_) || source.format_ == kSurfaceXrgb)) return false;
  if (bits_ == nullptr || source.bits_ == nullptr) return false;
  const int pitch = source.pitch_;
  BYTE *base = source.bits_;
  const size_t lumaSize = size_t(pitch) * source.height_;
  const size_t x = size_t(from.left), y = size_t(from.top);
  const int fromWidth = from.right - from.left, fromHeight = from.bottom - from.top;
  // The area's planes in libswscale's terms. A surface that keeps the
  // padding libswscale needs is read where it is.
  ScalePicture in{AV_PIX_FMT_NONE, fromWidth, fromHeight, {}, {}, source.padded_};
  switch (source.format_) {
    case kI420:
    case kYV12: {
      // The chroma planes follow the luma in the picture's own order.
      BYTE *first = base + lumaSize + (y / 2) * (pitch / 2) + x / 2;
      BYTE *second = base + lumaSize * 5 / 4 + (y / 2) * (pitch / 2) + x / 2;
      bool swapped = source.format_ == kYV12;
      in.Lay(AV_PIX_FMT_YUV420P, {base + y * pitch + x, swapped ? second : first, swapped ? first : second},
             {pitch, pitch / 2, pitch / 2});
      break;
    }
    case kNV12:
    case kNV21:
      in.Lay(source.format_ == kNV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_NV21,
             {base + y * pitch + x, base + lumaSize + (y / 2) * pitch + (x & ~size_t(1))}, {pitch, pitch});
      break;
    case kYUY2:
    case kYVYU:
    case kUYVY: {
      AVPixelFormat format = source.format_ == kYUY2   ? AV_PIX_FMT_YUYV422
                             : source.format_ == kYVYU ? AV_PIX_FMT_YVYU422
                                                       : AV_PIX_FMT_UYVY422;
      in.Lay(format, {base + y * pitch + (x & ~size_t(1)) * 2}, {pitch});
      break;
    }
    case kIYU2: {
      // Packed U, Y, V per pixel: split the area into three planes first.
      if (!unpacked_.Prepare(AV_PIX_FMT_YUV444P, fromWidth, fromHeight)) return false;
      const ScalePicture &planes = unpacked_.Picture();
      for (int row = 0; row < fromHeight; ++row) {
        const BYTE *pixel = base + (y + row) * pitch + x * 3;
        BYTE *luma = planes.data[0] + size_t(row) * planes.linesize[0];
        BYTE *u = planes.data[1] + size_t(row) * planes.linesize[1];
        BYTE *v = planes.data[2] + size_t(row) * planes.linesize[2];
        for (int column = 0; column < fromWidth; ++column, pixel += 3) {
          u[column] = pixel[0];
          luma[column] = pixel[1];
          v[column] = pixel[2];
        }
      }
      in.Lay(AV_PIX_FMT_YUV444P, {planes.data[0], planes.data[1], planes.data[2]},
             {planes.linesize[0], planes.linesize[1], planes.linesize[2]});
      break;
    }
    case kSurfaceXrgb: in.Lay(AV_PIX_FMT_BGR0, {source.At(from)}, {pitch}); break;
  }
  const int areaWidth = to.right - to.left, areaHeight = to.bottom - to.top;
  // libswscale packs RGB rows of an odd width without its vector code, at
  // two and a half times the cost (windows of grid cells often are odd):
  // such a target gets one column fewer, the last one repeated, which keeps
  // the picture whole within a pixel.
  const int toWidth = OddWidthRepeatsLastColumn(areaWidth) ? areaWidth - 1 : areaWidth;
  // A target is written where it is when it is whole rows down to the last;
  // one with pixels of other areas beside or below it is made apart, as
  // libswscale writes past a row's end.
  const bool wholeRows = to.left == 0 && to.right == LONG(width_) && to.bottom == LONG(height_);
  if (ShrinksAtFourTwoZero(in, toWidth, areaHeight)) {
    SwsContext *shrinker =
        shrinker_.For(fromWidth, fromHeight, in.format, toWidth, areaHeight, AV_PIX_FMT_YUV422P, kStretchFlags);
    if (shrinker == nullptr || !shrunk_.Prepare(AV_PIX_FMT_YUV422P, toWidth, areaHeight) ||
        !bounded_.Scale(shrinker, kStretchFlags, in, shrunk_.Picture()))
      return false;
    if (!ConvertShrunk(to, toWidth, wholeRows)) return false;
  } else {
    SwsContext *scaler =
        scaler_.For(fromWidth, fromHeight, in.format, toWidth, areaHeight, AV_PIX_FMT_BGR0, kStretchFlags);
    if (scaler == nullptr) return false;
    ScalePicture target{AV_PIX_FMT_BGR0, toWidth, areaHeight, {At(to)}, {pitch_}, wholeRows};
    if (!bounded_.Scale(scaler, kStretchFlags, in, target)) return false;
  }
  if (toWidth != areaWidth) {
    BYTE *last = At(to) + size_t(toWidth) * 4;
    for (int row = 0; row < areaHeight; ++row, last += pitch_) std::memcpy(last, last - 4, 4);
  }
  return true;
}

// libswscale's vector converter takes rows in pairs: the rows of an odd
// height but the last go through it, and the last on its own (libswscale
// converts a single row without it) into a row of this object's own, which
// is then copied, as libswscale writes past a row's end.
bool SurfacePixels::ConvertShrunk(const RECT &to, int width, bool wholeRows) {
  const ScalePicture &shrunk = shrunk_.Picture();
  const int pairedRows = shrunk.height & ~1;
  if (pairedRows > 0) {
    SwsContext *converter =
        scaler_.For(width, pairedRows, AV_PIX_FMT_YUV422P, width, pairedRows, AV_PIX_FMT_BGR0, kStretchFlags);
    if (converter == nullptr) return false;
    ScalePicture source = shrunk, target{AV_PIX_FMT_BGR0, width, pairedRows, {At(to)}, {pitch_}, wholeRows};
    source.height = pairedRows;
    if (!bounded_.Scale(converter, kStretchFlags, source, target)) return false;
  }
  if (pairedRows == shrunk.height) return true;
  SwsContext *converter = lastRow_.For(width, 1, AV_PIX_FMT_YUV422P, width, 1, AV_PIX_FMT_BGR0, kStretchFlags);
  if (converter == nullptr || !lastRows_.Prepare(AV_PIX_FMT_BGR0, width, 1)) return false;
  uint8_t *last[4] = {};
  for (int p = 0; p < 3; ++p) last[p] = shrunk.data[p] + ptrdiff_t(pairedRows) * shrunk.linesize[p];
  const ScalePicture &rows = lastRows_.Picture();
  if (sws_scale(converter, last, shrunk.linesize, 0, 1, rows.data, rows.linesize) != 1) return false;
  std::memcpy(At(to) + ptrdiff_t(pairedRows) * pitch_, rows.data[0], size_t(width) * 4);
  return true;
}

}  // namespace platform
