/*
 * Resolves the search's target from settings, runs a one-shot UDP device search, and wraps that
 * search in an object that owns a thread. SearchDevices opens a broadcast datagram socket, binds
 * it, and sends one request. It then polls the socket, plus an optional cancel descriptor, until a
 * silence, reply, time or cancel limit ends it. Each readable datagram is read without blocking
 * and handed to ParseSearchReply. CDeviceSearch runs SearchDevices on its own thread; Cancel wakes
 * it through an eventfd, and the destructor cancels, joins and closes.
 */
#include "mirovue/core/devices/device_search.h"
#include "mirovue/core/devices/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace {

// Closes the socket however the search ends.
struct SocketGuard {
  int fd;
  ~SocketGuard() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::optional<uint32_t> ParseIPv4(std::string_view text) {
  in_addr parsed{};
  if (text.empty() || text.size() > 15 || inet_pton(AF_INET, std::string(text).c_str(), &parsed) != 1)
    return std::nullopt;
  return ntohl(parsed.s_addr);
}

void ApplySearchSettings(DeviceSearchOptions &options, std::optional<std::string_view> address,
                         std::optional<long> port) {
  if (address) {
    if (std::optional<uint32_t> target = ParseIPv4(*address)) {
      options.targetAddress = *target;
      // Only an address that parses changes anything: the bind port drops to 0, so the system
      // picks a free one.
      options.bindPort = 0;
    }
  }
  if (port && *port >= 1 && *port <= 65535) options.targetPort = uint16_t(*port);
}

DeviceSearchResult SearchDevices(const DeviceSearchOptions &options, int cancelFd) {
  DeviceSearchResult result;
  // Preset so that every early return below reports SocketFailed.
  result.end = SearchEnd::SocketFailed;
  SocketGuard sock{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return result;
  int on = 1;
  sockaddr_in local = SocketAddress(options.bindAddress, options.bindPort);
  // SO_BROADCAST is needed because the default target, 0xFFFFFFFF, is the broadcast address.
  if (setsockopt(sock.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      bind(sock.fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
    return result;
  auto request = SearchRequest();
  sockaddr_in target = SocketAddress(options.targetAddress, options.targetPort);
  if (sendto(sock.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&target), sizeof target) !=
      ssize_t(request.size()))
    return result;

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(options.timeLimitMs, 0));
  int emptyWaits = 0;
  for (;;) {
    // These checks run before any wait. If emptyWaits is 0 or below, the search ends as Silence
    // without reading; if maxReplies is 0, it ends as ReplyLimit.
    if (emptyWaits >= options.emptyWaits) {
      result.end = SearchEnd::Silence;
      break;
    }
    if (result.devices.size() >= options.maxReplies) {
      result.end = SearchEnd::ReplyLimit;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.end = SearchEnd::TimeLimit;
      break;
    }
    pollfd waits[2] = {{sock.fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
    // Each wait lasts the shorter of the time left and waitMs. For example, with 120 ms left and
    // waitMs 300, poll waits 120 ms. The cancel descriptor is watched only when it is 0 or above.
    int ready = poll(waits, cancelFd >= 0 ? 2 : 1, int(std::min<long long>(left, std::max(options.waitMs, 0))));
    // Cancel is checked before the socket, so a reply that is waiting cannot delay it.
    if (cancelFd >= 0 && (waits[1].revents & POLLIN)) {
      result.end = SearchEnd::Cancelled;
      break;
    }
    // A timeout, a poll error such as an interrupt, or a socket event other than input all count
    // as one empty wait.
    if (ready <= 0 || !(waits[0].revents & POLLIN)) {
      ++emptyWaits;
      continue;
    }
    // Any readable datagram resets the run of empty waits, even one that is later refused.
    emptyWaits = 0;
    uint8_t datagram[kSearchReplyReadSize] = {};
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    ssize_t got = recvfrom(sock.fd, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from),
                           &fromSize);
    if (got < 0) continue;
    ++result.datagrams;
    // The datagram is already counted, even when its sender is refused here.
    if (fromSize < sizeof from || from.sin_family != AF_INET) continue;
    if (auto device = ParseSearchReply(std::span<const uint8_t>(datagram, size_t(got)), ntohl(from.sin_addr.s_addr)))
      result.devices.push_back(std::move(*device));
  }
  return result;
}

// If eventfd fails, m_cancelFd stays -1; the search then runs without a cancel descriptor and
// Cancel does nothing.
CDeviceSearch::CDeviceSearch(const DeviceSearchOptions &options, std::function<void()> done)
    : m_cancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // m_result is written before the atomic m_finished is set, so a reader that sees Finished() true
  // also sees the result.
  m_thread = std::thread([this, options, done = std::move(done)] {
    m_result = SearchDevices(options, m_cancelFd);
    m_finished = true;
    if (done) done();
  });
}

CDeviceSearch::~CDeviceSearch() {
  // Cancelling first makes the thread leave its poll at once, so the join does not wait out the
  // search.
  Cancel();
  m_thread.join();
  if (m_cancelFd >= 0) close(m_cancelFd);
}

void CDeviceSearch::Cancel() {
  uint64_t one = 1;
  // Adding 1 to the counter makes the descriptor readable. Because it is non-blocking, a full
  // counter fails instead of blocking.
  if (m_cancelFd >= 0 && write(m_cancelFd, &one, sizeof one) < 0) {
    // The counter is full only after 2^64 - 2 cancels: nothing to add.
  }
}
