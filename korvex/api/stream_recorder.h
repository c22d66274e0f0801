// A stream recording: the source's head, then every parsed frame as the
// player takes it, written to a file of its own. Frames arrive on the play
// thread while the caller may stop the recording from any other thread.
#pragma once

#include <mutex>
#include <string>

#include "korvex/api/output_file.h"
#include "korvex/formats/stream_types.h"

// What one frame did to the recording.
enum RECORD_STATE {
  RECORD_WRITTEN,  // written
  RECORD_FULL,     // written, and the file holds the full size or more
  RECORD_FAILED,   // this frame's write failed; nothing more is written
  RECORD_STOPPED,  // nothing written: closed, or failed before
};

class CStreamRecorder {
 public:
  // Creates (or empties) the file; `fullAt` is the size from which frames
  // answer RECORD_FULL.
  CStreamRecorder(const char *path, ULONGLONG fullAt);
  CStreamRecorder(const CStreamRecorder &) = delete;
  CStreamRecorder &operator=(const CStreamRecorder &) = delete;

  bool IsOpen() const { return m_File.IsOpen(); }
  const std::string &Path() const { return m_Path; }
  HANDLE FileHandle() const { return m_File.Handle(); }
  // The 64 head bytes of `info`, unless the format has no head (Rook). The
  // file's write codes.
  LONG WriteHead(const STREAM_INFO &info);
  RECORD_STATE WriteFrame(const STREAM_FRAME &frame);
  // Waits for a frame being written, then closes the file. 0, or the code of
  // the write that failed.
  LONG Close();

 private:
  LONG Write(const void *data, DWORD length);

  std::mutex m_Lock;  // held for a whole frame, so a close never cuts one
  std::string m_Path;
  COutputFile m_File;
  ULONGLONG m_llFullAt;
  ULONGLONG m_llPosition = 0;
  LONG m_lFailure = 0;
};
