/*
 * Draws into caller-owned 32-bit pixel buffers through Cairo, keeping its own pen and brush
 * records rather than the shared GDI objects. CreateImageDC is the only way to make a context: it
 * wraps the buffer in an image surface and a cairo_t and starts with the black pen, the white
 * brush, black-on-white opaque text and the origin as position. DeleteImageDC flushes the drawing
 * into the buffer. Handles are GdiObject pointers cast, and the stock objects sit in a fixed table
 * that DeleteObject never frees. Lines and outlines are stroked on half-pixel centres, and text is
 * a fixed 13-pixel Sans laid out with a per-thread font map.
 */
#include "platform/gdi/gdi.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "platform/kernel/text.h"

namespace {

enum class Kind { Pen, Brush };

struct GdiObject {
  Kind kind;
  int style;  // pen style; PS_NULL for the null pen and the null brush
  int width;
  COLORREF color;
  bool stock;
};

// Order matters: GetStockObject and CreateImageDC index this table by position.
GdiObject g_stock[] = {
    {Kind::Brush, PS_SOLID, 0, RGB(255, 255, 255), true},  // WHITE_BRUSH
    {Kind::Brush, PS_SOLID, 0, RGB(0, 0, 0), true},        // BLACK_BRUSH
    {Kind::Brush, PS_NULL, 0, 0, true},                    // NULL_BRUSH
    {Kind::Pen, PS_SOLID, 1, RGB(255, 255, 255), true},    // WHITE_PEN
    {Kind::Pen, PS_SOLID, 1, RGB(0, 0, 0), true},          // BLACK_PEN
    {Kind::Pen, PS_NULL, 0, 0, true},                      // NULL_PEN
};

HGDIOBJ Handle(GdiObject *object) { return reinterpret_cast<HGDIOBJ>(object); }
// No kind check: any handle is read as a GdiObject.
GdiObject *Object(HGDIOBJ handle) { return reinterpret_cast<GdiObject *>(handle); }

// Pango's default font map belongs to one thread; contexts may be drawn on
// from any thread, so every thread keeps a font map of its own.
PangoFontMap *ThreadFontMap() {
  struct Unref {
    void operator()(PangoFontMap *map) const { g_object_unref(map); }
  };
  // One font map per thread, made on that thread's first text and unreffed when the thread exits.
  thread_local std::unique_ptr<PangoFontMap, Unref> map(pango_cairo_font_map_new());
  return map.get();
}

}  // namespace

// Owns surface and cr; pen and brush are never null once CreateImageDC has set them, since
// SelectObject rejects null.
struct HDC__ {
  cairo_surface_t *surface;
  cairo_t *cr;
  GdiObject *pen;
  GdiObject *brush;
  COLORREF textColor;
  COLORREF backColor;
  int backMode;
  POINT position;
};

namespace {

void SetColor(cairo_t *cr, COLORREF color) {
  // The bytes hold red, green and blue from low to high, each scaled to 0–1, so RGB(255, 128, 0)
  // gives 1.0, about 0.502 and 0.
  cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
}

// Strokes the current path with the selected pen; pixel centres lie at .5.
void StrokeWithPen(HDC dc) {
  GdiObject *pen = dc->pen;
  if (pen->style == PS_NULL) {
    // Cairo keeps a path across calls, so the unstroked path is dropped here; otherwise it would
    // join the next fill or stroke.
    cairo_new_path(dc->cr);
    return;
  }
  SetColor(dc->cr, pen->color);
  cairo_set_line_width(dc->cr, pen->width < 1 ? 1 : pen->width);
  static const double kDash[] = {6, 2};
  static const double kDot[] = {1, 1};
  // Dash state persists on the cairo_t, so every stroke sets it, and solid pens clear it.
  if (pen->style == PS_DASH)
    cairo_set_dash(dc->cr, kDash, 2, 0);
  else if (pen->style == PS_DOT)
    cairo_set_dash(dc->cr, kDot, 2, 0);
  else
    cairo_set_dash(dc->cr, nullptr, 0, 0);
  cairo_stroke(dc->cr);
}

}  // namespace

namespace platform {

HDC CreateImageDC(void *bits, int width, int height, int pitch) {
  // Each RGB24 pixel takes four bytes, so width 100 needs a pitch of at least 400; Cairo's own
  // stride rules are checked by the status test below.
  if (bits == nullptr || width <= 0 || height <= 0 || pitch < width * 4) return nullptr;
  cairo_surface_t *surface =
      cairo_image_surface_create_for_data(static_cast<unsigned char *>(bits), CAIRO_FORMAT_RGB24, width, height, pitch);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t *cr = cairo_create(surface);
  // Without anti-aliasing, a one-pixel line centred on .5 fills exactly one pixel row or column.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return new HDC__{surface, cr, &g_stock[4], &g_stock[0], RGB(0, 0, 0), RGB(255, 255, 255), OPAQUE, {0, 0}};
}

void DeleteImageDC(HDC dc) {
  if (dc == nullptr) return;
  // The cairo_t goes first because it refers to the surface; the flush writes pending drawing into
  // the caller's pixels, which are not freed.
  cairo_destroy(dc->cr);
  cairo_surface_flush(dc->surface);
  cairo_surface_destroy(dc->surface);
  delete dc;
}

}  // namespace platform

HPEN CreatePen(int style, int width, COLORREF color) {
  // The style is not checked; any style other than PS_NULL, PS_DASH or PS_DOT strokes solid.
  return Handle(new GdiObject{Kind::Pen, style, width, color, false});
}

HBRUSH CreateSolidBrush(COLORREF color) { return Handle(new GdiObject{Kind::Brush, PS_SOLID, 0, color, false}); }

HGDIOBJ GetStockObject(int index) {
  switch (index) {
    case WHITE_BRUSH: return Handle(&g_stock[0]);
    case BLACK_BRUSH: return Handle(&g_stock[1]);
    case NULL_BRUSH: return Handle(&g_stock[2]);
    case WHITE_PEN: return Handle(&g_stock[3]);
    case BLACK_PEN: return Handle(&g_stock[4]);
    case NULL_PEN: return Handle(&g_stock[5]);
    default: return nullptr;
  }
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle) {
  GdiObject *object = Object(handle);
  if (dc == nullptr || object == nullptr) return nullptr;
  // The slot follows the object's kind, so the previous object returned is of the same kind.
  GdiObject *&slot = object->kind == Kind::Pen ? dc->pen : dc->brush;
  GdiObject *previous = slot;
  slot = object;
  return Handle(previous);
}

BOOL DeleteObject(HGDIOBJ handle) {
  GdiObject *object = Object(handle);
  if (object == nullptr) return FALSE;
  if (!object->stock) delete object;
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT *previous) {
  if (dc == nullptr) return FALSE;
  if (previous) *previous = dc->position;
  dc->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  if (dc == nullptr) return FALSE;
  cairo_move_to(dc->cr, dc->position.x + 0.5, dc->position.y + 0.5);
  cairo_line_to(dc->cr, x + 0.5, y + 0.5);
  StrokeWithPen(dc);
  dc->position = POINT{x, y};
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (dc == nullptr) return FALSE;
  // Empty or inverted rectangles draw nothing, yet the call succeeds.
  if (right - left < 1 || bottom - top < 1) return TRUE;
  if (dc->brush->style != PS_NULL) {
    SetColor(dc->cr, dc->brush->color);
    cairo_rectangle(dc->cr, left, top, right - left, bottom - top);
    cairo_fill(dc->cr);
  }
  // The outline lies inside the rectangle: the right and bottom edges are excluded.
  cairo_rectangle(dc->cr, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
  // For example, (0, 0, 10, 5) is outlined through pixel columns 0 and 9 and rows 0 and 4.
  StrokeWithPen(dc);
  return TRUE;
}

int FillRect(HDC dc, const RECT *rect, HBRUSH handle) {
  GdiObject *brush = Object(handle);
  if (dc == nullptr || rect == nullptr || brush == nullptr || brush->kind != Kind::Brush) return 0;
  if (brush->style == PS_NULL) return 1;
  SetColor(dc->cr, brush->color);
  cairo_rectangle(dc->cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  cairo_fill(dc->cr);
  return 1;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (dc == nullptr) return CLR_INVALID;
  COLORREF previous = dc->textColor;
  dc->textColor = color;
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  if (dc == nullptr) return CLR_INVALID;
  COLORREF previous = dc->backColor;
  dc->backColor = color;
  return previous;
}

int SetBkMode(HDC dc, int mode) {
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int previous = dc->backMode;
  dc->backMode = mode;
  return previous;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length) {
  if (dc == nullptr || text == nullptr || length < 0) return FALSE;
  std::string utf8;
  if (!platform::Utf16ToUtf8(std::u16string(text, size_t(length)).c_str(), utf8)) return FALSE;
  // Each call makes a fresh context and layout and releases both before returning.
  PangoContext *context = pango_font_map_create_context(ThreadFontMap());
  PangoLayout *layout = pango_layout_new(context);
  PangoFontDescription *font = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, 13 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  if (dc->backMode == OPAQUE) {
    SetColor(dc->cr, dc->backColor);
    // The background box has the layout's pixel size with its top-left at (x, y), which is also
    // where the text starts.
    cairo_rectangle(dc->cr, x, y, width, height);
    cairo_fill(dc->cr);
  }
  SetColor(dc->cr, dc->textColor);
  cairo_move_to(dc->cr, x, y);
  pango_cairo_show_layout(dc->cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  return TRUE;
}
