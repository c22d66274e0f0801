// The CPU meter of the status bar: once a second, on a thread of its own, it
// samples the load of the whole machine and of one process. The two percentages are read by the UI thread at any time.
//
// On Linux the machine's load comes from the "cpu" line of <proc>/stat (the
// jiffies spent busy against all jiffies, between two readings) and the
// process's from utime + stime of <proc>/<pid>/stat, spread over the
// processors and measured against a monotonic clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Where the meter reads from. The defaults are the running system's; tests
// point it at fixture files and a clock of their own.
struct CpuUsageSource {
  std::string procRoot = "/proc";
  std::function<uint64_t()> now;  // monotonic, 100-ns units; empty: CLOCK_MONOTONIC
  uint32_t processors = 0;        // 0: the processors online
  uint32_t ticksPerSecond = 0;    // unit of the process times; 0: the system's clock tick
  bool timer = true;              // false: no timer, the owner calls OnTimer itself
};

// The last reading of the machine's "cpu" line, in jiffies since boot.
struct CpuCounter {
  uint64_t busy = 0;
  uint64_t total = 0;
  bool read = false;  // false until the first reading
};

class CCpuUsage {
 public:
  explicit CCpuUsage(CpuUsageSource source = {});
  virtual ~CCpuUsage();  // closes the meter
  CCpuUsage(const CCpuUsage &) = delete;
  CCpuUsage &operator=(const CCpuUsage &) = delete;

  // Opens the machine's counter and starts the 1-second ticks. True when
  // both worked; without the counter the machine's load stays -1 and the
  // process is still measured.
  bool Init();
  // Selects the process to measure and takes a first sample; 0 releases it.
  // False (and nothing changes) when the process cannot be opened.
  bool SetProcess(uint32_t processId);
  // One sample of the process.
  void SampleProcess();
  // One tick: samples the machine and the process.
  void OnTimer();
  // Stops the ticks (waiting for a tick in progress) and releases everything.
  void Close();

  // In percent of the whole machine, -1 while not known.
  int32_t ProcessPercent() const { return m_nProcessPercent.load(std::memory_order_relaxed); }
  int32_t TotalPercent() const { return m_nTotalPercent.load(std::memory_order_relaxed); }

 private:
  void SampleTotal();
  void SampleProcessLocked();
  void ReleaseProcessLocked();
  uint64_t Now() const;
  void RunTicks();

  int m_hQuery = -1;                 // <proc>/stat, -1 when not open
  CpuCounter *m_hCounter = nullptr;  // the machine's counter, null when not added
  std::atomic<int32_t> m_nTotalPercent{-1};
  uint32_t m_nProcessors = 0;
  uint32_t m_dwProcessId = 0;        // 0 = none
  int m_hProcess = -1;               // <proc>/<pid>/stat, -1 when none
  uint64_t m_llLastProcessTime = 0;  // utime + stime in 100-ns units, divided by the processors
  uint64_t m_llLastSampleTime = 0;   // monotonic clock, 100-ns units
  std::atomic<int32_t> m_nProcessPercent{-1};

  // A process may have used no CPU time at its first sample, so a zero last
  // value cannot stand for "no sample yet".
  bool m_bHasLastSample = false;
  // The tick and SetProcess both sample; the UI thread only reads the atomics.
  std::mutex m_lock;
  CpuUsageSource m_source;

  // The thread that ticks, and what stops it.
  std::thread m_ticker;
  std::mutex m_tickerLock;
  std::condition_variable m_tickerWake;
  bool m_stopTicks = false;
};
