// Fonts and text: Pango layouts drawn with grey anti-aliasing.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>

#include "platform/gdi/gdi_objects.h"
#include "platform/kernel/text.h"

namespace platform::gdi {
namespace {

constexpr int kDefaultEmPixels = 16;

std::string FaceName(const LOGFONTW &font) {
  // Stops at the first NUL or after LF_FACESIZE units, so a full unterminated name stays in
  // bounds.
  std::u16string face(font.lfFaceName, std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0'));
  std::string utf8;
  // A name that fails conversion becomes empty, which Describe turns into Sans and
  // EnumFontFamiliesExW treats as naming no family.
  return platform::Utf16ToUtf8(face.c_str(), utf8) ? utf8 : std::string();
}

PangoFontDescription *Describe(const LOGFONTW &font) {
  PangoFontDescription *description = pango_font_description_new();
  const std::string face = FaceName(font);
  pango_font_description_set_family(description, face.empty() ? "Sans" : face.c_str());
  // Zero means normal (400); other weights are clamped to 100–1000 and cast straight to
  // PangoWeight, so 50 becomes 100 and 1200 becomes 1000.
  const int weight = font.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(font.lfWeight, 100, 1000);
  pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(description, font.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // The sign is dropped, so -12 and 12 both give a 12-pixel em, and zero gives 16; the size is
  // then set in Pango units.
  const int em = font.lfHeight == 0 ? kDefaultEmPixels : font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
  pango_font_description_set_absolute_size(description, double(em) * PANGO_SCALE);
  return description;
}

// The context's own Pango context, made on its first text.
PangoContext *PangoOf(HDC dc) {
  if (!dc->pango) {
    dc->fontMap = pango_cairo_font_map_new();
    dc->pango = pango_font_map_create_context(dc->fontMap);
    cairo_font_options_t *options = cairo_font_options_create();
    // Grey anti-aliasing with slight hinting and hinted metrics; measuring and drawing share this
    // one context, so both use the same options.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(dc->pango, options);
    cairo_font_options_destroy(options);
  }
  return dc->pango;
}

// A layout of the text in the context's font; null for text that is not
// valid UTF-16.
PangoLayout *Layout(HDC dc, LPCWSTR text, int count) {
  std::string utf8;
  // A negative count, or missing text with a positive count, fails; a count of zero with null text
  // lays out an empty string.
  if (count < 0 || (count > 0 && !text)) return nullptr;
  if (!platform::Utf16ToUtf8(std::u16string(text ? text : u"", count).c_str(), utf8)) return nullptr;
  PangoLayout *layout = pango_layout_new(PangoOf(dc));
  // The font slot always holds a Font, because it starts with the stock font and SelectObject
  // keeps kinds apart.
  pango_layout_set_font_description(layout, static_cast<Font *>(dc->Selected(GdiKind::Font))->description);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

}  // namespace

// The Pango description is built once here from the LOGFONTW and freed with the font; logFont is
// kept for GetObjectW.
Font::Font(const LOGFONTW &logFont, bool stock)
    : HGDIOBJ__(GdiKind::Font, stock), logFont(logFont), description(Describe(logFont)) {}

Font::~Font() { pango_font_description_free(description); }

}  // namespace platform::gdi

using platform::gdi::Layout;

int EnumFontFamiliesExW(HDC dc, const LOGFONTW *font, FONTENUMPROCW callback, LPARAM parameter, DWORD flags) {
  if (!dc || !font || !callback) return 0;
  // Only one family is ever reported, fontconfig's best match, and flags are not read.
  FcPattern *pattern = FcPatternCreate();
  const std::string face = platform::gdi::FaceName(*font);
  // With no usable face name the pattern names no family, so fontconfig's defaults choose one.
  if (!face.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(face.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8 *family = nullptr;
  int answer = 1;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
    LOGFONTW found = {};
    found.lfWeight = FW_NORMAL;
    found.lfCharSet = font->lfCharSet;
    const std::u16string name = platform::Utf8ToUtf16(reinterpret_cast<const char *>(family));
    // At most LF_FACESIZE - 1 units are copied, so the zero-initialised record keeps a terminating
    // NUL.
    std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), found.lfFaceName);
    answer = callback(&found, nullptr, TRUETYPE_FONTTYPE, parameter);
  }
  if (match) FcPatternDestroy(match);
  return answer;
}

HFONT CreateFontIndirectW(const LOGFONTW *font) {
  return font ? new platform::gdi::Font(*font, false) : nullptr;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE *size) {
  if (!dc || !size) return FALSE;
  PangoLayout *layout = Layout(dc, text, count);
  if (!layout) return FALSE;
  PangoRectangle logical;
  // The logical rectangle includes line spacing, so the height is the line height rather than the
  // ink height.
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  size->cx = logical.width;
  size->cy = logical.height;
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (!dc) return FALSE;
  cairo_t *cr = platform::gdi::DrawOn(dc);
  if (!cr) return FALSE;
  PangoLayout *layout = Layout(dc, text, count);
  if (!layout) {
    cairo_destroy(cr);
    return FALSE;
  }
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  double left = x, top = y;
  // TA_CENTER (6) contains TA_RIGHT's bit (2), so centring is tested first by equality. With x 100
  // and width 40, left becomes 80 when centred and 60 when right-aligned.
  if ((dc->textAlign & TA_CENTER) == TA_CENTER)
    left -= logical.width / 2.0;
  else if (dc->textAlign & TA_RIGHT)
    left -= logical.width;
  // TA_BASELINE (24) likewise contains TA_BOTTOM (8). The baseline comes in Pango units, so
  // dividing by PANGO_SCALE moves the top up until the baseline sits at y.
  if ((dc->textAlign & TA_BASELINE) == TA_BASELINE)
    top -= pango_layout_get_baseline(layout) / double(PANGO_SCALE);
  else if (dc->textAlign & TA_BOTTOM)
    top -= logical.height;
  // The background box is the logical rectangle at the adjusted origin, filled before the glyphs.
  if (dc->bkMode == OPAQUE) {
    platform::gdi::SetSourceColour(cr, dc->bkColour);
    cairo_rectangle(cr, left, top, logical.width, logical.height);
    cairo_fill(cr);
  }
  platform::gdi::SetSourceColour(cr, dc->textColour);
  cairo_move_to(cr, left, top);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  // Drawing errors show only in the cairo status, so it is read before the context is destroyed.
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  return drawn;
}
