// The three drawers of an OSD object: rectangles and mosaics, 1-bit glyph
// bitmaps, and texts rendered with GDI. Each keeps its own copy of the create
// record with the levels and sizes filled in.
#pragma once

#include <vector>

#include "korvex/formats/stream_types.h"
#include "korvex/render/osd_render.h"
#include "korvex/render/osd_picture.h"
#include "korvex/render/osd_types.h"

class COsdMosaic {
 public:
  void Open(const OSD_CREATE_PARAM &param);
  LONG Draw(const korvex::render::OsdPicture &picture, const OSD_ITEM *items, DWORD count);

 private:
  OSD_CREATE_PARAM m_param{};
};

class COsdMonoBitmap {
 public:
  LONG Open(const OSD_CREATE_PARAM &param);
  LONG Draw(const korvex::render::OsdPicture &picture, const OSD_ITEM *items, DWORD count);
  DWORD RenderCount() const { return m_renders; }

 private:
  struct Entry {
    WORD x = 0, y = 0, width = 0, height = 0;
    BYTE bits[sizeof(OSD_ITEM::abBits)] = {};
    int pictureWidth = 0, pictureHeight = 0;
    korvex::render::OsdRect rect{};
    korvex::render::OsdBuffer rendered;  // 3 bytes a pixel of rect
  };
  LONG Render(Entry &entry, const OSD_ITEM &item, const korvex::render::OsdPicture &picture);
  void Paint(const Entry &entry, const korvex::render::OsdPicture &picture) const;

  OSD_CREATE_PARAM m_param{};
  std::vector<Entry> m_cache;
  DWORD m_renders = 0;
};

// One listed pixel of a rendered text, relative to its rectangle.
struct OSD_PIXEL {
  SHORT x, y;
  BYTE byKind;  // 1 text, 0 outline
  BYTE byY, byU, byV;
};

class COsdString {
 public:
  COsdString() = default;
  ~COsdString();
  COsdString(const COsdString &) = delete;
  COsdString &operator=(const COsdString &) = delete;

  LONG Open(const OSD_CREATE_PARAM &param);
  LONG Draw(const korvex::render::OsdPicture &picture, const OSD_ITEM *items, DWORD count);
  DWORD RenderCount() const { return m_renders; }

 private:
  struct Entry {
    WORD x = 0, y = 0;
    int pictureWidth = 0, pictureHeight = 0;
    WCHAR text[sizeof(OSD_ITEM::szText) / sizeof(WCHAR)] = {};
    korvex::render::OsdRect rect{};
    korvex::render::OsdBuffer rendered;  // 24-bit pixels of rect
    korvex::render::OsdBuffer pixels;    // OSD_PIXEL list
    size_t pixelCount = 0;
  };
  LONG Make(Entry &entry, const korvex::render::OsdPicture &picture);
  LONG UseFontFor(int pictureWidth);
  LONG Layout(Entry &entry, const korvex::render::OsdPicture &picture);
  LONG Render(Entry &entry);
  LONG ListPixels(Entry &entry);

  OSD_CREATE_PARAM m_param{};
  HDC m_dc = nullptr;
  HBRUSH m_brush = nullptr;
  HGDIOBJ m_stockBrush = nullptr;
  HGDIOBJ m_stockFont = nullptr;
  LOGFONTW m_logFont{};
  HFONT m_font = nullptr;
  std::vector<Entry> m_cache;
  DWORD m_renders = 0;
};
