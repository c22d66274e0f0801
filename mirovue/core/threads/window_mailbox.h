// Hands work from other threads (workers, library callbacks) to a window on
// the UI thread while the window lives, and refuses it (Post answers false)
// once the window has closed its mailbox; what is still on its way then is
// dropped unrun. A mailbox is meant to be never destroyed, as those threads
// may outlive the window.
//
// Work posted close together goes to the window in one batch: one hand-over
// to the UI thread per batch, not per piece; sixteen cells opening at once
// are sixteen answers and sixteen first pictures. A long batch gives the
// event loop its turn every slice, so that input and paints go in between.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

template <class Window>
class WindowMailbox {
 public:
  using Work = std::function<void(Window &)>;
  // Runs a call on the UI thread later; callable from any thread.
  using ToUiThread = std::function<void(std::function<void()>)>;

  explicit WindowMailbox(ToUiThread toUiThread,
                         std::chrono::steady_clock::duration slice = std::chrono::milliseconds(8))
      : m_toUiThread(std::move(toUiThread)), m_slice(slice) {}

  // The UI thread; a window closes its mailbox before it goes.
  void Open(Window *window) {
    std::lock_guard lock(m_lock);
    m_pBox = window != nullptr ? std::make_shared<Box>(window) : nullptr;
  }
  void Close() { Open(nullptr); }
  bool Post(Work work) {
    std::shared_ptr<Box> box;
    {
      std::lock_guard lock(m_lock);
      if (m_pBox == nullptr) return false;
      m_pBox->incoming.push_back(std::move(work));
      if (m_pBox->scheduled) return true;
      m_pBox->scheduled = true;
      box = m_pBox;
    }
    Schedule(std::move(box));
    return true;
  }

 private:
  struct Box {
    explicit Box(Window *owner) : window(owner) {}
    Window *const window;
    std::vector<Work> incoming;  // under m_lock
    bool scheduled = false;      // under m_lock: a delivery is on its way
    std::deque<Work> ready;      // the UI thread's own
  };

  // Outside the lock, which the UI thread takes.
  void Schedule(std::shared_ptr<Box> box) {
    m_toUiThread([this, box = std::move(box)] { Deliver(box); });
  }

  void Deliver(const std::shared_ptr<Box> &box) {
    const auto end = std::chrono::steady_clock::now() + m_slice;
    for (;;) {
      std::vector<Work> dropped;  // destroyed outside the lock
      bool open = false;
      {
        std::lock_guard lock(m_lock);
        open = box == m_pBox;
        if (!open) {
          dropped.swap(box->incoming);
        } else {
          // Running now: what is posted from here on schedules a delivery
          // anew, so that a piece of work that runs an event loop of its own
          // (a modal dialog) holds up nothing posted meanwhile.
          box->scheduled = false;
          for (Work &work : box->incoming) box->ready.push_back(std::move(work));
          box->incoming.clear();
        }
      }
      if (!open) {  // its window has closed: nothing reaches it
        box->ready.clear();
        return;
      }
      if (box->ready.empty()) return;
      Work work = std::move(box->ready.front());
      box->ready.pop_front();
      work(*box->window);
      work = nullptr;  // what the work holds goes before the next piece
      {
        std::lock_guard lock(m_lock);
        if (box->scheduled) return;  // a post during the piece scheduled the rest
        if (std::chrono::steady_clock::now() < end) continue;
        if (box->ready.empty() && box->incoming.empty()) return;
        box->scheduled = true;
      }
      Schedule(box);  // the event loop's turn; the rest follows it
      return;
    }
  }

  const ToUiThread m_toUiThread;
  const std::chrono::steady_clock::duration m_slice;
  std::mutex m_lock;
  std::shared_ptr<Box> m_pBox;
};
