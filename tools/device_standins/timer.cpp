/*
 * Tasks sit in a multimap ordered by due time, so begin() is the earliest and equal times run in
 * the order added. After starts the worker thread only once and wakes it. Run waits for the
 * earliest due time and checks again after each wake, because an earlier task may have arrived.
 */
#include "tools/device_standins/timer.h"

#include <thread>
#include <utility>

namespace standin {

void Timer::After(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard hold(lock_);
  tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  if (!running_) {
    running_ = true;
    std::thread([this] { Run(); }).detach();
  }
  changed_.notify_all();
}

void Timer::Run() {
  std::unique_lock hold(lock_);
  for (;;) {
    if (tasks_.empty()) {
      changed_.wait(hold);
      continue;
    }
    const auto first = tasks_.begin();
    if (const auto due = first->first; std::chrono::steady_clock::now() < due) {
      changed_.wait_until(hold, due);
      continue;
    }
    const std::function<void()> task = std::move(first->second);
    tasks_.erase(first);
    hold.unlock();
    task();
    hold.lock();
  }
}

}  // namespace standin
