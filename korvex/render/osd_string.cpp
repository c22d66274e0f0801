// Texts: rendered with GDI into an off-screen bitmap once per position,
// content and picture size, then kept as a list of luma pixels with outline.
#include <algorithm>
#include <string_view>

#include "korvex/render/osd_drawers.h"

using korvex::render::OsdInk;
using korvex::render::OsdPicture;
using korvex::render::OsdRect;

namespace {

// Grey used for text when the caller gives no level.
constexpr BYTE kDefaultTextLevel = 255;
// Capacity of OSD_ITEM::szText in characters.
constexpr size_t kTextChars = sizeof(OSD_ITEM::szText) / sizeof(WCHAR);

// The em height of the default font by picture width: captions keep about
// the same share of the picture.
LONG FontHeightFor(int pictureWidth) {
  struct Step {
    int width;
    LONG height;
  };
  // The first step whose width the picture reaches gives the height, so the table must stay in
  // descending width order. A 1024-wide picture gets -40. Negative heights ask GDI for the
  // character height rather than the cell height.
  constexpr Step kSteps[] = {{1920, -48}, {1280, -42}, {800, -40}, {704, -36}, {640, -32},
                             {352, -20},  {320, -18},  {176, -16}};
  for (const Step &step : kSteps)
    if (pictureWidth >= step.width) return step.height;
  return -14;
}

// Copies the face name of the first font enumerated into the buffer passed as the parameter,
// always ending it with a NUL. Returning 0 stops the enumeration after that font.
int TakeFirstFace(const LOGFONTW *font, const TEXTMETRICW *, DWORD, LPARAM parameter) {
  auto *face = reinterpret_cast<WCHAR *>(parameter);
  std::copy_n(font->lfFaceName, LF_FACESIZE, face);
  face[LF_FACESIZE - 1] = 0;
  return 0;
}

// Counts characters up to the first NUL, or gives kTextChars when the field has none.
size_t TextLength(const WCHAR *text) { return std::find(text, text + kTextChars, u'\0') - text; }

}  // namespace

COsdString::~COsdString() {
  // The context goes first, so the font and brush are no longer selected.
  if (m_dc) DeleteDC(m_dc);
  if (m_font) DeleteObject(m_font);
  if (m_brush) DeleteObject(m_brush);
}

// Prepares a memory DC for drawing transparent, top-left aligned text. Only m_logFont is filled
// here: the caller's hFont, or else the first face that matches Arial. The font itself is created
// later by UseFontFor at a height that suits the picture.
LONG COsdString::Open(const OSD_CREATE_PARAM &param) {
  m_param = param;
  HDC desktop = GetDC(GetDesktopWindow());
  if (!desktop) return OSD_E_FAILURE;
  // Desktops below 16 bits per pixel are refused.
  if (GetDeviceCaps(desktop, BITSPIXEL) < 16) {
    ReleaseDC(GetDesktopWindow(), desktop);
    return OSD_E_SCREEN_DEPTH;
  }
  m_dc = CreateCompatibleDC(desktop);
  ReleaseDC(GetDesktopWindow(), desktop);
  if (!m_dc) return OSD_E_MEMORY_DC;
  SetMapMode(m_dc, MM_TEXT);
  SetBkMode(m_dc, TRANSPARENT);
  SetTextAlign(m_dc, TA_LEFT | TA_TOP);

  if (param.dwFlags & OSD_FLAG_FONT) {
    GetObjectW(param.hFont, sizeof(LOGFONTW), &m_logFont);
  } else {
    LOGFONTW wanted = {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::u16string_view(u"Arial").copy(wanted.lfFaceName, LF_FACESIZE - 1);
    m_logFont = {};
    std::u16string_view(u"Arial Unicode MS").copy(m_logFont.lfFaceName, LF_FACESIZE - 1);
    // When no Arial face is enumerated, the name "Arial Unicode MS" set just above stays.
    EnumFontFamiliesExW(m_dc, &wanted, TakeFirstFace, reinterpret_cast<LPARAM>(m_logFont.lfFaceName), 0);
    // UseFontFor replaces this height by one chosen from the picture width, since OSD_FLAG_FONT is
    // not set here.
    m_logFont.lfHeight = -14;
    m_logFont.lfWeight = FW_BOLD;
    m_logFont.lfCharSet = DEFAULT_CHARSET;
  }

  m_param.byTextLevel = (param.dwFlags & OSD_FLAG_TEXT_LEVEL) ? param.byTextLevel : kDefaultTextLevel;
  if (m_param.byTextLevel < 8) return OSD_E_TEXT_LEVEL;
  // Text is drawn grey at the text level on a black background, so ListPixels can tell glyph
  // pixels from background by their being non-black.
  SetTextColor(m_dc, RGB(m_param.byTextLevel, m_param.byTextLevel, m_param.byTextLevel));
  m_param.byOutlineLevel = (param.dwFlags & OSD_FLAG_OUTLINE_LEVEL) ? param.byOutlineLevel : 0;

  // The black brush clears the bitmap before each text is drawn.
  m_brush = CreateSolidBrush(RGB(0, 0, 0));
  if (!m_brush) return OSD_E_BRUSH;
  SelectObject(m_dc, m_brush);
  return 0;
}

// The n-th text item uses the n-th cache entry, and items of other types take no entry. An entry
// is rendered again only when its position, picture size or text changed. Its pixel list is then
// written through one writer built for the whole picture.
LONG COsdString::Draw(const OsdPicture &picture, const OSD_ITEM *items, DWORD count) {
  const korvex::render::OsdPixelWriter writer(picture);
  size_t n = 0;
  for (DWORD i = 0; i < count; ++i) {
    const OSD_ITEM &item = items[i];
    if (item.dwType != OSD_ITEM_TEXT) continue;
    Entry *cached = korvex::render::OsdCacheEntry(m_cache, n++);
    if (!cached) return OSD_E_OUT_OF_MEMORY;
    Entry &entry = *cached;
    const size_t length = TextLength(item.szText);
    const bool same = entry.x == item.wX && entry.y == item.wY && entry.pictureWidth == picture.width &&
                      entry.pictureHeight == picture.height && TextLength(entry.text) == length &&
                      std::equal(item.szText, item.szText + length, entry.text);
    if (!same) {
      entry.x = item.wX, entry.y = item.wY;
      entry.pictureWidth = picture.width, entry.pictureHeight = picture.height;
      // Copies at most kTextChars - 1 characters and zeroes the rest, so the stored text always
      // ends with a NUL.
      std::fill(std::copy_n(item.szText, std::min(length, kTextChars - 1), entry.text), std::end(entry.text), 0);
      const LONG code = Make(entry, picture);
      if (code < 0) {
        // Pictures have a positive width, so a width of 0 never matches and the entry is remade on
        // the next draw.
        entry.pictureWidth = 0;  // made again next time
        return code;
      }
    }
    if (entry.rect.Empty()) continue;
    const auto *pixels = reinterpret_cast<const OSD_PIXEL *>(entry.pixels.data());
    // Pixel positions are relative to the text rectangle, and the writer drops any that fall
    // outside the picture.
    for (size_t p = 0; p < entry.pixelCount; ++p)
      writer.Set(entry.rect.left + pixels[p].x, entry.rect.top + pixels[p].y,
                 {pixels[p].byY, pixels[p].byU, pixels[p].byV});
  }
  return 0;
}

// Runs font, layout, rendering and pixel listing in that order, stopping at the first failure. The
// rectangle and pixel count are reset first, so a failed or off-picture text draws nothing.
// m_renders counts every attempt.
LONG COsdString::Make(Entry &entry, const OsdPicture &picture) {
  m_renders++;
  entry.rect = {};
  entry.pixelCount = 0;
  LONG code = UseFontFor(picture.width);
  if (code == 0) code = Layout(entry, picture);
  if (code < 0 || entry.rect.Empty()) return code;
  code = Render(entry);
  return code < 0 ? code : ListPixels(entry);
}

// A caller's font keeps its own height; otherwise the height follows the picture width, and the
// font is recreated only when that height changes. The object replaced by the first selection is
// kept as m_stockFont. It is selected back before the old font is deleted, so the font being
// deleted is never selected.
LONG COsdString::UseFontFor(int pictureWidth) {
  const LONG height = (m_param.dwFlags & OSD_FLAG_FONT) ? m_logFont.lfHeight : FontHeightFor(pictureWidth);
  if (m_font && m_logFont.lfHeight != height) {
    SelectObject(m_dc, m_stockFont);
    DeleteObject(m_font);
    m_font = nullptr;
  }
  if (!m_font) {
    m_logFont.lfHeight = height;
    m_font = CreateFontIndirectW(&m_logFont);
    if (!m_font) return OSD_E_FONT;
    HGDIOBJ previous = SelectObject(m_dc, m_font);
    if (!m_stockFont) m_stockFont = previous;
  }
  return 0;
}

LONG COsdString::Layout(Entry &entry, const OsdPicture &picture) {
  SIZE size = {};
  if (!GetTextExtentPoint32W(m_dc, entry.text, int(TextLength(entry.text)), &size)) return OSD_E_FAILURE;
  const int width = picture.width, height = picture.height;
  // Adds 2 pixels for the one-pixel outline margin on each side, because the text is drawn at (1,
  // 1). A text that runs past the right or bottom edge is shifted back inside.
  int left = entry.x, right = entry.x + size.cx + 2;
  if (right > width) right = width, left = width - size.cx - 2;
  int top = entry.y, bottom = entry.y + size.cy + 2;
  if (bottom > height) bottom = height, top = height - size.cy - 2;
  // 4 x 2 aligned: 4:2:0 chroma and 4-byte DIB rows need no special cases.
  left = left < 4 ? 0 : left & ~3;
  right = std::min((right + 3) & ~3, width & ~3);
  top = top < 2 ? 0 : top & ~1;
  bottom = std::min(bottom & ~1, height & ~1);
  entry.rect = {left, top, right, bottom};
  return 0;
}

LONG COsdString::Render(Entry &entry) {
  const int width = entry.rect.Width(), height = entry.rect.Height();
  HBITMAP bitmap = CreateCompatibleBitmap(m_dc, width, height);
  if (!bitmap) return OSD_E_TEXT_BITMAP;
  HGDIOBJ previous = SelectObject(m_dc, bitmap);
  const RECT all = {0, 0, width, height};
  LONG code = 0;
  // Clears to black, then draws the text at (1, 1), leaving the margin that outline pixels need.
  if (!FillRect(m_dc, &all, m_brush) || !TextOutW(m_dc, 1, 1, entry.text, int(TextLength(entry.text)))) {
    code = OSD_E_FAILURE;
  } else if (!entry.rendered.Reserve(size_t(width) * height * 3)) {
    code = OSD_E_OUT_OF_MEMORY;
  } else {
    BITMAPINFO info = {};
    // The negative height asks for top-down rows, so row 0 of the buffer is the top of the text.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // The width is a multiple of 4, so the rows have no padding.
    if (GetDIBits(m_dc, bitmap, 0, height, entry.rendered.data(), &info, DIB_RGB_COLORS) != height)
      code = OSD_E_FAILURE;
  }
  // The previous bitmap is selected back before the text bitmap is deleted.
  SelectObject(m_dc, previous);
  DeleteObject(bitmap);
  return code;
}

LONG COsdString::ListPixels(Entry &entry) {
  const int width = entry.rect.Width(), height = entry.rect.Height();
  // The list has room for one entry per pixel of the rectangle, which bounds pixelCount.
  if (!entry.pixels.Reserve(size_t(width) * height * sizeof(OSD_PIXEL))) return OSD_E_OUT_OF_MEMORY;
  auto *list = reinterpret_cast<OSD_PIXEL *>(entry.pixels.data());
  const bool fill = !(m_param.dwFlags & OSD_FLAG_NO_FILL), edge = !(m_param.dwFlags & OSD_FLAG_NO_OUTLINE);
  // Outline luma is (111 × level) / 128 + 16, so level 0 gives 16 and level 255 gives 237.
  const BYTE outlineLuma = korvex::render::OsdLevelLuma(111, m_param.byOutlineLevel);
  korvex::render::ForEachInkPixel(entry.rendered.data(), width, height, [&](int x, int y, OsdInk ink, const BYTE *bgr) {
    if (ink == OsdInk::Glyph && fill) {
      const int luma = (33 * bgr[2] + 65 * bgr[1] + 13 * bgr[0]) / 128 + 16;
      // Glyph pixels carry neutral chroma of 128, so Set also writes their chroma, which makes
      // them grey.
      list[entry.pixelCount++] = {SHORT(x), SHORT(y), 1, BYTE(std::min(luma, 235)), 128, 128};
    } else if (ink == OsdInk::Outline && edge) {
      // U and V of 0 make Set write luma only, so the picture's own colour stays under the
      // outline.
      list[entry.pixelCount++] = {SHORT(x), SHORT(y), 0, outlineLuma, 0, 0};
    }
  });
  return 0;
}
