// Hands work from other threads (workers, library callbacks) to a window on
// the UI thread while the window lives, and refuses it (Post answers false)
// once the window has closed its mailbox. A mailbox is meant to be never
// destroyed, as those threads may outlive the window.
#pragma once

#include <functional>
#include <mutex>

template <class Window>
class WindowMailbox {
 public:
  void Open(Window *window) {
    std::lock_guard lock(m_lock);
    m_pWindow = window;
  }
  void Close() { Open(nullptr); }
  bool Post(std::function<void(Window &)> work) {
    std::lock_guard lock(m_lock);
    Window *window = m_pWindow;
    if (window == nullptr) return false;
    window->CallAfter([window, work = std::move(work)] { work(*window); });
    return true;
  }

 private:
  std::mutex m_lock;
  Window *m_pWindow = nullptr;
};
