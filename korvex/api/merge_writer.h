// The output side of merging recordings: a new V30 file that starts with the
// V30 head, then every frame as a V30 frame header made by the V30 packer and
// the frame's payload as read. Video frames are renumbered from 0 and re-timed
// from 0 at each input's nominal frame interval; audio frames keep theirs.
#pragma once

#include <memory>

#include "korvex/api/output_file.h"
#include "korvex/formats/base_stream.h"

// The frame interval in ms of an input measured at `frameRate` frames per
// second: 1000 / rate rounded, or 40 when no rate was measured.
DWORD MergeFrameInterval(float frameRate);

class CMergeWriter {
 public:
  CMergeWriter() = default;
  ~CMergeWriter();
  CMergeWriter(const CMergeWriter &) = delete;
  CMergeWriter &operator=(const CMergeWriter &) = delete;

  // Creates the file and the packer and writes the head: PLAY_E_OPEN_FAILED,
  // the parser module's code, PLAY_E_DISK_FULL or PLAY_E_FAIL on failure.
  LONG Open(const WCHAR *path);
  // The next frames come from an input measured at `frameRate`.
  void BeginInput(float frameRate);
  // Packs and writes one frame (the caller's record is not changed): the
  // packer's code for a frame it cannot write, PLAY_E_DISK_FULL or
  // PLAY_E_FAIL for a failed write.
  LONG WriteFrame(const STREAM_FRAME *frame);

 private:
  std::unique_ptr<COutputFile> m_file;
  CBaseStream *m_pPacker = nullptr;
  DWORD m_dwNextNumber = 0;
  DWORD m_dwNextTimeStamp = 0;
  DWORD m_dwInterval = 40;
};
