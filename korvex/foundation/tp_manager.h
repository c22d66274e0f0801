// A thread-pool manager bundles, for one client, at most one work item, one
// timer and one wait over whichever kernel thread-pool interface is chosen,
// guards every call with run-down protection so that closing waits for calls
// in progress, and gives access to the library's worker threads.
#pragma once

#include <mutex>

#include "korvex/foundation/rundown.h"
#include "korvex/foundation/tp_create_param.h"

class CBaseWork;
class CBaseTimer;
class CBaseWait;
class CUserWork;

class CTpManager {
 public:
  CTpManager();
  // Closes first. Deleting a manager from one of its own callbacks is not
  // allowed: the deletion would wait for that very callback.
  virtual ~CTpManager();

  LONG Create(const TP_CREATE_PARAM &param);
  // Queues the work callback once on the kernel pool.
  LONG SubmitWork();
  // due: 100-ns units, negative = relative to now (null stops the timer);
  // period in ms, 0 = once; window in ms.
  LONG SetTimer(const LONGLONG *due, DWORD period, DWORD window);
  LONG SetTimer(const LONGLONG *due, DWORD period) { return SetTimer(due, period, 10); }
  // Runs the work callback with param on that worker thread and returns once
  // it has run.
  LONG RunOnUserThread(DWORD threadId, DWORD param);
  LONG GetUserThreadIds(DWORD *ids, DWORD *count);
  LONG GetUserThreadIdForTurn(DWORD turn, DWORD *id);
  // Refuses new calls, waits for calls and callbacks in progress and frees the
  // objects. 0, or TP_E_INCALLBACK (nothing done) from one of its own
  // callbacks, where waiting for them would never end.
  LONG Close();

  // The objects and the worker pool call back through these, on their threads.
  void RunWork(DWORD parameter);
  void RunTimer();
  void RunWait(BOOL timedOut);

 private:
  bool InOwnCallback() const;
  LONG MakeObjects(const TP_CREATE_PARAM &param);

  RUNDOWN_REF m_rundown;
  CBaseWork *m_pWork = nullptr;
  CBaseTimer *m_pTimer = nullptr;
  CBaseWait *m_pWait = nullptr;
  TP_CREATE_PARAM m_param{};
  std::mutex m_closeLock;  // a second closer waits until the first is done
};

// The module functions of the thread-pool family.
LONG TpManagerCreate(const TP_CREATE_PARAM *param, CTpManager **manager);
LONG TpManagerGetThreadIds(CTpManager *manager, DWORD *ids, DWORD *count);

// Shared by all managers: the number alive, the one worker pool they share
// (made by the first, deleted by the last) and the operating system's major
// version (0 when it could not be read).
extern LONG g_lTpManagers;
extern CUserWork *g_pUserWork;
extern DWORD g_dwOsMajorVersion;
