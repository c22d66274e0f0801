// Work, timer and wait over the legacy interface: work items queued one by
// one, a timer of the default timer queue, a registered wait.
#include <algorithm>

#include "korvex/foundation/tp_manager.h"
#include "korvex/foundation/tp_objects.h"

void CBaseThreadpool500::Load() {
  m_hKernel32 = LoadLibraryW(u"kernel32.dll");
  BindProc(m_hKernel32, m_pfnQueueUserWorkItem, "QueueUserWorkItem");
  BindProc(m_hKernel32, m_pfnCreateTimerQueueTimer, "CreateTimerQueueTimer");
  BindProc(m_hKernel32, m_pfnChangeTimerQueueTimer, "ChangeTimerQueueTimer");
  BindProc(m_hKernel32, m_pfnDeleteTimerQueueTimer, "DeleteTimerQueueTimer");
  BindProc(m_hKernel32, m_pfnRegisterWaitForSingleObject, "RegisterWaitForSingleObject");
  BindProc(m_hKernel32, m_pfnUnregisterWaitEx, "UnregisterWaitEx");
}

void CBaseThreadpool500::Unload() {
  if (m_hKernel32 != nullptr) FreeLibrary(m_hKernel32);
  m_hKernel32 = nullptr;
  m_pfnQueueUserWorkItem = nullptr;
  m_pfnCreateTimerQueueTimer = nullptr;
  m_pfnChangeTimerQueueTimer = nullptr;
  m_pfnDeleteTimerQueueTimer = nullptr;
  m_pfnRegisterWaitForSingleObject = nullptr;
  m_pfnUnregisterWaitEx = nullptr;
}

namespace {

// The thread hint travels in the high word of the flags.
DWORD Hint(DWORD param) { return std::min<DWORD>(param, 0xFFFF); }

// A relative time in 100-ns units (zero or negative) as whole milliseconds,
// kept below INFINITE: a long time is a long time, never a short one.
DWORD RelativeMilliseconds(LONGLONG due) {
  const ULONGLONG units = 0 - ULONGLONG(due);
  return DWORD(std::min<ULONGLONG>(units / 10000, INFINITE - 1));
}

// null = INFINITE; an absolute (positive) time is refused.
LONG DueMilliseconds(const LONGLONG *due, DWORD *milliseconds) {
  if (due == nullptr) {
    *milliseconds = INFINITE;
    return 0;
  }
  if (*due > 0) return TP_E_NOTSUPPORTED;
  *milliseconds = RelativeMilliseconds(*due);
  return 0;
}

class CWork500 final : public CBaseWork, public CBaseThreadpool500 {
 public:
  ~CWork500() override { Close(); }

  LONG Create(CTpManager *owner, DWORD param) override {
    if (m_pfnQueueUserWorkItem == nullptr) return TP_E_NOTSUPPORTED;
    if (owner == nullptr) return TP_E_FAIL;
    m_pOwner = owner;
    m_dwHint = Hint(param);
    m_lInFlight = 0;
    return 0;
  }

  void Close() override {
    // Each queued item holds a count until its callback has returned.
    while (__atomic_load_n(&m_lInFlight, __ATOMIC_SEQ_CST) != 0) Sleep(1);
    m_pOwner = nullptr;
    m_dwHint = 0;
  }

  LONG Submit() override {
    if (m_pfnQueueUserWorkItem == nullptr) return TP_E_NOTSUPPORTED;
    if (m_pOwner == nullptr) return TP_E_FAIL;
    InterlockedIncrement(&m_lInFlight);
    if (!m_pfnQueueUserWorkItem(Callback, this, m_dwHint << 16)) {
      InterlockedDecrement(&m_lInFlight);
      return TP_E_FAIL;
    }
    return 0;
  }

 private:
  static DWORD Callback(LPVOID raw) {
    auto *self = static_cast<CWork500 *>(raw);
    if (self->m_pOwner != nullptr) self->m_pOwner->RunWork(0);
    InterlockedDecrement(&self->m_lInFlight);  // the last touch: Close may free the object now
    return 0;
  }

  DWORD m_dwHint = 0;
  LONG m_lInFlight = 0;
};

class CTimer500 final : public CBaseTimer, public CBaseThreadpool500 {
 public:
  ~CTimer500() override { Close(); }

  LONG Create(CTpManager *owner, DWORD param) override {
    if (!m_pfnCreateTimerQueueTimer || !m_pfnChangeTimerQueueTimer || !m_pfnDeleteTimerQueueTimer)
      return TP_E_NOTSUPPORTED;
    if (owner == nullptr || m_hTimer != nullptr) return TP_E_FAIL;
    m_pOwner = owner;
    m_dwHint = Hint(param);
    // made stopped; Set arms it
    if (!m_pfnCreateTimerQueueTimer(&m_hTimer, nullptr, Callback, this, INFINITE, INFINITE, m_dwHint << 16)) {
      m_hTimer = nullptr;
      m_pOwner = nullptr;
      return TP_E_FAIL;
    }
    return 0;
  }

  void Close() override {
    // waits for a running callback
    if (m_hTimer != nullptr) m_pfnDeleteTimerQueueTimer(nullptr, m_hTimer, INVALID_HANDLE_VALUE);
    m_hTimer = nullptr;
    m_pOwner = nullptr;
    m_dwHint = 0;
  }

  LONG Set(const LONGLONG *due, DWORD period, DWORD window) override {
    if (m_pfnChangeTimerQueueTimer == nullptr) return TP_E_NOTSUPPORTED;
    if (m_hTimer == nullptr) return TP_E_FAIL;
    DWORD milliseconds;
    if (LONG refused = DueMilliseconds(due, &milliseconds)) return refused;
    // A period of 0 is a true one-shot timer: it fires once, and again only
    // when a later Set arms it.
    if (!m_pfnChangeTimerQueueTimer(nullptr, m_hTimer, milliseconds, period)) return TP_E_FAIL;
    return 0;
  }

 private:
  static void Callback(PVOID raw, BOOLEAN) {
    auto *self = static_cast<CTimer500 *>(raw);
    if (self->m_pOwner != nullptr) self->m_pOwner->RunTimer();
  }

  DWORD m_dwHint = 0;
  HANDLE m_hTimer = nullptr;
};

class CWait500 final : public CBaseWait, public CBaseThreadpool500 {
 public:
  ~CWait500() override { Close(); }

  LONG Create(CTpManager *owner, DWORD param) override {
    if (!m_pfnRegisterWaitForSingleObject || !m_pfnUnregisterWaitEx) return TP_E_NOTSUPPORTED;
    if (owner == nullptr || m_pOwner != nullptr) return TP_E_FAIL;
    m_pOwner = owner;
    m_dwHint = Hint(param);
    return 0;
  }

  void Close() override {
    Unregister();
    m_pOwner = nullptr;
    m_dwHint = 0;
  }

  LONG Set(HANDLE object, const LONGLONG *timeout) override {
    if (!m_pfnRegisterWaitForSingleObject || !m_pfnUnregisterWaitEx) return TP_E_NOTSUPPORTED;
    if (m_pOwner == nullptr) return TP_E_FAIL;
    DWORD milliseconds;
    if (LONG refused = DueMilliseconds(timeout, &milliseconds)) return refused;
    Unregister();
    HANDLE registered = nullptr;
    if (!m_pfnRegisterWaitForSingleObject(&registered, object, Callback, this, milliseconds,
                                          WT_EXECUTEONLYONCE | m_dwHint << 16))
      return TP_E_FAIL;
    m_hWait = registered;
    return 0;
  }

 private:
  // Every registration is ended by waiting for its callback (one running
  // Set from that very callback excepted), so no callback of this object can
  // outlive Close. A spent one-shot registration stays until then.
  void Unregister() {
    if (m_hWait != nullptr) m_pfnUnregisterWaitEx(m_hWait, INVALID_HANDLE_VALUE);
    m_hWait = nullptr;
  }

  static void Callback(PVOID raw, BOOLEAN timedOut) {
    auto *self = static_cast<CWait500 *>(raw);
    if (self->m_pOwner != nullptr) self->m_pOwner->RunWait(timedOut ? TRUE : FALSE);
  }

  DWORD m_dwHint = 0;
  HANDLE m_hWait = nullptr;
};

}  // namespace

const TP_OBJECT_SET g_TpObjects500 = {NewTpObject<CWork500, CBaseWork>, NewTpObject<CTimer500, CBaseTimer>,
                                      NewTpObject<CWait500, CBaseWait>};
