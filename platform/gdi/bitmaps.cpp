// Brushes, bitmaps, fills and DIB bits over Cairo image surfaces.
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_objects.h"
#include "platform/window/window.h"

namespace platform::gdi {

// Each stock object is made on the first call and shared for the life of the process; any kind
// other than Font, Brush and Pen gets the bitmap.
HGDIOBJ__ *StockObject(GdiKind kind) {
  // Like a fresh Windows context: the system font, a white brush and a
  // one-pixel bitmap.
  static Font *font = new Font(LOGFONTW{}, true);
  static Brush *brush = new Brush(RGB(255, 255, 255), true);
  static Bitmap *bitmap = new Bitmap(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), true);
  static Pen *pen = new Pen(PS_SOLID, 1, RGB(0, 0, 0), true);
  switch (kind) {
    case GdiKind::Font: return font;
    case GdiKind::Brush: return brush;
    case GdiKind::Pen: return pen;
    default: return bitmap;
  }
}

cairo_t *DrawOn(HDC dc) {
  // Only memory DCs draw here; the caller must cairo_destroy the result.
  if (!dc->memory) return nullptr;
  cairo_t *cr = cairo_create(static_cast<Bitmap *>(dc->Selected(GdiKind::Bitmap))->surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    return nullptr;
  }
  return cr;
}

void SetSourceColour(cairo_t *cr, COLORREF colour) {
  cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

}  // namespace platform::gdi

using platform::gdi::Bitmap;

// The top byte is masked off, so only the 24 colour bits are kept.
HBRUSH CreateSolidBrush(COLORREF colour) { return new platform::gdi::Brush(colour & 0xFFFFFFu, false); }

int FillRect(HDC dc, const RECT *rect, HBRUSH brush) {
  auto *fill = platform::gdi::As<platform::gdi::Brush>(brush, GdiKind::Brush);
  if (!dc || !rect || !fill) return 0;
  // A hollow brush succeeds without drawing.
  if (fill->hollow) return 1;
  cairo_t *cr = platform::gdi::DrawOn(dc);
  if (!cr) return 0;
  // SOURCE replaces the pixels instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  platform::gdi::SetSourceColour(cr, fill->colour);
  // An empty rectangle draws nothing yet still returns 1.
  if (rect->right > rect->left && rect->bottom > rect->top) {
    cairo_rectangle(cr, rect->left, rect->top, double(rect->right) - rect->left, double(rect->bottom) - rect->top);
    cairo_fill(cr);
  }
  const bool filled = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  return filled ? 1 : 0;
}

namespace platform {

HDC CreateImageDC(void *bits, int width, int height, int pitch) {
  // The pitch must be a multiple of 4 holding width * 4 bytes: 100 pixels wide needs at least 400.
  if (!bits || width <= 0 || height <= 0 || pitch < width * 4 || pitch % 4 != 0) return nullptr;
  cairo_surface_t *surface =
      cairo_image_surface_create_for_data(static_cast<unsigned char *>(bits), CAIRO_FORMAT_RGB24, width, height, pitch);
  HDC dc = CreateCompatibleDC(nullptr);
  // Cairo returns an error surface rather than null, so its status is checked and it is destroyed
  // either way.
  if (!dc || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    if (dc) DeleteDC(dc);
    return nullptr;
  }
  SelectObject(dc, new Bitmap(surface, false));
  return dc;
}

void DeleteImageDC(HDC dc) {
  if (!dc) return;
  // The bitmap is read before DeleteDC and deleted after it.
  HGDIOBJ pixels = dc->Selected(GdiKind::Bitmap);
  DeleteDC(dc);
  DeleteObject(pixels);
}

BOOL StretchDib24(HDC dc, const RECT &dest, const BITMAPINFOHEADER *header, const void *bits, const RECT &source) {
  if (!dc || !header || !bits || header->biBitCount != 24 || header->biCompression != BI_RGB) return FALSE;
  // A negative height marks top-down rows; the row count is its magnitude.
  const LONG width = header->biWidth, height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  if (width <= 0 || height <= 0 || IsRectEmpty(&dest) || IsRectEmpty(&source) || source.left < 0 ||
      source.top < 0 || source.right > width || source.bottom > height)
    return FALSE;
  const int sourceWidth = source.right - source.left, sourceHeight = source.bottom - source.top;
  cairo_surface_t *pixels = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sourceWidth, sourceHeight);
  if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pixels);
    return FALSE;
  }
  // Flush before writing the data directly, and mark it dirty afterwards.
  cairo_surface_flush(pixels);
  // 24-bit DIB rows are padded to 4 bytes: width 5 takes 15 bytes, rounded to 16.
  const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
  const int pitch = cairo_image_surface_get_stride(pixels);
  unsigned char *out = cairo_image_surface_get_data(pixels);
  for (int y = 0; y < sourceHeight; ++y) {
    const LONG row = source.top + y;
    // In bottom-up DIBs row 0 is stored last, at height - 1.
    const auto *in = static_cast<const BYTE *>(bits) + rowBytes * size_t(header->biHeight < 0 ? row : height - 1 - row) +
                     size_t(source.left) * 3;
    auto *line = reinterpret_cast<uint32_t *>(out + size_t(pitch) * y);
    // The blue, green and red bytes go into the low, middle and high bytes of each xRGB word.
    for (int x = 0; x < sourceWidth; ++x, in += 3) line[x] = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
  }
  cairo_surface_mark_dirty(pixels);
  cairo_t *cr = gdi::DrawOn(dc);
  if (!cr) {
    cairo_surface_destroy(pixels);
    return FALSE;
  }
  cairo_rectangle(cr, dest.left, dest.top, double(dest.right) - dest.left, double(dest.bottom) - dest.top);
  cairo_clip(cr);
  cairo_translate(cr, dest.left, dest.top);
  // Maps the source size onto the destination: 320x240 into 640x480 scales by 2 on each axis.
  cairo_scale(cr, double(dest.right - dest.left) / sourceWidth, double(dest.bottom - dest.top) / sourceHeight);
  cairo_set_source_surface(cr, pixels, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  // PAD repeats the edge pixels, so bilinear filtering does not fade the borders.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_destroy(pixels);
  return drawn ? TRUE : FALSE;
}

}  // namespace platform

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (!dc || width <= 0 || height <= 0) return nullptr;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return new Bitmap(surface, false);
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO *info, UINT usage) {
  auto *source = platform::gdi::As<Bitmap>(bitmap, GdiKind::Bitmap);
  if (!dc || !source || !bits || !info || usage != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER &header = info->bmiHeader;
  // 24 bits gives 3 bytes per pixel, 32 bits gives 4; other depths are refused below.
  const int bytesPerPixel = header.biBitCount / 8;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB || header.biPlanes != 1 ||
      (bytesPerPixel != 3 && bytesPerPixel != 4) || header.biWidth != source->Width())
    return 0;
  const bool topDown = header.biHeight < 0;
  const int height = source->Height();
  if (start >= UINT(height)) return 0;
  const UINT count = std::min<UINT>(lines, height - start);
  const size_t stride = (size_t(header.biWidth) * bytesPerPixel + 3) & ~size_t{3};

  cairo_surface_flush(source->surface);
  const uint8_t *pixels = cairo_image_surface_get_data(source->surface);
  const int sourceStride = cairo_image_surface_get_stride(source->surface);
  auto *out = static_cast<uint8_t *>(bits);
  for (UINT line = 0; line < count; ++line) {
    // Bottom-up output starts from the bitmap's last row.
    const int row = topDown ? int(start + line) : height - 1 - int(start + line);
    const auto *in = reinterpret_cast<const uint32_t *>(pixels + size_t(row) * sourceStride);
    uint8_t *to = out + line * stride;
    // Zeroes the row padding and, at 32 bits, each pixel's fourth byte.
    std::memset(to, 0, stride);
    for (int x = 0; x < header.biWidth; ++x, to += bytesPerPixel) {
      to[0] = uint8_t(in[x]);
      to[1] = uint8_t(in[x] >> 8);
      to[2] = uint8_t(in[x] >> 16);
    }
  }
  // The number of lines written.
  return int(count);
}
