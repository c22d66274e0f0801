// The player created for every recording file: forward play of the base,
// and backward play with the key-frame index. Backward, each GOP is decoded
// once from its key frame with a fresh decoder, and its pictures are shown
// latest first, GOP by GOP toward the start of the file; single steps and
// seeks go backward too. Audio is dropped while playing backward.
#pragma once

#include <deque>

#include "korvex/playmode/file_mode_forward.h"

class CFileMode : public CFileModeForward {
 public:
  ~CFileMode() override;

  LONG Stop() override;
  LONG Play() override;
  LONG StepOneFrame() override;
  LONG PlayBackward() override;

 protected:
  LONG PlayStep(PLAY_DECODE_FRAME *frame) override;
  LONG ReadFrame(PLAY_DECODE_FRAME *frame) override;
  // Pulled backward, frames come latest first, as backward play shows them.
  LONG ReadPulledFrame(PLAY_DECODE_FRAME *frame) override;
  bool PullCanRetry() override;
  LONG CheckFileEnd(PLAY_DECODE_FRAME *frame) override;
  LONG FlushPendingFrames() override;
  LONG SeekByRatio(float ratio) override;
  LONG SeekByTime(DWORD ms) override;
  LONG SeekByIndex(DWORD frame) override;
  // Decodes ahead while the player plays (or seeks).
  virtual LONG DecodeGopBackward();
  virtual LONG PopBackwardFrame(PLAY_DECODE_FRAME *frame);

 private:
  static constexpr DWORD kDefaultGopFrames = 25;

  bool Backward() const { return m_Attr.dwBackward != 0; }
  // Keeps more than a GOP's worth of frames decoded ahead; a single step
  // decodes whatever the play state.
  LONG FillBackward(bool anyState);
  // Under the object lock: loads the GOP of the backward-GOP entry when no
  // frame is pending, then takes the next pending video frame.
  LONG ReadBackwardFrame(PLAY_DECODE_FRAME *frame);
  // Decodes one frame of the GOP under way into the GOP list.
  void DecodeIntoGop(PLAY_DECODE_FRAME *frame);
  // The GOP is fed whole: the pictures the decoder still holds come out, each
  // picture goes to its frame in decoding order, and the frames join the
  // backward list latest first. Object lock held.
  void FinishGop();
  // The backward seek: the latest frame at or before `target` is shown.
  template <class Key>
  LONG SeekBackward(DWORD target, Key key);
  void ReleaseRecords(std::deque<PLAY_DECODE_FRAME> *records);

  std::deque<PLAY_DECODE_FRAME> m_Backward;  // decoded, latest first
  std::deque<PLAY_DECODE_FRAME> m_Gop;       // the GOP being decoded, in decoding order
  FRAME_DESC m_BackwardGop{};                // index entry of the next GOP to load going back
};
