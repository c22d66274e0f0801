// How many threads a video decoder decodes with. The processors the process
// may run on are shared out among the decoders decoding at once, so that all
// of them together keep about as many threads busy as there are processors:
// one thread each once decoders outnumber processors, more for a few, and
// never more than a decoder's pictures keep busy. A decoder of one thread
// hands each picture out with its own frame and holds none back.
#pragma once

#include <atomic>

#include "platform/kernel/wintypes.h"

// The most threads any decoder gets.
constexpr DWORD kMaxDecodeThreads = 16;

// Threads for one decoder of pictures `width` x `height` while `decoding`
// decoders (itself among them) share `processors`; at least 1.
DWORD BudgetedThreads(DWORD processors, DWORD decoding, DWORD width, DWORD height);

// The processors the process may run on (its affinity), at least 1.
DWORD UsableProcessors();

// A decoder's place in the process-wide budget, from its opening to its
// closing. Only a decoder that has decoded lately counts as decoding: one of
// a paused player leaves its threads to the others.
class CDecodeShare {
 public:
  CDecodeShare();
  ~CDecodeShare();
  CDecodeShare(const CDecodeShare &) = delete;
  CDecodeShare &operator=(const CDecodeShare &) = delete;

  // The decoder decodes now.
  void Decoding();
  // The threads the budget gives a decoder of this size now, counting this
  // one as decoding.
  DWORD Threads(DWORD width, DWORD height) const;

  // How long after its last picture a decoder still counts as decoding.
  static constexpr DWORD kIdleMs = 1000;

 private:
  bool DecodedSince(DWORD tick) const;

  std::atomic<DWORD> lastDecode_{0};
  std::atomic<bool> decoded_{false};
};
