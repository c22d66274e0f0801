// The QV_PLAY2_ family's snapshots of the picture currently shown: into the
// caller's memory as a top-down 24-bit bitmap, into a 24-bit BMP file and
// into a JPEG file.
#include "korvex/api/ansi_path.h"
#include "korvex/api/korvex.h"
#include "korvex/api/pool_block.h"
#include "korvex/api/second_name.h"
#include "korvex/api/snapshot_writer.h"
#include "korvex/render/convert_types.h"

// A call with a null buffer writes the needed size into dwBufferSize and answers 0. A call with a
// smaller buffer writes the size and answers PLAY_E_BUFFER_TOO_SMALL. Otherwise the picture is
// converted to BGR24 into the caller's buffer.
LONG QV_PLAY2_SnapshotToMemory(PLAY_HANDLE h, PLAY2_SNAPSHOT_BUFFER *snapshot) {
  if (snapshot == nullptr) return PLAY_E_NULL_POINTER;
  CShownPicture shown;
  LONG result = shown.Query(h);
  if (result < 0) return result;
  const DWORD needed = SnapshotBitmapSize(shown.Picture().dwWidth, shown.Picture().dwHeight);
  if (snapshot->pBuffer == nullptr || snapshot->dwBufferSize < needed) {
    snapshot->dwBufferSize = needed;
    return snapshot->pBuffer == nullptr ? 0 : PLAY_E_BUFFER_TOO_SMALL;
  }
  // The picture is taken again after the size check, and the bitmap header is built from the taken
  // picture's size; ConvertSnapshot is handed the buffer's size.
  result = shown.Take(h);
  if (result < 0) return result;
  result = ConvertSnapshot(shown.Picture(), PIXEL_FORMAT_BGR24, snapshot->pBuffer, snapshot->dwBufferSize);
  if (result < 0) return result;
  snapshot->stBmpHeader = SnapshotBitmapHeader(shown.Picture().dwWidth, shown.Picture().dwHeight);
  return 0;
}
KORVEX_SECOND_NAME(K_PLAY2_SnapshotToMemory, QV_PLAY2_SnapshotToMemory);

LONG QV_PLAY2_SnapshotToBmpFileW(PLAY_HANDLE h, const WCHAR *path) {
  if (path == nullptr) return PLAY_E_NULL_POINTER;
  PLAY2_SNAPSHOT_BUFFER snapshot{};
  snapshot.dwSize = sizeof(snapshot);
  // First call with a null buffer: it only sizes, answering 0 with dwBufferSize set.
  LONG result = QV_PLAY2_SnapshotToMemory(h, &snapshot);
  if (result < 0) return result;
  const CPoolBlock pixels(snapshot.dwBufferSize);
  if (pixels.Data() == nullptr) return PLAY_E_NO_MEMORY;
  snapshot.pBuffer = pixels.Data();
  // If the shown picture has grown since the first call, this call answers PLAY_E_BUFFER_TOO_SMALL
  // and no file is written.
  result = QV_PLAY2_SnapshotToMemory(h, &snapshot);
  return result < 0 ? result : WriteBmpFile(path, snapshot.stBmpHeader, pixels.Data());
}
KORVEX_SECOND_NAME(K_PLAY2_SnapshotToBmpFileW, QV_PLAY2_SnapshotToBmpFileW);

LONG QV_PLAY2_SnapshotToBmpFileA(PLAY_HANDLE h, const char *path) {
  const CWidePath wide(path);
  // A path that cannot be converted is answered as PLAY_E_NO_MEMORY.
  return wide.Failed() ? PLAY_E_NO_MEMORY : QV_PLAY2_SnapshotToBmpFileW(h, wide.Get());
}
KORVEX_SECOND_NAME(K_PLAY2_SnapshotToBmpFileA, QV_PLAY2_SnapshotToBmpFileA);

// The encoder keeps libavcodec's default settings; the quality is not used.
LONG QV_PLAY2_SnapshotToJpegFileW(PLAY_HANDLE h, const WCHAR *path, DWORD) {
  if (path == nullptr) return PLAY_E_NULL_POINTER;
  CShownPicture shown;
  // JPEG needs no sizing pass or caller buffer: the taken picture goes straight to the writer.
  const LONG result = shown.Take(h);
  return result < 0 ? result : WriteJpegFile(path, shown.Picture());
}
KORVEX_SECOND_NAME(K_PLAY2_SnapshotToJpegFileW, QV_PLAY2_SnapshotToJpegFileW);

LONG QV_PLAY2_SnapshotToJpegFileA(PLAY_HANDLE h, const char *path, DWORD quality) {
  const CWidePath wide(path);
  return wide.Failed() ? PLAY_E_NO_MEMORY : QV_PLAY2_SnapshotToJpegFileW(h, wide.Get(), quality);
}
KORVEX_SECOND_NAME(K_PLAY2_SnapshotToJpegFileA, QV_PLAY2_SnapshotToJpegFileA);
