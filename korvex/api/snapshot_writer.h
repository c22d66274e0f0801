// The picture side of snapshots: sizes and headers of top-down 24-bit
// bitmaps, conversion of a shown picture, and the BMP and JPEG files.
#pragma once

#include "korvex/decoders/video_picture.h"
#include "korvex/playmode/play_types.h"
#include "platform/gdi/bitmap_header.h"

class COutputFile;

// Bytes of a top-down BGR24 bitmap: rows padded to 4 bytes.
DWORD SnapshotBitmapSize(LONG width, LONG height);
// The info header of such a bitmap (negative height: rows from the top).
BITMAPINFOHEADER SnapshotBitmapHeader(LONG width, LONG height);

// Converts `picture` to `target` (a PIXEL_FORMAT_ value or a FourCC) at its
// own size into `out`; the converter's codes on failure (a BGR24 width that is
// not a multiple of 4, an odd height, an unknown source format, a target too
// small).
LONG ConvertSnapshot(const VIDEO_PICTURE &picture, DWORD target, BYTE *out, DWORD capacity);

// Writes a BMP file of the bitmap. PLAY_E_OPEN_FAILED when the file cannot be
// created; PLAY_E_DISK_FULL or PLAY_E_FAIL when a write fails (what was
// written stays).
LONG WriteBmpFile(const WCHAR *path, const BITMAPINFOHEADER &header, const BYTE *pixels);
// The same file into one the caller opened.
LONG WriteBmp(COutputFile &file, const BITMAPINFOHEADER &header, const BYTE *pixels);
// The picture the player shows, converted to a top-down BGR24 bitmap and
// written as a BMP into `file`: PLAY_E_UNSUPPORTED without a display,
// PLAY_E_FAIL before the first picture, the converter's and the file's codes.
LONG WriteShownPictureBmp(PLAY_HANDLE handle, COutputFile &file);
// The same into a new file made once the picture is converted.
LONG WriteShownPictureBmp(PLAY_HANDLE handle, const WCHAR *path);

// Encodes the picture as one Motion JPEG image and writes exactly its bytes.
// Pictures that are not YV12 are converted first. Encoder settings stay at
// libavcodec's defaults: no quality is chosen here.
LONG WriteJpegFile(const WCHAR *path, const VIDEO_PICTURE &picture);

// The picture a player shows, copied out of its display into a pool block:
// a size query, then the copy. The player's codes on failure
// (PLAY_E_UNSUPPORTED without a display, PLAY_E_FAIL before the first
// picture, PLAY_E_BUFFER_TOO_SMALL when a larger picture came in between),
// PLAY_E_NO_MEMORY when no block is free.
class CShownPicture {
 public:
  CShownPicture() = default;
  ~CShownPicture();
  CShownPicture(const CShownPicture &) = delete;
  CShownPicture &operator=(const CShownPicture &) = delete;

  // Fills format, size and the bytes needed, no pixels.
  LONG Query(void *handle);
  // The pixels, after a query of their own unless Query succeeded before.
  LONG Take(void *handle);
  const VIDEO_PICTURE &Picture() const { return m_picture; }

 private:
  VIDEO_PICTURE m_picture{};
  BYTE *m_pBlock = nullptr;
  DWORD m_dwBlockSize = 0;
};
