// The test controls, the same in both libraries; dropping a connection is
// each library's own.
#include <algorithm>
#include <cstring>
#include <string>

#include "tools/device_standins/call_log.h"
#include "tools/device_standins/library_state.h"
#include "tools/device_standins/standin_control.h"

using namespace standin;

// The control header's data-type values must equal the delivery's own, since the types a sink
// receives are passed on to callers unchanged.
static_assert(kDataHead == STANDIN_DATA_HEAD && kDataStream == STANDIN_DATA_STREAM);

int StandinLoadConfig(const char *path) { return LoadConfig(path) ? 1 : 0; }

int StandinDropConnection(const char *address) {
  // A null address drops nothing and leaves no entry in the call log.
  if (address == nullptr) return 0;
  const int dropped = DropConnections(address);
  LogCall("DropConnection " + std::string(address) + " -> " + std::to_string(dropped));
  return dropped;
}

int StandinResumeConnection(const char *address) {
  if (address == nullptr) return 0;
  const int resumed = ResumeConnections(address);
  LogCall("ResumeConnection " + std::string(address) + " -> " + std::to_string(resumed));
  return resumed;
}

void StandinFailNextLogins(uint32_t count) { FailNextLogins(count); }

int StandinGetCounters(uint32_t handle, StandinCounters *counters) {
  Counts counts;
  // Answers 0 when counters is null or ReadCounters has nothing for the handle.
  if (counters == nullptr || !ReadCounters(handle, &counts)) return 0;
  *counters = {counts.buffers, counts.bytes, counts.hash};
  return 1;
}

uint32_t StandinReadLog(char *buffer, uint32_t size) {
  const std::string log = ReadCallLog();
  if (buffer != nullptr && size > 0) {
    // Leaves room for the terminator: with a 10-byte log and size 4, three bytes and a '\0' are
    // written.
    const size_t copied = std::min<size_t>(log.size(), size - 1);
    std::memcpy(buffer, log.data(), copied);
    buffer[copied] = '\0';
  }
  // Returns the whole log's length, not what was copied, so a caller can spot truncation and ask
  // again with a larger buffer.
  return uint32_t(log.size());
}

void StandinClearLog() { ClearCallLog(); }

void StandinCountOpen(uint32_t *logins, uint32_t *streams) {
  uint32_t openLogins = 0, openStreams = 0;
  CountOpen(&openLogins, &openStreams);
  // Either out pointer may be null to skip that count.
  if (logins != nullptr) *logins = openLogins;
  if (streams != nullptr) *streams = openStreams;
}

uint32_t StandinReleaseHungLogins() { return ReleaseHungLogins(); }

void StandinAwaitLateCallbacks() { AwaitLateCallbacks(); }
