/*
 * Keeps decode frames in read order, together with a count of those awaiting a picture that stays
 * in step with their flags. A decoded picture goes to the oldest frame still waiting, and frames
 * leave only from the front, once the front frame no longer waits.
 */
#include "korvex/playmode/held_frames.h"

#include "korvex/formats/frame_kind.h"
#include "korvex/playmode/base_play_mode.h"

bool CHeldFrames::Waiting() const { return m_nWaiting != 0; }

void CHeldFrames::Push(const PLAY_DECODE_FRAME &frame, bool awaitsPicture) {
  m_Frames.push_back(HELD_FRAME{frame, awaitsPicture});
  if (!awaitsPicture) return;
  // Past the bound, the oldest waiting frame gives up, which brings the count back to kMaxWaiting.
  // With at least 65 waiting, that oldest frame is never the one just pushed.
  if (++m_nWaiting <= kMaxWaiting) return;
  for (HELD_FRAME &held : m_Frames) {
    if (!held.bWaiting) continue;
    held.bWaiting = false;
    --m_nWaiting;
    return;
  }
}

PLAY_DECODE_FRAME *CHeldFrames::Attach(const VIDEO_PICTURE &picture) {
  for (HELD_FRAME &held : m_Frames) {
    if (!held.bWaiting) continue;
    held.bWaiting = false;
    --m_nWaiting;
    held.stFrame.stPicture = picture;
    return &held.stFrame;
  }
  return nullptr;
}

void CHeldFrames::StopWaiting() {
  for (HELD_FRAME &held : m_Frames) held.bWaiting = false;
  m_nWaiting = 0;
}

bool CHeldFrames::NewestVideo(FRAME_DESC *desc) const {
  for (auto held = m_Frames.rbegin(); held != m_Frames.rend(); ++held) {
    const STREAM_FRAME *frame = held->stFrame.pFrame;
    if (!IsVideoFrameType(frame->dwFrameType)) continue;
    CopyFrameDesc(desc, frame);
    return true;
  }
  return false;
}

bool CHeldFrames::PopReady(PLAY_DECODE_FRAME *frame) {
  // A waiting front frame blocks every frame behind it, even ones that are already complete.
  if (m_Frames.empty() || m_Frames.front().bWaiting) return false;
  *frame = m_Frames.front().stFrame;
  m_Frames.pop_front();
  return true;
}

std::deque<PLAY_DECODE_FRAME> CHeldFrames::TakeAll() {
  std::deque<PLAY_DECODE_FRAME> frames;
  for (HELD_FRAME &held : m_Frames) frames.push_back(held.stFrame);
  m_Frames.clear();
  // The waiting flags leave with the frames, so the count starts again from zero.
  m_nWaiting = 0;
  return frames;
}
