// The device search on the network: one request sent, the replies collected
// until the devices fall silent, a time limit passes or enough devices
// answered. It runs on a thread of its own so that no window waits for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "mirovue/core/devices/search_reply.h"

struct DeviceSearchOptions {
  // Where the request goes and where replies arrive. Addresses are IPv4
  // with the first dotted number in the top byte; 0 binds to every local
  // address, port 0 to any free port.
  uint32_t targetAddress = 0xFFFFFFFF;  // every device on the local network
  uint16_t targetPort = kSearchPort;
  uint32_t bindAddress = 0;
  uint16_t bindPort = kSearchPort;
  int waitMs = 300;         // one wait for a datagram
  int emptyWaits = 10;      // this many empty waits in a row end the search
  int timeLimitMs = 10000;  // the whole search, even while datagrams keep coming
  // The search ends once this many replies were accepted. Datagrams that
  // are no reply do not count, or junk could end a search before the
  // devices answer; the time limit ends a search that junk keeps busy.
  size_t maxReplies = 256;
};

// "Search Address" and "Search Port" of the settings, when present, send
// the request to one host (a stand-in device on this machine, say) instead
// of the whole network; replies then come back to a free port of the
// system's choosing, as the devices' own port may be that host's. An
// address that is no dotted IPv4 address, or a port outside 1..65535, is
// ignored.
void ApplySearchSettings(DeviceSearchOptions &options, std::optional<std::string_view> address,
                         std::optional<long> port);
// A dotted IPv4 address, the first number in the top byte.
std::optional<uint32_t> ParseIPv4(std::string_view text);

enum class SearchEnd {
  Silence,        // the empty waits
  TimeLimit,
  ReplyLimit,
  SocketFailed,   // no socket, no bind, no broadcast permission or no send
  Cancelled,
};

struct DeviceSearchResult {
  std::vector<FOUND_DEVICE> devices;  // accepted replies in the order they came, repeats included
  size_t datagrams = 0;               // datagrams received, accepted or not
  SearchEnd end = SearchEnd::Cancelled;
};

// The whole search on the calling thread. It also ends, Cancelled, when
// cancelFd (an eventfd or pipe, -1 for none) turns readable.
DeviceSearchResult SearchDevices(const DeviceSearchOptions &options, int cancelFd = -1);

// The search on a thread of its own, started at construction.
class CDeviceSearch {
 public:
  // done runs on the search thread when the result is ready.
  CDeviceSearch(const DeviceSearchOptions &options, std::function<void()> done);
  // Cancels the search and waits for its thread, which ends at once.
  ~CDeviceSearch();
  CDeviceSearch(const CDeviceSearch &) = delete;
  CDeviceSearch &operator=(const CDeviceSearch &) = delete;

  void Cancel();
  bool Finished() const { return m_finished.load(); }
  // The result, once Finished().
  const DeviceSearchResult &Result() const { return m_result; }

 private:
  int m_cancelFd = -1;
  DeviceSearchResult m_result;
  std::atomic<bool> m_finished{false};
  std::thread m_thread;
};
