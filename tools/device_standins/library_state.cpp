#include "tools/device_standins/library_state.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "tools/device_standins/call_log.h"

namespace standin {
namespace {

struct LibraryState {
  std::mutex lock;
  std::string path;  // the file chosen by the test controls, else the default
  std::shared_ptr<const Config> config;
  std::map<uint32_t, std::shared_ptr<Counters>> counters;
  uint32_t refusedLogins = 0;
  uint32_t hangingLogins = 0;
  // A generation rather than a flag: each waiter waits for it to differ from the value it saw, so
  // a release frees every login hanging at that moment but not one that starts hanging later.
  uint64_t releases = 0;  // counts ReleaseHungLogins calls
  std::condition_variable released;
};

// Never destroyed: delivery threads may outlive the process's exit handlers.
LibraryState &State() {
  static LibraryState *state = new LibraryState;
  return *state;
}

std::shared_ptr<const Config> Read(const std::string &path) {
  ConfigResult result = ReadConfig(path);
  if (result.config == nullptr) LogCall("Config " + result.error);
  return result.config;
}

}  // namespace

std::shared_ptr<const Config> CurrentConfig() {
  LibraryState &state = State();
  std::lock_guard hold(state.lock);
  if (state.config == nullptr) state.config = Read(state.path.empty() ? DefaultConfigPath() : state.path);
  return state.config;
}

bool LoadConfig(const char *path) {
  LibraryState &state = State();
  std::lock_guard hold(state.lock);
  state.path = path != nullptr ? path : "";
  // The path is kept even when the read fails, so CurrentConfig later retries the same file
  // instead of the default.
  state.config = Read(path != nullptr ? state.path : DefaultConfigPath());
  return state.config != nullptr;
}

std::shared_ptr<Counters> CountersFor(uint32_t handle) {
  LibraryState &state = State();
  std::lock_guard hold(state.lock);
  auto &counters = state.counters[handle];
  // Replaces any counters a reused handle had; whoever still holds the old ones keeps them.
  counters = std::make_shared<Counters>();
  return counters;
}

bool ReadCounters(uint32_t handle, Counts *counts) {
  LibraryState &state = State();
  std::lock_guard hold(state.lock);
  const auto found = state.counters.find(handle);
  if (found == state.counters.end()) return false;
  *counts = found->second->Read();
  return true;
}

std::string FieldText(const char *field, size_t bytes) {
  return field == nullptr ? std::string() : std::string(field, strnlen(field, bytes));
}

void FailNextLogins(uint32_t count) {
  LibraryState &state = State();
  std::lock_guard hold(state.lock);
  state.refusedLogins = count;
}

bool TakeLoginFailure() {
  LibraryState &state = State();
  std::lock_guard hold(state.lock);
  if (state.refusedLogins == 0) return false;
  --state.refusedLogins;
  return true;
}

void HangUntilReleased() {
  LibraryState &state = State();
  std::unique_lock hold(state.lock);
  // For example, if releases is 3 here, the wait ends once a release makes it 4; a spurious wakeup
  // still finds 3 and waits again.
  const uint64_t release = state.releases;
  ++state.hangingLogins;
  state.released.wait(hold, [&] { return state.releases != release; });
}

uint32_t ReleaseHungLogins() {
  LibraryState &state = State();
  std::lock_guard hold(state.lock);
  const uint32_t hanging = state.hangingLogins;
  state.hangingLogins = 0;
  ++state.releases;
  state.released.notify_all();
  return hanging;
}

}  // namespace standin
