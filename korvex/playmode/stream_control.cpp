/*
 * Decides, before each frame of a live stream, from the parser's queue, whether the player waits,
 * plays or drops, and paces picture intervals. SetMode loads a preset and its starting target.
 * Check refreshes the queued counts that BufferedTime and AdjustInterval then read, so
 * AdjustInterval goes by the counts of the last Check. The target and level thresholds change only
 * through SetTarget, which keeps them within the preset's bounds.
 */
#include "korvex/playmode/stream_control.h"

#include <algorithm>

#include "platform/kernel/kernel.h"

namespace {

constexpr DWORD kQueuedFrameLimit = 250;
constexpr DWORD kDefaultFrameMs = 40;

}  // namespace

CStreamControl::CStreamControl() {
  LARGE_INTEGER value{};
  QueryPerformanceFrequency(&value);
  // Kept at least 1 so that ElapsedMs never divides by zero.
  m_llFrequency = std::max<LONGLONG>(value.QuadPart, 1);
  QueryPerformanceCounter(&value);
  m_llReference = value.QuadPart;
}

LONGLONG CStreamControl::ElapsedMs() const {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return (now.QuadPart - m_llReference) * 1000 / m_llFrequency;
}

LONG CStreamControl::SetMode(DWORD mode) {
  switch (mode) {
    case BUFFER_MODE_STREAM:
      m_Preset = PRESET{0, 0, 0, 600, {0, 0, 100, 300}, 1000, 0, 0};
      break;
    case BUFFER_MODE_BALANCED:
      m_Preset = PRESET{50, 400, 100, 2000, {-300, -150, 150, 300}, 3000, 60000, 120000};
      break;
    case BUFFER_MODE_FLUENCY:
      m_Preset = PRESET{100, 2000, 1000, 3500, {0, 0, 0, 0}, 4500, 120000, 480000};
      break;
    default:
      mode = BUFFER_MODE_NONE;
      m_Preset = PRESET{};
  }
  m_dwMode = mode;
  // The slower modes fill their buffer before the first frame plays.
  m_dwBuffering = (mode == BUFFER_MODE_BALANCED || mode == BUFFER_MODE_FLUENCY) ? 1 : 0;
  // Balanced: 400 within [100, 2000] gives levels 100 (400-300 raised to the minimum), 250, 550
  // and 700.
  SetTarget(m_Preset.lInitialTarget);
  return 0;
}

void CStreamControl::SetTarget(LONG target) {
  auto clamp = [this](LONG value) { return std::clamp(value, m_Preset.lMinTarget, m_Preset.lMaxTarget); };
  m_lTarget = clamp(target);
  for (int i = 0; i < 4; ++i) {
    // A zero offset leaves its level unset, and AdjustInterval skips it; stream mode sets only the
    // upper two, so it only ever speeds pictures up.
    if (m_Preset.alLevelOffsets[i] != 0) m_alLevels[i] = clamp(m_lTarget + m_Preset.alLevelOffsets[i]);
  }
}

DWORD CStreamControl::BufferedTime(const STREAM_CONTROL_STATE &state) const {
  const float rate = state.fPlayingRate;
  // fPlayingRate is frames per second of play, so 20 queued pictures at 25 give 800 ms; without a
  // rate, each picture counts 40 ms divided by the speed.
  if (rate >= kRateEpsilon || rate <= -kRateEpsilon) return DWORD(float(ULONGLONG(m_dwQueuedVideo) * 1000) / rate);
  return DWORD(float(ULONGLONG(m_dwQueuedVideo) * kDefaultFrameMs) / state.fSpeed);
}

DWORD CStreamControl::UpdateBuffering(const STREAM_CONTROL_STATE &state, DWORD buffering) {
  const LONGLONG now = ElapsedMs();
  if (buffering) {
    if (BufferedTime(state) < DWORD(m_lTarget) && QueuedTotal() < kQueuedFrameLimit) return 1;
    m_llLastBufferingEnd = std::max<LONGLONG>(now, 1);  // 0 means never
    return 0;
  }
  // With no buffering end recorded this is 0, so running dry then counts as soon after buffering.
  const LONGLONG sinceEnd = m_llLastBufferingEnd == 0 ? 0 : now - m_llLastBufferingEnd;
  if (m_dwQueuedVideo == 0) {
    // Running dry soon after buffering: buffer more next time.
    if (m_Preset.lGrowPeriod > 0 && sinceEnd <= m_Preset.lGrowPeriod) SetTarget(m_lTarget + m_Preset.lStep);
    return 1;
  }
  if (m_Preset.lShrinkPeriod > 0 && sinceEnd >= m_Preset.lShrinkPeriod) {
    SetTarget(m_lTarget - m_Preset.lStep);
    m_llLastBufferingEnd = std::max<LONGLONG>(now, 1);
  }
  return 0;
}

LONG CStreamControl::Check(const STREAM_CONTROL_STATE &state, BOOL *late) {
  if (state.pParser == nullptr || state.pParser->GetQueuedCount(&m_dwQueuedVideo, &m_dwQueuedAudio) < 0) {
    return PLAY_E_BUSY;
  }
  const bool buffers = m_dwMode == BUFFER_MODE_BALANCED || m_dwMode == BUFFER_MODE_FLUENCY;
  m_dwBuffering = buffers ? UpdateBuffering(state, m_dwBuffering) : 0;
  if (m_dwBuffering) {
    *late = 0;
    return PLAY_E_BUSY;
  }
  *late = m_dwMode != BUFFER_MODE_NONE &&
          (BufferedTime(state) >= DWORD(m_Preset.lLateLimit) || QueuedTotal() >= kQueuedFrameLimit);
  return 0;
}

DWORD CStreamControl::AdjustInterval(const STREAM_CONTROL_STATE &state, PLAY_DECODE_FRAME *frame) const {
  if (m_dwMode != BUFFER_MODE_STREAM && m_dwMode != BUFFER_MODE_BALANCED) return 0;
  const DWORD buffered = BufferedTime(state);
  const LONG *offset = m_Preset.alLevelOffsets;
  auto level = [this](int i) { return DWORD(std::max<LONG>(m_alLevels[i], 0)); };
  DWORD divisor = 0;
  if (offset[3] != 0 && buffered >= level(3)) {
    divisor = 12;
  } else if (offset[2] != 0 && buffered >= level(2)) {
    divisor = 11;
  } else if (offset[0] != 0 && buffered <= level(0)) {
    divisor = 8;
  } else if (offset[1] != 0 && buffered <= level(1)) {
    divisor = 9;
  } else {
    return 0;
  }
  // Larger divisors shorten the interval: 40000 µs over 12 gives 33333 when far ahead, and 8
  // stretches it to 50000 when nearly dry. Higher levels are checked first.
  frame->dwInterval = frame->dwInterval * 10 / divisor;
  return 1;
}
