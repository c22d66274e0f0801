// Pieces the benchmarks share: wall and processor time of a stretch of work,
// and a wait for a file player's key-frame index.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace bench_support {

// Wall time and the processor time of the whole process (decoder threads
// included), which a busy machine disturbs less.
struct Spent {
  double wall = 0;
  double cpu = 0;
};

inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class Stopwatch {
 public:
  Spent Stop() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
            ProcessCpuSeconds() - cpu_};
  }

 private:
  std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
  double cpu_ = ProcessCpuSeconds();
};

// Runs both once per iteration, in turn first so that neither always runs on
// a warm cache, and hands each round's times to `round`; an iteration lasts
// the first one's time.
template <class First, class Second, class Round>
void Alternate(benchmark::State &state, First first, Second second, Round round) {
  bool firstFirst = true;
  for (auto _ : state) {
    Spent one, other;
    if (firstFirst) one = first();
    other = second();
    if (!firstFirst) one = first();
    firstFirst = !firstFirst;
    round(one, other);
    state.SetIterationTime(one.wall);
  }
}

// Registered as a player's index-completed callback (context: the object).
struct IndexWait {
  std::mutex lock;
  std::condition_variable done;
  bool complete = false;
  static void OnIndex(void * /*player*/, void *context) {
    auto *wait = static_cast<IndexWait *>(context);
    {
      std::lock_guard<std::mutex> guard(wait->lock);
      wait->complete = true;
    }
    wait->done.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [&] { return complete; });
  }
};

}  // namespace bench_support
