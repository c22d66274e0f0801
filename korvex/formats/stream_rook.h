// The Rook whole-file format: a 32 KiB table of frame offsets and kinds, then
// the frames. The whole file image is taken at once; every frame stays queued
// for the parser's life and is handed out through a cursor that Seek moves.
#pragma once

#include <atomic>

#include "korvex/formats/base_stream.h"

class CStreamRook : public CBaseStream {
 public:
  LONG Open(const BYTE *data, DWORD length) override;
  LONG Close() override;
  LONG Reset() override;
  LONG InputData(const STREAM_INPUT *input) override;
  LONG GetFrame(STREAM_FRAME **out) override;
  LONG ReleaseFrame(STREAM_FRAME *frame) override;
  LONG Seek(ULONGLONG position) override;
  LONG GetQueuedCount(DWORD *video, DWORD *audio) override;
  // Its frames are built and kept its own way, for the parser's life.
  LONG EnableScanMode() override;

 protected:
  // The table walk over the whole image; answers the image length.
  DWORD Parse(const BYTE *image, DWORD length, ULONGLONG position) override;
  // The frame operations read the table entry the walk is at; the parse
  // operations take its index in place of a byte position.
  BOOL IsVideoFrame(const BYTE *image, DWORD length) override;
  STREAM_FRAME *ParseVideoFrame(const BYTE *image, DWORD length, ULONGLONG entry) override;
  BOOL IsAudioFrame(const BYTE *image, DWORD length) override;
  STREAM_FRAME *ParseAudioFrame(const BYTE *image, DWORD length) override;

 private:
  DWORD EntryAt(const BYTE *image, ULONGLONG index) const;
  STREAM_FRAME *CopyPayload(const BYTE *bytes, DWORD length);
  // The queued counts from the cursor to the end; queue lock held.
  void RecountFromCursor();

  LONG m_frameCounter = -1;  // number of the last video frame built
  size_t m_cursor = 0;       // index in the frame queue of the next frame handed out
  std::atomic<bool> m_loaded{false};  // read by the consumer while the producer loads
  DWORD m_entry = 0;         // the table entry the walk is at
};
