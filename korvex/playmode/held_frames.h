// The frames of continuous play whose pictures a decoder still holds, kept
// in the order they were read together with the frames read after them. A
// frame leaves only once it and every frame before it are complete, so
// pictures, sound and counts keep the file's order and every picture meets
// the frame it belongs to.
#pragma once

#include <deque>

#include "korvex/playmode/play_types.h"

class CHeldFrames {
 public:
  bool Empty() const { return m_Frames.empty(); }
  // True while a frame waits for its picture.
  bool Waiting() const;
  // Adds a frame; `awaitsPicture` when its video went into the decoder
  // without a picture yet. When more frames wait than any decoder holds
  // back, the oldest stops waiting: its picture is not coming.
  void Push(const PLAY_DECODE_FRAME &frame, bool awaitsPicture);
  // Gives `picture` to the oldest frame still waiting; that frame, or null
  // when none waits (the picture then stays the caller's).
  PLAY_DECODE_FRAME *Attach(const VIDEO_PICTURE &picture);
  // The frames still waiting get no picture.
  void StopWaiting();
  // The newest video frame's description; false when none is held.
  bool NewestVideo(FRAME_DESC *desc) const;
  // Takes the oldest frame when it is complete; false otherwise.
  bool PopReady(PLAY_DECODE_FRAME *frame);
  // Takes every frame, oldest first.
  std::deque<PLAY_DECODE_FRAME> TakeAll();

 private:
  struct HELD_FRAME {
    PLAY_DECODE_FRAME stFrame;
    bool bWaiting;
  };
  static constexpr size_t kMaxWaiting = 64;

  std::deque<HELD_FRAME> m_Frames;
  size_t m_nWaiting = 0;
};
