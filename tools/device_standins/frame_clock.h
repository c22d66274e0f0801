// What the stand-ins know of the recorder formats: where a frame ends and
// where a video frame keeps its number and time stamp. A recording served in
// a loop is moved on by this, pass after pass, so that its frame numbers and
// time stamps run on as a device's live stream does; a receiver that paces
// by them would otherwise hold the first picture after each loop for
// seconds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin {

struct FrameClock {
  uint32_t number = 0;
  uint32_t timeStamp = 0;  // ms
};

class FrameFormat {
 public:
  virtual ~FrameFormat() = default;
  // The length of the frame that starts at data, of which `available` bytes
  // are at hand (at least its whole header); 0 when no frame starts there.
  virtual uint64_t FrameLength(const uint8_t *data, size_t available) const = 0;
  // The clock of a whole video frame; false for other frames.
  virtual bool ReadClock(const uint8_t *frame, size_t length, FrameClock *clock) const = 0;
  // Moves a whole video frame on by `frames` numbers and `ms` milliseconds.
  virtual void Advance(uint8_t *frame, size_t length, uint32_t frames, uint32_t ms) const = 0;
};

// The format of a recording from its first bytes (probe: at least its head
// and what follows it), or null for a format the stand-ins do not know.
const FrameFormat *FormatOf(const uint8_t *probe, size_t length, size_t headBytes);

}  // namespace standin
