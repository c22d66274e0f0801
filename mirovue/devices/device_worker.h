// A thread for one device's slow library calls (login, logout, starting and
// stopping streams, closing their players), so that the window never waits
// on a device and one slow device holds up no other. Jobs run in the order
// they were given. Jobs must not reach the pane directly: it may be gone by
// the time they run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class DeviceWorker {
 public:
  DeviceWorker();
  // Runs what is queued, waiting for it as long as it takes; a worker that
  // may hang is given up with Finish first.
  ~DeviceWorker();
  DeviceWorker(const DeviceWorker &) = delete;
  DeviceWorker &operator=(const DeviceWorker &) = delete;

  void Post(std::function<void()> job);
  // True while a job is queued or running.
  bool Busy() const;
  // Ends the worker once its jobs have run, waiting until deadline at most;
  // true when it ended. Otherwise the worker is given up: its thread runs
  // on alone (a call that never answers keeps it), finishes the queue if it
  // can and ends without anyone waiting for it.
  bool Finish(std::chrono::steady_clock::time_point deadline);

 private:
  struct Queue;
  std::shared_ptr<Queue> m_queue;
};
