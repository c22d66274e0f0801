// Device contexts, their modes and object selection.
#include <atomic>

#include "platform/gdi/gdi_objects.h"
#include "platform/window/window_dc.h"

namespace {

// Read by GetDC and CreateCompatibleDC on any thread; a value of zero or less makes both answer
// null.
std::atomic<int> g_desktopBits{32};

// No X11 window id is this large, so the desktop never collides with a window.
const HWND kDesktop = reinterpret_cast<HWND>(~uintptr_t{0} - 1);

}  // namespace

// Every slot starts at the stock object of its kind, so selected never holds null, and
// SelectObject and the destructor dereference slots unchecked.
HDC__::HDC__(int bitsPerPixel, bool memory) : bitsPerPixel(bitsPerPixel), memory(memory) {
  for (GdiKind kind : {GdiKind::Font, GdiKind::Brush, GdiKind::Bitmap, GdiKind::Pen})
    selected[static_cast<int>(kind)] = platform::gdi::StockObject(kind);
}

HDC__::~HDC__() {
  // Undoes the counts SelectObject added, so an object last held by this context can be deleted
  // afterwards.
  for (HGDIOBJ__ *object : selected)
    if (!object->stock) object->selections--;
  if (pango) g_object_unref(pango);
  if (fontMap) g_object_unref(fontMap);
}

namespace platform {
void SetDesktopBitsPerPixel(int bits) { g_desktopBits = bits; }
}  // namespace platform

HWND GetDesktopWindow() { return kDesktop; }

HDC GetDC(HWND window) {
  // Real windows go to the window layer; null and the desktop handle both give a pixel-less
  // desktop context.
  if (window != kDesktop && window != nullptr) return platform::OpenWindowDC(window);
  const int bits = g_desktopBits;
  return bits > 0 ? new HDC__(bits, false) : nullptr;
}

int ReleaseDC(HWND window, HDC dc) {
  // When the window layer closes the context, that is the answer; otherwise only a desktop context
  // is freed here, and memory contexts are left to DeleteDC.
  if (platform::CloseWindowDC(window, dc)) return 1;
  if (!dc || dc->memory) return 0;
  delete dc;
  return 1;
}

HDC CreateCompatibleDC(HDC dc) {
  // A null argument takes the desktop depth; otherwise the new context copies the given one's, so
  // a 24-bit context yields a 24-bit one.
  const int bits = dc ? dc->bitsPerPixel : g_desktopBits.load();
  return bits > 0 ? new HDC__(bits, true) : nullptr;
}

BOOL DeleteDC(HDC dc) {
  if (!dc || !dc->memory) return FALSE;
  delete dc;
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!dc) return 0;
  switch (index) {
    case BITSPIXEL: return dc->bitsPerPixel;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}

int SetMapMode(HDC dc, int mode) { return dc && mode == MM_TEXT ? MM_TEXT : 0; }

// Sets one attribute of a context and answers its previous value.
template <class T>
T Exchange(HDC dc, T HDC__::*attribute, T value, T failure) {
  // A null context changes nothing and answers the caller's failure value, such as CLR_INVALID for
  // colours.
  if (!dc) return failure;
  const T previous = dc->*attribute;
  dc->*attribute = value;
  return previous;
}

int SetBkMode(HDC dc, int mode) {
  return mode == TRANSPARENT || mode == OPAQUE ? Exchange(dc, &HDC__::bkMode, mode, 0) : 0;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) { return Exchange(dc, &HDC__::bkColour, colour, CLR_INVALID); }

UINT SetTextAlign(HDC dc, UINT align) { return Exchange(dc, &HDC__::textAlign, align, GDI_ERROR); }

COLORREF SetTextColor(HDC dc, COLORREF colour) { return Exchange(dc, &HDC__::textColour, colour, CLR_INVALID); }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object) return nullptr;
  // The slot is chosen by the object's kind, so the object returned is of that same kind.
  // Reselecting the object already in the slot decrements and then increments its count, leaving
  // it unchanged.
  HGDIOBJ__ *&slot = dc->selected[static_cast<int>(object->kind)];
  HGDIOBJ__ *previous = slot;
  if (!previous->stock) previous->selections--;
  if (!object->stock) object->selections++;
  slot = object;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  if (object->stock) return TRUE;
  // Refused while any context still has it selected; stock objects report success but are never
  // freed.
  if (object->selections > 0) return FALSE;
  delete object;
  return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  auto *font = platform::gdi::As<platform::gdi::Font>(object, GdiKind::Font);
  if (!font || !out || size != static_cast<int>(sizeof(LOGFONTW))) return 0;
  *static_cast<LOGFONTW *>(out) = font->logFont;
  return size;
}
