// Pieces the benchmarks share: wall and processor time of a stretch of work,
// a wait for a file player's key-frame index, and the process's threads and
// resident memory.
#pragma once

#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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

// The process's threads now.
inline int Threads() {
  int count = 0;
  if (DIR *tasks = opendir("/proc/self/task")) {
    while (const dirent *entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The process's threads by name, " namexcount" for each.
inline std::string ThreadNames() {
  std::map<std::string, int> names;
  if (DIR *tasks = opendir("/proc/self/task")) {
    while (const dirent *entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      ++names[name];
    }
    closedir(tasks);
  }
  std::string text;
  for (const auto &[name, count] : names) text += " " + name + "x" + std::to_string(count);
  return text;
}

// Waits until the thread count has not fallen for longer than idle pool
// threads linger (at most half a minute): they leave on their own time.
// `pause` passes a tenth of a second between two looks (a program with an
// event loop runs it meanwhile).
inline int SettledThreads(const std::function<void()> &pause = [] {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // sampling, not waiting for an event
}) {
  using Clock = std::chrono::steady_clock;
  int settled = Threads();
  auto since = Clock::now();
  const auto end = since + std::chrono::seconds(30);
  while (Clock::now() < end && Clock::now() - since < std::chrono::seconds(6)) {
    pause();
    const int now = Threads();
    if (now < settled) {
      settled = now;
      since = Clock::now();
    }
  }
  return settled;
}

// The process's resident memory in MiB, or with "RssAnon:" the part of it
// that is not pages of mapped files (the libraries' code that has run, font
// caches).
inline double ResidentMib(const std::string &field = "VmRSS:") {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
  return 0;
}

}  // namespace bench_support
