// Calls handed from any thread to the one thread that runs them (the UI
// thread), through a file descriptor that thread's event loop watches.
//
// Handing a call over takes no lock the running thread also takes: the call
// goes onto a lock-free list, and only the post that finds the list empty
// rings (writes the descriptor). A poster that the scheduler puts aside
// halfway, a worker of low priority on a busy machine, therefore never holds
// up the running thread, as a poster inside a toolkit's event queue lock
// does.
#pragma once

#include <atomic>
#include <deque>
#include <functional>

class Doorbell {
 public:
  Doorbell();
  // Calls still posted are dropped unrun.
  ~Doorbell();
  Doorbell(const Doorbell &) = delete;
  Doorbell &operator=(const Doorbell &) = delete;

  // Turns readable when calls are waiting; -1 if none could be made.
  int Fd() const { return m_fd; }
  // Any thread.
  void Post(std::function<void()> call);
  // The running thread, when Fd() turns readable: runs what was posted so
  // far, in the order it was posted. A call that runs an event loop of its
  // own (a modal dialog) lets the rest run from within it, still in order;
  // what is posted from here on waits for the next ring.
  void RunPosted();

 private:
  struct Node {
    std::function<void()> call;
    Node *next = nullptr;
  };

  int m_fd = -1;
  std::atomic<Node *> m_posted{nullptr};      // newest first
  std::deque<std::function<void()>> m_ready;  // the running thread's own
};
