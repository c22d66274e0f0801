// The data of a recording after its head, over and over: each pass after the
// first has its video frames moved on by the span of a pass, so that frame
// numbers and time stamps keep counting up across the loop. Recordings of a
// format the stand-ins do not know loop unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/device_standins/frame_clock.h"

namespace standin {

class RecordingFile;

class LoopingStream {
 public:
  explicit LoopingStream(const RecordingFile &file);
  // Fills out with the next length bytes; false when the file cannot be read.
  bool Read(uint8_t *out, size_t length);

 private:
  // The next frame, or the bytes up to the next frame, into pending_.
  bool Refill();
  void Count(const FrameClock &clock);
  // length bytes of the file from offset, read ahead in large pieces; null
  // when the file cannot be read.
  const uint8_t *Bytes(uint64_t offset, size_t length);

  const RecordingFile &file_;
  const FrameFormat *const format_;
  uint64_t offset_;
  uint32_t pass_ = 0;
  std::vector<uint8_t> pending_;
  size_t used_ = 0;
  std::vector<uint8_t> window_;
  uint64_t windowAt_ = 0;
  // Video frames of the first pass: the first and the last clock and the gap
  // before the last; from them the span one pass moves the clock on.
  bool seen_ = false;
  FrameClock first_, last_;
  uint32_t lastGap_ = 0;
  uint32_t passFrames_ = 0, passMilliseconds_ = 0;
};

}  // namespace standin
