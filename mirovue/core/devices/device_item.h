// One device the player knows and the rules applied to it that need no
// window: the texts exchanged with the device libraries, the login
// record, the preview toggle, the connection-exception rule and the tool tip.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mirovue/core/devices/channel_table.h"
#include "mirovue/core/devices/device_api.h"

#define DEVICE_TYPE_EMBEDDED 1
#define DEVICE_TYPE_BOARD 2

// The password kept for reconnection: only in memory, in the bytes the
// SDK takes, wiped when the device goes.
class DevicePassword {
 public:
  DevicePassword() = default;
  DevicePassword(const DevicePassword &) = delete;
  DevicePassword &operator=(const DevicePassword &) = delete;
  // A move leaves no copy behind.
  DevicePassword(DevicePassword &&other) noexcept : m_bytes(other.m_bytes) { other.Wipe(); }
  DevicePassword &operator=(DevicePassword &&other) noexcept;
  ~DevicePassword() { Wipe(); }
  const char *Bytes() const { return m_bytes.data(); }
  void Assign(std::u16string_view text);
  void Wipe();

 private:
  std::array<char, DEVICE_PASSWORD_BYTES> m_bytes{};
};

// How far the adding of a device got. An embedded device shows from the
// start, logging in; when its first login fails it stays, saying so, until
// the user tries again or removes it. A board device is added at once.
enum class DeviceAdding { LoggingIn, LoginFailed, Added };

struct DEVICE_ITEM {
  // Unique for the life of the process: results of work done off the UI
  // thread name their device by it, never by its address in memory.
  uint64_t nSerial = 0;
  std::u16string szAddress;  // as typed
  int nType = 0;
  DeviceAdding eAdding = DeviceAdding::Added;
  // Embedded devices.
  std::u16string szUser;
  DevicePassword szPassword;
  uint16_t wPort = 0;
  int nLoginId = 0;
  std::u16string szName;
  uint32_t nChannelCount = 0;
  std::vector<std::u16string> szChannelNames;
  std::array<uint32_t, DEVICE_MAX_CHANNELS> hRealPlay{};
  bool bOnline = false;
  uint64_t dwLoginTick = 0;
  // Board devices.
  std::array<int32_t, DEVICE_MAX_CHANNELS> hClient{};
  uint64_t dwConnectTick = 0;
  // What the library answered to the first login when it failed (0 or
  // below): the library says no more than that.
  int nLoginAnswer = 0;
  // Both. A channel previews while it has a feed: from the request until
  // it is stopped, across lost connections and failed restarts too. The
  // feed names the cell it feeds.
  std::array<std::shared_ptr<LiveFeed>, DEVICE_MAX_CHANNELS> pFeeds{};
};

// Milliseconds of a clock that never goes back and does not wrap.
uint64_t TickCount();

// Takes the channel count (at most 128), the device's name and the channel
// names from a filled login record.
void ApplyLoginInfo(DEVICE_ITEM &item, const DEVICE_LOGIN_INFO &info);

// Whether channel c of the device previews (or waits for its stream).
bool ChannelPreviews(const DEVICE_ITEM &item, uint32_t channel);
// Whether channel c previews but shows no live picture: no data came yet,
// or none since it was found silent.
bool ChannelAwaitsData(const DEVICE_ITEM &item, uint32_t channel);
// The cell channel c of the device previews into, or -1.
int PreviewCell(const DEVICE_ITEM &item, uint32_t channel);
// Whether a selection in the device tree previews: the channel (0-based),
// or any channel of the device itself (channel below 0).
bool SelectionPreviews(const DEVICE_ITEM &item, int channel);

// What the preview toggle of a whole device does: stop these channels, or
// start these channels into these cells.
struct PreviewToggle {
  std::vector<uint32_t> stop;
  std::vector<std::pair<uint32_t, int>> start;  // channel, cell
};
PreviewToggle PlanDeviceToggle(const DEVICE_ITEM &item, int currentCell);

// A connection exception for loginId marks the device offline only when it
// is that login, online, and its login is more than a second old.
bool ExceptionTakesDeviceOffline(const DEVICE_ITEM &item, int loginId, uint64_t now);

// The device's tool tip, with the summed bit rate of its previews.
std::u16string DeviceTooltip(const DEVICE_ITEM &item, double kbps, uint64_t now);
// "通道N" for channel index c.
std::u16string BoardChannelName(uint32_t channel);
// The label of a previewing cell: "<name>:<channel + 1>".
std::u16string PreviewLabel(const std::u16string &name, uint32_t channel);
