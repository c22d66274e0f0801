#include "korvex/render/display_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "korvex/foundation/perf_clock.h"
#include "korvex/foundation/tp_manager.h"
#include "korvex/render/base_display.h"
#include "korvex/render/direct3d9.h"
#include "korvex/render/directdraw7.h"
#include "korvex/render/drawdib.h"
#include "platform/guard/guard.h"
#include "platform/window/window.h"

LONG g_lDisplayManagers = 0;

namespace {

using BackEndFactory = CBaseDisplay *(*)(CDisplayManager *manager, DWORD flags);

CBaseDisplay *MakeDirect3D9(CDisplayManager *manager, DWORD flags) {
  return new CDirect3D9(manager, (flags & DISPLAY_FLAG_PRESENT_IMMEDIATE) != 0);
}

CBaseDisplay *MakeDirectDraw7(CDisplayManager *manager, DWORD) { return new CDirectDraw7(manager); }

CBaseDisplay *MakeDrawDib(CDisplayManager *manager, DWORD) { return new CDrawDib(manager); }

// Slot order; a slot without a factory has no back-end in this library.
struct BackEndSlot {
  DWORD flag;
  BackEndFactory make;
} constexpr kBackEnds[kDisplaySlots] = {
    {DISPLAY_FLAG_D3D11, nullptr},
    {DISPLAY_FLAG_D3D9, MakeDirect3D9},
    {DISPLAY_FLAG_DDRAW7, MakeDirectDraw7},
    {DISPLAY_FLAG_DRAWDIB, MakeDrawDib},
};

LONG MakeTimer(void (*callback)(CTpManager *, void *), void *context, CTpManager **timer) {
  TP_CREATE_PARAM param{};
  param.dwSize = sizeof(TP_CREATE_PARAM);
  param.pfnTimer = callback;
  param.pTimerContext = context;
  return TpManagerCreate(&param, timer);
}

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION *section) : section_(section) { EnterCriticalSection(section_); }
  ~CriticalSectionLock() { LeaveCriticalSection(section_); }
  CriticalSectionLock(const CriticalSectionLock &) = delete;
  CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

 private:
  CRITICAL_SECTION *section_;
};

}  // namespace

CDisplayManager::CDisplayManager() {
  InitializeCriticalSectionAndSpinCount(&m_Lock, 0);
  InterlockedIncrement(&g_lDisplayManagers);
}

CDisplayManager::~CDisplayManager() {
  Close();
  InterlockedDecrement(&g_lDisplayManagers);
  DeleteCriticalSection(&m_Lock);
}

LONG CDisplayManager::Open(DWORD flags) {
  LONG result = MakeTimer(OnPresentationTimer, this, &m_pPresentationTimer);
  if (result < 0) return result;
  if (!(flags & DISPLAY_FLAG_NO_REFRESH)) {
    result = MakeTimer(Refresh, this, &m_pRefreshTimer);
    if (result < 0) return result;
  }
  for (DWORD slot = 0; slot < kDisplaySlots; ++slot) {
    if (!(flags & kBackEnds[slot].flag)) continue;
    if (!kBackEnds[slot].make) return DISPLAY_E_NOT_SUPPORTED;
    CBaseDisplay *backEnd = kBackEnds[slot].make(this, flags);
    if (backEnd->Open() < 0) {
      delete backEnd;
      return DISPLAY_E_NOT_SUPPORTED;
    }
    m_pSlots[slot] = backEnd;
  }
  if (std::none_of(std::begin(m_pSlots), std::end(m_pSlots), [](CBaseDisplay *b) { return b != nullptr; }))
    return DISPLAY_E_NO_BACKEND;
  if (flags & DISPLAY_FLAG_SYNC) {
    m_hSyncEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_hSyncEvent == nullptr) return DISPLAY_E_FAIL;
  }
  m_dwFlags = flags;
  return 0;
}

void CDisplayManager::Close() {
  // Timers first: deleting one waits for its running callback, so no
  // callback sees the back-ends or the queue go.
  delete m_pRefreshTimer;
  m_pRefreshTimer = nullptr;
  delete m_pPresentationTimer;
  m_pPresentationTimer = nullptr;
  if (m_hSyncEvent) CloseHandle(m_hSyncEvent);
  m_hSyncEvent = nullptr;
  CriticalSectionLock lock(&m_Lock);
  m_pDrawnBy = nullptr;
  for (CBaseDisplay *&backEnd : m_pSlots) {
    delete backEnd;
    backEnd = nullptr;
  }
  while (!m_Queue.empty()) Release(m_Queue.begin());
  m_dwFlags = 0;
  m_Status = DISPLAY_STATUS{};
  m_qwBaseTime = m_qwElapsed = m_qwPlanned = m_qwCarriedElapsed = m_qwCarriedPlanned = 0;
}

LONG CDisplayManager::PushPicture(const VIDEO_PICTURE *picture, const DISPLAY_CONTROL *control) {
  if (m_pPresentationTimer == nullptr) return DISPLAY_E_FAIL;
  if ((m_dwFlags & DISPLAY_FLAG_SYNC) && m_hSyncEvent == nullptr) return DISPLAY_E_FAIL;
  // The pusher has checked the picture; a bad one must still never be queued.
  LONG check = ValidatePicture(picture);
  if (check < 0) return check;
  {
    CriticalSectionLock lock(&m_Lock);
    if (m_Queue.size() >= kDisplayQueueLimit) return DISPLAY_E_QUEUE_FULL;
    DISPLAY_QUEUE_ENTRY entry{*picture, control ? *control : DISPLAY_CONTROL{}, PICTURE_STATE_QUEUED};
    entry.stPicture.dwDuration = std::min(entry.stPicture.dwDuration, kDisplayMaxDuration);
    m_Queue.push_back(entry);
    // A picture pushed while the one before is still showing waits for that
    // one's time to end: the clock restarts only when nothing is showing, so
    // the new picture gets its whole interval after its predecessor's.
    const bool nothingShowing = m_Queue.size() == 1 || (m_Queue.size() == 2 && m_Queue.front().dwState != PICTURE_STATE_SHOWN);
    if (nothingShowing) {
      RestartClock();
      RunCycle();
    }
  }
  if ((m_dwFlags & DISPLAY_FLAG_SYNC) && WaitForSingleObject(m_hSyncEvent, INFINITE) != WAIT_OBJECT_0)
    return DISPLAY_E_FAIL;
  return 0;
}

void CDisplayManager::RestartClock() {
  m_qwCarriedElapsed += m_qwElapsed;
  m_qwCarriedPlanned += m_qwPlanned;
  m_qwBaseTime = PerfClockMicroseconds();
  m_qwElapsed = m_qwPlanned = 0;
}

LONG CDisplayManager::RunCycle() {
  LONG result = AdvanceQueue();
  if (result >= 0) result = SchedulePresentation();
  if (result >= 0) result = DropDeadViewports();
  if (result >= 0) result = Render();
  return result;
}

void CDisplayManager::OnPresentationTimer(CTpManager *, void *context) {
  auto *self = static_cast<CDisplayManager *>(context);
  CriticalSectionLock lock(&self->m_Lock);
  self->EndCurrentPicture();
  self->RunCycle();
}

void CDisplayManager::Refresh(CTpManager *, void *context) {
  auto *self = static_cast<CDisplayManager *>(context);
  // A presentation cycle or a caller holds the manager: this tick is skipped.
  if (!TryEnterCriticalSection(&self->m_Lock)) return;
  if (self->NeedsRedraw()) self->Render();
  LeaveCriticalSection(&self->m_Lock);
}

bool CDisplayManager::NeedsRedraw() {
  CriticalSectionLock lock(&m_Lock);
  if (m_pDrawnBy == nullptr || m_Queue.empty()) return true;
  // The caller draws over the picture and may draw something else each time.
  if (m_Queue.front().stControl.pfnDcDraw != nullptr) return true;
  // Exposed parts the back-ends repaint themselves; a window of another size
  // needs the picture drawn anew at that size.
  return m_pDrawnBy->DestinationsChanged();
}

void CDisplayManager::EndCurrentPicture() {
  CriticalSectionLock lock(&m_Lock);
  if (m_Queue.empty()) return;
  DISPLAY_QUEUE_ENTRY &head = m_Queue.front();
  if (head.dwState != PICTURE_STATE_OVER) {
    m_Status.dwPresented++;
    m_qwElapsed = PerfClockMicroseconds() - m_qwBaseTime;
    m_Status.qwPlannedTime = m_qwCarriedPlanned + m_qwPlanned;
    m_Status.qwActualTime = m_qwCarriedElapsed + m_qwElapsed;
    if (m_dwFlags & DISPLAY_FLAG_SYNC) SetEvent(m_hSyncEvent);
  }
  head.dwState = PICTURE_STATE_OVER;
}

void CDisplayManager::MakeCurrent(DISPLAY_QUEUE_ENTRY &entry) {
  for (CBaseDisplay *backEnd : m_pSlots)
    if (backEnd) backEnd->SetPicture(&entry.stPicture, &entry.stControl);
  entry.dwState = PICTURE_STATE_SHOWN;
  m_pDrawnBy = nullptr;
}

void CDisplayManager::Release(std::list<DISPLAY_QUEUE_ENTRY>::iterator entry) {
  entry->dwState = PICTURE_STATE_RELEASED;
  if (entry->stControl.pfnRelease) entry->stControl.pfnRelease(this, &entry->stPicture, entry->stControl.pReleaseContext);
  m_Queue.erase(entry);
}

LONG CDisplayManager::AdvanceQueue() {
  CriticalSectionLock lock(&m_Lock);
  if (m_Queue.empty()) return DISPLAY_E_FAIL;
  DISPLAY_QUEUE_ENTRY &head = m_Queue.front();
  switch (head.dwState) {
    case PICTURE_STATE_QUEUED: MakeCurrent(head); return 0;
    case PICTURE_STATE_SHOWN: return DISPLAY_E_FAIL;
    default:
      if (m_Queue.size() == 1) return DISPLAY_E_NO_PICTURE;
      // Every back-end moves on before the old picture is handed back.
      MakeCurrent(*std::next(m_Queue.begin()));
      Release(m_Queue.begin());
      return 0;
  }
}

LONG CDisplayManager::SchedulePresentation() {
  CriticalSectionLock lock(&m_Lock);
  const DWORD duration = m_Queue.front().stPicture.dwDuration;
  m_qwPlanned += duration;
  LONGLONG remaining = LONGLONG(m_qwBaseTime + m_qwPlanned - PerfClockMicroseconds());
  if (duration == 0 || remaining < 0) remaining = 0;
  remaining = std::min<LONGLONG>(remaining, kDisplayMaxDuration);
  if (remaining == 0) {
    // Late: ended at once; with a successor waiting it is handed back unseen.
    // Without one it stays the newest picture there is, and is drawn now
    // rather than at a refresh tick that may come after its successor.
    EndCurrentPicture();
    return RunCycle() == DISPLAY_E_NO_PICTURE ? 0 : DISPLAY_E_LATE;
  }
  if (m_pPresentationTimer == nullptr) return TP_E_HANDLE;
  LONGLONG due = -10 * remaining;
  LONG result = m_pPresentationTimer->SetTimer(&due, 0, 0);
  if (result < 0) return result;
  return StartRefresh(10 * remaining + 400000);
}

LONG CDisplayManager::StartRefresh(LONGLONG delay) {
  if (m_pRefreshTimer == nullptr) return 0;
  LONGLONG due = -delay;
  return m_pRefreshTimer->SetTimer(&due, 40, 5);
}

LONG CDisplayManager::DropDeadViewports() {
  DWORD count = 0;
  LONG result = GetViewports(nullptr, &count);
  if (result < 0) return result;
  if (count == 0) return DISPLAY_E_NO_VIEWPORT;
  const size_t bytes = size_t(count) * sizeof(VIEWPORT_INFO);
  auto *viewports = static_cast<VIEWPORT_INFO *>(BufferPoolTryAlloc(bytes));
  if (viewports == nullptr) return DISPLAY_E_NO_POOL_MEMORY;
  GetViewports(viewports, &count);
  // One window check per window, and a dead viewport counts once however
  // many back-ends drop it.
  std::vector<std::pair<HWND, bool>> windows;
  DWORD removed = 0;
  for (DWORD i = 0; i < count; ++i) {
    HWND window = viewports[i].hWnd;
    auto known = std::find_if(windows.begin(), windows.end(), [window](const auto &w) { return w.first == window; });
    if (known == windows.end()) known = windows.insert(windows.end(), {window, IsWindow(window) != FALSE});
    if (known->second) continue;
    bool dropped = false;
    for (CBaseDisplay *backEnd : m_pSlots)
      if (backEnd && backEnd->RemoveViewport(viewports[i].dwViewportId) >= 0) dropped = true;
    removed += dropped;
  }
  BufferPoolTryFree(viewports, bytes);
  return count > removed ? 0 : DISPLAY_E_NO_VIEWPORT;
}

LONG CDisplayManager::Render() {
  CriticalSectionLock lock(&m_Lock);
  static const DWORD kRendererBits[kDisplaySlots] = {DISPLAY_FLAG_D3D11, DISPLAY_FLAG_D3D9, DISPLAY_FLAG_DDRAW7,
                                                      DISPLAY_FLAG_DRAWDIB};
  LONG result = DISPLAY_E_FAIL;
  m_Status.dwRenderer = 0;
  m_pDrawnBy = nullptr;
  for (DWORD slot = 0; slot < kDisplaySlots; ++slot) {
    if (!m_pSlots[slot]) continue;
    result = m_pSlots[slot]->RenderAll();
    if (result >= 0) {
      m_Status.dwRenderer = kRendererBits[slot];
      m_pDrawnBy = m_pSlots[slot];
      break;
    }
  }
  return result;
}

LONG CDisplayManager::FlushQueue() {
  CriticalSectionLock lock(&m_Lock);
  while (m_Queue.size() > 1) Release(std::prev(m_Queue.end()));
  return 0;
}

LONG CDisplayManager::ShowWaitingPictureNow() {
  CriticalSectionLock lock(&m_Lock);
  if (m_Queue.size() != 2 || m_Queue.front().dwState != PICTURE_STATE_SHOWN) return 0;
  // The part of the showing picture's time not shown is no longer planned;
  // a delay run up before it still counts.
  m_qwPlanned = std::min(m_qwPlanned, PerfClockMicroseconds() - m_qwBaseTime);
  EndCurrentPicture();
  RestartClock();
  return RunCycle();
}

LONG CDisplayManager::GetCurrentPicture(VIDEO_PICTURE *out) {
  CriticalSectionLock lock(&m_Lock);
  if (m_Queue.empty()) return DISPLAY_E_NO_PICTURE;
  const VIDEO_PICTURE &head = m_Queue.front().stPicture;
  out->dwFourCC = head.dwFourCC;
  out->dwWidth = head.dwWidth;
  out->dwHeight = head.dwHeight;
  out->dwDuration = head.dwDuration;
  if (out->pBuffer != nullptr && out->dwBufferSize != 0) {
    if (out->dwBufferSize < head.dwBufferSize) {
      out->dwBufferSize = head.dwBufferSize;
      return DISPLAY_E_BUFFER_SMALL;
    }
    // The caller's buffer may be bad: a fault fails the snapshot, not the process.
    const bool copied = platform::Guarded([&] { std::memcpy(out->pBuffer, head.pBuffer, head.dwBufferSize); });
    if (!copied) return DISPLAY_E_FAIL;
  }
  out->dwBufferSize = head.dwBufferSize;
  return 0;
}

template <class Call>
LONG CDisplayManager::OnEveryBackEnd(Call call) {
  CriticalSectionLock lock(&m_Lock);
  LONG result = DISPLAY_E_FAIL;
  for (CBaseDisplay *backEnd : m_pSlots) {
    if (!backEnd) continue;
    result = call(backEnd);
    if (result < 0) return result;
  }
  return result;
}

LONG CDisplayManager::AddViewport(const VIEWPORT_INFO *viewport) {
  CriticalSectionLock lock(&m_Lock);
  const LONG result = OnEveryBackEnd([viewport](CBaseDisplay *backEnd) { return backEnd->AddViewport(viewport); });
  m_pDrawnBy = nullptr;  // the new window has not been drawn into
  // A window given while a picture is current (paused, input stopped, a
  // picture of a long time) is drawn now and kept drawn through its resizes
  // and exposures, not only once the picture's time is over: the refresh
  // starts at once. The next picture scheduled puts it back after its time.
  if (result >= 0 && !m_Queue.empty()) StartRefresh(0);
  return result;
}

LONG CDisplayManager::RemoveViewport(DWORD viewportId) {
  return OnEveryBackEnd([viewportId](CBaseDisplay *backEnd) { return backEnd->RemoveViewport(viewportId); });
}

LONG CDisplayManager::GetViewports(VIEWPORT_INFO *viewports, DWORD *count) {
  CriticalSectionLock lock(&m_Lock);
  for (CBaseDisplay *backEnd : m_pSlots) {
    if (!backEnd) continue;
    LONG result = backEnd->GetViewports(viewports, count);
    if (result >= 0) return result;
  }
  return DISPLAY_E_FAIL;
}

void CDisplayManager::CopyStatus(DISPLAY_STATUS *status) {
  CriticalSectionLock lock(&m_Lock);
  *status = m_Status;
  status->dwSize = sizeof(DISPLAY_STATUS);
}

LONG DisplayCreate(DWORD flags, CDisplayManager **manager) {
  if (manager == nullptr) return DISPLAY_E_NULL_POINTER;
  if (!(flags & DISPLAY_FLAG_BACKENDS)) return DISPLAY_E_NO_BACKEND;
  auto *created = new CDisplayManager;
  LONG result = created->Open(flags);
  if (result < 0) {
    delete created;
    return result;
  }
  *manager = created;
  return result;
}

LONG DisplayGetStatus(CDisplayManager *manager, DISPLAY_STATUS *status) {
  if (manager == nullptr) return DISPLAY_E_INVALID_OBJECT;
  if (status == nullptr) return DISPLAY_E_NULL_POINTER;
  if (status->dwSize != sizeof(DISPLAY_STATUS)) return DISPLAY_E_RECORD_SIZE;
  manager->CopyStatus(status);
  return 0;
}
