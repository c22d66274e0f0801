// The library's own worker threads. Work can go to any free worker or be
// addressed to one particular worker (a back-end that must make every device
// call on the same thread). Every item belongs to a thread-pool manager and
// runs that manager's work callback.
//
// Starting makes one worker; more are made, up to the pool's size, when an
// item for any worker finds none idle, all of them once anyone asks for the
// workers' ids (only a worker that exists can be addressed), and one at a
// time for clients that take the workers in turn. A process whose managers
// never use the workers so pays for one thread, not for two per processor.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "korvex/foundation/tp_create_param.h"
#include "platform/kernel/kernel.h"

// Wakes one particular worker: wParam = the item's parameter, lParam = the
// address of a waited item (it lives in the waiting submitter) or 0.
#define WM_USERWORK (WM_USER + 200)

struct USERWORK_ITEM {
  CTpManager *pOwner;
  HANDLE hEvent;     // signalled once the item ran; null when nobody waits
  DWORD dwParam;     // handed to the work callback
  DWORD dwThreadId;  // 0 = any worker
};

class CUserWork {
 public:
  CUserWork();
  virtual ~CUserWork();
  // threadCount 0 = two per processor: the most workers the pool makes.
  virtual LONG Start(DWORD threadCount);
  virtual LONG Stop();
  // A null array asks for the count only; the count holds the array's
  // capacity on the way in and the number of workers on the way out. Makes
  // the workers not made yet.
  virtual LONG GetThreadIds(DWORD *ids, DWORD *count);
  // The id of the worker whose turn `turn` is when clients take the workers
  // in turn (the worker at turn modulo the pool's size), making the workers
  // up to it only: the first clients do not wait for the whole pool.
  virtual LONG GetThreadIdForTurn(DWORD turn, DWORD *id);
  // With wait, returns once the item has run on its worker; a waited item
  // must name its worker.
  virtual LONG Submit(CTpManager *owner, BOOL wait, DWORD threadId, DWORD param);
  // Drops the owner's queued items; with wait, also waits until none of its
  // items runs.
  virtual LONG Cancel(CTpManager *owner, BOOL wait);
  // Runs one item on the calling worker: the waited item given, or the first
  // queued one addressed to threadId (0 = any worker).
  virtual void Execute(DWORD threadId, DWORD param, USERWORK_ITEM *item);

 private:
  struct QUEUED_ITEM {
    USERWORK_ITEM item;
    ULONGLONG ullTicket;  // tells this submission apart from equal ones
  };

  static DWORD ThreadProc(LPVOID self);
  // Both under m_lock. AddWorker answers false at the pool's size or when no
  // worker can be made.
  bool AddWorker();
  void AddWorkerIfNoneIdle();
  bool IsWorker(DWORD threadId);
  LONG Deliver(DWORD threadId, DWORD param, USERWORK_ITEM *waited);
  LONG SubmitWaited(CTpManager *owner, DWORD threadId, DWORD param);
  LONG SubmitQueued(CTpManager *owner, DWORD threadId, DWORD param);
  void RunCounted(CTpManager *owner, DWORD param);
  void AddRunning(CTpManager *owner, LONG by);  // under m_lock
  void WaitIdle(CTpManager *owner);             // without m_lock

  DWORD m_dwThreadLimit = 0;      // the pool's size; 0 before Start and after Stop
  std::vector<HANDLE> m_threads;  // the workers made so far, under m_lock
  std::vector<DWORD> m_threadIds;
  LONG m_lIdle = 0;  // workers waiting for a wake-up
  LONG m_lStop = 0;
  HANDLE m_hSemaphore = nullptr;  // wake-ups for items any worker may run
  HANDLE m_hStarted = nullptr;    // a new worker's message queue exists (one is made at a time, under m_lock)
  std::deque<QUEUED_ITEM> m_queue;
  std::deque<HANDLE> m_eventCache;  // auto-reset events of waited items, oldest first
  std::map<CTpManager *, LONG> m_running;
  ULONGLONG m_ullNextTicket = 0;
  CRITICAL_SECTION m_lock;
};
