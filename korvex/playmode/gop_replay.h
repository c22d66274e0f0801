// The coded video frames a decoder that holds pictures back was given since
// its last key frame. A decoder that answers at once can take its place in
// the middle of a GOP only by decoding them again first.
#pragma once

#include <vector>

#include "korvex/formats/stream_types.h"

class CGopReplay {
 public:
  // Keeps a copy of the frame's payload; a key frame starts the GOP afresh.
  // A GOP beyond the bound is not kept.
  void Note(const STREAM_FRAME *frame);
  // False when the GOP's start is not kept (none noted, or it grew too big).
  bool Complete() const { return m_bComplete; }
  // Hands each kept frame's payload to `feed`, oldest first.
  template <class Feed>
  void Replay(Feed feed) const {
    for (const std::vector<BYTE> &frame : m_Frames) feed(frame.data(), DWORD(frame.size()));
  }
  void Clear();

 private:
  static constexpr size_t kMaxBytes = 64u << 20;

  std::vector<std::vector<BYTE>> m_Frames;
  size_t m_nBytes = 0;
  bool m_bComplete = false;
};
