// The test controls of one stand-in device library, found in the copy the
// player bound (the same file, so the same loaded copy): null members when
// that file is not loaded.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "tools/device_standins/standin_control.h"

// RTLD_NOLOAD only finds a library that is already loaded from this path and never loads one
// itself. When the player has not bound the file, handle stays null and every function pointer
// stays null.
struct StandinLibrary {
  explicit StandinLibrary(const std::string &path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return;
    load = reinterpret_cast<StandinLoadConfig_t *>(dlsym(handle, "StandinLoadConfig"));
    drop = reinterpret_cast<StandinDropConnection_t *>(dlsym(handle, "StandinDropConnection"));
    resume = reinterpret_cast<StandinResumeConnection_t *>(dlsym(handle, "StandinResumeConnection"));
    counters = reinterpret_cast<StandinGetCounters_t *>(dlsym(handle, "StandinGetCounters"));
    readLog = reinterpret_cast<StandinReadLog_t *>(dlsym(handle, "StandinReadLog"));
    clearLog = reinterpret_cast<StandinClearLog_t *>(dlsym(handle, "StandinClearLog"));
    releaseHungLogins = reinterpret_cast<StandinReleaseHungLogins_t *>(dlsym(handle, "StandinReleaseHungLogins"));
    countOpen = reinterpret_cast<StandinCountOpen_t *>(dlsym(handle, "StandinCountOpen"));
    awaitLateCallbacks = reinterpret_cast<StandinAwaitLateCallbacks_t *>(dlsym(handle, "StandinAwaitLateCallbacks"));
  }
  // Both count getters call countOpen afresh and keep one of its two counts. They need countOpen
  // to be non-null, which means a loaded library.
  uint32_t OpenLogins() const {
    uint32_t logins = 0, streams = 0;
    countOpen(&logins, &streams);
    return logins;
  }
  uint32_t OpenStreams() const {
    uint32_t logins = 0, streams = 0;
    countOpen(&logins, &streams);
    return streams;
  }
  std::string Log() const {
    // The first call, with no buffer, is taken as the log's length, and one extra byte is added
    // for a terminating zero. The string is then cut to the count the second call returns, so the
    // terminator is dropped.
    std::string text(readLog(nullptr, 0) + 1, '\0');
    text.resize(readLog(text.data(), uint32_t(text.size())));
    return text;
  }
  void *handle = nullptr;
  // Each pointer is null when the library is not loaded, or when dlsym does not find that symbol.
  StandinLoadConfig_t *load = nullptr;
  StandinDropConnection_t *drop = nullptr;
  StandinResumeConnection_t *resume = nullptr;
  StandinGetCounters_t *counters = nullptr;
  StandinReadLog_t *readLog = nullptr;
  StandinClearLog_t *clearLog = nullptr;
  StandinReleaseHungLogins_t *releaseHungLogins = nullptr;
  StandinCountOpen_t *countOpen = nullptr;
  StandinAwaitLateCallbacks_t *awaitLateCallbacks = nullptr;
};
