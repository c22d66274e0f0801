// The display module: a short queue of pictures paced onto every back-end by
// a one-shot presentation timer, redrawn by a refresh timer while nothing
// new is due, and handed back through release callbacks. The refresh draws
// only what the window does not show yet: a picture whose render failed, a
// window added or resized, or a caller's drawing over the picture; a picture
// already in its windows is not put there again (exposed parts the back-ends
// repaint themselves).
#pragma once

#include <list>

#include "korvex/foundation/buffer_pool.h"
#include "korvex/render/display_types.h"
#include "platform/kernel/kernel.h"

class CBaseDisplay;
class CTpManager;

#define PICTURE_STATE_QUEUED 0u
#define PICTURE_STATE_SHOWN 1u
#define PICTURE_STATE_OVER 2u
#define PICTURE_STATE_RELEASED 3u

struct DISPLAY_QUEUE_ENTRY {
  VIDEO_PICTURE stPicture;
  DISPLAY_CONTROL stControl;
  DWORD dwState;
};

constexpr DWORD kDisplayQueueLimit = 4;
constexpr DWORD kDisplayMaxDuration = 120000000;  // microseconds
constexpr DWORD kDisplaySlots = 4;

extern LONG g_lDisplayManagers;

class CDisplayManager {
 public:
  CDisplayManager();
  virtual ~CDisplayManager();
  CDisplayManager(const CDisplayManager &) = delete;
  CDisplayManager &operator=(const CDisplayManager &) = delete;

  LONG Open(DWORD flags);
  LONG PushPicture(const VIDEO_PICTURE *picture, const DISPLAY_CONTROL *control);
  LONG GetCurrentPicture(VIDEO_PICTURE *picture);
  LONG AddViewport(const VIEWPORT_INFO *viewport);
  LONG RemoveViewport(DWORD viewportId);
  LONG GetViewports(VIEWPORT_INFO *viewports, DWORD *count);
  LONG FlushQueue();
  // A picture asked for (a step, a seek) that waits only for the one
  // showing is made current now: the showing one's time ends here.
  LONG ShowWaitingPictureNow();
  void CopyStatus(DISPLAY_STATUS *status);

 private:
  static void OnPresentationTimer(CTpManager *owner, void *context);
  static void Refresh(CTpManager *owner, void *context);
  // Whether a refresh has anything to draw that the windows do not show.
  bool NeedsRedraw();
  void Close();
  LONG CreateBackEnd(DWORD slot);
  // Restarts the pacing clock: the times so far go to the carried totals.
  void RestartClock();
  // AdvanceQueue, SchedulePresentation, DropDeadViewports and Render, each
  // only after the one before succeeded.
  LONG RunCycle();
  void EndCurrentPicture();
  LONG AdvanceQueue();
  LONG SchedulePresentation();
  // Arms the refresh timer (when there is one): first due after `delay`
  // (100 ns units), then every 40 ms.
  LONG StartRefresh(LONGLONG delay);
  LONG DropDeadViewports();
  LONG Render();
  // The call on every back-end in slot order, up to the first failure.
  template <class Call>
  LONG OnEveryBackEnd(Call call);
  void MakeCurrent(DISPLAY_QUEUE_ENTRY &entry);
  void Release(std::list<DISPLAY_QUEUE_ENTRY>::iterator entry);

  BufferPoolUser m_PoolUser;
  DWORD m_dwFlags = 0;
  DISPLAY_STATUS m_Status{};
  ULONGLONG m_qwBaseTime = 0;      // T0
  ULONGLONG m_qwElapsed = 0;       // E
  ULONGLONG m_qwPlanned = 0;       // S
  ULONGLONG m_qwCarriedElapsed = 0;
  ULONGLONG m_qwCarriedPlanned = 0;
  CTpManager *m_pPresentationTimer = nullptr;
  CTpManager *m_pRefreshTimer = nullptr;
  CBaseDisplay *m_pSlots[kDisplaySlots] = {};
  // The back-end that drew the current picture into every viewport as they
  // are; null until one has (a new picture, a new viewport, a failed render).
  CBaseDisplay *m_pDrawnBy = nullptr;
  HANDLE m_hSyncEvent = nullptr;
  std::list<DISPLAY_QUEUE_ENTRY> m_Queue;  // in push order; stable addresses for the back-ends
  CRITICAL_SECTION m_Lock;
};

LONG DisplayCreate(DWORD flags, CDisplayManager **manager);
LONG DisplayGetStatus(CDisplayManager *manager, DISPLAY_STATUS *status);
