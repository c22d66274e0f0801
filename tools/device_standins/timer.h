// Runs tasks when they are due, one after another, on a thread of its own
// that starts with the first task and lives as long as the process (as the
// libraries' state does). Tasks run with no lock of the timer held, so they
// may add tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace standin {

class Timer {
 public:
  void After(std::chrono::milliseconds delay, std::function<void()> task);

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
  bool running_ = false;
};

}  // namespace standin
