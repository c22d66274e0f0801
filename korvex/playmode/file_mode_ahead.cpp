// Continuous forward play of a file, forward pulls of its frames and the GOP
// a seek walks up to its target read and decode ahead: a decoder that
// decodes several pictures at once hands each out only with later frames, so
// frames wait, in the file's order, until their pictures come. Wherever a
// frame must come out at once the held frames get their pictures and a
// decoder that answers at once takes over.
#include <algorithm>

#include "korvex/decoders/base_video_codec.h"
#include "korvex/decoders/vdec.h"
#include "korvex/playmode/file_mode_forward.h"
#include "platform/kernel/kernel.h"

bool CFileModeForward::MayHoldPictures() const {
  if (m_Attr.dwBackward != 0) return false;
  // A seek decodes its GOP ahead on the seeking thread, a pull on the
  // puller's, play on the loop's.
  if (m_dwSeeker.load() == GetCurrentThreadId()) return true;
  if (EnableFlags() & PLAY_FLAG_PULL_MODE) return m_dwPuller.load() == GetCurrentThreadId();
  return OnPlayOwnerThread() && State() == PLAY_STATE_PLAY;
}

FRAME_DESC CFileModeForward::PrecedingVideoFrame() const {
  FRAME_DESC newest{};
  return m_Held.NewestVideo(&newest) ? newest : m_LastShown;
}

LONG CFileModeForward::ReadAhead(PLAY_DECODE_FRAME *frame) {
  for (;;) {
    if (TakeHeldFrame(frame)) return 0;
    PLAY_DECODE_FRAME next{};
    const LONG read = ReadNextFrame(&next);
    if (read >= 0) {
      HoldFrame(next);
      continue;
    }
    // The file has ended with frames held: they have their pictures now.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_bEndAfterHeld) return read;
  }
}

LONG CFileModeForward::ReadPulledFrame(PLAY_DECODE_FRAME *frame) {
  m_dwPuller.store(GetCurrentThreadId());
  const LONG read = ReadAhead(frame);
  m_dwPuller.store(0);
  if (read >= 0) DecodeFrame(frame);  // the sound; the picture came with the frame
  return read;
}

void CFileModeForward::HoldFrame(const PLAY_DECODE_FRAME &frame) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const STREAM_FRAME *parsed = frame.pFrame;
    const bool video = IsVideoFrameType(parsed->dwFrameType);
    if (!video || !(EnableFlags() & PLAY_FLAG_VIDEO_DECODE)) {
      // Nothing more goes into the decoder for the frames that wait.
      if (video) DrainHeldPictures();
      m_Held.Push(frame, false);
    } else {
      if (m_bReplayDue) ReplayKeptGop();
      VIDEO_PICTURE picture{};
      const LONG decoded = DecodeVideoPicture(parsed, &picture);
      const bool holds = VdecHoldsPictures(m_pVideoDecoder.get()) != FALSE;
      if (holds) {
        m_Replay.Note(parsed);
      } else {
        m_Replay.Clear();
      }
      // Without a picture now, a decoder that holds pictures back answers
      // later; any other answers no more for this frame.
      m_Held.Push(frame, decoded >= 0 || (decoded == VDEC_E_NO_PICTURE && holds));
      if (decoded >= 0) DressPicture(m_Held.Attach(picture));
      // Nothing after the index's last frame is played: it need not wait.
      if (ReachesIndexEnd(parsed)) DrainHeldPictures();
    }
  }
  FlushDisplayIfAsked();
}

bool CFileModeForward::TakeHeldFrame(PLAY_DECODE_FRAME *frame) {
  for (;;) {
    bool failed = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      if (!m_Held.PopReady(frame)) return false;
      if (!IsVideoFrameType(frame->pFrame->dwFrameType)) return true;
      // A frame that did not decode must not go to the decoder again: it is
      // counted, not shown.
      failed = !HasOutput(frame) && (EnableFlags() & PLAY_FLAG_VIDEO_DECODE);
      if (failed) {
        ComputeTiming(frame);
        UpdateStatistics(frame);
      }
    }
    if (!failed) {
      NotifyDecode(frame);
      return true;
    }
    ReleaseFrame(frame);
  }
}

void CFileModeForward::DrainHeldPictures() {
  while (m_Held.Waiting()) {
    PLAY_DECODE_FRAME drained{};
    if (DrainVideoPicture(&drained) < 0) break;
    DressPicture(m_Held.Attach(drained.stPicture));
  }
  m_Held.StopWaiting();
}

void CFileModeForward::HandOverHeldPictures() { DrainHeldPictures(); }

void CFileModeForward::AnswerAtOnce() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (VdecHoldsPictures(m_pVideoDecoder.get())) {
    DrainHeldPictures();
    // Without the GOP's start the next key frame makes the decoder.
    ReopenAtOnce(m_Replay.Complete());
  } else if (!m_bReplayDue) {
    return;
  }
  ReplayKeptGop();
}

void CFileModeForward::ReopenAtOnce(bool open) {
  m_pVideoDecoder.reset();
  VDEC_CREATE_PARAM param = m_VdecParam;
  param.dwFlags |= VDEC_FLAG_LOW_DELAY;
  if (!open || OpenVideoDecoder(param) < 0) m_Replay.Clear();
}

void CFileModeForward::ReplayKeptGop() {
  if (m_Replay.Complete()) {
    m_Replay.Replay([this](const BYTE *data, DWORD length) { DecodeAndDrop(data, length); });
  }
  m_Replay.Clear();
  m_bReplayDue = false;
}

void CFileModeForward::ReleaseHeldFrames() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (PLAY_DECODE_FRAME &frame : m_Held.TakeAll()) ReleaseFrame(&frame);
  m_Replay.Clear();
  m_bReplayDue = false;
  m_bEndAfterHeld = false;
}

bool CFileModeForward::TakePendingFrame(PLAY_DECODE_FRAME *frame) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_Pending.empty()) return false;
  frame->pFrame = m_Pending.front();
  m_Pending.pop_front();
  m_Attr.llPlayDataSize += FrameBytes(frame->pFrame);
  return true;
}

bool CFileModeForward::TakeSoughtFrame(PLAY_DECODE_FRAME *frame) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Held.PopReady(frame)) return false;
  }
  NotifyDecode(frame);
  return true;
}

bool CFileModeForward::DrainHeld() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_Held.Empty()) return false;
  // One picture at a time: the walk is done with each frame before the next
  // picture comes out, so one picture buffer serves them all.
  PLAY_DECODE_FRAME drained{};
  if (m_Held.Waiting() && DrainVideoPicture(&drained) >= 0) {
    DressPicture(m_Held.Attach(drained.stPicture));
  } else {
    m_Held.StopWaiting();
  }
  return true;
}

void CFileModeForward::SettleDrainedDecoder() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!VdecHoldsPictures(m_pVideoDecoder.get())) return;
  const bool goesOn = std::any_of(m_Pending.begin(), m_Pending.end(),
                                  [](const STREAM_FRAME *frame) { return IsVideoFrameType(frame->dwFrameType); });
  // Where the GOP ends, the next key frame makes the new decoder, of the
  // kind wanted then; within it, one that answers at once is given the GOP.
  if (!goesOn) m_Replay.Clear();
  ReopenAtOnce(m_Replay.Complete());
  m_bReplayDue = m_Replay.Complete();
}
