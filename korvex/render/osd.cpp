/*
 * Draws a frame's OSD items into its YUV picture through three drawers: mosaics first, then
 * bitmaps, then texts. OsdCreate builds and opens the object and deletes it if opening fails.
 * OsdDraw checks the picture record and buffer size before drawing, and the status collects item
 * counts and drawing time.
 */
#include "korvex/render/osd.h"

#include <new>

#include "korvex/render/stopwatch.h"

// A text drawer failure ends the open; the mosaic open returns no code, and the bitmap result is
// the result.
LONG COsdObject::Open(const OSD_CREATE_PARAM &param) {
  LONG code = m_string.Open(param);
  if (code < 0) return code;
  m_mosaic.Open(param);
  return m_bitmap.Open(param);
}

LONG COsdObject::Draw(const korvex::render::OsdPicture &picture, const OSD_ITEM *items, DWORD count) {
  const LONGLONG start = korvex::render::PerformanceTicks();
  // Later passes draw over earlier ones; a failure ends the draw.
  LONG code = m_mosaic.Draw(picture, items, count);
  if (code == 0) code = m_bitmap.Draw(picture, items, count);
  if (code == 0) code = m_string.Draw(picture, items, count);
  if (code < 0) return code;
  // Counts every item passed, of any type, and only for a draw that fully succeeded.
  m_status.dwItemsDrawn += count;
  m_status.qwDrawTime += korvex::render::MicrosecondsSince(start);
  return 0;
}

void COsdObject::GetStatus(OSD_STATUS *status) const { *status = m_status; }

LONG OsdCreate(const OSD_CREATE_PARAM *param, COsdObject **osd) {
  if (!param || !osd) return OSD_E_NULL_POINTER;
  if (param->dwSize != sizeof(OSD_CREATE_PARAM)) return OSD_E_RECORD_SIZE;
  auto *made = new (std::nothrow) COsdObject;
  if (!made) return OSD_E_OUT_OF_MEMORY;
  const LONG code = made->Open(*param);
  // On failure the object is deleted and *osd is left as it was.
  if (code < 0) {
    delete made;
    return code;
  }
  *osd = made;
  return code;
}

LONG OsdDraw(COsdObject *osd, VIDEO_PICTURE *picture, const OSD_ITEM *items, DWORD count) {
  if (!osd) return OSD_E_INVALID_OBJECT;
  if (!items || !picture) return OSD_E_NULL_POINTER;
  if (count == 0) return OSD_E_NO_ITEMS;
  if (picture->dwSize != sizeof(VIDEO_PICTURE)) return OSD_E_RECORD_SIZE;
  if (!IsOsdFourCC(picture->dwFourCC)) return OSD_E_FOURCC;
  if (picture->dwWidth <= 0 || picture->dwHeight <= 0) return OSD_E_PICTURE_SIZE;
  if (!picture->pBuffer) return OSD_E_NULL_POINTER;
  // Computed in 64 bits so the product cannot overflow; 1920x1080 at 12 bits a pixel needs 3110400
  // bytes.
  const uint64_t needed =
      uint64_t(picture->dwWidth) * uint64_t(picture->dwHeight) * GetOsdBitsPerPixel(picture->dwFourCC) / 8;
  if (picture->dwBufferSize < needed) return OSD_E_BUFFER_TOO_SMALL;
  return osd->Draw({picture->dwFourCC, picture->dwWidth, picture->dwHeight, picture->pBuffer}, items, count);
}

LONG OsdGetStatus(COsdObject *osd, OSD_STATUS *status) {
  if (!osd) return OSD_E_INVALID_OBJECT;
  if (!status) return OSD_E_NULL_POINTER;
  if (status->dwSize != sizeof(OSD_STATUS)) return OSD_E_RECORD_SIZE;
  // The size check comes first because the copy overwrites the whole record.
  osd->GetStatus(status);
  return 0;
}
