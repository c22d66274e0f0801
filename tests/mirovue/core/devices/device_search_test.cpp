// The device search over loopback against the stand-in responder: what it
// finds and drops, and each way it ends. Nothing here leaves 127.0.0.0/8.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>

#include "mirovue/core/devices/device_search.h"
#include "tests/mirovue/search_responder.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Collects each device's address into a set, so repeated replies from one device count once and
// arrival order does not matter. It checks which devices answered before RemoveDuplicates runs,
// not how often they answered.
std::set<uint32_t> Addresses(const DeviceSearchResult &result) {
  std::set<uint32_t> addresses;
  for (const FOUND_DEVICE &device : result.devices) addresses.insert(device.dwAddress);
  return addresses;
}

TEST(DeviceSearch, DefaultsAskTheWholeNetworkOnTheDevicesPort) {
  // Only checked, never sent from a test.
  DeviceSearchOptions options;
  // All ones is the limited broadcast address and a bind address of 0 means any local interface,
  // so by default the question goes to every host on the local network.
  EXPECT_EQ(0xFFFFFFFFu, options.targetAddress);
  EXPECT_EQ(27156, options.targetPort);
  EXPECT_EQ(0u, options.bindAddress);
  EXPECT_EQ(27156, options.bindPort);
  EXPECT_EQ(300, options.waitMs);
  EXPECT_EQ(10, options.emptyWaits);
  // The time limit must exceed waitMs times emptyWaits, 300 × 10 = 3000 ms with these values, so
  // that a run of empty waits can end a search before the time limit does.
  EXPECT_GT(options.timeLimitMs, options.waitMs * options.emptyWaits);
  EXPECT_GT(options.maxReplies, 0u);
}

// Naming one host sets targetAddress and moves bindPort to 0, while a port alone changes only
// targetPort. Only a full dotted quad counts as an address, so a host name, an empty string or the
// short form 127.1 keep the broadcast target. A rejected address does not stop a valid port from
// being taken, and ports outside 1 to 65535 leave 27156 in place.
TEST(DeviceSearch, SettingsMayNameOneHostToAsk) {
  struct Case {
    const char *name;
    std::optional<std::string_view> address;
    std::optional<long> port;
    uint32_t target;
    uint16_t targetPort, bindPort;
  } cases[] = {
      {"nothing set", std::nullopt, std::nullopt, 0xFFFFFFFF, 27156, 27156},
      {"an address", "127.0.0.1", std::nullopt, kLoopback, 27156, 0},
      {"address and port", "127.0.0.5", 40000, 0x7F000005, 40000, 0},
      {"a port alone", std::nullopt, 27157, 0xFFFFFFFF, 27157, 27156},
      {"a host name is no address", "localhost", 40000, 0xFFFFFFFF, 40000, 27156},
      {"an empty address", "", std::nullopt, 0xFFFFFFFF, 27156, 27156},
      {"a short address", "127.1", std::nullopt, 0xFFFFFFFF, 27156, 27156},
      {"port 0", "127.0.0.1", 0, kLoopback, 27156, 0},
      {"port too large", "127.0.0.1", 65536, kLoopback, 27156, 0},
      {"negative port", "127.0.0.1", -1, kLoopback, 27156, 0},
  };
  for (const auto &c : cases) {
    // SCOPED_TRACE tags any failure in this pass with the case name, since every case shares one
    // set of checks.
    SCOPED_TRACE(c.name);
    DeviceSearchOptions options;
    ApplySearchSettings(options, c.address, c.port);
    EXPECT_EQ(c.target, options.targetAddress);
    EXPECT_EQ(c.targetPort, options.targetPort);
    EXPECT_EQ(c.bindPort, options.bindPort);
  }
}

TEST(DeviceSearch, FindsTheRespondersDevicesAndDropsAForgedReply) {
  SearchResponder responder({"--device", "address=127.0.0.2,port=8101,mac=00-1A-2B-3C-4D-5E,type=16,letter=U,name=Gate",
                             "--device", "address=127.0.0.3,port=37777,type=0,type-text=NVR,name=南门", "--forge",
                             "10.9.8.7", "--repeat", "2"});
  ASSERT_NE(0, responder.Port());
  DeviceSearchResult result = SearchDevices(LoopbackSearch(responder.Port()));
  EXPECT_EQ(SearchEnd::Silence, result.end);
  // Each answer came twice: two devices and the forged copy.
  EXPECT_EQ(6u, result.datagrams);
  // Three answers sent twice make the 6 datagrams, but only the 2 × 2 real replies are kept. The
  // forged pair counts as datagrams yet is dropped.
  ASSERT_EQ(4u, result.devices.size());
  EXPECT_EQ((std::set<uint32_t>{0x7F000002, 0x7F000003}), Addresses(result));
  RemoveDuplicates(result.devices);
  SortRecords(result.devices, SORT_ADDRESS_ASCENDING);
  ASSERT_EQ(2u, result.devices.size());
  const FOUND_DEVICE &gate = result.devices[0], &door = result.devices[1];
  EXPECT_EQ(u"Gate", gate.szName);
  // A numeric type with no type-text shows as its number with an H suffix, here 16 becoming 16H.
  EXPECT_EQ(u"16H", gate.szType);
  EXPECT_EQ(8101, gate.wPort);
  // SearchRowTexts builds one list row: the given row number, then address, port, MAC, type and
  // name, all as text.
  EXPECT_EQ((std::array<std::u16string, SEARCH_COLUMN_COUNT>{u"1", u"127.0.0.2", u"8101", u"00-1A-2B-3C-4D-5E", u"16H",
                                                              u"Gate"}),
            SearchRowTexts(gate, 1));
  // A type-text replaces the numeric type, so type 0 shows as NVR, and the non-ASCII name must
  // come back intact.
  EXPECT_EQ(u"南门", door.szName);
  EXPECT_EQ(u"NVR", door.szType);
  EXPECT_EQ(37777, door.wPort);
}

TEST(DeviceSearch, EndsWithNothingAfterTheEmptyWaitsWhenNoneAnswers) {
  // No responder listens on this port, so nothing answers. Shortening the waits to 50 ms × 3 keeps
  // the test far below the default 3000 ms of empty waits.
  DeviceSearchOptions options = LoopbackSearch(UnusedLoopbackPort());
  options.waitMs = 50;
  options.emptyWaits = 3;
  DeviceSearchResult result = SearchDevices(options);
  EXPECT_EQ(SearchEnd::Silence, result.end);
  EXPECT_EQ(0u, result.datagrams);
  EXPECT_TRUE(result.devices.empty());
}

TEST(DeviceSearch, DatagramsThatKeepComingEndAtALimitAndOnlyRepliesCountTowardTheCap) {
  struct Case {
    const char *name;
    std::vector<std::string> responder;
    int timeLimitMs;
    size_t maxReplies;
    SearchEnd end;
    std::optional<size_t> devices;  // the replies accepted, when the test can know them
    bool junk;                      // datagrams that are no reply come too
  } cases[] = {
      // Answers every 20 ms: the waits are never empty for long.
      {"a stream", {"--device", "address=127.0.0.2,name=Chatty", "--every", "20"}, 600, 256, SearchEnd::TimeLimit,
       std::nullopt, false},
      {"a flood", {"--device", "address=127.0.0.2,name=Flood", "--repeat", "200"}, 60000, 16, SearchEnd::ReplyLimit,
       16, false},
      // Forty datagrams that are no reply arrive before the device's answer.
      {"junk ahead of the answer", {"--junk", "40", "--device", "address=127.0.0.2,name=Gate"}, 60000, 8,
       SearchEnd::Silence, 1, true},
      // Junk that never stops ends with the time limit, not before.
      {"junk without end", {"--junk", "20", "--every", "20"}, 600, 8, SearchEnd::TimeLimit, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SearchResponder responder(c.responder);
    ASSERT_NE(0, responder.Port());
    DeviceSearchOptions options = LoopbackSearch(responder.Port());
    // Every case gets a fresh responder and the same 300 ms wait and 10 empty waits, so only the
    // time limit and the reply cap differ between cases.
    options.waitMs = 300;
    options.emptyWaits = 10;
    options.timeLimitMs = c.timeLimitMs;
    options.maxReplies = c.maxReplies;
    DeviceSearchResult result = SearchDevices(options);
    EXPECT_EQ(c.end, result.end);
    // Every case sends more than one datagram, so a search that stopped after the first packet
    // would fail here.
    EXPECT_GT(result.datagrams, 1u);
    EXPECT_LE(result.devices.size(), c.maxReplies);
    // The cap is reached exactly when the search ended by ReplyLimit. The flood's 200 repeats stop
    // at 16 replies.
    EXPECT_EQ(c.end == SearchEnd::ReplyLimit, result.devices.size() == c.maxReplies);
    if (c.devices) {
      EXPECT_EQ(*c.devices, result.devices.size());
    }
    if (c.junk) {
      // Junk datagrams are counted but never count toward maxReplies. Forty junk datagrams with a
      // cap of 8 still end in Silence with one device.
      EXPECT_GT(result.datagrams, c.maxReplies);
    } else {
      // Without junk, each datagram received became a device, so the two counts match.
      EXPECT_EQ(result.datagrams, result.devices.size());
    }
  }
}

TEST(DeviceSearch, ABusyPortGivesNothing) {
  // Another program holds the port the search would listen on.
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(kLoopback);
  socklen_t size = sizeof at;
  // Binding port 0 lets the system pick a free port. getsockname reads back which port it chose,
  // and the search is told to bind that same port.
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr *>(&at), sizeof at));
  ASSERT_EQ(0, getsockname(holder, reinterpret_cast<sockaddr *>(&at), &size));
  SearchResponder responder({"--device", "address=127.0.0.2,name=Gate"});
  ASSERT_NE(0, responder.Port());
  DeviceSearchOptions options = LoopbackSearch(responder.Port());
  options.bindPort = ntohs(at.sin_port);
  DeviceSearchResult result = SearchDevices(options);
  // The holder closes only after the search returns, so the port stays taken for the whole
  // attempt.
  close(holder);
  EXPECT_EQ(SearchEnd::SocketFailed, result.end);
  EXPECT_TRUE(result.devices.empty());
}

TEST(DeviceSearch, OnItsThreadItReportsOnceAndACancelEndsIt) {
  SearchResponder responder({"--device", "address=127.0.0.2,name=Gate"});
  ASSERT_NE(0, responder.Port());
  {
    std::promise<void> reported;
    int reports = 0;
    // The callback counts its calls and fulfils the promise only on the first, because a promise's
    // value can be set once.
    CDeviceSearch search(LoopbackSearch(responder.Port()), [&] {
      if (++reports == 1) reported.set_value();
    });
    ASSERT_EQ(std::future_status::ready, reported.get_future().wait_for(std::chrono::seconds(20)));
    // By the time of the report, Finished and Result already reflect the ended search: one device,
    // ended by Silence.
    EXPECT_TRUE(search.Finished());
    EXPECT_EQ(SearchEnd::Silence, search.Result().end);
    ASSERT_EQ(1u, search.Result().devices.size());
    EXPECT_EQ(u"Gate", search.Result().devices[0].szName);
  }
  // A search that would run for a minute ends when cancelled.
  SearchResponder chatty({"--device", "address=127.0.0.2,name=Chatty", "--every", "20"});
  ASSERT_NE(0, chatty.Port());
  DeviceSearchOptions options = LoopbackSearch(chatty.Port());
  // With the time limit at a minute and the cap out of reach, and the chatty responder keeping
  // each wait busy, Cancel is the only quick way out.
  options.timeLimitMs = 60000;
  options.maxReplies = 1000000;
  std::promise<void> ended;
  CDeviceSearch search(options, [&] { ended.set_value(); });
  // Cancel may come before any datagram arrives. The callback must still run and Result must
  // record Cancelled.
  search.Cancel();
  ASSERT_EQ(std::future_status::ready, ended.get_future().wait_for(std::chrono::seconds(20)));
  EXPECT_EQ(SearchEnd::Cancelled, search.Result().end);
}

}  // namespace
