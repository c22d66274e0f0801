/*
 * The zoom selection is kept in ZoomDrag, where SetCorner and SetZoneSize write it and Read copies
 * it, all under one mutex, so the drawing callback always gets a corner pair and zone size from
 * the same moment. DrawZoomDrag takes that copy, asks the player for its picture size and hands
 * both to DrawZoomSelection. DrawZoomSelection strokes the rectangle in green and writes its size
 * in picture pixels below and to the right of it.
 */
#include "mirovue/views/zoom_overlay.h"

#include <string>

#include "mirovue/core/views/view_layout.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr COLORREF kColour = RGB(0x01, 0xD3, 0x29);

// Widens each character of the decimal text to one UTF-16 unit, which is exact because the text is
// only digits and a sign: 352 gives u"352".
std::u16string Number(int value) {
  std::u16string text;
  for (char c : std::to_string(value)) text.push_back(static_cast<char16_t>(c));
  return text;
}

// Draws text on one line: centred in the band's width (or from its left),
// centred in its height.
void DrawInBand(HDC dc, const std::u16string &text, const RECT &band, bool centred) {
  SIZE size{};
  auto *wide = reinterpret_cast<LPCWSTR>(text.c_str());
  GetTextExtentPoint32W(dc, wide, int(text.size()), &size);
  // A band from 100 to 300 and a text 40 wide gives x = (100 + 300 - 40) / 2 = 180.
  int x = centred ? (band.left + band.right - size.cx) / 2 : band.left;
  TextOutW(dc, x, (band.top + band.bottom - size.cy) / 2, wide, int(text.size()));
}

}  // namespace

void ZoomDrag::SetCorner(int x, int y, bool first) {
  std::lock_guard lock(m_lock);
  // Only the press sets the first corner; it also sets the second there, so a new selection starts
  // as a single point.
  if (first) m_shape.drag.left = x, m_shape.drag.top = y;
  m_shape.drag.right = x;
  m_shape.drag.bottom = y;
}

void ZoomDrag::SetZoneSize(int width, int height) {
  std::lock_guard lock(m_lock);
  m_shape.zoneWidth = width;
  m_shape.zoneHeight = height;
}

ZoomDrag::Shape ZoomDrag::Read() const {
  std::lock_guard lock(m_lock);
  return m_shape;
}

void DrawZoomDrag(PLAY_HANDLE player, HDC dc, const VIEWPORT_INFO *viewport, void *user) {
  if (viewport == nullptr || user == nullptr) return;
  const ZoomDrag::Shape shape = static_cast<const ZoomDrag *>(user)->Read();
  DWORD width = 0, height = 0;
  // The size stays 0 x 0 if the call fills nothing in.
  QV_PLAY2_GetPictureSize(player, &width, &height);
  DrawZoomSelection(dc, shape.drag, shape.zoneWidth, shape.zoneHeight, int(width), int(height));
}

void DrawZoomSelection(HDC dc, const RECT &drag, int zoneWidth, int zoneHeight, int pictureWidth, int pictureHeight) {
  // Until the zone's first size event the stored size is 0, and nothing is drawn.
  if (dc == nullptr || zoneWidth <= 0 || zoneHeight <= 0) return;
  HPEN pen = CreatePen(PS_SOLID, 1, kColour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColour = SetTextColor(dc, kColour);
  // The rectangle as stored; its corners may be in any order.
  MoveToEx(dc, drag.left, drag.top, nullptr);
  LineTo(dc, drag.right, drag.top);
  LineTo(dc, drag.right, drag.bottom);
  LineTo(dc, drag.left, drag.bottom);
  LineTo(dc, drag.left, drag.top);
  RECT box = ZoomSelection(drag, zoneWidth, zoneHeight);
  RECT picture = ZoomSourceRect(box, zoneWidth, zoneHeight, pictureWidth, pictureHeight);
  int width = picture.right - picture.left, height = picture.bottom - picture.top;
  if (width > 0 && height > 0) {
    // The width goes in the band under the box, down to the zone's bottom, centred; the height
    // goes in the band right of the box, 2 pixels from it, from its left.
    DrawInBand(dc, Number(width), RECT{box.left, box.bottom, box.right, zoneHeight}, true);
    DrawInBand(dc, Number(height), RECT{box.right + 2, box.top, zoneWidth, box.bottom}, false);
  }
  // The old settings go back in reverse order, and the pen is deleted only once it is no longer
  // selected into the context.
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}
