/*
 * Runs posted jobs on a single thread, one at a time and in order. The lock is released while each
 * job runs, so Post and Busy can still be called during a long job.
 */
#include "mirovue/devices/device_worker.h"

DeviceWorker::DeviceWorker() : m_thread([this] { Run(); }) {}

DeviceWorker::~DeviceWorker() {
  {
    std::lock_guard lock(m_lock);
    m_bEnding = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void DeviceWorker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(m_lock);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_all();
}

bool DeviceWorker::Busy() const {
  std::lock_guard lock(m_lock);
  return m_bRunning || !m_jobs.empty();
}

void DeviceWorker::Run() {
  std::unique_lock lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [this] { return m_bEnding || !m_jobs.empty(); });
    // On ending, the queue is still drained: the loop returns only once ending is set and no job
    // remains.
    if (m_jobs.empty()) return;  // ending, and nothing left
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_bRunning = true;
    lock.unlock();
    job();
    lock.lock();
    m_bRunning = false;
  }
}
