#include "korvex/playmode/stamp_span.h"

namespace {

constexpr DWORD kBackwardGaps = 0x80000000u;  // unsigned gaps from here on run the other way

}  // namespace

void CStampSpan::Start(DWORD stamp) {
  m_bStarted = true;
  m_dwReference = stamp;
  m_bSettled = false;
  m_dwRunLength = 0;
}

DWORD CStampSpan::Step(DWORD stamp, bool backward) {
  if (!m_bStarted) {
    Start(stamp);
    return 0;
  }
  const DWORD gap = Gap(m_dwReference, stamp, backward);
  if (gap <= kMaxStampGapMs) {
    // On from the reference: a run away from it was damage.
    m_dwReference = stamp;
    m_bSettled = true;
    m_dwRunLength = 0;
    return gap;
  }
  if (m_dwRunLength == 0 || Gap(m_dwRunLast, stamp, backward) > kMaxStampGapMs) {
    m_dwRunLength = 1;
    m_dwRunFirst = m_dwRunLast = stamp;
    m_dwRunGaps = 0;
    return 0;
  }
  m_dwRunGaps += Gap(m_dwRunLast, stamp, backward);
  m_dwRunLast = stamp;
  if (++m_dwRunLength < kConfirmingStamps) return 0;
  // The stream goes on from the jump.
  const DWORD jump = Gap(m_dwReference, m_dwRunFirst, backward);
  const DWORD added = (m_bSettled && jump < kBackwardGaps ? jump : 0) + m_dwRunGaps;
  m_dwReference = stamp;
  m_bSettled = true;
  m_dwRunLength = 0;
  return added;
}
