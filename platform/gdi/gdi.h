// The GDI interfaces the engine calls (device contexts, fonts, text, fills,
// DIB bits), under their Windows names, over Cairo image surfaces and Pango
// text with fontconfig.
#pragma once

#include "platform/gdi/bitmap_header.h"
#include "platform/gdi/gdi_types.h"
#include "platform/kernel/wintypes.h"

typedef struct HGDIOBJ__ *HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HBITMAP;
typedef DWORD COLORREF;

#define RGB(r, g, b) ((COLORREF)((BYTE)(r) | ((DWORD)(BYTE)(g) << 8) | ((DWORD)(BYTE)(b) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define CLR_INVALID 0xFFFFFFFFu

struct SIZE {
  LONG cx;
  LONG cy;
};

// ---- device contexts ----
// The desktop window: its device context describes the screen (no pixels).
HWND GetDesktopWindow();
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// A memory context draws into the bitmap selected into it; each has its own
// font map, so texts on different threads never share Pango state.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90
int GetDeviceCaps(HDC dc, int index);

#define MM_TEXT 1
int SetMapMode(HDC dc, int mode);  // only MM_TEXT is offered

#define TRANSPARENT 1
#define OPAQUE 2
int SetBkMode(HDC dc, int mode);
COLORREF SetBkColor(HDC dc, COLORREF colour);

#define TA_LEFT 0u
#define TA_RIGHT 2u
#define TA_CENTER 6u
#define TA_TOP 0u
#define TA_BOTTOM 8u
#define TA_BASELINE 24u
#define GDI_ERROR 0xFFFFFFFFu
UINT SetTextAlign(HDC dc, UINT align);
COLORREF SetTextColor(HDC dc, COLORREF colour);

// ---- objects ----
// Selecting returns the object of the same kind that was selected before.
// An object still selected into a context is not deleted (FALSE).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
// Fonts only: copies the font's LOGFONTW when size is exactly its size.
int GetObjectW(HGDIOBJ object, int size, LPVOID out);

// ---- fonts and text ----
#define LF_FACESIZE 32
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1

struct LOGFONTW {
  LONG lfHeight;  // em height in pixels (negative as callers give it; 0: 16)
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

// Metrics are not reported to enumeration callbacks (their argument is null).
struct TEXTMETRICW;
#define TRUETYPE_FONTTYPE 4u
typedef int (*FONTENUMPROCW)(const LOGFONTW *font, const TEXTMETRICW *metrics, DWORD fontType, LPARAM parameter);
// Reports the installed font fontconfig chooses for the face asked for
// ("Arial" gives the installed sans font), under its own family name; the
// callback's zero stops the enumeration. Returns the callback's last result,
// or 1 when no font was found.
int EnumFontFamiliesExW(HDC dc, const LOGFONTW *font, FONTENUMPROCW callback, LPARAM parameter, DWORD flags);
HFONT CreateFontIndirectW(const LOGFONTW *font);

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE *size);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

// ---- brushes, bitmaps and DIB bits ----
HBRUSH CreateSolidBrush(COLORREF colour);
int FillRect(HDC dc, const RECT *rect, HBRUSH brush);
// Compatible bitmaps are 24-bit colour, black when made.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

// ---- pens, lines and rectangles ----
typedef HGDIOBJ HPEN;
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
HPEN CreatePen(int style, int width, COLORREF colour);
HGDIOBJ GetStockObject(int index);
BOOL MoveToEx(HDC dc, int x, int y, POINT *previous);
// From the current position up to, not including, the point.
BOOL LineTo(HDC dc, int x, int y);
// Filled with the brush, outlined with the pen inside the rectangle (the
// right and bottom edges excluded).
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);

#define DIB_RGB_COLORS 0u
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
// Copies rows of a bitmap as 24- or 32-bit BI_RGB pixels (rows padded to 4
// bytes), top-down when biHeight is negative; returns the rows copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO *info, UINT usage);

namespace platform {
// The colour depth the desktop reports (32 unless set); 0 makes the desktop
// device context unavailable.
void SetDesktopBitsPerPixel(int bits);
// A memory context over 32-bit XRGB pixels (B, G, R, X bytes), rows pitch
// bytes apart; the pixels stay the caller's.
HDC CreateImageDC(void *bits, int width, int height, int pitch);
void DeleteImageDC(HDC dc);
// Stretches the source rectangle (top-left origin, whatever the row order)
// of a 24-bit BI_RGB bitmap onto the destination rectangle of the context.
BOOL StretchDib24(HDC dc, const RECT &dest, const BITMAPINFOHEADER *header, const void *bits, const RECT &source);
}  // namespace platform
