// 1-bit glyph bitmaps, rendered once per position and content.
#include <algorithm>
#include <cstring>

#include "korvex/render/osd_drawers.h"

using korvex::render::OsdInk;
using korvex::render::OsdPicture;
using korvex::render::OsdRect;

namespace {

// Used when the create flags carry no OSD_FLAG_TEXT_LEVEL.
constexpr BYTE kDefaultTextLevel = 255;

// The bytes of an item's bitmap: whole rows of wWidth / 8 bytes, never more
// than the payload holds. The cache compares and the renderer reads exactly
// these.
size_t BitmapBytes(const OSD_ITEM &item) {
  // wWidth 20 gives 2 bytes a row, with the last 4 columns dropped; with wHeight 10 that is 20
  // bytes, capped at the payload size.
  return std::min(size_t(item.wWidth / 8) * item.wHeight, sizeof(item.abBits));
}

}  // namespace

LONG COsdMonoBitmap::Open(const OSD_CREATE_PARAM &param) {
  m_param = param;
  m_param.byTextLevel = (param.dwFlags & OSD_FLAG_TEXT_LEVEL) ? param.byTextLevel : kDefaultTextLevel;
  // Levels below 8 are refused; the outline level is 0 unless its flag is set.
  if (m_param.byTextLevel < 8) return OSD_E_TEXT_LEVEL;
  m_param.byOutlineLevel = (param.dwFlags & OSD_FLAG_OUTLINE_LEVEL) ? param.byOutlineLevel : 0;
  return 0;
}

LONG COsdMonoBitmap::Draw(const OsdPicture &picture, const OSD_ITEM *items, DWORD count) {
  size_t n = 0;
  for (DWORD i = 0; i < count; ++i) {
    const OSD_ITEM &item = items[i];
    if (item.dwType != OSD_ITEM_BITMAP) continue;
    // n counts only bitmap items, so cache slot k holds the k-th bitmap item of the call and is
    // rendered again only when that item or the picture size changed.
    Entry *cached = korvex::render::OsdCacheEntry(m_cache, n++);
    if (!cached) return OSD_E_OUT_OF_MEMORY;
    Entry &entry = *cached;
    // The picture size is part of the key because the rendered rectangle is clipped to it.
    const bool same = entry.x == item.wX && entry.y == item.wY && entry.width == item.wWidth &&
                      entry.height == item.wHeight && entry.pictureWidth == picture.width &&
                      entry.pictureHeight == picture.height &&
                      std::memcmp(entry.bits, item.abBits, BitmapBytes(item)) == 0;
    if (!same) {
      const LONG code = Render(entry, item, picture);
      if (code < 0) return code;
    }
    Paint(entry, picture);
  }
  return 0;
}

LONG COsdMonoBitmap::Render(Entry &entry, const OSD_ITEM &item, const OsdPicture &picture) {
  m_renders++;
  entry.x = item.wX, entry.y = item.wY, entry.width = item.wWidth, entry.height = item.wHeight;
  entry.pictureWidth = picture.width, entry.pictureHeight = picture.height;
  const size_t bytes = BitmapBytes(item);
  std::memcpy(entry.bits, item.abBits, bytes);
  entry.rect = {};
  // An item outside the picture keeps an empty rect, so Paint draws nothing for it.
  if (item.wX >= picture.width || item.wY >= picture.height) return 0;

  // 4 x 2 aligned, with room for a pixel of outline around the glyphs.
  const int left = item.wX & ~3, top = item.wY & ~1;
  // Example: wX 13, wY 7, 16x10, picture 720x576 gives left 12, top 6, right 32, bottom 18: a
  // 20x12 rect of 720 bytes.
  const OsdRect rect = {left, top, std::min((left + item.wWidth + 5) & ~3, picture.width & ~3),
                        std::min((top + item.wHeight + 2) & ~1, picture.height & ~1)};
  if (rect.Empty()) return 0;
  if (!entry.rendered.Reserve(size_t(rect.Width()) * rect.Height() * 3)) {
    entry.pictureWidth = 0;  // made again next time
    return OSD_E_OUT_OF_MEMORY;
  }
  entry.rect = rect;

  // Black, with the bitmap one pixel in from the left and top.
  BYTE *image = entry.rendered.data();
  std::memset(image, 0, size_t(rect.Width()) * rect.Height() * 3);
  const size_t stride = item.wWidth / 8;
  // Rows are limited to the bytes copied; items under 8 wide have no whole byte a row and draw
  // nothing.
  const size_t rows = stride ? std::min<size_t>(item.wHeight, bytes / stride) : 0;
  for (size_t r = 0; r < rows && int(r) + 1 < rect.Height(); ++r) {
    for (size_t c = 0; c < stride * 8 && int(c) + 1 < rect.Width(); ++c) {
      // Bits are read most significant first; bit (r, c) becomes the pixel at (c+1, r+1), and bits
      // past the rect are skipped.
      if (!(entry.bits[r * stride + c / 8] & (0x80 >> (c % 8)))) continue;
      std::memset(image + ((r + 1) * rect.Width() + c + 1) * 3, m_param.byTextLevel, 3);
    }
  }
  return 0;
}

void COsdMonoBitmap::Paint(const Entry &entry, const OsdPicture &picture) const {
  if (entry.rect.Empty()) return;
  // Both inks use 128 for U and V; only their luma follows the levels.
  const korvex::render::OsdYuv glyph = {korvex::render::OsdLevelLuma(110, m_param.byTextLevel), 128, 128};
  const korvex::render::OsdYuv outline = {korvex::render::OsdLevelLuma(110, m_param.byOutlineLevel), 128, 128};
  // OSD_FLAG_NO_FILL and OSD_FLAG_NO_OUTLINE each turn off one of the two inks.
  const bool fill = !(m_param.dwFlags & OSD_FLAG_NO_FILL), edge = !(m_param.dwFlags & OSD_FLAG_NO_OUTLINE);
  const korvex::render::OsdPixelWriter writer(picture);
  korvex::render::ForEachInkPixel(entry.rendered.data(), entry.rect.Width(), entry.rect.Height(),
                                  [&](int x, int y, OsdInk ink, const BYTE *) {
                                    if (ink == OsdInk::Glyph ? fill : edge)
                                      writer.Set(entry.rect.left + x, entry.rect.top + y,
                                                 ink == OsdInk::Glyph ? glyph : outline);
                                  });
}
