// Pens, lines and outlined rectangles.
#include "platform/gdi/gdi_objects.h"

using platform::gdi::Brush;
using platform::gdi::Pen;

namespace {

// Strokes the path with the context's pen; pixel centres lie at .5.
void Stroke(HDC dc, cairo_t *cr) {
  // The pen slot always holds a Pen, since it starts as the stock pen and SelectObject keeps kinds
  // apart.
  auto *pen = static_cast<Pen *>(dc->Selected(GdiKind::Pen));
  if (pen->style == PS_NULL) {
    cairo_new_path(cr);
    return;
  }
  static const double kDash[] = {6, 2};
  static const double kDot[] = {1, 1};
  // A count of zero turns dashing off for solid pens. CreatePen admits only four styles, and
  // PS_NULL has already returned, so any other style reaching here is dotted.
  cairo_set_dash(cr, pen->style == PS_DASH ? kDash : kDot, pen->style == PS_SOLID ? 0 : 2, 0);
  cairo_set_line_width(cr, pen->width < 1 ? 1 : pen->width);
  platform::gdi::SetSourceColour(cr, pen->colour);
  cairo_stroke(cr);
}

// Null for a null context or for the pixel-less desktop context; a non-null result must be passed
// to End.
cairo_t *Begin(HDC dc) {
  cairo_t *cr = dc ? platform::gdi::DrawOn(dc) : nullptr;
  // Anti-aliasing is off so that strokes centred on .5 land on whole pixels.
  if (cr) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

BOOL End(cairo_t *cr) {
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  return ok;
}

}  // namespace

HPEN CreatePen(int style, int width, COLORREF colour) {
  if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) return nullptr;
  // The top byte is masked off, so 0xFF0000FF becomes 0x0000FF.
  return new Pen(style, width, colour & 0xFFFFFFu, false);
}

HGDIOBJ GetStockObject(int index) {
  // Made once on the first call and never freed; DeleteObject answers TRUE for them without
  // deleting them.
  static Brush *white = new Brush(RGB(255, 255, 255), true);
  static Brush *black = new Brush(RGB(0, 0, 0), true);
  static Brush *hollow = new Brush(0, true, true);
  static Pen *whitePen = new Pen(PS_SOLID, 1, RGB(255, 255, 255), true);
  static Pen *blackPen = new Pen(PS_SOLID, 1, RGB(0, 0, 0), true);
  static Pen *nullPen = new Pen(PS_NULL, 0, 0, true);
  switch (index) {
    case WHITE_BRUSH: return white;
    case BLACK_BRUSH: return black;
    case NULL_BRUSH: return hollow;
    case WHITE_PEN: return whitePen;
    case BLACK_PEN: return blackPen;
    case NULL_PEN: return nullPen;
    default: return nullptr;
  }
}

BOOL MoveToEx(HDC dc, int x, int y, POINT *previous) {
  if (!dc) return FALSE;
  if (previous) *previous = dc->position;
  dc->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  cairo_t *cr = Begin(dc);
  if (!cr) return FALSE;
  cairo_move_to(cr, dc->position.x + 0.5, dc->position.y + 0.5);
  cairo_line_to(cr, x + 0.5, y + 0.5);
  Stroke(dc, cr);
  // The position moves even when the stroke fails.
  dc->position = POINT{x, y};
  return End(cr);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  cairo_t *cr = Begin(dc);
  if (!cr) return FALSE;
  // Empty or inverted rectangles draw nothing, and the call still succeeds when the context's
  // status is good.
  if (right - left >= 1 && bottom - top >= 1) {
    auto *brush = static_cast<Brush *>(dc->Selected(GdiKind::Brush));
    if (!brush->hollow) {
      platform::gdi::SetSourceColour(cr, brush->colour);
      cairo_rectangle(cr, left, top, right - left, bottom - top);
      cairo_fill(cr);
    }
    cairo_rectangle(cr, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    Stroke(dc, cr);
  }
  return End(cr);
}
