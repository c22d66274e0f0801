#include "mirovue/core/threads/serial_worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// How far a worker's thread stands below the window's in the scheduler's
// eyes: it gets about a third of the processor share the window's thread
// would get where both want one.
constexpr int kBelowTheWindow = 5;

// The window's thread comes first. A worker's jobs (decoding from a key
// frame for a seek, opening a file, a device's login) are waited on only
// through the window; on a machine short of processors, workers at the
// window's priority take the processor from the thread that draws and
// answers the user (a slider dragged over sixteen cells on two processors
// stopped the window for 30 to 60 ms at a time). Threads started from a
// worker, the library's among them, inherit its priority. The nice value is
// the thread's own, and the main thread's is the window's; a worker never
// asks to rise, which takes a privilege.
void StandBelowTheWindow() {
  errno = 0;
  const int window = getpriority(PRIO_PROCESS, id_t(getpid()));
  const id_t self = id_t(gettid());
  const int own = getpriority(PRIO_PROCESS, self);
  if (errno != 0) return;
  const int below = std::min(window + kBelowTheWindow, 19);
  if (own < below) setpriority(PRIO_PROCESS, self, below);
}

}  // namespace

// Shared by the worker and its thread, so that a thread given up keeps what
// it runs on.
struct SerialWorker::Queue {
  std::mutex lock;
  std::condition_variable changed;
  struct Job {
    std::function<void()> run;
    int lane;  // kNoLane unless posted with PostLatest
  };
  static constexpr int kNoLane = -1;
  std::deque<Job> jobs;
  bool running = false;
  bool ending = false;
  bool ended = false;
  std::thread thread;

  void Run() {
    StandBelowTheWindow();
    std::unique_lock hold(lock);
    for (;;) {
      changed.wait(hold, [this] { return ending || !jobs.empty(); });
      if (jobs.empty()) break;  // ending, and nothing left
      std::function<void()> job = std::move(jobs.front().run);
      jobs.pop_front();
      running = true;
      hold.unlock();
      job();
      job = nullptr;  // what the job holds goes before the worker is seen idle
      hold.lock();
      running = false;
      changed.notify_all();
    }
    ended = true;
    changed.notify_all();
  }
};

SerialWorker::SerialWorker() : m_queue(std::make_shared<Queue>()) {
  m_queue->thread = std::thread([queue = m_queue] { queue->Run(); });
}

SerialWorker::~SerialWorker() {
  if (m_queue->thread.joinable()) Finish(std::chrono::steady_clock::time_point::max());
}

void SerialWorker::Post(std::function<void()> job) {
  {
    std::lock_guard hold(m_queue->lock);
    m_queue->jobs.push_back({std::move(job), Queue::kNoLane});
  }
  m_queue->changed.notify_all();
}

void SerialWorker::PostLatest(int lane, std::function<void()> job) {
  std::function<void()> dropped;  // destroyed outside the lock
  {
    std::lock_guard hold(m_queue->lock);
    std::deque<Queue::Job> &jobs = m_queue->jobs;
    if (!jobs.empty() && jobs.back().lane == lane)
      dropped = std::exchange(jobs.back().run, std::move(job));
    else
      jobs.push_back({std::move(job), lane});
  }
  m_queue->changed.notify_all();
}

bool SerialWorker::Busy() const {
  std::lock_guard hold(m_queue->lock);
  return m_queue->running || !m_queue->jobs.empty();
}

bool SerialWorker::Finish(std::chrono::steady_clock::time_point deadline) {
  Queue &queue = *m_queue;
  if (!queue.thread.joinable()) return true;
  std::unique_lock hold(queue.lock);
  queue.ending = true;
  queue.changed.notify_all();
  const auto ended = [&queue] { return queue.ended; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    queue.changed.wait(hold, ended);
  } else if (!queue.changed.wait_until(hold, deadline, ended)) {
    hold.unlock();
    queue.thread.detach();
    return false;
  }
  hold.unlock();
  queue.thread.join();
  return true;
}
