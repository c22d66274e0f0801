#include "tools/device_standins/config.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "mirovue/core/devices/device_api.h"

namespace standin {
namespace fs = std::filesystem;

namespace {

struct ConfigError : std::runtime_error {
  ConfigError(int line, const std::string &what) : std::runtime_error("line " + std::to_string(line) + ": " + what) {}
};

// A value lies in the file's text, which outlives the sections read from it:
// a password is never copied out of it.
struct Entry {
  std::string_view value;
  int line = 0;
};

// One [address] section: its keys as written, "name" and "name.3" alike.
struct Section {
  std::string address;
  int line = 0;
  // std::less<> lets Find look keys up by string_view without building a string.
  std::map<std::string, Entry, std::less<>> keys;
};

// Keys of a device, and those of them a channel may override with ".<n>".
constexpr std::string_view kDeviceKeys[] = {
    "type", "port", "user", "password", "channels", "name", "recording", "duration", "head", "chunk",
    "reuse-handles", "stop-returns-at-once", "borrow-address", "reconnect", "login-delay", "login-hangs",
    "open-delay", "drop-at-play", "names", "pieces", "bursts", "stall", "stall-after"};
// Only these may take a ".<n>" suffix: "name.2" is accepted, "type.2" is an unknown key.
constexpr std::string_view kChannelKeys[] = {
    "name", "recording", "duration", "head", "chunk", "pieces", "bursts", "stall", "stall-after"};
// Keys that only one type of device takes.
constexpr std::string_view kEmbeddedOnlyKeys[] = {
    "port", "user", "password", "login-delay", "login-hangs", "drop-at-play", "names"};
constexpr std::string_view kBoardOnlyKeys[] = {"borrow-address", "reconnect"};

template <size_t N>
bool OneOf(std::string_view key, const std::string_view (&keys)[N]) {
  for (std::string_view k : keys)
    if (k == key) return true;
  return false;
}

std::string_view Trim(std::string_view text) {
  // Strips carriage returns too, so files with CRLF line ends read the same; all-blank text gives
  // an empty view.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

uint32_t ParseWhole(const Entry &entry, std::string_view key, uint32_t low, uint32_t high) {
  uint32_t value = 0;
  const char *end = entry.value.data() + entry.value.size();
  // from_chars accepts no sign and no spaces, and must use the whole value: "+5" and "5ms" fail,
  // "08" gives 8, and overflow is an error.
  const auto [stop, error] = std::from_chars(entry.value.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high)
    throw ConfigError(entry.line, "'" + std::string(key) + "' must be a whole number from " + std::to_string(low) +
                                      " to " + std::to_string(high));
  return value;
}

double ParseSeconds(const Entry &entry, std::string_view key) {
  const std::string text(entry.value);
  char *stop = nullptr;
  // strtod takes forms such as "2.5" or "1e3"; the negated test also rejects NaN.
  const double value = std::strtod(text.c_str(), &stop);
  if (text.empty() || *stop != '\0' || !(value > 0 && value <= 1e6))
    throw ConfigError(entry.line, "'" + std::string(key) + "' must be a number of seconds above 0");
  return value;
}

// The 64-bit FNV-1a prime; Fnv1a starts from the matching offset basis.
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  // Each byte is XORed in, then multiplied by the prime; wraparound on overflow is part of the
  // hash.
  for (const char c : bytes) hash = (hash ^ uint8_t(c)) * kFnvPrime;
  return hash;
}

// The seed of a channel's piece sizes: the same for the same device and
// channel in every run.
uint64_t PieceSeed(std::string_view address, uint32_t channel) { return (Fnv1a(address) ^ channel) * kFnvPrime; }

void CheckLength(const Entry &entry, std::string_view key, size_t bytes) {
  // bytes counts the terminating NUL, so a field of 32 takes 1 to 31 bytes.
  if (entry.value.empty() || entry.value.size() >= bytes)
    throw ConfigError(entry.line, "'" + std::string(key) + "' must have 1 to " + std::to_string(bytes - 1) + " bytes");
}

// The sections of text, whose entries' values lie in text.
std::vector<Section> ReadSections(std::string_view text) {
  std::vector<Section> sections;
  for (int number = 1; !text.empty(); ++number) {
    // The last line may lack a newline: find gives npos, and the min turns it into the end of the
    // text.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    // Only the first line may begin with a UTF-8 byte order mark, which is dropped.
    if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line = Trim(line.substr(3));
    // A comment must fill the whole line; "port = 80 # x" keeps "80 # x" as its value and fails
    // later.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // "[]" and "[ ]" are rejected; the address is stored trimmed.
      if (line.back() != ']' || Trim(line.substr(1, line.size() - 2)).empty())
        throw ConfigError(number, "a section is a device address in brackets");
      const std::string address(Trim(line.substr(1, line.size() - 2)));
      for (const Section &s : sections)
        if (s.address == address)
          throw ConfigError(number, "[" + address + "] is given twice (first at line " + std::to_string(s.line) + ")");
      // The address must leave room for its NUL in a DEVICE_ADDRESS_BYTES field.
      if (address.size() >= DEVICE_ADDRESS_BYTES) throw ConfigError(number, "the address is too long");
      sections.push_back({address, number, {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) throw ConfigError(number, "expected 'key = value'");
    if (sections.empty()) throw ConfigError(number, "a key before the first [address]");
    const std::string key(Trim(line.substr(0, equals)));
    // Keys compare as written, so "name" and "name.1" are distinct while a second "name" fails.
    if (!sections.back().keys.emplace(key, Entry{Trim(line.substr(equals + 1)), number}).second)
      throw ConfigError(number, "'" + key + "' is given twice");
  }
  return sections;
}

class DeviceBuilder {
 public:
  // Holds references to the section and the folder, so it must not outlive them; ReadConfig uses
  // it as a temporary.
  DeviceBuilder(const Section &section, const fs::path &folder) : section_(section), folder_(folder) {}

  DeviceConfig Build() {
    // Key names are checked first, so a misspelt key is reported before a key that is missing.
    CheckKeyNames();
    DeviceConfig device;
    device.address = section_.address;
    const Entry &type = Required("type");
    if (type.value == "embedded")
      device.type = DeviceType::kEmbedded;
    else if (type.value == "board")
      device.type = DeviceType::kBoard;
    else
      throw ConfigError(type.line, "'type' is embedded or board");
    if (device.type == DeviceType::kEmbedded) {
      // Only embedded devices need a port, user and password.
      device.port = ParseWhole(Required("port"), "port", 1, 65535);
      CheckLength(Required("user"), "user", DEVICE_USER_BYTES);
      device.user = Required("user").value;
      CheckLength(Required("password"), "password", DEVICE_PASSWORD_BYTES);
      // Only the digest is stored; the password's text stays in the file buffer.
      device.passwordDigest = PasswordDigest(Required("password").value);
      RejectKeys(kBoardOnlyKeys, "an embedded device");
    } else {
      RejectKeys(kEmbeddedOnlyKeys, "a board device");
    }
    device.modes = Modes();
    const Entry *name = Find("name");
    device.name = name != nullptr ? std::string(name->value) : device.address;
    // The count comes before CheckChannelNumbers, which needs it: with channels = 4, "name.5" is
    // rejected.
    const uint32_t count = ParseWhole(Required("channels"), "channels", 1, DEVICE_MAX_CHANNELS);
    CheckChannelNumbers(count);
    for (uint32_t c = 1; c <= count; ++c) device.channels.push_back(Channel(c));
    return device;
  }

 private:
  const Entry *Find(std::string_view key) const {
    const auto found = section_.keys.find(key);
    return found == section_.keys.end() ? nullptr : &found->second;
  }
  const Entry &Required(std::string_view key) const {
    if (const Entry *entry = Find(key)) return *entry;
    throw ConfigError(section_.line, "[" + section_.address + "] has no '" + std::string(key) + "'");
  }
  // The channel's own value of key ("key.<c>"), else the device's.
  const Entry *ForChannel(std::string_view key, uint32_t c) const {
    // "name" has no device-wide fallback, since there it names the device; such a channel becomes
    // "Channel <c>".
    if (const Entry *own = Find(std::string(key) + "." + std::to_string(c))) return own;
    return key == "name" ? nullptr : Find(key);
  }

  template <size_t N>
  void RejectKeys(const std::string_view (&keys)[N], const std::string &device) const {
    for (std::string_view key : keys)
      if (const Entry *entry = Find(key)) throw ConfigError(entry->line, device + " has no '" + std::string(key) + "'");
  }

  // Keys left out leave false or 0, and "names" left out keeps the DeviceModes default.
  DeviceModes Modes() const {
    DeviceModes modes;
    modes.reuseHandles = Switch("reuse-handles");
    modes.stopReturnsAtOnce = Switch("stop-returns-at-once");
    modes.borrowAddress = Switch("borrow-address");
    modes.reconnectMs = Milliseconds("reconnect");
    modes.loginDelayMs = Milliseconds("login-delay");
    modes.loginHangs = Switch("login-hangs");
    modes.openDelayMs = Milliseconds("open-delay");
    if (const Entry *drop = Find("drop-at-play")) modes.dropAtPlay = ParseWhole(*drop, "drop-at-play", 0, kMaxPlays);
    if (const Entry *names = Find("names")) {
      if (names->value == "gbk")
        modes.names = NameEncoding::kGbk;
      else if (names->value != "utf-8")
        throw ConfigError(names->line, "'names' is utf-8 or gbk");
    }
    return modes;
  }
  bool Switch(std::string_view key) const {
    const Entry *entry = Find(key);
    // Only "yes" and "no" are taken; a key left out means no.
    if (entry == nullptr || entry->value == "no") return false;
    if (entry->value == "yes") return true;
    throw ConfigError(entry->line, "'" + std::string(key) + "' is yes or no");
  }
  uint32_t Milliseconds(std::string_view key) const {
    const Entry *entry = Find(key);
    return entry != nullptr ? ParseWhole(*entry, key, 0, kMaxMilliseconds) : 0;
  }

  void CheckKeyNames() const {
    for (const auto &[key, entry] : section_.keys) {
      const size_t dot = key.find('.');
      // The part before the first dot; "stall.2" passes and "port.2" does not, while "name.x"
      // passes here and CheckChannelNumbers rejects it.
      const std::string_view base = std::string_view(key).substr(0, dot);
      if (dot == std::string::npos ? OneOf(base, kDeviceKeys) : OneOf(base, kChannelKeys)) continue;
      throw ConfigError(entry.line, "unknown key '" + key + "'");
    }
  }
  void CheckChannelNumbers(uint32_t count) const {
    for (const auto &[key, entry] : section_.keys) {
      const size_t dot = key.find('.');
      if (dot == std::string::npos) continue;
      uint32_t channel = 0;
      const char *end = key.data() + key.size();
      // The suffix must be a whole number from 1 to count: "name.0" and "name.2a" fail.
      const auto [stop, error] = std::from_chars(key.data() + dot + 1, end, channel);
      if (error != std::errc() || stop != end || channel < 1 || channel > count)
        throw ConfigError(entry.line, "'" + key + "' names no channel from 1 to " + std::to_string(count));
    }
  }

  ChannelConfig Channel(uint32_t c) const {
    ChannelConfig channel;
    const Entry *name = ForChannel("name", c);
    channel.name = name != nullptr ? std::string(name->value) : "Channel " + std::to_string(c);
    const Entry *recording = ForChannel("recording", c);
    if (recording == nullptr || recording->value.empty())
      throw ConfigError(section_.line, "[" + section_.address + "] has no 'recording' for channel " + std::to_string(c));
    // Relative to the configuration's folder: with folder /srv/x, "../clips/a.h264" becomes
    // /srv/clips/a.h264; an absolute recording replaces the folder.
    channel.source.path = (folder_ / recording->value).lexically_normal().string();
    const Entry *seconds = ForChannel("duration", c);
    if (seconds == nullptr)
      throw ConfigError(recording->line, "channel " + std::to_string(c) +
                                             " has no 'duration': how long one pass of its recording takes");
    // A duration is required for each channel, from "duration.<c>" or the device's "duration".
    channel.source.seconds = ParseSeconds(*seconds, "duration");
    if (const Entry *head = ForChannel("head", c)) channel.source.headBytes = ParseWhole(*head, "head", 0, kMaxHead);
    if (const Entry *chunk = ForChannel("chunk", c)) channel.source.chunkBytes = ParseWhole(*chunk, "chunk", 1, kMaxChunk);
    if (const Entry *pieces = ForChannel("pieces", c)) {
      if (pieces->value != "chunk" && pieces->value != "random")
        throw ConfigError(pieces->line, "'pieces' is chunk or random");
      channel.source.randomPieces = pieces->value == "random";
    }
    // Set even when pieces are chunks; the seed depends only on the address and the channel.
    channel.source.pieceSeed = PieceSeed(section_.address, c);
    if (const Entry *bursts = ForChannel("bursts", c))
      channel.source.burstMs = ParseWhole(*bursts, "bursts", 0, kMaxMilliseconds);
    if (const Entry *stall = ForChannel("stall", c)) channel.source.stallMs = ParseWhole(*stall, "stall", 0, kMaxStall);
    if (const Entry *after = ForChannel("stall-after", c))
      channel.source.stallAfterMs = ParseWhole(*after, "stall-after", 0, kMaxMilliseconds);
    return channel;
  }

  // 256 KiB of head, 1 MiB per chunk, and an hour for any millisecond setting.
  static constexpr uint32_t kMaxHead = 256 << 10;
  static constexpr uint32_t kMaxChunk = 1 << 20;
  static constexpr uint32_t kMaxMilliseconds = 3600 * 1000;
  // A stop waits out a stall: a minute at most, as a read time-out of a
  // device library ends a read that hangs.
  static constexpr uint32_t kMaxStall = 60 * 1000;
  // The largest play number "drop-at-play" accepts.
  static constexpr uint32_t kMaxPlays = 1000000;
  const Section &section_;
  const fs::path &folder_;
};

// Text overwritten before its memory goes.
struct WipedText {
  std::string bytes;
  // explicit_bzero clears the bytes in a way the compiler may not remove.
  ~WipedText() { explicit_bzero(bytes.data(), bytes.size()); }
};

// The whole file, read into bytes directly: a stream's buffer would keep a
// copy of it that nobody wipes.
bool ReadWholeFile(const std::string &path, std::string &bytes) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  struct stat info {};
  // Only regular files; a directory or device opens but returns false.
  const bool regular = fstat(file, &info) == 0 && S_ISREG(info.st_mode);
  if (regular) {
    bytes.assign(size_t(info.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t part = read(file, bytes.data() + got, bytes.size() - got);
      // Stops at end of file or an error; the resize keeps only the bytes read.
      if (part <= 0) break;
      got += size_t(part);
    }
    bytes.resize(got);
  }
  close(file);
  return regular;
}

}  // namespace

// An unsalted FNV-1a digest, the same in every run, so stored and offered passwords compare by
// digest.
uint64_t PasswordDigest(std::string_view password) { return Fnv1a(password); }

// Returns the first match; ReadSections has already rejected duplicate addresses.
const DeviceConfig *Config::Find(std::string_view address) const {
  for (const DeviceConfig &device : devices)
    if (device.address == address) return &device;
  return nullptr;
}

ConfigResult ReadConfig(const std::string &path) {
  WipedText text;
  // An empty path fails here as well, with the message ": cannot be read".
  if (path.empty() || !ReadWholeFile(path, text.bytes)) return {nullptr, path + ": cannot be read"};
  try {
    auto config = std::make_shared<Config>();
    config->path = path;
    // Made absolute from the current directory at the time of the call, so recordings resolve
    // against the file's folder.
    const fs::path folder = fs::absolute(fs::path(path)).parent_path();
    for (const Section &section : ReadSections(text.bytes))
      config->devices.push_back(DeviceBuilder(section, folder).Build());
    return {config, {}};
  } catch (const std::exception &error) {
    return {nullptr, path + ": " + error.what()};
  }
}

std::string DefaultConfigPath() {
  // A non-empty MIROVUE_DEVICES_CONFIG wins; otherwise the library's own file is found through
  // dladdr on this function.
  if (const char *path = std::getenv("MIROVUE_DEVICES_CONFIG"); path != nullptr && *path != '\0') return path;
  Dl_info self{};
  if (dladdr(reinterpret_cast<void *>(&DefaultConfigPath), &self) == 0 || self.dli_fname == nullptr) return {};
  // The folder the library was loaded from, even when that is a link.
  const fs::path library = fs::absolute(self.dli_fname).lexically_normal();
  return (library.parent_path() / "devices.conf").string();
}

}  // namespace standin
