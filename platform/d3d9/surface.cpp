#include <algorithm>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/d3d9/objects.h"

namespace platform::d3d9 {
namespace {

constexpr D3DFORMAT kI420 = MAKEFOURCC('I', '4', '2', '0');
constexpr D3DFORMAT kYV12 = MAKEFOURCC('Y', 'V', '1', '2');
constexpr D3DFORMAT kNV12 = MAKEFOURCC('N', 'V', '1', '2');
constexpr D3DFORMAT kNV21 = MAKEFOURCC('N', 'V', '2', '1');
constexpr D3DFORMAT kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr D3DFORMAT kYVYU = MAKEFOURCC('Y', 'V', 'Y', 'U');
constexpr D3DFORMAT kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr D3DFORMAT kIYU2 = MAKEFOURCC('I', 'Y', 'U', '2');

// Bytes per pixel of the first plane (1 for the planar and semi-planar formats).
int FirstPlaneBytes(D3DFORMAT format) {
  switch (format) {
    case kYUY2:
    case kYVYU:
    case kUYVY: return 2;
    case kIYU2: return 3;
    case D3DFMT_X8R8G8B8: return 4;
    default: return 1;
  }
}

bool IsFourTwoZero(D3DFORMAT format) { return format == kI420 || format == kYV12 || format == kNV12 || format == kNV21; }

// The source planes of an area of a YUV surface, in libswscale's terms.
struct SourcePlanes {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  const uint8_t *planes[4] = {};
  int strides[4] = {};
};

}  // namespace

bool IsConvertibleFourCC(D3DFORMAT format) {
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

Surface::Surface(Device *device, D3DFORMAT format, UINT width, UINT height)
    : device_(device), format_(format), width_(width), height_(height) {
  // Rows aligned to 32 bytes, so the half-pitch chroma rows stay aligned too.
  pitch_ = int((size_t(width) * FirstPlaneBytes(format) + 31) & ~size_t(31));
  size_t rows = IsFourTwoZero(format) ? size_t(height + 1) * 3 / 2 + 1 : height;
  memory_.assign(size_t(pitch_) * rows, 0);
  bits_ = memory_.data();
  device_->AttachResource();
}

Surface::Surface(Device *device, PresentImage *image, UINT width, UINT height)
    : device_(device), format_(D3DFMT_X8R8G8B8), width_(width), height_(height), image_(image) {
  pitch_ = image->Pitch();
  bits_ = image->Bits();
  device_->AttachResource();
}

Surface::~Surface() {
  if (dc_) DeleteImageDC(dc_);
  sws_freeContext(scaler_);
  delete image_;
  device_->DetachResource();
}

HRESULT Surface::LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) {
  if (locked == nullptr || locked_ || dc_) return D3DERR_INVALIDCALL;
  BYTE *bits = bits_;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > LONG(width_) || rect->bottom > LONG(height_) ||
        IsRectEmpty(rect))
      return D3DERR_INVALIDCALL;
    bits += size_t(rect->top) * pitch_ + size_t(rect->left) * FirstPlaneBytes(format_);
  }
  locked_ = true;
  *locked = D3DLOCKED_RECT{pitch_, bits};
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

HRESULT Surface::GetDC(HDC *dc) {
  if (dc == nullptr || format_ != D3DFMT_X8R8G8B8 || locked_ || dc_) return D3DERR_INVALIDCALL;
  dc_ = CreateImageDC(bits_, int(width_), int(height_), pitch_);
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
  if (format_ != D3DFMT_X8R8G8B8 || !IsConvertibleFourCC(source.format_) || locked_ || source.locked_ || dc_)
    return D3DERR_INVALIDCALL;
  const int pitch = source.pitch_;
  const BYTE *base = source.bits_;
  const size_t lumaSize = size_t(pitch) * source.height_;
  const size_t x = size_t(from.left), y = size_t(from.top);
  const int fromWidth = from.right - from.left, fromHeight = from.bottom - from.top;
  SourcePlanes in;
  switch (source.format_) {
    case kI420:
    case kYV12: {
      // The chroma planes follow the luma in the picture's own order.
      const BYTE *first = base + lumaSize + (y / 2) * (pitch / 2) + x / 2;
      const BYTE *second = base + lumaSize * 5 / 4 + (y / 2) * (pitch / 2) + x / 2;
      bool swapped = source.format_ == kYV12;
      in = {AV_PIX_FMT_YUV420P,
            {base + y * pitch + x, swapped ? second : first, swapped ? first : second},
            {pitch, pitch / 2, pitch / 2}};
      break;
    }
    case kNV12:
    case kNV21:
      in = {source.format_ == kNV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_NV21,
            {base + y * pitch + x, base + lumaSize + (y / 2) * pitch + (x & ~size_t(1))},
            {pitch, pitch}};
      break;
    case kYUY2:
    case kYVYU:
    case kUYVY: {
      AVPixelFormat format = source.format_ == kYUY2   ? AV_PIX_FMT_YUYV422
                             : source.format_ == kYVYU ? AV_PIX_FMT_YVYU422
                                                       : AV_PIX_FMT_UYVY422;
      in = {format, {base + y * pitch + (x & ~size_t(1)) * 2}, {pitch}};
      break;
    }
    case kIYU2: {
      // Packed U, Y, V per pixel: split the area into three planes first.
      const size_t plane = size_t(fromWidth) * fromHeight;
      unpacked_.resize(plane * 3);
      BYTE *planes[3] = {unpacked_.data(), unpacked_.data() + plane, unpacked_.data() + 2 * plane};
      for (int row = 0; row < fromHeight; ++row) {
        const BYTE *pixel = base + (y + row) * pitch + x * 3;
        size_t at = size_t(row) * fromWidth;
        for (int column = 0; column < fromWidth; ++column, pixel += 3, ++at) {
          planes[1][at] = pixel[0];
          planes[0][at] = pixel[1];
          planes[2][at] = pixel[2];
        }
      }
      in = {AV_PIX_FMT_YUV444P, {planes[0], planes[1], planes[2]}, {fromWidth, fromWidth, fromWidth}};
      break;
    }
  }
  const int toWidth = to.right - to.left, toHeight = to.bottom - to.top;
  scaler_ = sws_getCachedContext(scaler_, fromWidth, fromHeight, in.format, toWidth, toHeight, AV_PIX_FMT_BGR0,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return E_OUTOFMEMORY;
  uint8_t *out[4] = {bits_ + size_t(to.top) * pitch_ + size_t(to.left) * 4};
  int outStrides[4] = {pitch_};
  sws_scale(scaler_, in.planes, in.strides, 0, fromHeight, out, outStrides);
  return D3D_OK;
}

}  // namespace platform::d3d9
