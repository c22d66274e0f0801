// The player behind a handle for the length of one call: a run-down reference
// of the handle guard, so that a close on another thread waits until the call
// has left. Calls nest: an export that reads what a core call handed it holds
// the handle around that core call too.
#pragma once

#include "korvex/playmode/play_handle.h"

class CHandleCall {
 public:
  explicit CHandleCall(PLAY_HANDLE handle) : m_pPlayer(EnterPlayHandle(handle)) {}
  ~CHandleCall() {
    if (m_pPlayer != nullptr) LeavePlayer(m_pPlayer);
  }
  CHandleCall(const CHandleCall &) = delete;
  CHandleCall &operator=(const CHandleCall &) = delete;
  explicit operator bool() const { return m_pPlayer != nullptr; }
  CBasePlayMode *operator->() const { return m_pPlayer; }
  // Keeps the reference past the call (an extension lock).
  void Keep() { m_pPlayer = nullptr; }

 private:
  CBasePlayMode *m_pPlayer;
};
