// The stand-in device libraries' configuration: which addresses answer, as
// which kind of device, with which credentials, channels and recordings. An
// INI-like text file; README.md in this folder describes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

enum class DeviceType { kEmbedded, kBoard };

enum class NameEncoding { kUtf8, kGbk };

// The unkind habits of real device libraries a device can be given, each off
// unless its key says otherwise.
struct DeviceModes {
  bool reuseHandles = false;       // ended handles are handed out again, lowest first
  bool stopReturnsAtOnce = false;  // stops do not wait for a running data callback
  bool borrowAddress = false;      // board: a client keeps the caller's address pointer
  uint32_t reconnectMs = 0;        // board: dropped clients reconnect after this; 0 never
  uint32_t loginDelayMs = 0;       // embedded: a login answers after this
  bool loginHangs = false;         // embedded: a login answers only when released
  uint32_t openDelayMs = 0;        // a real play or client start answers after this
  uint32_t dropAtPlay = 0;         // embedded: a login's real play of this number drops the connection; 0 never
  NameEncoding names = NameEncoding::kUtf8;  // embedded: of the names a login reports
};

// What a channel serves: a recording and how to pace it.
struct ChannelSource {
  std::string path;           // absolute
  double seconds = 0;         // how long one pass of the recording takes
  uint32_t headBytes = 64;    // the stream head at the start of the file
  uint32_t chunkBytes = 4096; // bytes per buffer after the head
  // How the network hands the data over, each off unless its key says
  // otherwise; the bytes and their order stay as they are.
  bool randomPieces = false;     // buffers after the head of random sizes from 1 to chunkBytes
  uint64_t pieceSeed = 0;        // of those sizes: one per device and channel, so that a run repeats
  uint32_t burstMs = 0;          // nothing for this long, then all that became due at once; 0 never
  uint32_t stallMs = 0;          // once a delivery, held this long inside a delivery; 0 never
  uint32_t stallAfterMs = 1000;  // of delivery before the stall
};

struct ChannelConfig {
  std::string name;
  ChannelSource source;
};

struct DeviceConfig {
  std::string address;  // exactly as typed in the player's login dialog
  DeviceType type = DeviceType::kEmbedded;
  uint32_t port = 0;    // embedded devices only, like user and password
  std::string user;
  // Only the password's digest is kept, as a device keeps it: the libraries
  // run inside the player, whose memory must hold no copy of a password once
  // its login is done.
  uint64_t passwordDigest = 0;
  std::string name;
  std::vector<ChannelConfig> channels;
  DeviceModes modes;
};

struct Config {
  std::string path;
  std::vector<DeviceConfig> devices;
  // The device of exactly this address (case-sensitive), or null.
  const DeviceConfig *Find(std::string_view address) const;
};

// A configuration, or why there is none ("<path>: line <n>: <what>").
struct ConfigResult {
  std::shared_ptr<const Config> config;
  std::string error;
};

// Reads the file at path; relative recording paths are taken from the file's
// folder. The file's text is wiped once read: it holds the passwords.
ConfigResult ReadConfig(const std::string &path);

// The 64-bit FNV-1a hash of a password's bytes, read where they lie.
uint64_t PasswordDigest(std::string_view password);

// The file the libraries read unless told otherwise: MIROVUE_DEVICES_CONFIG
// when set, else devices.conf in the folder of the library itself.
std::string DefaultConfigPath();

}  // namespace standin
