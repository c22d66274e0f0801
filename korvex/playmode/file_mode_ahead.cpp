// Continuous forward play of a file, and forward pulls of its frames, read
// and decode ahead: a decoder that decodes several pictures at once hands
// each out only with later frames, so frames wait, in the file's order, until
// their pictures come. Wherever a frame must come out at once the held frames
// get their pictures and a decoder that answers at once takes over.
#include "korvex/decoders/base_video_codec.h"
#include "korvex/decoders/vdec.h"
#include "korvex/playmode/file_mode_forward.h"
#include "platform/kernel/kernel.h"

bool CFileModeForward::MayHoldPictures() const {
  if (m_Attr.dwBackward != 0) return false;
  // A pull reads ahead on the puller's thread, play on the loop's.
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
  if (!VdecHoldsPictures(m_pVideoDecoder.get())) return;
  DrainHeldPictures();
  m_pVideoDecoder.reset();
  VDEC_CREATE_PARAM param = m_VdecParam;
  param.dwFlags |= VDEC_FLAG_LOW_DELAY;
  // Without the GOP's start the next key frame makes the decoder.
  if (m_Replay.Complete() && OpenVideoDecoder(param) >= 0) {
    m_Replay.Replay([this](const BYTE *data, DWORD length) { DecodeAndDrop(data, length); });
  }
  m_Replay.Clear();
}

void CFileModeForward::ReleaseHeldFrames() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (PLAY_DECODE_FRAME &frame : m_Held.TakeAll()) ReleaseFrame(&frame);
  m_Replay.Clear();
  m_bEndAfterHeld = false;
}
