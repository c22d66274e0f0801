// What each stand-in library keeps beside its sessions and the test controls
// reach: the configuration in use, the counters of every handle it answered,
// the logins it was told to refuse and those that hang.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/device_standins/config.h"
#include "tools/device_standins/delivery.h"

namespace standin {

// The configuration in use, read from DefaultConfigPath() on first use;
// null, and the reason logged, when it cannot be read (read again next time).
std::shared_ptr<const Config> CurrentConfig();
// Replaces the configuration with the file at path (the default file when
// path is null); false, with no configuration in use, when it cannot be read.
bool LoadConfig(const char *path);

// The counters of a new handle; they stay readable after the handle ends.
std::shared_ptr<Counters> CountersFor(uint32_t handle);
bool ReadCounters(uint32_t handle, Counts *counts);

// The text of a caller's fixed-size field: up to its first NUL, at most
// bytes long; empty for null.
std::string FieldText(const char *field, size_t bytes);

void FailNextLogins(uint32_t count);
// True, using up one, while refused logins are left.
bool TakeLoginFailure();

// Blocks the calling login, holding no lock, until ReleaseHungLogins.
void HangUntilReleased();
// Lets every login that hangs now go on; answers how many.
uint32_t ReleaseHungLogins();

// The library's parts of the test controls: its connections to the device
// at address end as if the network had dropped them (answers how many
// ended), and those that can come back do so now (answers how many); how
// many logins and real plays or clients it has open; the wait for the late
// callbacks of its streams.
int DropConnections(const std::string &address);
int ResumeConnections(const std::string &address);
void CountOpen(uint32_t *logins, uint32_t *streams);
// Returns once the last data callback of every stream whose stop returned at
// once has returned.
void AwaitLateCallbacks();

}  // namespace standin
