// Work, timer and wait over the pool interface: one kernel object each,
// in the shared pool or, with a thread limit, in a private pool of their own.

#include "korvex/foundation/tp_manager.h"
#include "korvex/foundation/tp_objects.h"

// Load binds each pool entry point from kernel32 into its own pointer. The Create methods treat a
// null pointer as unsupported, so a system without one of these exports is turned away at Create
// with TP_E_NOTSUPPORTED.
void CBaseThreadpool600::Load() {
  m_hKernel32 = LoadLibraryW(u"kernel32.dll");
  BindProc(m_hKernel32, m_pfnCreateThreadpool, "CreateThreadpool");
  BindProc(m_hKernel32, m_pfnCloseThreadpool, "CloseThreadpool");
  BindProc(m_hKernel32, m_pfnSetThreadpoolThreadMaximum, "SetThreadpoolThreadMaximum");
  BindProc(m_hKernel32, m_pfnCloseThreadpoolWork, "CloseThreadpoolWork");
  BindProc(m_hKernel32, m_pfnCreateThreadpoolWork, "CreateThreadpoolWork");
  BindProc(m_hKernel32, m_pfnSubmitThreadpoolWork, "SubmitThreadpoolWork");
  BindProc(m_hKernel32, m_pfnWaitForThreadpoolWorkCallbacks, "WaitForThreadpoolWorkCallbacks");
  BindProc(m_hKernel32, m_pfnCloseThreadpoolTimer, "CloseThreadpoolTimer");
  BindProc(m_hKernel32, m_pfnCreateThreadpoolTimer, "CreateThreadpoolTimer");
  BindProc(m_hKernel32, m_pfnSetThreadpoolTimer, "SetThreadpoolTimer");
  BindProc(m_hKernel32, m_pfnWaitForThreadpoolTimerCallbacks, "WaitForThreadpoolTimerCallbacks");
  BindProc(m_hKernel32, m_pfnCloseThreadpoolWait, "CloseThreadpoolWait");
  BindProc(m_hKernel32, m_pfnCreateThreadpoolWait, "CreateThreadpoolWait");
  BindProc(m_hKernel32, m_pfnSetThreadpoolWait, "SetThreadpoolWait");
  BindProc(m_hKernel32, m_pfnWaitForThreadpoolWaitCallbacks, "WaitForThreadpoolWaitCallbacks");
}

// CloseEnvironment has to come first: it calls through m_pfnCloseThreadpool, which cannot be
// reached once the library is freed and the pointers are cleared.
void CBaseThreadpool600::Unload() {
  CloseEnvironment();
  if (m_hKernel32 != nullptr) FreeLibrary(m_hKernel32);
  m_hKernel32 = nullptr;
  m_pfnCreateThreadpool = nullptr;
  m_pfnCloseThreadpool = nullptr;
  m_pfnSetThreadpoolThreadMaximum = nullptr;
  m_pfnCloseThreadpoolWork = nullptr;
  m_pfnCreateThreadpoolWork = nullptr;
  m_pfnSubmitThreadpoolWork = nullptr;
  m_pfnWaitForThreadpoolWorkCallbacks = nullptr;
  m_pfnCloseThreadpoolTimer = nullptr;
  m_pfnCreateThreadpoolTimer = nullptr;
  m_pfnSetThreadpoolTimer = nullptr;
  m_pfnWaitForThreadpoolTimerCallbacks = nullptr;
  m_pfnCloseThreadpoolWait = nullptr;
  m_pfnCreateThreadpoolWait = nullptr;
  m_pfnSetThreadpoolWait = nullptr;
  m_pfnWaitForThreadpoolWaitCallbacks = nullptr;
}

// param is the thread limit. With 0 it is recorded and no private pool or environment is made.
// Otherwise a pool and an environment are made, and if either is missing CloseEnvironment undoes
// whichever one exists. For example, param 4 gives a private pool of at most 4 threads.
LONG CBaseThreadpool600::OpenEnvironment(DWORD param) {
  m_dwParam = param;
  if (param == 0) return 0;
  m_pPool = m_pfnCreateThreadpool(nullptr);
  m_pEnvironment = new (std::nothrow) TP_CALLBACK_ENVIRON{};
  if (m_pPool == nullptr || m_pEnvironment == nullptr) {
    CloseEnvironment();
    return TP_E_FAIL;
  }
  m_pfnSetThreadpoolThreadMaximum(m_pPool, param);
  // Value-initialization left every other field zero; Version 1 and Pool are all this environment
  // sets.
  m_pEnvironment->Version = 1;
  m_pEnvironment->Pool = m_pPool;
  return 0;
}

// This can be called any number of times: each step checks for null or leaves null behind. It also
// resets m_dwParam to 0.
void CBaseThreadpool600::CloseEnvironment() {
  if (m_pPool != nullptr) m_pfnCloseThreadpool(m_pPool);
  m_pPool = nullptr;
  delete m_pEnvironment;
  m_pEnvironment = nullptr;
  m_dwParam = 0;
}

namespace {

class CWork600 final : public CBaseWork, public CBaseThreadpool600 {
 public:
  ~CWork600() override { Close(); }

  // Rejecting a second Create on the same object keeps an existing work item from being leaked or
  // overwritten.
  LONG Create(CTpManager *owner, DWORD param) override {
    if (!HasPoolFunctions() || !m_pfnCloseThreadpoolWork || !m_pfnCreateThreadpoolWork || !m_pfnSubmitThreadpoolWork ||
        !m_pfnWaitForThreadpoolWorkCallbacks)
      return TP_E_NOTSUPPORTED;
    if (owner == nullptr || m_pWork != nullptr) return TP_E_FAIL;
    // The work is created with this object as its context, so the static Callback can find the
    // instance again.
    if (LONG failed = CreateInEnvironment(param, m_pWork, [&](PTP_CALLBACK_ENVIRON environment) {
          return m_pfnCreateThreadpoolWork(Callback, this, environment);
        }))
      return failed;
    // m_pOwner is set only after success. A callback that finds it null does nothing.
    m_pOwner = owner;
    return 0;
  }

  void Close() override {
    if (m_pWork != nullptr) {
      // With TRUE, callbacks that are queued but not started are dropped, and running ones are
      // waited for. No callback touches this object after Close, which the destructor relies on.
      m_pfnWaitForThreadpoolWorkCallbacks(m_pWork, TRUE);
      m_pfnCloseThreadpoolWork(m_pWork);
    }
    m_pWork = nullptr;
    // The work object is closed before its private pool.
    CloseEnvironment();
    m_pOwner = nullptr;
  }

  // Each call queues one more callback run for the same work object.
  LONG Submit() override {
    if (m_pfnSubmitThreadpoolWork == nullptr || m_pWork == nullptr) return TP_E_NOTSUPPORTED;
    m_pfnSubmitThreadpoolWork(m_pWork);
    return 0;
  }

 private:
  static void Callback(PTP_CALLBACK_INSTANCE, PVOID raw, PTP_WORK) {
    auto *self = static_cast<CWork600 *>(raw);
    // The work parameter is always 0 on this path.
    if (self->m_pOwner != nullptr) self->m_pOwner->RunWork(0);
  }

  PTP_WORK m_pWork = nullptr;
};

class CTimer600 final : public CBaseTimer, public CBaseThreadpool600 {
 public:
  ~CTimer600() override { Close(); }

  LONG Create(CTpManager *owner, DWORD param) override {
    if (!HasPoolFunctions() || !m_pfnCloseThreadpoolTimer || !m_pfnCreateThreadpoolTimer || !m_pfnSetThreadpoolTimer ||
        !m_pfnWaitForThreadpoolTimerCallbacks)
      return TP_E_NOTSUPPORTED;
    if (owner == nullptr || m_pTimer != nullptr) return TP_E_FAIL;
    if (LONG failed = CreateInEnvironment(param, m_pTimer, [&](PTP_CALLBACK_ENVIRON environment) {
          return m_pfnCreateThreadpoolTimer(Callback, this, environment);
        }))
      return failed;
    m_pOwner = owner;
    return 0;
  }

  void Close() override {
    if (m_pTimer != nullptr) {
      // Stopping the timer first keeps new expirations from queuing while the pending callbacks
      // are cancelled and awaited.
      m_pfnSetThreadpoolTimer(m_pTimer, nullptr, 0, 0);
      m_pfnWaitForThreadpoolTimerCallbacks(m_pTimer, TRUE);
      m_pfnCloseThreadpoolTimer(m_pTimer);
    }
    m_pTimer = nullptr;
    CloseEnvironment();
    m_pOwner = nullptr;
  }

  // period and window are passed through unchanged. Only the due time is converted.
  LONG Set(const LONGLONG *due, DWORD period, DWORD window) override {
    if (m_pfnSetThreadpoolTimer == nullptr) return TP_E_NOTSUPPORTED;
    if (m_pTimer == nullptr) return TP_E_FAIL;
    FILETIME time;
    m_pfnSetThreadpoolTimer(m_pTimer, ToFileTime(due, &time), period, window);
    return 0;
  }

 private:
  static void Callback(PTP_CALLBACK_INSTANCE, PVOID raw, PTP_TIMER) {
    auto *self = static_cast<CTimer600 *>(raw);
    if (self->m_pOwner != nullptr) self->m_pOwner->RunTimer();
  }

  PTP_TIMER m_pTimer = nullptr;
};

class CWait600 final : public CBaseWait, public CBaseThreadpool600 {
 public:
  ~CWait600() override { Close(); }

  LONG Create(CTpManager *owner, DWORD param) override {
    if (!HasPoolFunctions() || !m_pfnCloseThreadpoolWait || !m_pfnCreateThreadpoolWait || !m_pfnSetThreadpoolWait ||
        !m_pfnWaitForThreadpoolWaitCallbacks)
      return TP_E_NOTSUPPORTED;
    if (owner == nullptr || m_pWait != nullptr) return TP_E_FAIL;
    if (LONG failed = CreateInEnvironment(param, m_pWait, [&](PTP_CALLBACK_ENVIRON environment) {
          return m_pfnCreateThreadpoolWait(Callback, this, environment);
        }))
      return failed;
    m_pOwner = owner;
    return 0;
  }

  void Close() override {
    if (m_pWait != nullptr) {
      // A null handle stops the wait, so no new callback is queued before the cancel-and-wait.
      m_pfnSetThreadpoolWait(m_pWait, nullptr, nullptr);
      m_pfnWaitForThreadpoolWaitCallbacks(m_pWait, TRUE);
      m_pfnCloseThreadpoolWait(m_pWait);
    }
    m_pWait = nullptr;
    CloseEnvironment();
    m_pOwner = nullptr;
  }

  LONG Set(HANDLE object, const LONGLONG *timeout) override {
    if (m_pfnSetThreadpoolWait == nullptr) return TP_E_NOTSUPPORTED;
    if (m_pWait == nullptr) return TP_E_FAIL;
    FILETIME time;
    m_pfnSetThreadpoolWait(m_pWait, object, ToFileTime(timeout, &time));
    return 0;
  }

 private:
  static void Callback(PTP_CALLBACK_INSTANCE, PVOID raw, PTP_WAIT, TP_WAIT_RESULT result) {
    auto *self = static_cast<CWait600 *>(raw);
    // RunWait gets TRUE when the timeout ran out before the object was signalled, and FALSE
    // otherwise.
    if (self->m_pOwner != nullptr) self->m_pOwner->RunWait(result == WAIT_TIMEOUT ? TRUE : FALSE);
  }

  PTP_WAIT m_pWait = nullptr;
};

}  // namespace

// One factory per kind, in the order work, timer, wait. Each makes its class behind the matching
// base.
const TP_OBJECT_SET g_TpObjects600 = {NewTpObject<CWork600, CBaseWork>, NewTpObject<CTimer600, CBaseTimer>,
                                      NewTpObject<CWait600, CBaseWait>};
