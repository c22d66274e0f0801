// The objects behind GDI handles, shared by the files of this layer.
#pragma once

// Ours first: glib defines TRUE and FALSE only when they are not defined yet.
#include "platform/gdi/gdi.h"

#include <cairo.h>
#include <pango/pangocairo.h>

enum class GdiKind { Font, Brush, Bitmap, Pen };
constexpr int kGdiKinds = 4;

struct HGDIOBJ__ {
  HGDIOBJ__(GdiKind kind, bool stock) : kind(kind), stock(stock) {}
  virtual ~HGDIOBJ__() = default;
  const GdiKind kind;
  const bool stock;  // shared defaults of every context; never deleted
  int selections = 0;  // contexts it is selected into (not counted for stock objects)
};

struct HDC__ {
  HDC__(int bitsPerPixel, bool memory);
  ~HDC__();
  HGDIOBJ__ *Selected(GdiKind kind) const { return selected[static_cast<int>(kind)]; }

  const int bitsPerPixel;
  const bool memory;  // draws into its selected bitmap; the desktop context has no pixels
  HGDIOBJ__ *selected[kGdiKinds];
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP;
  COLORREF textColour = RGB(0, 0, 0);
  COLORREF bkColour = RGB(255, 255, 255);
  POINT position = {0, 0};  // where LineTo starts
  PangoFontMap *fontMap = nullptr;  // made on the first text
  PangoContext *pango = nullptr;
};

namespace platform::gdi {

struct Font : HGDIOBJ__ {
  Font(const LOGFONTW &logFont, bool stock);
  ~Font() override;
  LOGFONTW logFont;
  PangoFontDescription *description;
};

struct Brush : HGDIOBJ__ {
  Brush(COLORREF colour, bool stock, bool hollow = false)
      : HGDIOBJ__(GdiKind::Brush, stock), colour(colour), hollow(hollow) {}
  COLORREF colour;
  const bool hollow;  // the null brush: fills nothing
};

struct Pen : HGDIOBJ__ {
  Pen(int style, int width, COLORREF colour, bool stock)
      : HGDIOBJ__(GdiKind::Pen, stock), style(style), width(width), colour(colour) {}
  int style;
  int width;
  COLORREF colour;
};

struct Bitmap : HGDIOBJ__ {
  Bitmap(cairo_surface_t *surface, bool stock) : HGDIOBJ__(GdiKind::Bitmap, stock), surface(surface) {}
  ~Bitmap() override { cairo_surface_destroy(surface); }
  int Width() const { return cairo_image_surface_get_width(surface); }
  int Height() const { return cairo_image_surface_get_height(surface); }
  cairo_surface_t *surface;  // CAIRO_FORMAT_RGB24
};

HGDIOBJ__ *StockObject(GdiKind kind);

template <class T>
T *As(HGDIOBJ object, GdiKind kind) {
  return object && object->kind == kind ? static_cast<T *>(object) : nullptr;
}

// The bitmap a memory context draws into, with its colour set; null for the
// desktop context.
cairo_t *DrawOn(HDC dc);
void SetSourceColour(cairo_t *cr, COLORREF colour);

}  // namespace platform::gdi
