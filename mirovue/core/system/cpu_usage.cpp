#include "mirovue/core/system/cpu_usage.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace {

constexpr uint64_t kHundredNsPerSecond = 10'000'000;
// The meter ticks every second, the first time a second after it starts.
constexpr std::chrono::seconds kTickPeriod{1};
// The machine's "cpu" line is the first of <proc>/stat; its end follows within
// this many bytes even with every field at its widest. The per-processor and
// interrupt lines after it are never needed.
constexpr size_t kStatHead = 4096;
// A process's stat line: the name is at most 64 bytes, the 50-odd numbers
// fit easily.
constexpr size_t kProcessStatSize = 4096;

uint64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * kHundredNsPerSecond + uint64_t(now.tv_nsec) / 100;
}

int OpenForReading(const std::string &path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

void CloseFile(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads from the start of the file, at most limit bytes. Files under /proc
// are generated afresh on every read from offset 0, so an open file serves
// every sample.
bool ReadHead(int fd, size_t limit, std::string *text) {
  text->assign(limit, '\0');
  size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = pread(fd, text->data() + filled, limit - filled, off_t(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += size_t(got);
  }
  text->resize(filled);
  return true;
}

// The next unsigned decimal field of text, skipping blanks; false when there
// is none.
bool NextNumber(std::string_view *text, uint64_t *value) {
  const size_t start = text->find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  text->remove_prefix(start);
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), *value);
  if (error != std::errc() || end == text->data()) return false;
  text->remove_prefix(size_t(end - text->data()));
  return true;
}

// The machine's "cpu" line: user nice system idle iowait irq softirq steal
// guest guest_nice. Guest time is already inside user and nice, so only the
// first eight fields count; busy is all of them but idle and iowait. Kernels
// older than the later fields give fewer; four are the least.
bool ParseCpuLine(std::string_view text, CpuCounter *counter) {
  while (!text.empty()) {
    const size_t lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
    if (line.size() < 4 || line.substr(0, 4) != "cpu ") continue;
    line.remove_prefix(4);
    uint64_t fields[8] = {};
    int count = 0;
    while (count < 8 && NextNumber(&line, &fields[count])) ++count;
    if (count < 4) return false;
    const uint64_t idle = fields[3] + fields[4];
    const uint64_t busy = fields[0] + fields[1] + fields[2] + fields[5] + fields[6] + fields[7];
    counter->busy = busy;
    counter->total = busy + idle;
    return true;
  }
  return false;
}

// utime + stime (fields 14 and 15) of a process's stat line, in clock ticks.
// The name (field 2) is in parentheses and may itself hold blanks and
// parentheses, so the fields are counted from the last ')'.
bool ParseProcessTicks(std::string_view text, uint64_t *ticks) {
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string_view::npos) return false;
  text.remove_prefix(nameEnd + 1);
  // Fields 3..13 come first: the state letter and ten numbers.
  const size_t state = text.find_first_not_of(' ');
  if (state == std::string_view::npos) return false;
  text.remove_prefix(state + 1);
  uint64_t value = 0;
  for (int field = 4; field <= 13; ++field) {
    // Fields 7 and 8 (terminal, its foreground group) may be negative; only
    // their extent matters here.
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (!NextNumber(&text, &value)) return false;
  }
  uint64_t user = 0, system = 0;
  if (!NextNumber(&text, &user) || !NextNumber(&text, &system)) return false;
  *ticks = user + system;
  return true;
}

uint64_t TicksToHundredNs(uint64_t ticks, uint64_t ticksPerSecond) {
  const unsigned __int128 time = (unsigned __int128)ticks * kHundredNsPerSecond / ticksPerSecond;
  return time > UINT64_MAX ? UINT64_MAX : uint64_t(time);
}

// part x 100 / whole, truncated; wide enough that no difference can wrap.
int32_t Percent(uint64_t part, uint64_t whole) {
  const unsigned __int128 percent = (unsigned __int128)part * 100 / whole;
  return percent > INT32_MAX ? INT32_MAX : int32_t(percent);
}

}  // namespace

CCpuUsage::CCpuUsage(CpuUsageSource source) : m_source(std::move(source)) {
  if (m_source.ticksPerSecond == 0) {
    const long tick = sysconf(_SC_CLK_TCK);
    m_source.ticksPerSecond = tick > 0 ? uint32_t(tick) : 100;
  }
  if (m_source.processors == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    m_source.processors = online > 0 ? uint32_t(online) : 1;
  }
}

CCpuUsage::~CCpuUsage() { Close(); }

uint64_t CCpuUsage::Now() const { return m_source.now ? m_source.now() : MonotonicNow(); }

bool CCpuUsage::Init() {
  Close();  // a second start begins afresh
  bool counterAdded = false;
  {
    std::lock_guard lock(m_lock);
    m_hQuery = OpenForReading(m_source.procRoot + "/stat");
    // The counter exists when the file carries the machine's line. Its first
    // reading is the first tick's, so the load is known from the second tick.
    std::string text;
    CpuCounter probe;
    if (m_hQuery >= 0 && ReadHead(m_hQuery, kStatHead, &text) && ParseCpuLine(text, &probe)) {
      m_hCounter = new CpuCounter;
      counterAdded = true;
    }
    m_nTotalPercent = -1;

    m_dwProcessId = 0;
    m_hProcess = -1;
    m_llLastProcessTime = 0;
    m_llLastSampleTime = 0;
    m_bHasLastSample = false;
    m_nProcessPercent = -1;
    m_nProcessors = m_source.processors;
  }

  bool timerStarted = !m_source.timer;
  if (m_source.timer) {
    m_stopTicks = false;
    try {
      m_ticker = std::thread(&CCpuUsage::RunTicks, this);
      timerStarted = true;
    } catch (const std::system_error &) {
      // No thread: the figures stay unknown.
    }
  }
  return counterAdded && timerStarted;
}

bool CCpuUsage::SetProcess(uint32_t processId) {
  std::lock_guard lock(m_lock);
  if (processId == 0) {
    ReleaseProcessLocked();
    m_nProcessPercent = -1;
    return true;
  }
  const int process = OpenForReading(m_source.procRoot + "/" + std::to_string(processId) + "/stat");
  if (process < 0) return false;
  ReleaseProcessLocked();
  m_dwProcessId = processId;
  m_hProcess = process;
  SampleProcessLocked();
  return true;
}

void CCpuUsage::ReleaseProcessLocked() {
  CloseFile(m_hProcess);
  m_dwProcessId = 0;
  m_llLastProcessTime = 0;
  m_llLastSampleTime = 0;
  m_bHasLastSample = false;
}

void CCpuUsage::SampleProcess() {
  std::lock_guard lock(m_lock);
  SampleProcessLocked();
}

void CCpuUsage::SampleProcessLocked() {
  std::string text;
  uint64_t ticks = 0;
  // A process that has ended (or none selected) has no times to read.
  if (m_hProcess < 0 || !ReadHead(m_hProcess, kProcessStatSize, &text) || !ParseProcessTicks(text, &ticks)) {
    m_nProcessPercent = -1;
    return;
  }
  const uint64_t processTime = TicksToHundredNs(ticks, m_source.ticksPerSecond) / std::max(m_nProcessors, 1u);
  const uint64_t now = Now();

  if (!m_bHasLastSample) {
    m_llLastProcessTime = processTime;
    m_llLastSampleTime = now;
    m_bHasLastSample = true;
    m_nProcessPercent = -1;
    return;
  }
  if (now == m_llLastSampleTime) {
    // No time has passed: nothing to divide by; the next sample measures
    // from the same base.
    m_nProcessPercent = -1;
    return;
  }
  if (now < m_llLastSampleTime || processTime < m_llLastProcessTime) {
    // A step backwards would wrap the unsigned differences into nonsense;
    // start again from this sample.
    m_nProcessPercent = -1;
  } else {
    m_nProcessPercent = Percent(processTime - m_llLastProcessTime, now - m_llLastSampleTime);
  }
  m_llLastProcessTime = processTime;
  m_llLastSampleTime = now;
}

void CCpuUsage::SampleTotal() {
  std::lock_guard lock(m_lock);
  std::string text;
  // Without the file, or when it cannot be read, the last figure stands.
  if (m_hQuery < 0 || !ReadHead(m_hQuery, kStatHead, &text)) return;
  CpuCounter reading;
  if (m_hCounter == nullptr || !ParseCpuLine(text, &reading)) {
    m_nTotalPercent = -1;
    return;
  }
  const CpuCounter last = *m_hCounter;
  *m_hCounter = reading;
  m_hCounter->read = true;
  if (!last.read || reading.total <= last.total || reading.busy < last.busy) {
    // A first reading, no time passed, or counters that went backwards.
    m_nTotalPercent = -1;
    return;
  }
  const uint64_t total = reading.total - last.total;
  // The kernel does not keep iowait monotonic; a fall of it must not push the
  // load over the whole.
  const uint64_t busy = std::min(reading.busy - last.busy, total);
  m_nTotalPercent = Percent(busy, total);
}

void CCpuUsage::OnTimer() {
  SampleTotal();
  SampleProcess();
}

void CCpuUsage::RunTicks() {
  std::unique_lock lock(m_tickerLock);
  while (!m_tickerWake.wait_for(lock, kTickPeriod, [this] { return m_stopTicks; })) {
    lock.unlock();
    OnTimer();
    lock.lock();
  }
}

void CCpuUsage::Close() {
  // The ticks stop first: joining the thread waits for a tick in progress,
  // and no tick may run on what is released below. Outside the lock, which
  // the tick takes.
  if (m_ticker.joinable()) {
    {
      std::lock_guard lock(m_tickerLock);
      m_stopTicks = true;
    }
    m_tickerWake.notify_all();
    m_ticker.join();
  }

  std::lock_guard lock(m_lock);
  delete m_hCounter;
  m_hCounter = nullptr;
  m_nTotalPercent = -1;
  CloseFile(m_hQuery);
  ReleaseProcessLocked();
  m_nProcessPercent = -1;
  m_nProcessors = 0;
}
