// The unkind habits of real device libraries that a device of the
// configuration can be given, as the player meets them: handles handed out
// again, stops that return while a data callback runs and are followed by one
// more, a client that keeps the caller's address and reads it again at its
// stop and reconnects, slow and hanging logins and opens, a connection that
// drops at a login's real play of a given number, names in GBK, files of
// any content served as channels, and a network that hands the data over in
// random pieces, in bursts or after a stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "tests/device_standins/standin_support.h"
#include "tests/support/wait_until.h"

namespace standin_test {
namespace {

using namespace std::chrono_literals;
using testsupport::WaitUntil;
using Clock = std::chrono::steady_clock;

// The devices with modes, beside those of the sample configuration.
constexpr char kReusing[] = "127.0.0.21";
constexpr char kReusingBoard[] = "127.0.0.22";
constexpr char kAtOnce[] = "127.0.0.23";
constexpr char kAtOnceBoard[] = "127.0.0.24";
constexpr char kBorrowing[] = "127.0.0.25";  // and reconnecting
constexpr char kReconnecting[] = "127.0.0.26";
constexpr char kSlowLogin[] = "127.0.0.27";
constexpr char kSlowOpen[] = "127.0.0.28";
constexpr char kSlowBoard[] = "127.0.0.29";
constexpr char kHanging[] = "127.0.0.30";
constexpr char kDropping[] = "127.0.0.31";  // at a login's second real play
constexpr auto kDelay = 2500ms;     // of the slow devices
constexpr auto kReconnect = 100ms;  // of the reconnecting boards

// A device serving the first sample recording on two channels, with the
// sample credentials when embedded, and the keys given.
std::string Device(const std::string &address, bool board, const std::string &keys) {
  std::string text = "\n[" + address + "]\ntype = " + (board ? "board" : "embedded") + "\n";
  if (!board) text += "port = " + std::to_string(kPort) + "\nuser = " + kUser + "\npassword = " + kPassword + "\n";
  return text + "channels = 2\nrecording = " + Recordings()[0].file + "\nduration = 1\n" + keys;
}

std::string Milliseconds(std::chrono::milliseconds ms) { return std::to_string(ms.count()); }

size_t Occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// What a channel delivered, buffer by buffer, with the handle, data type and
// user value each came with. Client callbacks carry no user value: they are
// routed by handle to the collector that receives that client.
class Collector {
 public:
  struct Buffer {
    uint32_t handle;
    int type;
    void *user;
    std::vector<uint8_t> bytes;
    Clock::time_point at = Clock::now();  // when it came
  };

  ~Collector() {
    std::lock_guard hold(clientsLock_);
    std::erase_if(clients_, [this](const auto &entry) { return entry.second == this; });
  }

  static void OnRealData(uint32_t handle, int type, uint8_t *data, uint32_t length, void *user) {
    static_cast<Collector *>(user)->Take({handle, type, user, {data, data + length}});
  }
  static void OnClientData(uint32_t client, uint8_t *data, uint32_t length) {
    Collector *collector = nullptr;
    {
      std::lock_guard hold(clientsLock_);
      if (const auto found = clients_.find(client); found != clients_.end()) collector = found->second;
    }
    if (collector != nullptr) collector->Take({client, 0, nullptr, {data, data + length}});
  }
  void ReceiveClient(int32_t client) {
    std::lock_guard hold(clientsLock_);
    clients_[uint32_t(client)] = this;
  }

  std::vector<Buffer> Buffers() {
    std::lock_guard hold(lock_);
    return buffers_;
  }
  size_t Count() { return tally_.Count(); }
  bool WaitFor(size_t count) { return tally_.WaitFor(count, testsupport::kHangLimit); }
  // Every byte after the first buffer, in order.
  std::vector<uint8_t> Data() {
    const std::vector<Buffer> buffers = Buffers();
    std::vector<uint8_t> data;
    for (size_t i = 1; i < buffers.size(); ++i)
      data.insert(data.end(), buffers[i].bytes.begin(), buffers[i].bytes.end());
    return data;
  }
  size_t Bytes() {
    std::lock_guard hold(lock_);
    return bytes_;
  }

  // Runs inside the data callback after each buffer is kept, with its number
  // from 1.
  std::function<void(size_t call)> during;

 private:
  void Take(Buffer buffer) {
    size_t call;
    {
      std::lock_guard hold(lock_);
      bytes_ += buffer.bytes.size();
      buffers_.push_back(std::move(buffer));
      call = buffers_.size();
    }
    tally_.Add();
    if (during) during(call);
  }

  std::mutex lock_;
  std::vector<Buffer> buffers_;
  size_t bytes_ = 0;
  testsync::Tally tally_;
  static inline std::mutex clientsLock_;
  static inline std::map<uint32_t, Collector *> clients_;
};

// The libraries serving the sample devices and one device of each mode.
class DeviceModes : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    std::ifstream sample(SampleConfig());
    std::string text((std::istreambuf_iterator<char>(sample)), {});
    text += Device(kReusing, false, "reuse-handles = yes\n") + Device(kReusingBoard, true, "reuse-handles = yes\n") +
            Device(kAtOnce, false, "stop-returns-at-once = yes\n") +
            Device(kAtOnceBoard, true, "stop-returns-at-once = yes\n") +
            Device(kBorrowing, true, "borrow-address = yes\nreconnect = " + Milliseconds(kReconnect) + "\n") +
            Device(kReconnecting, true, "reconnect = " + Milliseconds(kReconnect) + "\n") +
            Device(kSlowLogin, false, "login-delay = " + Milliseconds(kDelay) + "\n") +
            Device(kSlowOpen, false, "open-delay = " + Milliseconds(kDelay) + "\n") +
            Device(kSlowBoard, true, "open-delay = " + Milliseconds(kDelay) + "\n") +
            Device(kHanging, false, "login-hangs = yes\n") + Device(kDropping, false, "drop-at-play = 2\n");
    Serve("modes.conf", text);
  }

  // Both libraries serve this configuration from now on.
  void Serve(const std::string &name, const std::string &text) {
    const fs::path path = WriteConfig(name, text);
    ASSERT_EQ(sdk_.controls.LoadConfig(path.c_str()), 1) << sdk_.controls.Log();
    ASSERT_EQ(client_.controls.LoadConfig(path.c_str()), 1) << client_.controls.Log();
  }

  // A client of a channel of the board at address (the caller's text, which
  // it keeps), capturing into collector; the handle is set before the first
  // callback can come.
  void Capture(const char *address, Collector &collector, uint32_t *client, uint8_t channel = 0) {
    *client = uint32_t(client_.StartChannel(address, channel, &Collector::OnClientData));
    collector.ReceiveClient(int32_t(*client));
    EXPECT_EQ(client_.StartCapture(int32_t(*client)), 1) << client_.controls.Log();
  }

  // A channel of the device at address delivering into collector: a real
  // play under a login of its own, or a board's client; its handle.
  uint32_t Receive(const char *address, bool board, uint8_t channel, Collector &collector) {
    uint32_t handle = 0;
    if (board) {
      Capture(address, collector, &handle, channel);
      return handle;
    }
    handle = sdk_.Play(sdk_.LoginTo(address), channel);
    EXPECT_EQ(sdk_.SetRealDataCallBack(handle, &Collector::OnRealData, &collector), 1) << sdk_.controls.Log();
    return handle;
  }
  int StopReceiving(bool board, uint32_t handle) {
    return board ? client_.Stop(int32_t(handle)) : sdk_.StopRealPlay(handle);
  }

  // A client capturing from the board at address, started with a text of
  // the caller's (of `bytes` bytes) that the test may change later.
  struct CallerClient {
    std::vector<char> text;
    Collector collector;
    int32_t client = 0;
  };
  std::unique_ptr<CallerClient> CaptureWithText(const char *address, size_t bytes) {
    auto caller = std::make_unique<CallerClient>();
    caller->text.assign(bytes, '\0');
    std::strcpy(caller->text.data(), address);
    uint32_t handle = 0;
    Capture(caller->text.data(), caller->collector, &handle);
    caller->client = int32_t(handle);
    return caller;
  }
};

// Ended handles go to the next session on devices that reuse handles, the
// lowest free first; other devices count on past every handle ever answered,
// and a handle's counters are those of its latest use.
TEST_F(DeviceModes, HandlesAreHandedOutAgainOnlyByDevicesThatReuseThem) {
  const int reusingLogin = sdk_.LoginTo(kReusing), plainLogin = sdk_.LoginTo(kEmbedded);
  ASSERT_GT(reusingLogin, 0);
  ASSERT_GT(plainLogin, 0);
  struct Case {
    const char *name;
    bool reuses;
    const Controls &controls;
    std::function<uint32_t()> open;
    std::function<void(uint32_t, Collector &)> start;
    std::function<int(uint32_t)> stop;
  };
  const auto play = [](int login) { return [login] { return Sdk().Play(login, 0); }; };
  const auto startPlay = [](uint32_t h, Collector &c) { Sdk().SetRealDataCallBack(h, &Collector::OnRealData, &c); };
  const auto stopPlay = [](uint32_t h) { return Sdk().StopRealPlay(h); };
  const auto client = [](const char *address) {
    return [address] { return uint32_t(Client().StartChannel(address, 0, &Collector::OnClientData)); };
  };
  const auto startClient = [](uint32_t h, Collector &c) {
    c.ReceiveClient(int32_t(h));
    Client().StartCapture(int32_t(h));
  };
  const auto stopClient = [](uint32_t h) { return Client().Stop(int32_t(h)); };
  const Case cases[] = {
      {"real plays, reusing", true, sdk_.controls, play(reusingLogin), startPlay, stopPlay},
      {"real plays, counting on", false, sdk_.controls, play(plainLogin), startPlay, stopPlay},
      {"clients, reusing", true, client_.controls, client(kReusingBoard), startClient, stopClient},
      {"clients, counting on", false, client_.controls, client(kBoard), startClient, stopClient},
  };
  std::map<const Controls *, uint32_t> highest;  // of each library
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t first = c.open(), middle = c.open(), last = c.open();
    ASSERT_TRUE(first > 0 && middle > 0 && last > 0);
    highest[&c.controls] = std::max({highest[&c.controls], first, middle, last});
    Collector collector;
    c.start(middle, collector);
    ASSERT_TRUE(WaitUntil([&] { return c.controls.Counters(middle).buffers >= 2; }));
    EXPECT_EQ(c.stop(middle), 1);
    const uint64_t used = c.controls.Counters(middle).buffers;

    const uint32_t next = c.open();
    if (c.reuses) {
      EXPECT_EQ(next, middle) << "the freed handle, the lowest free one";
      EXPECT_EQ(c.controls.Counters(next).buffers, 0u) << "the counters of its latest use";
    } else {
      EXPECT_GT(next, highest[&c.controls]) << "past every handle answered so far";
      EXPECT_EQ(c.controls.Counters(middle).buffers, used) << "the ended handle keeps its counters";
    }
    highest[&c.controls] = std::max(highest[&c.controls], next);
    for (uint32_t handle : {first, last, next}) EXPECT_EQ(c.stop(handle), 1);
  }
}

// Login ids come free by a logout, a lost connection and the cleanup, and so
// do the real-play handles of the login.
TEST_F(DeviceModes, LoginIdsAndTheirPlaysComeFreeWhenTheLoginEnds) {
  struct Case {
    const char *name;
    std::function<void(int id)> end;
  };
  const Case cases[] = {
      {"Logout", [](int id) { EXPECT_EQ(Sdk().Logout(id), 1); }},
      {"DropConnection", [](int) { EXPECT_EQ(Sdk().controls.DropConnection(kReusing), 2); }},
      {"Cleanup",
       [](int) {
         Sdk().Cleanup();
         Sdk().Init();
       }},
  };
  int highestPlain = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int first = sdk_.LoginTo(kReusing), second = sdk_.LoginTo(kReusing);
    EXPECT_EQ(first, 1) << "no login is open";
    EXPECT_EQ(second, 2);
    const uint32_t play = sdk_.Play(first, 1);
    EXPECT_EQ(play, 1u) << "no real play is open";
    c.end(first);
    const int again = sdk_.LoginTo(kReusing);
    EXPECT_EQ(again, first) << sdk_.controls.Log();
    EXPECT_EQ(sdk_.Play(again, 0), play) << "the ended login's real play came free";
    const int plain = sdk_.LoginTo(kEmbedded);
    EXPECT_GT(plain, std::max({highestPlain, first, second})) << "a device that does not reuse ids counts on";
    highestPlain = plain;
    sdk_.Cleanup();
    sdk_.Init();
  }
}

// A stop of a device whose stops return at once does not wait for a data
// callback that runs, from another thread or from inside the callback; after
// it exactly one more callback comes, with the handle and user value of the
// delivery and stream data. The cleanup still waits.
TEST_F(DeviceModes, StopsThatReturnAtOnceAreFollowedByExactlyOneMoreCallback) {
  struct Case {
    const char *name;
    bool board;
    bool fromInside;  // the stop is called by the third callback, else while it is held
    std::function<int(int id, uint32_t handle)> stop;
    size_t more;  // callbacks after the stop returned
  };
  const auto stopPlay = [](int, uint32_t h) { return Sdk().StopRealPlay(h); };
  const auto logout = [](int id, uint32_t) { return Sdk().Logout(id); };
  const auto stopClient = [](int, uint32_t h) { return Client().Stop(int32_t(h)); };
  const Case cases[] = {
      {"StopRealPlay", false, false, stopPlay, 1},
      {"Logout", false, false, logout, 1},
      {"ClientStop", true, false, stopClient, 1},
      {"StopRealPlay from inside", false, true, stopPlay, 1},
      {"Logout from inside", false, true, logout, 1},
      {"ClientStop from inside", true, true, stopClient, 1},
      {"Cleanup waits", false, false, [](int, uint32_t) { return Sdk().Cleanup(); }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sdk_.Init();
    Collector collector;
    testsync::Overlap inside;
    testsync::Gate gate;
    std::atomic<bool> released{false};
    std::atomic<int> answer{-1};
    std::atomic<size_t> callsAtReturn{0};
    int id = 0;
    uint32_t handle = 0;
    const auto stop = [&] {
      answer = c.stop(id, handle);
      callsAtReturn = collector.Count();
    };
    collector.during = [&](size_t call) {
      if (call != 3) return;
      if (c.fromInside) return stop();
      inside.Enter();
      gate.Pass();
      released = true;
      inside.Leave();
    };
    if (c.board) {
      Capture(kAtOnceBoard, collector, &handle);
    } else {
      id = sdk_.LoginTo(kAtOnce);
      handle = sdk_.Play(id, 0);
      ASSERT_EQ(sdk_.SetRealDataCallBack(handle, &Collector::OnRealData, &collector), 1);
    }
    const Controls &controls = c.board ? client_.controls : sdk_.controls;
    if (c.fromInside) {
      ASSERT_TRUE(WaitUntil([&] { return answer != -1; })) << "the stop from inside did not return";
    } else {
      ASSERT_TRUE(inside.WaitForInside(1));
      std::atomic<bool> returned{false}, releasedFirst{false};
      std::thread stopper([&] {
        stop();
        releasedFirst = released.load();
        returned = true;
      });
      // A stop that returns at once does so while the callback is held; one
      // that waits returns only once it is let go.
      if (c.more > 0) {
        EXPECT_TRUE(WaitUntil([&] { return returned.load(); })) << "the stop waited";
      } else {
        std::this_thread::sleep_for(kQuiet);  // one that waits must not return meanwhile
      }
      gate.Open();
      stopper.join();
      EXPECT_EQ(releasedFirst, c.more == 0);
    }
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(controls.Open().second, 0u) << "the handle is closed when the stop returns";
    EXPECT_TRUE(collector.WaitFor(callsAtReturn + c.more));
    std::this_thread::sleep_for(kQuiet);
    const std::vector<Collector::Buffer> buffers = collector.Buffers();
    ASSERT_EQ(buffers.size(), callsAtReturn + c.more) << "callbacks after the stop";
    const Collector::Buffer &last = buffers.back();
    EXPECT_EQ(last.handle, handle);
    if (!c.board) {
      EXPECT_EQ(last.user, &collector);
      EXPECT_EQ(last.type, STANDIN_DATA_STREAM);
    }
    EXPECT_EQ(controls.Counters(handle).buffers, buffers.size()) << "counted as delivered";
    sdk_.Cleanup();
  }
}

// The cleanup also waits for the last callback of a stop that returned at
// once, so that nothing of the library runs after it.
TEST_F(DeviceModes, CleanupWaitsForTheLastCallbackOfAStopThatReturnedAtOnce) {
  Collector collector;
  testsync::Gate gate;
  collector.during = [&](size_t call) {
    if (call == 2) gate.Pass();
  };
  const uint32_t play = sdk_.Play(sdk_.LoginTo(kAtOnce), 0);
  ASSERT_EQ(sdk_.SetRealDataCallBack(play, &Collector::OnRealData, &collector), 1);
  ASSERT_TRUE(collector.WaitFor(2));
  EXPECT_EQ(sdk_.StopRealPlay(play), 1);
  gate.Open();
  sdk_.Cleanup();
  EXPECT_EQ(collector.Count(), 3u) << "the cleanup returned before the last callback";
}

// A client of a device that borrows the address reads the caller's text at
// its stop: when the text no longer names the device, the stop fails as a
// client that looks its connection up by address does, and the delivery
// goes on. A client that copied the text does not care.
TEST_F(DeviceModes, ABorrowedAddressIsReadAgainAtTheStop) {
  struct Case {
    const char *name;
    const char *address;
    std::function<void(char *text)> change;  // what the caller does to the text before the stop
    std::string logged;                      // after "ClientStop <client> "; empty: the plain line
  };
  const std::string spoiled(DEVICE_ADDRESS_BYTES + 8, '\xA5');
  const Case cases[] = {
      {"kept", kBorrowing, [](char *) {}, std::string(kBorrowing) + " -> 1"},
      {"reused for another address", kBorrowing, [](char *text) { std::strcpy(text, kBoard); },
       std::string(kBoard) + " -> 0 (address changed)"},
      {"overwritten with other bytes", kBorrowing,
       [&](char *text) { std::memcpy(text, spoiled.data(), spoiled.size()); },
       [] {
         std::string shown;
         for (int i = 0; i < 48; ++i) shown += "\\xa5";
         return shown + "... -> 0 (address changed)";
       }()},
      {"copied at the start", kBoard, [](char *text) { std::strcpy(text, "\x01nonsense"); }, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto caller = CaptureWithText(c.address, spoiled.size() + 1);
    const int32_t client = caller->client;
    Collector &collector = caller->collector;
    ASSERT_TRUE(collector.WaitFor(2));
    c.change(caller->text.data());
    client_.controls.ClearLog();
    const std::string line = "ClientStop " + std::to_string(client) + " ";
    if (c.logged.empty()) {
      EXPECT_EQ(client_.Stop(client), 1);
      EXPECT_EQ(client_.controls.Log(), "ClientStop " + std::to_string(client) + "\n");
      continue;
    }
    const bool stops = c.logged.ends_with("-> 1");
    EXPECT_EQ(client_.Stop(client), stops ? 1 : 0);
    EXPECT_EQ(client_.controls.Log(), line + c.logged + "\n");
    if (!stops) {
      const size_t atStop = collector.Count();
      EXPECT_TRUE(collector.WaitFor(atStop + 2)) << "the delivery goes on after the failed stop";
      EXPECT_EQ(client_.controls.Open().second, 1u);
      std::strcpy(caller->text.data(), c.address);
      EXPECT_EQ(client_.Stop(client), 1);
      EXPECT_NE(client_.controls.Log().find(line + c.address + " -> 1\n"), std::string::npos) << client_.controls.Log();
    }
  }
}

// After a lost connection a board client with reconnect connects again by
// itself, reading a borrowed address again each time and trying on while it
// names another device; its delivery starts again from the stream head.
// Without reconnect it stays open and silent until the test resumes its
// connection (which brings no dropped login of the SDK back).
TEST_F(DeviceModes, DroppedClientsReconnectByThemselvesOrWhenResumed) {
  struct Case {
    const char *name;
    const char *address;
    bool reconnects;
    bool spoil;  // the borrowed text names another device until after two tries
  };
  const Case cases[] = {
      {"reconnect", kReconnecting, true, false},
      {"reconnect with a borrowed address that changed", kBorrowing, true, true},
      {"no reconnect", kBoard, false, false},
  };
  const SampleRecording &recording = Recordings()[0];
  const std::vector<uint8_t> head(recording.bytes.begin(), recording.bytes.begin() + 64);
  const auto heads = [&head](const std::vector<Collector::Buffer> &buffers) {
    std::vector<size_t> at;
    for (size_t i = 0; i < buffers.size(); ++i)
      if (buffers[i].bytes == head) at.push_back(i);
    return at;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto caller = CaptureWithText(c.address, DEVICE_ADDRESS_BYTES);
    const int32_t client = caller->client;
    Collector &collector = caller->collector;
    ASSERT_TRUE(collector.WaitFor(3));
    if (c.spoil) std::strcpy(caller->text.data(), "127.0.0.99");
    client_.controls.ClearLog();
    EXPECT_EQ(client_.controls.DropConnection(c.address), 1);
    const std::string attempt = "Reconnect " + std::to_string(client) + " ";
    if (c.spoil) {
      const size_t atDrop = collector.Count();
      const std::string failed = attempt + "127.0.0.99 -> 0 (address changed)\n";
      EXPECT_TRUE(WaitUntil([&] { return Occurrences(client_.controls.Log(), failed) >= 2; }))
          << client_.controls.Log();
      EXPECT_EQ(collector.Count(), atDrop) << "data while the address names another device";
      std::strcpy(caller->text.data(), c.address);
    }
    if (!c.reconnects) {
      const size_t atDrop = collector.Count();
      std::this_thread::sleep_for(kQuiet);
      EXPECT_EQ(collector.Count(), atDrop);
      EXPECT_EQ(client_.controls.Log().find("Reconnect"), std::string::npos);
      EXPECT_EQ(client_.StartCapture(client), 0) << "a dropped client captures no more";
      EXPECT_EQ(sdk_.controls.ResumeConnection(c.address), 0);
      EXPECT_EQ(client_.controls.ResumeConnection(c.address), 1) << client_.controls.Log();
    }
    // The stream head again, and the data after it.
    EXPECT_TRUE(WaitUntil([&] {
      const std::vector<Collector::Buffer> buffers = collector.Buffers();
      const std::vector<size_t> at = heads(buffers);
      return at.size() == 2 && at[1] + 1 < buffers.size();
    })) << client_.controls.Log();
    const std::vector<Collector::Buffer> buffers = collector.Buffers();
    const std::vector<size_t> at = heads(buffers);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0], 0u);
    const std::vector<uint8_t> &after = buffers[at[1] + 1].bytes;
    EXPECT_TRUE(std::equal(after.begin(), after.end(), recording.bytes.begin() + 64)) << "the data after the head";
    if (c.reconnects) {
      EXPECT_NE(client_.controls.Log().find(attempt + c.address + " -> 1\n"), std::string::npos)
          << client_.controls.Log();
    }
    EXPECT_EQ(client_.Stop(client), 1);
    EXPECT_EQ(client_.controls.Counters(uint32_t(client)).buffers, collector.Count()) << "counted across the reconnect";
  }
}

// Logins and opens of slow devices answer after their delay and hold no lock
// meanwhile: calls to other devices go on. All slow calls run at once.
TEST_F(DeviceModes, SlowLoginsAndOpensLetOtherCallsGoOn) {
  const int slowOpenLogin = sdk_.LoginTo(kSlowOpen);
  ASSERT_GT(slowOpenLogin, 0);
  struct Case {
    const char *name;
    std::function<bool()> call;  // true when it succeeded; cleans up after itself
  };
  const Case cases[] = {
      {"login-delay: Login", [] { return Sdk().Logout(Sdk().LoginTo(kSlowLogin)) == 1; }},
      {"open-delay: RealPlay", [slowOpenLogin] { return Sdk().StopRealPlay(Sdk().Play(slowOpenLogin, 1)) == 1; }},
      {"open-delay: ClientStart",
       [] { return Client().Stop(Client().StartChannel(kSlowBoard, 0, &Collector::OnClientData)) == 1; }},
  };
  struct Slow {
    std::thread thread;
    std::atomic<bool> answered{false}, succeeded{false};
    Clock::duration took{};
  };
  std::vector<Slow> slow(std::size(cases));
  for (size_t i = 0; i < slow.size(); ++i)
    slow[i].thread = std::thread([&, i] {
      const auto began = Clock::now();
      slow[i].succeeded = cases[i].call();
      slow[i].took = Clock::now() - began;
      slow[i].answered = true;
    });
  // Into their waits (on a busy machine they may not be yet, which only
  // makes the check weaker).
  std::this_thread::sleep_for(100ms);
  const auto othersBegan = Clock::now();
  const int other = sdk_.LoginTo(kEmbedded);
  EXPECT_GT(other, 0);
  EXPECT_EQ(sdk_.StopRealPlay(sdk_.Play(other, 0)), 1);
  EXPECT_EQ(sdk_.Logout(other), 1);
  EXPECT_EQ(client_.Stop(client_.StartChannel(kBoard, 0, &Collector::OnClientData)), 1);
  // The other calls take milliseconds, on a busy machine too (recorded), and
  // the slow ones 2.5 s: other calls that waited for a slow one would return
  // only after it.
  const auto othersTook = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - othersBegan);
  RecordProperty("other_calls_ms", std::to_string(othersTook.count()));
  for (size_t i = 0; i < slow.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(slow[i].answered) << "the other calls waited for the slow one";
  }
  for (size_t i = 0; i < slow.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    slow[i].thread.join();
    EXPECT_TRUE(slow[i].succeeded) << sdk_.controls.Log() << client_.controls.Log();
    EXPECT_GE(slow[i].took, kDelay);
  }
}

// Logins of a hanging device answer 0 only once released; meanwhile other
// logins, plays and stops go on.
TEST_F(DeviceModes, HungLoginsWaitForTheirReleaseWithoutHoldingTheLibrary) {
  std::atomic<int> answers[2] = {-1, -1};
  std::vector<std::thread> hung;
  for (std::atomic<int> &answer : answers) hung.emplace_back([&answer] { answer = Sdk().LoginTo(kHanging); });
  // Into their hang (on a busy machine they may not be yet, which only makes
  // the check weaker).
  std::this_thread::sleep_for(100ms);
  auto others = std::async(std::launch::async, [] {
    const int id = Sdk().LoginTo(kEmbedded);
    const bool played = Sdk().StopRealPlay(Sdk().Play(id, 0)) == 1;
    return id > 0 && played && Sdk().Logout(id) == 1;
  });
  const bool wentOn = others.wait_for(testsupport::kHangLimit) == std::future_status::ready;
  EXPECT_TRUE(wentOn) << "the other calls wait for the hung logins";
  for (const std::atomic<int> &answer : answers) EXPECT_EQ(answer, -1) << "answered before the release";

  uint32_t released = 0;
  EXPECT_TRUE(WaitUntil([&] { return (released += sdk_.controls.ReleaseHungLogins()) == 2; }));
  for (std::thread &thread : hung) thread.join();
  EXPECT_TRUE(others.get());
  for (const std::atomic<int> &answer : answers) EXPECT_EQ(answer, 0);
  EXPECT_EQ(Occurrences(sdk_.controls.Log(), "Login 127.0.0.30:8101 admin -> 0 (released while hung)\n"), 2u)
      << sdk_.controls.Log();
  EXPECT_EQ(sdk_.controls.Open().first, 0u);
}

// A device that drops its connection at a login's second real play: that
// play answers 0, the login and the play it started end, the exception is
// raised for the login, and every login counts its own plays, failed ones
// too.
TEST_F(DeviceModes, TheConnectionDropsAtTheRealPlayOfItsNumber) {
  static testsync::Tally exceptions;
  static std::atomic<int> lastLogin{0};
  sdk_.SetMessageCallback([](int message, int loginId, char *, uint32_t) {
    if (message == DEVICE_MESSAGE_EXCEPTION) {
      lastLogin = loginId;
      exceptions.Add();
    }
    return 1;
  });
  struct Case {
    const char *name;
    uint32_t firstChannel;  // of the login's first play; channel 2 does not exist
    uint32_t firstAnswer;   // 0: that play fails, else it starts
  };
  const Case cases[] = {{"after a play that started", 0, 1}, {"after a play that failed", 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sdk_.controls.ClearLog();
    const int id = sdk_.LoginTo(kDropping);
    ASSERT_GT(id, 0);
    const uint32_t first = sdk_.Play(id, c.firstChannel);
    EXPECT_EQ(first != 0, c.firstAnswer != 0) << sdk_.controls.Log();
    const size_t before = exceptions.Count();
    EXPECT_EQ(sdk_.Play(id, 1), 0u);
    EXPECT_NE(sdk_.controls.Log().find("RealPlay " + std::to_string(id) + " 1 -> 0 (connection dropped)\n"),
              std::string::npos)
        << sdk_.controls.Log();
    ASSERT_TRUE(exceptions.WaitFor(before + 1, testsupport::kHangLimit));
    EXPECT_EQ(lastLogin, id);
    EXPECT_EQ(sdk_.controls.Open(), std::make_pair(0u, 0u)) << "the login and its play ended";
    EXPECT_EQ(sdk_.Play(id, 0), 0u);
    EXPECT_NE(sdk_.controls.Log().find("RealPlay " + std::to_string(id) + " 0 -> 0 (unknown login)\n"),
              std::string::npos)
        << sdk_.controls.Log();
    EXPECT_EQ(sdk_.Logout(id), 0);
  }
  sdk_.SetMessageCallback(nullptr);
}

// A device that writes GBK reports its names in GBK, cut to the field's 31
// bytes without splitting a character; the same names of a UTF-8 device stay
// UTF-8.
TEST_F(DeviceModes, NamesAreReportedInTheDevicesEncoding) {
  const std::string bei = "\xB1\xB1", men = "\xC3\xC5";  // 北 and 门 in GBK
  std::string sixteen, sixteenGbk;
  for (int i = 0; i < 8; ++i) {
    sixteen += "北门";
    sixteenGbk += bei + men;
  }
  struct Case {
    std::string name, gbk, utf8;
  };
  const Case cases[] = {
      {"北门 Recorder", bei + men + " Recorder", "北门 Recorder"},
      {"Gate", "Gate", "Gate"},
      {sixteen, sixteenGbk.substr(0, 30), sixteen.substr(0, 30)},
      {"A" + sixteen, "A" + sixteenGbk.substr(0, 30), "A" + sixteen.substr(0, 30)},
      {"AB" + sixteen, "AB" + sixteenGbk.substr(0, 28), "AB" + sixteen.substr(0, 27)},
      {"Cam 😀", "Cam ?", "Cam 😀"},
  };
  for (const char *names : {"gbk", "utf-8"}) {
    SCOPED_TRACE(names);
    std::string text = Device("named", false, std::string("names = ") + names + "\nname = " + cases[0].name + "\n");
    text.replace(text.find("channels = 2"), 12, "channels = " + std::to_string(std::size(cases)));
    for (size_t c = 0; c < std::size(cases); ++c)
      text += "name." + std::to_string(c + 1) + " = " + cases[c].name + "\n";
    ASSERT_EQ(sdk_.controls.LoadConfig(WriteConfig("names.conf", text).c_str()), 1) << sdk_.controls.Log();
    DEVICE_LOGIN_INFO info{};
    ASSERT_GT(sdk_.Login("named", kPort, kUser, kPassword, &info), 0);
    const bool gbk = std::string(names) == "gbk";
    EXPECT_EQ(std::string(info.szDeviceName), gbk ? cases[0].gbk : cases[0].utf8);
    for (size_t c = 0; c < std::size(cases); ++c) {
      SCOPED_TRACE(cases[c].name);
      EXPECT_EQ(std::string(info.szChannelNames[c]), gbk ? cases[c].gbk : cases[c].utf8);
    }
  }
}

// Any file of at least a byte serves as a channel: data of no known format,
// damaged recordings, files shorter than 64 bytes or than their head. The
// first buffer is the file's start, then the data after the head (the whole
// file when there is none) loops, paced, as it is in the file.
TEST_F(DeviceModes, AnyFileServesAsAChannel) {
  std::mt19937 random(20240611);
  const auto noise = [&](size_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t &b : bytes) b = uint8_t(random());
    return bytes;
  };
  const std::vector<uint8_t> &recording = Recordings()[0].bytes;
  std::vector<uint8_t> overwritten = recording;
  for (size_t at = 100; at + 16 < overwritten.size(); at += 997)
    std::fill_n(overwritten.begin() + ptrdiff_t(at), 16, uint8_t(0xFF));
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t head;
  };
  const Case cases[] = {
      {"noise", noise(100000), 64},
      {"one byte", noise(1), 64},
      {"shorter than 64 bytes and the head", noise(40), 64},
      {"shorter than 64 bytes, not the head", noise(30), 8},
      {"shorter than the head", noise(100), 200},
      {"recording cut short", {recording.begin(), recording.begin() + ptrdiff_t(recording.size() * 3 / 5)}, 64},
      {"recording cut in its head", {recording.begin(), recording.begin() + 40}, 64},
      {"recording with bytes overwritten", overwritten, 64},
  };
  constexpr double kPass = 0.2;  // seconds
  std::string text = "[files]\ntype = embedded\nport = " + std::to_string(kPort) + "\nuser = " + kUser +
                     "\npassword = " + kPassword + "\nchannels = " + std::to_string(std::size(cases) + 1) +
                     "\nduration = " + std::to_string(kPass) + "\nrecording = empty.bin\n";
  std::ofstream(SampleFolder() / "empty.bin").flush();
  for (size_t c = 0; c < std::size(cases); ++c) {
    const std::string file = "any" + std::to_string(c) + ".bin";
    std::ofstream(SampleFolder() / file, std::ios::binary)
        .write(reinterpret_cast<const char *>(cases[c].bytes.data()), std::streamsize(cases[c].bytes.size()));
    text += "recording." + std::to_string(c + 1) + " = " + file + "\nhead." + std::to_string(c + 1) + " = " +
            std::to_string(cases[c].head) + "\n";
  }
  ASSERT_EQ(sdk_.controls.LoadConfig(WriteConfig("files.conf", text).c_str()), 1) << sdk_.controls.Log();
  DEVICE_LOGIN_INFO info{};
  const int id = sdk_.Login("files", kPort, kUser, kPassword, &info);
  ASSERT_GT(id, 0);
  EXPECT_EQ(sdk_.Play(id, uint32_t(std::size(cases))), 0u);
  EXPECT_NE(sdk_.controls.Log().find("empty.bin is empty)"), std::string::npos) << sdk_.controls.Log();

  for (size_t c = 0; c < std::size(cases); ++c) {
    const Case &k = cases[c];
    SCOPED_TRACE(k.name);
    const size_t size = k.bytes.size(), first = std::min<size_t>(size, std::max<size_t>(k.head, 64));
    const std::vector<uint8_t> pass(k.bytes.begin() + ptrdiff_t(k.head < size ? k.head : 0), k.bytes.end());
    Collector collector;
    const auto began = Clock::now();
    const uint32_t play = sdk_.Play(id, uint32_t(c));
    ASSERT_EQ(sdk_.SetRealDataCallBack(play, &Collector::OnRealData, &collector), 1) << sdk_.controls.Log();
    EXPECT_TRUE(WaitUntil([&] { return collector.Bytes() >= first + 2 * pass.size(); })) << "two passes";
    EXPECT_EQ(sdk_.StopRealPlay(play), 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();

    const std::vector<Collector::Buffer> buffers = collector.Buffers();
    ASSERT_FALSE(buffers.empty());
    EXPECT_EQ(buffers[0].type, STANDIN_DATA_HEAD);
    EXPECT_EQ(buffers[0].bytes, std::vector<uint8_t>(k.bytes.begin(), k.bytes.begin() + ptrdiff_t(first)));
    const std::vector<uint8_t> data = collector.Data();
    ASSERT_GE(data.size(), pass.size());
    EXPECT_TRUE(std::equal(pass.begin(), pass.end(), data.begin())) << "the first pass is the file after its head";
    // Paced: no more than the passes that were due, and a buffer of them.
    EXPECT_LE(double(data.size()), double(pass.size()) * (seconds / kPass + 1) + 4096) << "not paced";
    EXPECT_EQ(sdk_.controls.Counters(play).bytes, collector.Bytes());
  }
}

// What a collector received is what the handle's counters count: as many
// buffers and bytes, and the same hash.
void ExpectCounted(const Controls &controls, uint32_t handle, Collector &collector) {
  const std::vector<Collector::Buffer> buffers = collector.Buffers();
  uint64_t hash = 0xcbf29ce484222325ull, bytes = 0;
  for (const Collector::Buffer &buffer : buffers) {
    hash = Fnv1a(hash, buffer.bytes.data(), buffer.bytes.size());
    bytes += buffer.bytes.size();
  }
  const StandinCounters counted = controls.Counters(handle);
  EXPECT_EQ(counted.buffers, buffers.size());
  EXPECT_EQ(counted.bytes, bytes);
  EXPECT_EQ(counted.hash, hash);
}

// Milliseconds from one time to another, as failures show them.
long long Ms(Clock::duration span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); }

// The bytes of one pass of the first sample recording: what loops after its
// head, in a second.
size_t PassBytes() { return Recordings()[0].bytes.size() - Recordings()[0].head; }

// However the network hands a channel's data over, in random pieces, in
// bursts or after a stall, the receiver gets what a kind channel of the same
// recording sends, in order and across the loop, as the counters count it.
// Each device's second channel turns its modes off again (key.2) and is
// that kind channel: it sends whole chunks.
TEST_F(DeviceModes, HowTheNetworkHandsDataOverLeavesTheBytesAsTheyAre) {
  struct Case {
    const char *name;
    bool board;
    std::string keys;
  };
  const Case cases[] = {
      {"random pieces", false, "pieces = random\n"},
      {"random pieces of a board", true, "pieces = random\n"},
      {"random pieces of at most 3 bytes", false, "pieces = random\nchunk = 3\nchunk.2 = 4096\n"},
      {"bursts", false, "bursts = 300\n"},
      {"a stall", false, "stall = 300\nstall-after = 200\n"},
      {"all of them", true, "pieces = random\nbursts = 300\nstall = 300\nstall-after = 200\n"},
  };
  std::string text;
  for (size_t i = 0; i < std::size(cases); ++i)
    text += Device("net" + std::to_string(i), cases[i].board,
                   cases[i].keys + "pieces.2 = chunk\nbursts.2 = 0\nstall.2 = 0\n");
  Serve("network.conf", text);
  const SampleRecording &recording = Recordings()[0];
  const size_t pass = PassBytes(), chunk = std::min<size_t>(4096, pass);
  struct Channel {
    Collector collector;
    uint32_t handle = 0;
  };
  // All at once: each pair on its own device, channel 1 with the modes.
  std::vector<std::array<Channel, 2>> channels(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    for (uint8_t c = 0; c < 2; ++c) {
      Channel &channel = channels[i][c];
      channel.handle = Receive(("net" + std::to_string(i)).c_str(), cases[i].board, c, channel.collector);
    }
  // More than two passes each, across the loop.
  for (auto &pair : channels)
    for (Channel &channel : pair)
      EXPECT_TRUE(WaitUntil([&] { return channel.collector.Bytes() >= 64 + 2 * pass + chunk; }));
  for (size_t i = 0; i < std::size(cases); ++i)
    for (Channel &channel : channels[i]) EXPECT_EQ(StopReceiving(cases[i].board, channel.handle), 1);

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Controls &controls = cases[i].board ? client_.controls : sdk_.controls;
    Collector &modal = channels[i][0].collector, &kind = channels[i][1].collector;
    const std::vector<Collector::Buffer> buffers = modal.Buffers();
    ASSERT_FALSE(buffers.empty());
    EXPECT_EQ(buffers[0].bytes, std::vector<uint8_t>(recording.bytes.begin(), recording.bytes.begin() + 64));
    const std::vector<uint8_t> data = modal.Data(), expected = kind.Data();
    const size_t common = std::min(data.size(), expected.size());
    ASSERT_GT(common, 2 * pass);
    EXPECT_TRUE(std::equal(recording.bytes.begin() + recording.head, recording.bytes.end(), data.begin()))
        << "the first pass is the recording after its head";
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + ptrdiff_t(common), expected.begin()))
        << "the bytes differ from those of the kind channel";
    const std::vector<Collector::Buffer> kindBuffers = kind.Buffers();
    EXPECT_TRUE(std::all_of(kindBuffers.begin() + 1, kindBuffers.end(), [chunk](const Collector::Buffer &b) {
      return b.bytes.size() == chunk;
    })) << "the second channel's modes are not off";
    for (Channel &channel : channels[i]) ExpectCounted(controls, channel.handle, channel.collector);
  }
}

// Random pieces are of 1 to `chunk` bytes and of many sizes, paced so that
// a pass still takes its time. The sizes follow from the device and the
// channel: a second play of the channel gets the same, another channel
// others.
TEST_F(DeviceModes, RandomPiecesVaryWithinTheChunkAndRepeatForTheirChannel) {
  constexpr size_t kChunk = 256;
  Serve("pieces.conf", Device("pieces", false, "pieces = random\nchunk = " + std::to_string(kChunk) + "\n"));
  const size_t pass = PassBytes();
  ASSERT_GT(pass, 5 * kChunk);
  struct Play {
    const char *name;
    uint8_t channel;
    Collector collector;
    uint32_t handle = 0;
    Clock::time_point began{};
  };
  Play plays[] = {{"channel 1", 0, {}}, {"channel 1 again", 0, {}}, {"channel 2", 1, {}}};
  for (Play &play : plays) {
    play.began = Clock::now();
    play.handle = Receive("pieces", false, play.channel, play.collector);
  }
  for (Play &play : plays) EXPECT_TRUE(WaitUntil([&] { return play.collector.Bytes() >= 64 + pass; }));
  for (Play &play : plays) EXPECT_EQ(sdk_.StopRealPlay(play.handle), 1);

  std::vector<std::vector<size_t>> sizes;
  for (Play &play : plays) {
    SCOPED_TRACE(play.name);
    const std::vector<Collector::Buffer> buffers = play.collector.Buffers();
    std::vector<size_t> own;
    size_t data = 0;
    for (size_t i = 1; i < buffers.size(); ++i) {
      // The piece that completes the first pass was due no sooner than
      // (pass - kChunk) / pass of a second after the start.
      if (data < pass && data + buffers[i].bytes.size() >= pass) {
        EXPECT_GE(Ms(buffers[i].at - play.began), 800) << "a pass came sooner than its time";
      }
      data += buffers[i].bytes.size();
      own.push_back(buffers[i].bytes.size());
    }
    ASSERT_FALSE(own.empty());
    EXPECT_GE(*std::min_element(own.begin(), own.end()), 1u);
    EXPECT_LE(*std::max_element(own.begin(), own.end()), kChunk);
    EXPECT_LE(*std::min_element(own.begin(), own.end()), kChunk / 8) << "no small pieces";
    EXPECT_GE(*std::max_element(own.begin(), own.end()), kChunk * 7 / 8) << "no large pieces";
    EXPECT_GE(std::set<size_t>(own.begin(), own.end()).size(), std::min(own.size(), kChunk) / 3) << "few sizes";
    ExpectCounted(sdk_.controls, play.handle, play.collector);
    sizes.push_back(std::move(own));
  }
  const size_t compared = std::min({sizes[0].size(), sizes[1].size(), sizes[2].size()});
  const auto first = [compared](const std::vector<size_t> &all) {
    return std::vector<size_t>(all.begin(), all.begin() + ptrdiff_t(compared));
  };
  EXPECT_EQ(first(sizes[0]), first(sizes[1])) << "the same channel, other sizes";
  EXPECT_NE(first(sizes[0]), first(sizes[2])) << "another channel, the same sizes";
}

// A device whose network holds the data back sends nothing for the burst's
// span after the head, then all that became due meanwhile (two passes of a
// second each) at once, then nothing again, then the next burst.
TEST_F(DeviceModes, BurstsLeaveSpansWithoutDataThenBringWhatBecameDue) {
  constexpr auto kBurst = 2000ms;
  // Well below the burst: a busy machine delivers late, never early.
  constexpr auto kQuietAtLeast = 1000ms;
  Serve("bursts.conf", Device("bursts", false, "bursts = " + Milliseconds(kBurst) + "\n"));
  Collector collector;
  const uint32_t play = Receive("bursts", false, 0, collector);
  // Where data came after a quiet span: the first burst, then the second.
  const auto afterQuiet = [&](const std::vector<Collector::Buffer> &buffers) {
    std::vector<size_t> at;
    for (size_t i = 1; i < buffers.size(); ++i)
      if (buffers[i].at - buffers[i - 1].at >= kQuietAtLeast) at.push_back(i);
    return at;
  };
  EXPECT_TRUE(WaitUntil([&] { return afterQuiet(collector.Buffers()).size() >= 2; })) << "the bursts did not come";
  EXPECT_EQ(sdk_.StopRealPlay(play), 1);
  const std::vector<Collector::Buffer> buffers = collector.Buffers();
  const std::vector<size_t> bursts = afterQuiet(buffers);
  ASSERT_GE(bursts.size(), 2u);
  EXPECT_EQ(bursts[0], 1u) << "data right after the head";
  size_t first = 0;
  for (size_t i = bursts[0]; i < bursts[1]; ++i) first += buffers[i].bytes.size();
  const size_t pass = PassBytes(), chunk = std::min<size_t>(4096, pass);
  EXPECT_NEAR(double(first), double(pass) * 2, double(chunk)) << "the first burst is not what became due";
  EXPECT_LT(Ms(buffers[bursts[1] - 1].at - buffers[bursts[0]].at), Ms(kQuietAtLeast)) << "the first burst came at pace";
  ExpectCounted(sdk_.controls, play, collector);
}

// A stall holds its channel's delivery inside the network. Stops wait for it
// as for a running callback, and no callback follows them (with
// stop-returns-at-once, the one more callback comes once the stall is over);
// what closes the connection ends it at once. Meanwhile the device's other
// channel keeps delivering.
TEST_F(DeviceModes, AStallHoldsStopsButNotTheEndOfTheConnection) {
  constexpr auto kAfter = 300ms;
  enum Outcome { kWaitsItOut, kReturnsAtOnce, kEndsIt };
  struct Case {
    const char *name;
    bool board;
    std::string keys;
    std::chrono::milliseconds stall;
    std::function<bool(int id, uint32_t handle)> end;  // true when it answered success
    Outcome outcome;
  };
  const auto stopPlay = [](int, uint32_t h) { return Sdk().StopRealPlay(h) == 1; };
  const auto dropFrom = [](const Controls &controls, int connections) {
    return [&controls, connections](int, uint32_t) { return controls.DropConnection("stalls") == connections; };
  };
  const Case cases[] = {
      {"StopRealPlay waits it out", false, "", 2000ms, stopPlay, kWaitsItOut},
      {"Logout waits it out", false, "", 2000ms, [](int id, uint32_t) { return Sdk().Logout(id) == 1; }, kWaitsItOut},
      {"ClientStop waits it out", true, "", 2000ms, [](int, uint32_t h) { return Client().Stop(int32_t(h)) == 1; },
       kWaitsItOut},
      {"a stop that returns at once", false, "stop-returns-at-once = yes\n", 3000ms, stopPlay, kReturnsAtOnce},
      {"Cleanup ends it", false, "", 60000ms, [](int, uint32_t) { return Sdk().Cleanup() == 1; }, kEndsIt},
      {"a lost connection ends it", false, "", 60000ms, dropFrom(Sdk().controls, 1), kEndsIt},
      {"a board's lost connection ends it", true, "", 60000ms, dropFrom(Client().controls, 2), kEndsIt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sdk_.Init();
    Serve("stall.conf", Device("stalls", c.board,
                               c.keys + "chunk = 1024\nstall.1 = " + Milliseconds(c.stall) +
                                   "\nstall-after.1 = " + Milliseconds(kAfter) + "\n"));
    Collector stalled, other;
    const auto began = Clock::now();
    int id = 0;
    uint32_t handles[2] = {};
    if (c.board) {
      Capture("stalls", stalled, &handles[0], 0);
      Capture("stalls", other, &handles[1], 1);
    } else {
      id = sdk_.LoginTo("stalls");
      handles[0] = sdk_.Play(id, 0);
      handles[1] = sdk_.Play(id, 1);
      ASSERT_EQ(sdk_.SetRealDataCallBack(handles[0], &Collector::OnRealData, &stalled), 1);
      ASSERT_EQ(sdk_.SetRealDataCallBack(handles[1], &Collector::OnRealData, &other), 1);
    }
    // The stall starts kAfter after the delivery started, which is before
    // its head came. Once the other channel, delivering at the same pace,
    // has brought two buffers while this one brought none, it has begun.
    ASSERT_TRUE(stalled.WaitFor(1));
    std::this_thread::sleep_until(stalled.Buffers()[0].at + kAfter);  // it cannot have begun before
    size_t atStall = 0;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      atStall = stalled.Count();
      return other.WaitFor(other.Count() + 2) && stalled.Count() == atStall;
    })) << "no stall, or the other channel stopped with it";
    // The stall ends no sooner than this after the start.
    const long long stallEnd = Ms(kAfter + c.stall);
    EXPECT_TRUE(c.end(id, handles[0])) << sdk_.controls.Log() << client_.controls.Log();
    const long long returned = Ms(Clock::now() - began);
    size_t more = 0;  // callbacks after the end returned
    if (c.outcome == kWaitsItOut) {
      EXPECT_GE(returned, stallEnd) << "returned within the stall";
    } else {
      EXPECT_LT(returned, stallEnd) << "waited for the stall";
    }
    if (c.outcome == kReturnsAtOnce) {
      more = 1;
      ASSERT_TRUE(stalled.WaitFor(atStall + 1));
      EXPECT_GE(Ms(stalled.Buffers().back().at - began), stallEnd) << "the one more callback came within the stall";
    }
    // That nothing comes after the end only a span of time can show.
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(stalled.Count(), atStall + more) << "callbacks after the end";
    if (c.board)
      for (uint32_t handle : handles) client_.Stop(int32_t(handle));
    sdk_.Cleanup();
  }
}

// After a stall, what the network held meanwhile comes at once, and the
// delivery goes on at its pace; the device's other channel delivered
// throughout.
TEST_F(DeviceModes, AfterAStallWhatWasHeldComesAtOnce) {
  constexpr auto kStall = 1500ms, kAfter = 300ms;
  Serve("stall.conf",
        Device("stalls", false,
               "chunk = 1024\nstall.1 = " + Milliseconds(kStall) + "\nstall-after.1 = " + Milliseconds(kAfter) + "\n"));
  Collector stalled, other;
  const auto began = Clock::now();
  const uint32_t play = Receive("stalls", false, 0, stalled), otherPlay = Receive("stalls", false, 1, other);
  // Where the data came again: after a gap of half the stall at least.
  const auto resumedAt = [&](const std::vector<Collector::Buffer> &buffers) {
    for (size_t i = 1; i < buffers.size(); ++i)
      if (buffers[i].at - buffers[i - 1].at >= kStall / 2) return i;
    return size_t(0);
  };
  // Until the stall's span of data came after it.
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<Collector::Buffer> buffers = stalled.Buffers();
    const size_t resumed = resumedAt(buffers);
    return resumed > 0 && buffers.back().at >= buffers[resumed].at + kStall;
  }));
  EXPECT_EQ(sdk_.StopRealPlay(play), 1);
  EXPECT_EQ(sdk_.StopRealPlay(otherPlay), 1);
  const std::vector<Collector::Buffer> buffers = stalled.Buffers();
  const size_t resumed = resumedAt(buffers);
  ASSERT_GT(resumed, 0u);
  const auto backAt = buffers[resumed].at;
  EXPECT_GE(Ms(backAt - began), Ms(kAfter + kStall)) << "the stall ended early";
  // Within half the stall after it: all that became due during it, more
  // than the pace brings in that time (half as much).
  const double pass = double(PassBytes()), dueInStall = pass * std::chrono::duration<double>(kStall).count();
  size_t caughtUp = 0;
  for (size_t i = resumed; i < buffers.size() && buffers[i].at <= backAt + kStall / 2; ++i)
    caughtUp += buffers[i].bytes.size();
  EXPECT_GE(double(caughtUp), 0.9 * dueInStall) << "what was held came at pace";
  // Then at pace: never more than was due since the start.
  const double seconds = std::chrono::duration<double>(buffers.back().at - began).count();
  EXPECT_LE(double(stalled.Bytes() - buffers[0].bytes.size()), pass * seconds + 1024) << "not paced";
  const std::vector<Collector::Buffer> others = other.Buffers();
  EXPECT_GE(std::count_if(others.begin(), others.end(),
                          [&](const Collector::Buffer &b) { return b.at > buffers[resumed - 1].at && b.at < backAt; }),
            3)
      << "the other channel stalled too";
  ExpectCounted(sdk_.controls, play, stalled);
}

}  // namespace
}  // namespace standin_test
