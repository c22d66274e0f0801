// A stand-in for devices answering the player's search, for tests and for
// trying the search dialog on one machine. It listens on a loopback address
// and answers every search request with a reply per configured device,
// sent from that device's own loopback address to the requester only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mirovue/core/devices/search_reply.h"
#include "mirovue/core/devices/socket_address.h"

namespace {

// Printed unchanged for --help; every other option takes exactly one value.
constexpr const char *kUsage = R"(usage: device-search-responder --listen ADDRESS:PORT [options]

  --listen ADDRESS:PORT  the loopback address and port to listen on (port 0:
                         any free port); prints "listening on ADDRESS:PORT"
  --device KEY=VALUE,... a device to answer for; keys: address (loopback, the
                         reply comes from it), port, mac (00-1A-2B-3C-4D-5E),
                         type (number), letter (T or U decorate the type),
                         name, type-text (shown when the type is 0); texts are
                         UTF-8 without commas
  --forge ADDRESS        also answers with the first device's reply naming
                         ADDRESS, sent from the listening address: a reply
                         the player must not believe
  --repeat N             sends every answer N times
  --junk N               sends N search requests, which are no reply, ahead
                         of every answer, from the listening address
  --every MS             keeps answering the last requester every MS ms
  --exit-after SECONDS   ends after this many seconds

example:
  device-search-responder --listen 127.0.0.1:27156 \
    --device address=127.0.0.2,port=8101,type=16,letter=U,name=Gate
)";

// Defaults for keys left out: the address is in host byte order and its top byte 0x7F passes
// IsLoopback; a MAC is derived from the address later when none is given.
struct Device {
  uint32_t address = 0x7F000001;
  uint16_t port = 8101;
  std::array<uint8_t, 6> mac{};
  uint16_t type = 0;
  char letter = 0;
  std::string name;
  std::string typeText;
};

// Exit status 2 serves both bad options and a socket that cannot be bound.
[[noreturn]] void Fail(const std::string &message) {
  fprintf(stderr, "device-search-responder: %s (--help lists the options)\n", message.c_str());
  exit(2);
}

// Host byte order; inet_pton takes dotted-decimal only, so a host name or a short form such as
// 127.1 fails.
uint32_t ParseAddress(std::string_view text) {
  in_addr parsed{};
  if (inet_pton(AF_INET, std::string(text).c_str(), &parsed) != 1) Fail("not an IPv4 address: " + std::string(text));
  return ntohl(parsed.s_addr);
}

bool IsLoopback(uint32_t address) { return address >> 24 == 127; }

long ParseNumber(std::string_view text, long low, long high, const char *what) {
  std::string copy(text);
  char *end = nullptr;
  long value = strtol(copy.c_str(), &end, 10);
  // Fails on empty text, trailing characters ("80x") and anything outside [low, high]; strtol's
  // saturated result on overflow lies outside every range used here.
  if (copy.empty() || *end != 0 || value < low || value > high) Fail(std::string("bad ") + what + ": " + copy);
  return value;
}

std::array<uint8_t, 6> ParseMac(std::string_view text) {
  std::array<uint8_t, 6> mac{};
  unsigned bytes[6];
  char separator[5];
  // Each separator may be any single character, so 00-1A-2B-3C-4D-5E and 00:1A:2B:3C:4D:5E both
  // parse; each byte is one or two hex digits.
  if (sscanf(std::string(text).c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x", &bytes[0], &separator[0], &bytes[1],
             &separator[1], &bytes[2], &separator[2], &bytes[3], &separator[3], &bytes[4], &separator[4],
             &bytes[5]) != 11)
    Fail("bad MAC address: " + std::string(text));
  for (int i = 0; i < 6; ++i) mac[i] = uint8_t(bytes[i]);
  return mac;
}

Device ParseDevice(std::string_view fields) {
  Device device;
  bool macGiven = false;
  // A trailing comma just ends the list, an empty item between two commas fails for lacking '=',
  // and a key given twice keeps its last value.
  while (!fields.empty()) {
    size_t comma = fields.find(',');
    std::string_view item = fields.substr(0, comma);
    fields = comma == std::string_view::npos ? std::string_view() : fields.substr(comma + 1);
    size_t equals = item.find('=');
    if (equals == std::string_view::npos) Fail("expected key=value: " + std::string(item));
    std::string_view key = item.substr(0, equals), value = item.substr(equals + 1);
    if (key == "address") {
      device.address = ParseAddress(value);
    } else if (key == "port") {
      device.port = uint16_t(ParseNumber(value, 0, 65535, "port"));
    } else if (key == "mac") {
      device.mac = ParseMac(value);
      macGiven = true;
    } else if (key == "type") {
      device.type = uint16_t(ParseNumber(value, 0, 65535, "type"));
    } else if (key == "letter") {
      if (value.size() > 1) Fail("the type letter is one character");
      // An empty letter clears it to 0, which the reply carries as no letter.
      device.letter = value.empty() ? 0 : value[0];
    } else if (key == "name") {
      device.name = value;
    } else if (key == "type-text") {
      device.typeText = value;
    } else {
      Fail("unknown device key: " + std::string(key));
    }
  }
  // Checked after all keys, so the order of keys does not matter; the default address passes.
  if (!IsLoopback(device.address)) Fail("a device address must be a loopback address");
  if (!macGiven) device.mac = {0x02, 0x00, uint8_t(device.address >> 24), uint8_t(device.address >> 16),
                               uint8_t(device.address >> 8), uint8_t(device.address)};
  return device;
}

// Writes text into a 32-byte field, cut at a character boundary so that the
// field keeps its terminating NUL.
void PutText(std::vector<uint8_t> &reply, size_t offset, const std::string &text) {
  // With 32-byte fields at most 31 bytes are copied; 30 ASCII bytes and then a 3-byte character
  // give 33, cut to 31, and as byte 31 continues that character the cut moves back to 30, its lead
  // byte.
  size_t length = std::min(text.size(), search_reply::kTextBytes - 1);
  while (length > 0 && length < text.size() && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
  std::copy_n(text.begin(), length, reply.begin() + long(offset));
}

std::vector<uint8_t> Reply(const Device &device, uint32_t address) {
  using namespace search_reply;
  std::vector<uint8_t> reply(kSize, 0);
  std::copy(kSearchMarker.begin(), kSearchMarker.end(), reply.begin());
  std::copy(device.mac.begin(), device.mac.end(), reply.begin() + kMac);
  for (size_t i = 0; i < 4; ++i) reply[kAddress + i] = uint8_t(address >> (8 * i));
  reply[kTypeNumber] = uint8_t(device.type);
  reply[kTypeNumber + 1] = uint8_t(device.type >> 8);
  reply[kTypeLetter] = uint8_t(device.letter);
  reply[kPort] = uint8_t(device.port);
  reply[kPort + 1] = uint8_t(device.port >> 8);
  PutText(reply, kName, device.name);
  // The type text is sent only for type 0; for any other type its field stays zero.
  if (device.type == 0) PutText(reply, kTypeText, device.typeText);
  return reply;
}

bool IsRequest(const uint8_t *data, ssize_t size) {
  // A failed recvfrom returns -1, which fails this size check as well.
  if (size < ssize_t(kSearchRequestSize)) return false;
  auto request = SearchRequest();
  return std::equal(request.begin(), request.end(), data);
}

// Port 0 lets the kernel pick a free port; a failed socket or bind ends the program through Fail
// with errno's text.
int BoundSocket(uint32_t address, uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at = SocketAddress(address, port);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &at.sin_addr, text, sizeof text);
    Fail(std::string("cannot bind ") + text + ":" + std::to_string(port) + ": " + strerror(errno));
  }
  return fd;
}

// One answer: the datagram and the socket it leaves from.
struct Answer {
  // A device's own socket, or the listener for the forged reply; none is closed before exit.
  int fd;
  std::vector<uint8_t> datagram;
};

}  // namespace

int main(int argc, char **argv) {
  std::optional<sockaddr_in> listen;
  std::vector<Device> devices;
  std::optional<uint32_t> forged;
  long repeat = 1, junk = 0, everyMs = 0, exitAfter = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    // A final option with no value after it fails here, as does anything but --help.
    if (i + 1 >= argc) Fail("missing value of " + std::string(option));
    std::string_view value = argv[++i];
    if (option == "--listen") {
      size_t colon = value.rfind(':');
      if (colon == std::string_view::npos) Fail("--listen takes ADDRESS:PORT");
      uint32_t address = ParseAddress(value.substr(0, colon));
      if (!IsLoopback(address)) Fail("the listening address must be a loopback address");
      // Port 0 is allowed here; the port actually bound is read back after binding.
      listen = SocketAddress(address, uint16_t(ParseNumber(value.substr(colon + 1), 0, 65535, "port")));
    } else if (option == "--device") {
      devices.push_back(ParseDevice(value));
    } else if (option == "--forge") {
      forged = ParseAddress(value);
    } else if (option == "--repeat") {
      // Absent, repeat stays 1 and junk 0; given, each must be at least 1.
      repeat = ParseNumber(value, 1, 100000, "repeat count");
    } else if (option == "--junk") {
      junk = ParseNumber(value, 1, 100000, "junk count");
    } else if (option == "--every") {
      everyMs = ParseNumber(value, 1, 3600000, "interval");
    } else if (option == "--exit-after") {
      exitAfter = ParseNumber(value, 1, 86400, "time");
    } else {
      Fail("unknown option " + std::string(option));
    }
  }
  if (!listen) Fail("--listen ADDRESS:PORT is required");
  // The forged reply copies the first device, so a device is required.
  if (forged && devices.empty()) Fail("--forge copies the first device's reply: give a --device");

  // Back to host byte order, which BoundSocket expects.
  int listener = BoundSocket(ntohl(listen->sin_addr.s_addr), ntohs(listen->sin_port));
  sockaddr_in bound{};
  socklen_t boundSize = sizeof bound;
  // Reads back the port the kernel chose when 0 was asked.
  getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &boundSize);
  std::vector<Answer> answers;
  // Every device gets a socket bound to its own address, so its reply's source address is that
  // device's.
  for (const Device &device : devices) answers.push_back({BoundSocket(device.address, 0), Reply(device, device.address)});
  // The forged reply leaves from the listening address, not from the device it describes.
  if (forged) answers.push_back({listener, Reply(devices.front(), *forged)});
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
  printf("listening on %s:%u\n", text, unsigned(ntohs(bound.sin_port)));
  // Flushed at once, since stdout into a pipe is fully buffered and a reader waits for this line
  // before searching.
  fflush(stdout);

  using Clock = std::chrono::steady_clock;
  // Without --exit-after the loop never ends on its own.
  const auto end = exitAfter > 0 ? Clock::now() + std::chrono::seconds(exitAfter) : Clock::time_point::max();
  std::optional<sockaddr_in> requester;
  // No timed answer is due until --every is given and a first request has come.
  auto nextAnswer = Clock::time_point::max();
  // The junk is a search request, as other searchers on the network send
  // them: it carries the marker but describes no device.
  const auto junkDatagram = SearchRequest();
  // Called only once a requester is known. Junk goes first, then repeat rounds of every answer:
  // --repeat 2 with devices A and B sends A, B, A, B.
  auto answerAll = [&] {
    for (long n = 0; n < junk; ++n)
      sendto(listener, junkDatagram.data(), junkDatagram.size(), 0, reinterpret_cast<const sockaddr *>(&*requester),
             sizeof *requester);
    for (long n = 0; n < repeat; ++n)
      for (const Answer &answer : answers)
        sendto(answer.fd, answer.datagram.data(), answer.datagram.size(), 0,
               reinterpret_cast<const sockaddr *>(&*requester), sizeof *requester);
    // Each answer, also one set off by a request, pushes the next timed answer a full interval on.
    if (everyMs > 0) nextAnswer = Clock::now() + std::chrono::milliseconds(everyMs);
  };
  for (;;) {
    auto now = Clock::now();
    if (now >= end) break;
    if (requester && now >= nextAnswer) answerAll();
    auto wake = std::min(end, nextAnswer);
    // The wake time may be time_point::max; the clamp keeps every wait between 0 and 1000 ms, so a
    // wait is short and fits poll's int.
    long waitMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count());
    pollfd wait{listener, POLLIN, 0};
    // A timeout, an error or an interrupted poll goes round again to recheck the end and the
    // timer.
    if (poll(&wait, 1, int(std::clamp(waitMs, 0L, 1000L))) <= 0) continue;
    uint8_t datagram[kSearchReplyReadSize];
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    ssize_t got = recvfrom(listener, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
    // Anything that is not a search request is ignored, and does not change the requester.
    if (!IsRequest(datagram, got)) continue;
    // Only the last requester is kept; timed answers go to it alone.
    requester = from;
    answerAll();
  }
  return 0;
}
