// The work, timer and wait objects a thread-pool manager owns, each over one
// of the two kernel thread-pool interfaces. Neither interface is linked: every
// object loads the functions it needs by name from "kernel32.dll" when it is
// constructed, so a missing function fails only that object's Create.
#pragma once

#include <new>

#include "korvex/foundation/tp_create_param.h"
#include "platform/threadpool/threadpool.h"

class CBaseWork {
 public:
  virtual ~CBaseWork() = default;
  virtual LONG Create(CTpManager *owner, DWORD param) = 0;
  virtual void Close() = 0;
  virtual LONG Submit() = 0;

 protected:
  CTpManager *m_pOwner = nullptr;  // null while not created
};

class CBaseTimer {
 public:
  virtual ~CBaseTimer() = default;
  virtual LONG Create(CTpManager *owner, DWORD param) = 0;
  virtual void Close() = 0;
  // due: 100-ns units, negative = relative to now; null stops the timer.
  // period in ms, 0 = once; window in ms.
  virtual LONG Set(const LONGLONG *due, DWORD period, DWORD window) = 0;

 protected:
  CTpManager *m_pOwner = nullptr;
};

class CBaseWait {
 public:
  virtual ~CBaseWait() = default;
  virtual LONG Create(CTpManager *owner, DWORD param) = 0;
  virtual void Close() = 0;
  // timeout as a timer's due time; null = none.
  virtual LONG Set(HANDLE object, const LONGLONG *timeout) = 0;

 protected:
  CTpManager *m_pOwner = nullptr;
};

// The function of that name from the library, or null.
template <class F>
void BindProc(HMODULE library, F &slot, const char *name) {
  slot = library ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(library, name))) : nullptr;
}

// The functions of the legacy interface, null where missing.
class CBaseThreadpool500 {
 public:
  CBaseThreadpool500() { Load(); }
  virtual ~CBaseThreadpool500() { Unload(); }
  virtual void Load();
  virtual void Unload();

 protected:
  HMODULE m_hKernel32 = nullptr;
  decltype(&QueueUserWorkItem) m_pfnQueueUserWorkItem = nullptr;
  decltype(&CreateTimerQueueTimer) m_pfnCreateTimerQueueTimer = nullptr;
  decltype(&ChangeTimerQueueTimer) m_pfnChangeTimerQueueTimer = nullptr;
  decltype(&DeleteTimerQueueTimer) m_pfnDeleteTimerQueueTimer = nullptr;
  decltype(&RegisterWaitForSingleObject) m_pfnRegisterWaitForSingleObject = nullptr;
  decltype(&UnregisterWaitEx) m_pfnUnregisterWaitEx = nullptr;
};

// The functions of the pool interface, null where missing, and the private
// pool an object with a thread limit runs its callbacks in.
class CBaseThreadpool600 {
 public:
  CBaseThreadpool600() { Load(); }
  virtual ~CBaseThreadpool600() { Unload(); }
  virtual void Load();
  virtual void Unload();

 protected:
  bool HasPoolFunctions() const {
    return m_pfnCreateThreadpool && m_pfnCloseThreadpool && m_pfnSetThreadpoolThreadMaximum;
  }
  // A thread limit other than 0 makes a private pool of at most that many
  // threads; 0 leaves the environment null (the shared pool).
  LONG OpenEnvironment(DWORD param);
  void CloseEnvironment();
  // The environment, then the kernel object from make(environment); on
  // failure nothing is left behind.
  template <class Object, class Make>
  LONG CreateInEnvironment(DWORD param, Object *&object, Make make) {
    if (LONG failed = OpenEnvironment(param)) return failed;
    object = make(m_pEnvironment);
    if (object != nullptr) return 0;
    CloseEnvironment();
    return TP_E_FAIL;
  }
  // The due time or time-out pointer as the kernel takes it (same 100-ns
  // units and sign), kept in time; null stays null.
  static PFILETIME ToFileTime(const LONGLONG *value, FILETIME *time) {
    if (value == nullptr) return nullptr;
    time->dwLowDateTime = DWORD(ULONGLONG(*value));
    time->dwHighDateTime = DWORD(ULONGLONG(*value) >> 32);
    return time;
  }

  HMODULE m_hKernel32 = nullptr;
  decltype(&CreateThreadpool) m_pfnCreateThreadpool = nullptr;
  decltype(&CloseThreadpool) m_pfnCloseThreadpool = nullptr;
  decltype(&SetThreadpoolThreadMaximum) m_pfnSetThreadpoolThreadMaximum = nullptr;
  decltype(&CloseThreadpoolWork) m_pfnCloseThreadpoolWork = nullptr;
  decltype(&CreateThreadpoolWork) m_pfnCreateThreadpoolWork = nullptr;
  decltype(&SubmitThreadpoolWork) m_pfnSubmitThreadpoolWork = nullptr;
  decltype(&WaitForThreadpoolWorkCallbacks) m_pfnWaitForThreadpoolWorkCallbacks = nullptr;
  decltype(&CloseThreadpoolTimer) m_pfnCloseThreadpoolTimer = nullptr;
  decltype(&CreateThreadpoolTimer) m_pfnCreateThreadpoolTimer = nullptr;
  decltype(&SetThreadpoolTimer) m_pfnSetThreadpoolTimer = nullptr;
  decltype(&WaitForThreadpoolTimerCallbacks) m_pfnWaitForThreadpoolTimerCallbacks = nullptr;
  decltype(&CloseThreadpoolWait) m_pfnCloseThreadpoolWait = nullptr;
  decltype(&CreateThreadpoolWait) m_pfnCreateThreadpoolWait = nullptr;
  decltype(&SetThreadpoolWait) m_pfnSetThreadpoolWait = nullptr;
  decltype(&WaitForThreadpoolWaitCallbacks) m_pfnWaitForThreadpoolWaitCallbacks = nullptr;

  DWORD m_dwParam = 0;
  TP_CALLBACK_ENVIRON *m_pEnvironment = nullptr;
  PTP_POOL m_pPool = nullptr;
};

// Makers of one interface's objects; each answers null when memory is short.
struct TP_OBJECT_SET {
  CBaseWork *(*pfnNewWork)();
  CBaseTimer *(*pfnNewTimer)();
  CBaseWait *(*pfnNewWait)();
};

template <class T, class Base>
Base *NewTpObject() {
  return new (std::nothrow) T;
}

extern const TP_OBJECT_SET g_TpObjects500;
extern const TP_OBJECT_SET g_TpObjects600;
