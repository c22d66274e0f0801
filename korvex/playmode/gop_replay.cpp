/*
 * Keeps copies of the payloads noted since the latest key frame, and drops the whole GOP once it
 * would pass the byte bound.
 */
#include "korvex/playmode/gop_replay.h"

void CGopReplay::Note(const STREAM_FRAME *frame) {
  if (frame->dwFrameType == FRAME_TYPE_I) {
    Clear();
    m_bComplete = true;
  }
  if (!m_bComplete) return;
  // Written as a subtraction so the test cannot overflow, since m_nBytes never exceeds kMaxBytes.
  if (frame->nPayloadLen > kMaxBytes - m_nBytes) {
    Clear();
    return;
  }
  m_Frames.emplace_back(frame->pPayload, frame->pPayload + frame->nPayloadLen);
  m_nBytes += frame->nPayloadLen;
}

void CGopReplay::Clear() {
  m_Frames.clear();
  m_nBytes = 0;
  m_bComplete = false;
}
