// Filled rectangles and mosaics.
#include <algorithm>

#include "korvex/render/osd_drawers.h"

using korvex::render::OsdPicture;
using korvex::render::OsdRect;

namespace {

// Cell side used when the caller gives no mosaic size.
constexpr WORD kDefaultCell = 16;

// Rounds a side up to an even number and never below 2: 15 becomes 16, and 0 or 1 becomes 2.
WORD CellSide(WORD side) { return std::max<WORD>(2, WORD((side + 1) & ~1)); }

// Rectangles are 2-pixel aligned so 4:2:0 chroma needs no special cases.
OsdRect AlignedRect(const OSD_ITEM &item, const OsdPicture &picture) {
  // Left and top round down to even, while right and bottom round up to even and are clipped to
  // the even part of the picture. For example, x 5 and width 10 on a 13-wide picture give left 4
  // and right min(14, 12) = 12.
  const int left = item.wX & ~1, top = item.wY & ~1;
  return {left, top, std::min((left + item.wWidth + 1) & ~1, picture.width & ~1),
          std::min((top + item.wHeight + 1) & ~1, picture.height & ~1)};
}

}  // namespace

void COsdMosaic::Open(const OSD_CREATE_PARAM &param) {
  m_param = param;
  if (param.dwFlags & OSD_FLAG_MOSAIC_SIZE) {
    m_param.wMosaicWidth = CellSide(param.wMosaicWidth);
    m_param.wMosaicHeight = CellSide(param.wMosaicHeight);
  } else {
    m_param.wMosaicWidth = m_param.wMosaicHeight = kDefaultCell;
  }
}

// Only rectangle items draw. dwMosaic 0 fills with the item's colour, dwMosaic 1 pixelates the
// area with cells of the opened size, and any other value draws nothing.
LONG COsdMosaic::Draw(const OsdPicture &picture, const OSD_ITEM *items, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    const OSD_ITEM &item = items[i];
    if (item.dwType != OSD_ITEM_RECT) continue;
    const OsdRect rect = AlignedRect(item, picture);
    if (rect.Empty()) continue;
    if (item.dwMosaic == 0) {
      korvex::render::OsdFillRect(picture, rect, korvex::render::OsdRgbToYuv(item.abColor[0], item.abColor[1], item.abColor[2]));
    } else if (item.dwMosaic == 1) {
      // Whole cells only: what is left at the right and bottom stays as it is.
      const int cw = m_param.wMosaicWidth, ch = m_param.wMosaicHeight;
      // With a 40-wide rectangle and 16-wide cells, cells start at columns 0 and 16. Each cell
      // reads its own top-left sample before its fill, so no cell reads a colour that a neighbour
      // has already written.
      for (int top = rect.top; top + ch <= rect.bottom; top += ch)
        for (int left = rect.left; left + cw <= rect.right; left += cw)
          korvex::render::OsdFillRect(picture, {left, top, left + cw, top + ch},
                                      korvex::render::OsdCellColour(picture, left, top));
    }
  }
  return 0;
}
