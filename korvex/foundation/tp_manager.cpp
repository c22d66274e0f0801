/*
 * Implements the thread-pool manager. The first manager made starts the shared worker pool and
 * reads the operating system's major version, and the last one destroyed deletes them, both under
 * one lock. Create picks the legacy or pool interface and makes one object for each callback
 * given. Every public call holds a run-down reference, so Close waits for calls in progress before
 * it deletes the objects. Callbacks run through Invoke, which records the manager in a
 * thread-local frame so that Close from inside its own callback is refused instead of waiting
 * forever.
 */
#include "korvex/foundation/tp_manager.h"

#include <atomic>
#include <mutex>
#include <new>

#include "korvex/foundation/tp_objects.h"
#include "korvex/foundation/user_work.h"
#include "platform/kernel/kernel.h"

LONG g_lTpManagers = 0;
CUserWork *g_pUserWork = nullptr;
DWORD g_dwOsMajorVersion = 0;

namespace {

// Serialises the first manager's start of the shared state against a second
// manager made meanwhile, and the last manager's tear-down likewise.
std::mutex &LifeLock() {
  // Never destroyed, so the lock stays usable by a manager destroyed during static tear-down.
  static auto *lock = new std::mutex;
  return *lock;
}

// The managers whose callbacks the calling thread is inside, innermost first.
struct CallbackFrame {
  const CTpManager *owner;
  const CallbackFrame *outer;
};
// Frames live on Invoke's stack; each thread sees only its own chain.
thread_local const CallbackFrame *t_frames = nullptr;

template <class T>
T Read(T &field) {
  // Close clears these fields while callbacks on other threads read them, so every access is
  // atomic.
  return std::atomic_ref<T>(field).load();
}

template <class T>
void Clear(T &field) {
  std::atomic_ref<T>(field).store(T{});
}

template <class Object>
void Delete(Object *&field) {
  // The pointer is taken and the field nulled in one atomic step before the object is deleted.
  delete std::atomic_ref<Object *>(field).exchange(nullptr);
}

const TP_OBJECT_SET *ChooseObjects(DWORD version) {
  // With TP_API_AUTO, major version 6 picks the pool interface, 5 the legacy one, and 4 or an
  // unread 0 gives null, so Create fails.
  if (version == TP_API_600 || (version == TP_API_AUTO && g_dwOsMajorVersion > 5)) return &g_TpObjects600;
  if (version == TP_API_500 || (version == TP_API_AUTO && g_dwOsMajorVersion > 4)) return &g_TpObjects500;
  return nullptr;
}

// Makes one object when its callback is given; a failure leaves the object
// recorded, for Close to free.
template <class Object>
LONG MakeObject(bool wanted, Object *&field, Object *(*make)(), CTpManager *owner, DWORD param) {
  if (!wanted) return 0;
  field = make();
  if (field == nullptr) return TP_E_FAIL;
  return field->Create(owner, param);
}

}  // namespace

CTpManager::CTpManager() {
  RundownInit(&m_rundown);
  std::lock_guard lock(LifeLock());
  // Only the manager that raises the count from 0 to 1 starts the shared state.
  if (InterlockedIncrement(&g_lTpManagers) != 1) return;
  auto *pool = new (std::nothrow) CUserWork;
  // A pool that fails to start is dropped, leaving g_pUserWork null, so every Create answers
  // TP_E_FAIL.
  if (pool != nullptr && pool->Start(0) != 0) {
    delete pool;
    pool = nullptr;
  }
  g_pUserWork = pool;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  g_dwOsMajorVersion = GetVersionExW(&version) ? version.dwMajorVersion : 0;
}

CTpManager::~CTpManager() {
  // Closing first stops the objects and cancels queued worker calls before the last manager
  // deletes the worker pool.
  Close();
  {
    std::lock_guard lock(LifeLock());
    if (InterlockedDecrement(&g_lTpManagers) == 0) {
      delete g_pUserWork;  // stops the workers
      g_pUserWork = nullptr;
      g_dwOsMajorVersion = 0;
    }
  }
  RundownCloseEvent(&m_rundown);
}

LONG CTpManager::Create(const TP_CREATE_PARAM &param) {
  if (g_pUserWork == nullptr) return TP_E_FAIL;
  if (!param.pfnWork && !param.pfnTimer && !param.pfnWait) return TP_E_BADVALUE;
  // One Create per manager; once closed, lClosing stays 1, so the manager cannot be created again.
  if (m_pWork || m_pTimer || m_pWait || __atomic_load_n(&m_rundown.lClosing, __ATOMIC_SEQ_CST)) return TP_E_FAIL;
  if (MakeObjects(param) < 0) {
    Close();
    return TP_E_FAIL;  // whatever the object answered
  }
  // Stored only after success; a callback that fires earlier reads a null callback, and Invoke
  // skips it.
  m_param = param;
  return 0;
}

LONG CTpManager::MakeObjects(const TP_CREATE_PARAM &param) {
  const TP_OBJECT_SET *objects = ChooseObjects(param.dwVersion);
  if (objects == nullptr) return TP_E_FAIL;
  if (LONG failed = MakeObject(param.pfnWork != nullptr, m_pWork, objects->pfnNewWork, this, param.dwParam))
    return failed;
  if (LONG failed = MakeObject(param.pfnTimer != nullptr, m_pTimer, objects->pfnNewTimer, this, param.dwParam))
    return failed;
  return MakeObject(param.pfnWait != nullptr, m_pWait, objects->pfnNewWait, this, param.dwParam);
}

LONG CTpManager::SubmitWork() {
  CBaseWork *work = Read(m_pWork);
  if (work == nullptr || Read(m_param.pfnWork) == nullptr) return TP_E_NOTSUPPORTED;
  // The reference stays held while the object is used, so Close cannot delete it meanwhile.
  if (!RundownAcquire(&m_rundown)) return TP_E_FAIL;
  const LONG result = work->Submit();
  RundownRelease(&m_rundown);
  return result;
}

LONG CTpManager::SetTimer(const LONGLONG *due, DWORD period, DWORD window) {
  CBaseTimer *timer = Read(m_pTimer);
  if (timer == nullptr || Read(m_param.pfnTimer) == nullptr) return TP_E_NOTSUPPORTED;
  if (!RundownAcquire(&m_rundown)) return TP_E_FAIL;
  const LONG result = timer->Set(due, period, window);
  RundownRelease(&m_rundown);
  return result;
}

LONG CTpManager::RunOnUserThread(DWORD threadId, DWORD param) {
  if (Read(m_param.pfnWork) == nullptr || g_pUserWork == nullptr) return TP_E_NOTSUPPORTED;
  if (!RundownAcquire(&m_rundown)) return TP_E_FAIL;
  const LONG result = g_pUserWork->Submit(this, TRUE, threadId, param);
  RundownRelease(&m_rundown);
  return result;
}

LONG CTpManager::GetUserThreadIds(DWORD *ids, DWORD *count) {
  if (g_pUserWork == nullptr) return TP_E_NOTSUPPORTED;
  if (!RundownAcquire(&m_rundown)) return TP_E_FAIL;
  const LONG result = g_pUserWork->GetThreadIds(ids, count);
  RundownRelease(&m_rundown);
  return result;
}

LONG CTpManager::GetUserThreadIdForTurn(DWORD turn, DWORD *id) {
  if (g_pUserWork == nullptr) return TP_E_NOTSUPPORTED;
  if (!RundownAcquire(&m_rundown)) return TP_E_FAIL;
  const LONG result = g_pUserWork->GetThreadIdForTurn(turn, id);
  RundownRelease(&m_rundown);
  return result;
}

LONG CTpManager::Close() {
  // Checked before taking the lock, because waiting for its own callback would never end.
  if (InOwnCallback()) return TP_E_INCALLBACK;
  // A second closer blocks here; its run-down wait then returns at once and the deletions find
  // null fields.
  std::lock_guard closing(m_closeLock);
  RundownCloseWait(&m_rundown);  // only the first close waits
  // Each deletion stops its object and waits for its running callbacks.
  Delete(m_pTimer);
  Delete(m_pWait);
  Delete(m_pWork);
  if (g_pUserWork != nullptr) g_pUserWork->Cancel(this, TRUE);
  // Cleared field by field with atomic stores; afterwards the calls answer TP_E_NOTSUPPORTED and
  // Invoke runs nothing.
  Clear(m_param.dwSize);
  Clear(m_param.dwVersion);
  Clear(m_param.dwParam);
  Clear(m_param.dwReserved);
  Clear(m_param.pfnWork);
  Clear(m_param.pWorkContext);
  Clear(m_param.pfnTimer);
  Clear(m_param.pTimerContext);
  Clear(m_param.pfnWait);
  Clear(m_param.pWaitContext);
  return 0;
}

bool CTpManager::InOwnCallback() const {
  // Example: a thread inside A's callback that enters B's callback has frames B then A, so closing
  // A there is refused.
  for (const CallbackFrame *frame = t_frames; frame != nullptr; frame = frame->outer)
    if (frame->owner == this) return true;
  return false;
}

namespace {

// Runs a callback with the manager recorded as the one the thread is inside.
template <class Callback, class... Args>
void Invoke(const CTpManager *owner, Callback callback, Args... args) {
  if (callback == nullptr) return;
  const CallbackFrame frame{owner, t_frames};
  t_frames = &frame;
  callback(args...);
  t_frames = frame.outer;
}

}  // namespace

void CTpManager::RunWork(DWORD parameter) {
  // Callback and context are read when the callback fires, so one arriving after Close finds null.
  Invoke(this, Read(m_param.pfnWork), this, Read(m_param.pWorkContext), parameter);
}

void CTpManager::RunTimer() { Invoke(this, Read(m_param.pfnTimer), this, Read(m_param.pTimerContext)); }

void CTpManager::RunWait(BOOL timedOut) {
  Invoke(this, Read(m_param.pfnWait), this, Read(m_param.pWaitContext), timedOut);
}

LONG TpManagerCreate(const TP_CREATE_PARAM *param, CTpManager **manager) {
  if (param == nullptr || manager == nullptr) return TP_E_POINTER;
  if (param->dwSize != sizeof(TP_CREATE_PARAM)) return TP_E_SIZE;
  if (!param->pfnWork && !param->pfnTimer && !param->pfnWait) return TP_E_BADVALUE;
  // Constructing may start the shared state; deleting on failure lowers the count again and may
  // tear it down.
  auto *created = new (std::nothrow) CTpManager;
  if (created == nullptr) return TP_E_FAIL;
  const LONG result = created->Create(*param);
  if (result < 0) {
    delete created;
    return result;
  }
  *manager = created;
  return 0;
}

LONG TpManagerGetThreadIds(CTpManager *manager, DWORD *ids, DWORD *count) {
  if (manager == nullptr) return TP_E_HANDLE;
  if (count == nullptr) return TP_E_POINTER;
  return manager->GetUserThreadIds(ids, count);
}
