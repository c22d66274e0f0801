// Hands work from other threads (workers, library callbacks) to a window on
// the UI thread while the window lives, and refuses it (Post answers false)
// once the window has closed its mailbox. A mailbox is meant to be never
// destroyed, as those threads may outlive the window.
//
// Work posted close together goes to the window in one batch: one call
// through the toolkit's queue (whose lock the UI thread shares with every
// poster) per batch, not per piece; sixteen cells opening at once are
// sixteen answers and sixteen first pictures. A long batch gives the event
// loop its turn every slice, so that input and paints go in between.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

template <class Window>
class WindowMailbox {
 public:
  using Work = std::function<void(Window &)>;

  explicit WindowMailbox(std::chrono::steady_clock::duration slice = std::chrono::milliseconds(8)) : m_slice(slice) {}

  void Open(Window *window) {
    std::unique_lock lock(m_lock);
    // What was posted to an earlier window stays with it.
    m_pBox = window != nullptr ? std::make_shared<Box>(window) : nullptr;
    // A post that is handing a delivery to the window it had finishes first:
    // once closed, nothing more reaches that window.
    m_idle.wait(lock, [this] { return m_nScheduling == 0; });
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
      ++m_nScheduling;
    }
    // Outside the lock, which the UI thread takes: the toolkit's queue has
    // locks of its own and allocates.
    Schedule(box);
    std::lock_guard lock(m_lock);
    if (--m_nScheduling == 0) m_idle.notify_all();
    return true;
  }

 private:
  struct Box {
    explicit Box(Window *owner) : window(owner) {}
    Window *const window;
    std::vector<Work> incoming;  // under m_lock
    bool scheduled = false;      // under m_lock: a delivery is in the window's queue
    std::deque<Work> ready;      // the UI thread's own
  };

  void Schedule(const std::shared_ptr<Box> &box) {
    box->window->CallAfter([this, box] { Deliver(box); });
  }

  void Deliver(const std::shared_ptr<Box> &box) {
    const auto end = std::chrono::steady_clock::now() + m_slice;
    for (;;) {
      {
        std::lock_guard lock(m_lock);
        // Running now: what is posted from here on schedules a delivery
        // anew, so that a piece of work that runs an event loop of its own
        // (a modal dialog) holds up nothing posted meanwhile.
        box->scheduled = false;
        for (Work &work : box->incoming) box->ready.push_back(std::move(work));
        box->incoming.clear();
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

  const std::chrono::steady_clock::duration m_slice;
  std::mutex m_lock;
  std::condition_variable m_idle;
  int m_nScheduling = 0;  // posts between deciding to schedule and having done it
  std::shared_ptr<Box> m_pBox;
};
