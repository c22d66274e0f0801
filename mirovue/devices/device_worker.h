// One thread for the device libraries' slow calls (login, logout), so the
// window never waits on a device. Jobs run in the order they were given;
// the ones still queued when the worker ends run before it ends, so every
// device that logged in is logged out.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class DeviceWorker {
 public:
  DeviceWorker();
  ~DeviceWorker();
  DeviceWorker(const DeviceWorker &) = delete;
  DeviceWorker &operator=(const DeviceWorker &) = delete;

  void Post(std::function<void()> job);
  // True while a job is queued or running.
  bool Busy() const;

 private:
  void Run();

  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_bRunning = false;
  bool m_bEnding = false;
  std::thread m_thread;
};
