// The way to the UI thread for an owner of which a process has one at a
// time, from library threads whose callbacks cannot name it (they know only
// a cell, or a login id): a WindowMailbox that leads to the owner open at
// the time through that owner's own poster. Without an open owner a
// delivery is dropped, and what it carried with it. Never destroyed, as
// those threads may outlive every owner.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "mirovue/core/threads/window_mailbox.h"

template <class Owner>
class RoutedMailbox {
 public:
  using ToUiThread = typename WindowMailbox<Owner>::ToUiThread;
  using Work = typename WindowMailbox<Owner>::Work;

  static RoutedMailbox &Instance() {
    static auto *mailbox = new RoutedMailbox;
    return *mailbox;
  }

  // The UI thread: work goes to owner from now on, through toUiThread.
  void Open(Owner *owner, ToUiThread toUiThread) {
    {
      std::lock_guard hold(m_lock);
      m_owner = owner;
      m_toUiThread = std::make_shared<const ToUiThread>(std::move(toUiThread));
    }
    m_mailbox.Open(owner);
  }
  // Nothing reaches owner any more; the way stays open to an owner opened
  // since.
  void Close(const Owner *owner) {
    {
      std::lock_guard hold(m_lock);
      if (m_owner != owner) return;
      m_owner = nullptr;
      m_toUiThread = nullptr;
    }
    m_mailbox.Close();
  }
  bool Post(Work work) { return m_mailbox.Post(std::move(work)); }

 private:
  RoutedMailbox()
      : m_mailbox([this](std::function<void()> call) {
          std::shared_ptr<const ToUiThread> toUiThread;
          {
            std::lock_guard hold(m_lock);
            toUiThread = m_toUiThread;
          }
          if (toUiThread) (*toUiThread)(std::move(call));
        }) {}

  std::mutex m_lock;
  const Owner *m_owner = nullptr;                  // under m_lock
  std::shared_ptr<const ToUiThread> m_toUiThread;  // under m_lock
  WindowMailbox<Owner> m_mailbox;
};
