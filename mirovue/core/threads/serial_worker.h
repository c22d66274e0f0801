// A thread for one owner's slow library calls (a device's login and
// streams, a cell's opens, seeks and closes), so that the window never waits
// on the library and one slow owner holds up no other. Jobs run in the order
// they were given. The thread comes with the first job and goes once the
// worker has been idle for a while, to come again with the next job. Jobs
// must not reach a window directly: it may be gone by the time they run.
// The worker's thread, and what it starts, runs below the window's thread in
// priority.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class SerialWorker {
 public:
  SerialWorker();
  // Runs what is queued, waiting for it as long as it takes; a worker that
  // may hang is given up with Finish first.
  ~SerialWorker();
  SerialWorker(const SerialWorker &) = delete;
  SerialWorker &operator=(const SerialWorker &) = delete;

  void Post(std::function<void()> job);
  // Like Post, but when the newest job still waiting was posted the same
  // way with the same lane, it is dropped for this one: a stream of
  // requests of which only the last matters (a slider being dragged) never
  // queues up work, and runs at most one behind.
  void PostLatest(int lane, std::function<void()> job);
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
