// Buffering control of a live stream: decides before each frame whether to
// wait for more to be buffered, play, or drop a frame that came too late, and
// paces pictures faster or slower to keep the buffered time near a target
// that grows when the stream runs dry soon after buffering and shrinks after
// long calm periods.
#pragma once

#include <atomic>

#include "korvex/formats/base_stream.h"
#include "korvex/playmode/play_types.h"

// A frame rate nearer to zero than this is none: not measured yet.
inline constexpr float kRateEpsilon = 0.00001f;

// What the control reads from its player before each decision.
struct STREAM_CONTROL_STATE {
  CBaseStream *pParser;
  float fPlayingRate;  // measured video frame rate x speed, 0 while unknown
  float fSpeed;
};

class CStreamControl {
 public:
  CStreamControl();
  virtual ~CStreamControl() = default;

  // Loads the preset of a buffering mode; any unknown mode is BUFFER_MODE_NONE.
  LONG SetMode(DWORD mode);
  void SetTarget(LONG target);
  // 0 to go on (late set when the frame should be dropped), PLAY_E_BUSY while
  // buffering or when the parser cannot report its queue.
  LONG Check(const STREAM_CONTROL_STATE &state, BOOL *late);
  // 1 when the frame's interval was changed.
  DWORD AdjustInterval(const STREAM_CONTROL_STATE &state, PLAY_DECODE_FRAME *frame) const;

  // Read by callers' threads without the player's object lock.
  DWORD Mode() const { return m_dwMode.load(); }
  DWORD Buffering() const { return m_dwBuffering.load(); }
  LONG Target() const { return m_lTarget; }

 protected:
  // Milliseconds since the control was made.
  virtual LONGLONG ElapsedMs() const;

 private:
  struct PRESET {
    LONG lStep;
    LONG lInitialTarget;
    LONG lMinTarget;
    LONG lMaxTarget;
    LONG alLevelOffsets[4];
    LONG lLateLimit;
    LONG lGrowPeriod;
    LONG lShrinkPeriod;
  };

  DWORD BufferedTime(const STREAM_CONTROL_STATE &state) const;
  DWORD UpdateBuffering(const STREAM_CONTROL_STATE &state, DWORD buffering);
  DWORD QueuedTotal() const { return m_dwQueuedVideo + m_dwQueuedAudio; }

  std::atomic<DWORD> m_dwMode{BUFFER_MODE_NONE};
  PRESET m_Preset{};
  LONG m_lTarget = 0;
  LONG m_alLevels[4] = {};
  LONGLONG m_llReference = 0;
  LONGLONG m_llFrequency = 1;
  LONGLONG m_llLastBufferingEnd = 0;  // ms since the reference; 0 = never
  DWORD m_dwQueuedVideo = 0;
  DWORD m_dwQueuedAudio = 0;
  std::atomic<DWORD> m_dwBuffering{0};
};
