// The picture side of snapshots: sizes and headers of top-down 24-bit
// bitmaps, conversion of a shown picture, and the BMP and JPEG files.
#pragma once

#include "korvex/decoders/video_picture.h"
#include "korvex/playmode/play_types.h"
#include "platform/gdi/bitmap_header.h"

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

// Encodes the picture as one Motion JPEG image and writes exactly its bytes.
// Pictures that are not YV12 are converted first. Encoder settings stay at
// libavcodec's defaults: no quality is chosen here.
LONG WriteJpegFile(const WCHAR *path, const VIDEO_PICTURE &picture);

// The picture the player shows, as a BMP file: the shown picture is copied
// out (PLAY_E_UNSUPPORTED without a display, PLAY_E_FAIL before the first
// picture), converted to BGR24 and written; the codes of the steps above.
LONG WriteShownPictureBmp(PLAY_HANDLE handle, const WCHAR *path);
