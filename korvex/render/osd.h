// The OSD module: draws a frame's on-screen items (rectangles and mosaics,
// glyph bitmaps, texts) into its decoded YUV picture.
#pragma once

#include "korvex/decoders/video_picture.h"
#include "korvex/render/osd_drawers.h"

class COsdObject {
 public:
  COsdObject() = default;
  virtual ~COsdObject() = default;

  LONG Open(const OSD_CREATE_PARAM &param);
  LONG Draw(const korvex::render::OsdPicture &picture, const OSD_ITEM *items, DWORD count);
  void GetStatus(OSD_STATUS *status) const;
  // Texts and bitmaps rendered since creation (cached ones are not counted).
  DWORD GetRenderCount() const { return m_string.RenderCount() + m_bitmap.RenderCount(); }

 private:
  OSD_STATUS m_status{sizeof(OSD_STATUS), 0, 0, {}};
  COsdString m_string;
  COsdMosaic m_mosaic;
  COsdMonoBitmap m_bitmap;
};

LONG OsdCreate(const OSD_CREATE_PARAM *param, COsdObject **osd);
LONG OsdDraw(COsdObject *osd, VIDEO_PICTURE *picture, const OSD_ITEM *items, DWORD count);
LONG OsdGetStatus(COsdObject *osd, OSD_STATUS *status);
