// The play time that a run of video time stamps covers, read one stamp after
// another in the direction of play. Durations and played times are built
// from it, so that a damaged stamp cannot make them absurd.
#pragma once

#include "platform/kernel/wintypes.h"

// The longest a picture stays on screen, whatever the stamps say; a gap
// between stamps counts as time only up to this.
constexpr DWORD kMaxStampGapMs = 10000;

class CStampSpan {
 public:
  // A new run from `stamp`: nothing covered yet.
  void Start(DWORD stamp);
  void Clear() { m_bStarted = false; }
  bool Started() const { return m_bStarted; }
  // The milliseconds that `stamp`, the next one read, adds to the run. A gap
  // that runs the way of play by at most kMaxStampGapMs counts. A stamp that
  // runs back or jumps further counts nothing at first: when a later stamp
  // follows on from the one before it, it was damage and is passed over; when
  // the stamps go on from it, the stream really jumped there, and a jump
  // ahead from where the stream had settled then counts whole (a recording
  // resumed after a pause); a jump back never does.
  DWORD Step(DWORD stamp, bool backward = false);

 private:
  // Stamps that go on from a jump before it counts.
  static constexpr DWORD kConfirmingStamps = 3;

  static DWORD Gap(DWORD from, DWORD to, bool backward) { return backward ? from - to : to - from; }

  bool m_bStarted = false;
  DWORD m_dwReference = 0;  // the last stamp counted
  bool m_bSettled = false;  // the reference was reached by a gap that counted, not only started at
  // A run of stamps away from the reference, not counted yet.
  DWORD m_dwRunLength = 0;
  DWORD m_dwRunFirst = 0;
  DWORD m_dwRunLast = 0;
  DWORD m_dwRunGaps = 0;
};
