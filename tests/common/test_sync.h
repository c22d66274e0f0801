// Small synchronisation helpers for tests whose callbacks run on other
// threads: every wait has a limit, so a fault fails the test instead of
// hanging it. The limits are for hangs only: a loaded machine under the
// sanitizer must never reach them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace testsync {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kHang = 30s;

// Counts events and remembers when each happened.
class Tally {
 public:
  void Add() {
    std::lock_guard lock(lock_);
    times_.push_back(Clock::now());
    changed_.notify_all();
  }
  bool WaitFor(size_t count, std::chrono::milliseconds limit = kHang) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, limit, [&] { return times_.size() >= count; });
  }
  size_t Count() {
    std::lock_guard lock(lock_);
    return times_.size();
  }
  std::vector<Clock::time_point> Times() {
    std::lock_guard lock(lock_);
    return times_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> times_;
};

// Callbacks block in Pass until the test opens the gate.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, kHang, [&] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The most callbacks that were ever inside at once.
class Overlap {
 public:
  void Enter() {
    std::lock_guard lock(lock_);
    peak_ = std::max(peak_, ++inside_);
    changed_.notify_all();
  }
  void Leave() {
    std::lock_guard lock(lock_);
    --inside_;
  }
  int Peak() {
    std::lock_guard lock(lock_);
    return peak_;
  }
  bool WaitForInside(int count, std::chrono::milliseconds limit = kHang) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, limit, [&] { return inside_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int inside_ = 0;
  int peak_ = 0;
};

}  // namespace testsync
