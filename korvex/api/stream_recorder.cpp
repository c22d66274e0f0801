/*
 * Appends the source's head and then whole frames to the output file, under one lock. It counts
 * the bytes written so far to tell when the file has reached its full size. The first failed frame
 * write is cut back off the file and kept; that stops every later frame, and Close returns it.
 */
#include "korvex/api/stream_recorder.h"

#include "korvex/playmode/play_types.h"

CStreamRecorder::CStreamRecorder(const char *path, ULONGLONG fullAt)
    : m_Path(path != nullptr ? path : ""), m_File(path), m_llFullAt(fullAt) {}

// Callers hold m_Lock. The position grows only by writes that succeeded, and an empty write
// succeeds even with null data.
LONG CStreamRecorder::Write(const void *data, DWORD length) {
  if (length == 0) return 0;
  if (data == nullptr) return PLAY_E_FAIL;
  const LONG result = m_File.Write(data, length);
  if (result < 0) return result;
  m_llPosition += length;
  return 0;
}

LONG CStreamRecorder::WriteHead(const STREAM_INFO &info) {
  if (info.dwVersion == STREAM_VERSION_ROOK) return 0;
  std::lock_guard<std::mutex> hold(m_Lock);
  return Write(info.szHead, STREAM_HEAD_BYTES);
}

RECORD_STATE CStreamRecorder::WriteFrame(const STREAM_FRAME &frame) {
  std::lock_guard<std::mutex> hold(m_Lock);
  if (!m_File.IsOpen() || m_lFailure < 0) return RECORD_STOPPED;
  const ULONGLONG start = m_llPosition;
  LONG result = Write(frame.pBuffer, frame.nHeaderLen);
  if (result >= 0) result = Write(frame.pPayload, frame.nPayloadLen);
  if (result < 0) {
    // The frame cut short goes again, so the file ends with a whole frame;
    // nothing more is written, as every later frame would follow a hole.
    m_File.CutTo(start);
    m_llPosition = start;
    m_lFailure = result;
    return RECORD_FAILED;
  }
  // Example: full at 1000 bytes with 900 already written, a 150-byte frame ends at 1050 and
  // answers RECORD_FULL.
  return m_llPosition >= m_llFullAt ? RECORD_FULL : RECORD_WRITTEN;
}

LONG CStreamRecorder::Close() {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_File.Close();
  return m_lFailure;
}
