#include "mirovue/core/threads/serial_worker.h"

#include <pthread.h>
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

// A worker's thread stays this long after its last job, for the next one,
// and then ends: a hundred cells each with a worker that is idle while its
// channel plays keep no hundred threads.
constexpr auto kIdleLinger = std::chrono::seconds(2);

}  // namespace

// Shared by the worker and its thread, so that a thread given up keeps what
// it runs on.
struct SerialWorker::Queue : std::enable_shared_from_this<Queue> {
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
  bool threadAlive = false;
  bool givenUp = false;  // a Finish passed its deadline: nothing waits for the thread
  std::thread thread;    // the latest; an earlier one has ended, or is about to

  // Under lock: a thread for the jobs when none is there. Answers the one
  // that ended before it, for the caller to join outside the lock.
  std::thread StartThread() {
    if (threadAlive) return {};
    threadAlive = true;
    return std::exchange(thread, std::thread([queue = shared_from_this()] { queue->Run(); }));
  }

  void Run() {
    pthread_setname_np(pthread_self(), "serial worker");
    StandBelowTheWindow();
    std::unique_lock hold(lock);
    for (;;) {
      const auto due = [this] { return ending || !jobs.empty(); };
      if (!changed.wait_for(hold, kIdleLinger, due) || jobs.empty()) break;  // idle for long, or ending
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
    threadAlive = false;
    changed.notify_all();
  }
};

SerialWorker::SerialWorker() : m_queue(std::make_shared<Queue>()) {}

SerialWorker::~SerialWorker() { Finish(std::chrono::steady_clock::time_point::max()); }

void SerialWorker::Post(std::function<void()> job) {
  std::thread ended;
  {
    std::lock_guard hold(m_queue->lock);
    m_queue->jobs.push_back({std::move(job), Queue::kNoLane});
    ended = m_queue->StartThread();
  }
  m_queue->changed.notify_all();
  if (ended.joinable()) ended.join();
}

void SerialWorker::PostLatest(int lane, std::function<void()> job) {
  std::function<void()> dropped;  // destroyed outside the lock
  std::thread ended;
  {
    std::lock_guard hold(m_queue->lock);
    std::deque<Queue::Job> &jobs = m_queue->jobs;
    if (!jobs.empty() && jobs.back().lane == lane)
      dropped = std::exchange(jobs.back().run, std::move(job));
    else
      jobs.push_back({std::move(job), lane});
    ended = m_queue->StartThread();
  }
  m_queue->changed.notify_all();
  if (ended.joinable()) ended.join();
}

bool SerialWorker::Busy() const {
  std::lock_guard hold(m_queue->lock);
  return m_queue->running || !m_queue->jobs.empty();
}

bool SerialWorker::Finish(std::chrono::steady_clock::time_point deadline) {
  Queue &queue = *m_queue;
  std::unique_lock hold(queue.lock);
  if (queue.givenUp) return false;
  queue.ending = true;
  queue.changed.notify_all();
  const auto ended = [&queue] { return !queue.threadAlive; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    queue.changed.wait(hold, ended);
  } else if (!queue.changed.wait_until(hold, deadline, ended)) {
    queue.givenUp = true;
    std::thread runsOn = std::move(queue.thread);
    hold.unlock();
    runsOn.detach();
    return false;
  }
  std::thread last = std::move(queue.thread);
  hold.unlock();
  if (last.joinable()) last.join();
  return true;
}
