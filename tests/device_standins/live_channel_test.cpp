// Live channels end to end: what the stand-ins deliver opens and feeds
// stream players of the real library, whose pictures keep coming across the
// recordings' loops; the counters equal what the callbacks got; stops wait
// for a running callback and none runs after them; a dropped connection
// raises the exception message on an SDK thread and a new login works; a
// program that ends while its channels deliver ends cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/device_standins/standin_support.h"
#include "tests/support/wait_until.h"

namespace standin_test {
namespace {

using namespace std::chrono_literals;

class LiveChannels : public StandinTest {};

// The counters equal what the receiver got: the first buffer starts the
// recording, the first pass is the recording after its head, and more than
// two passes came.
void ExpectDelivered(const Controls &controls, uint32_t handle, StreamReceiver &receiver, const SampleRecording &r) {
  const StandinCounters counted = controls.Counters(handle), got = receiver.Received();
  EXPECT_EQ(counted.buffers, got.buffers);
  EXPECT_EQ(counted.bytes, got.bytes);
  EXPECT_EQ(counted.hash, got.hash);
  const std::vector<uint8_t> first = receiver.FirstBuffer(), data = receiver.Data();
  EXPECT_EQ(first.size(), std::max<size_t>(r.head, 64));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), r.bytes.begin()));
  std::vector<uint8_t> all = first;
  all.insert(all.end(), data.begin(), data.end());
  EXPECT_EQ(Fnv1a(0xcbf29ce484222325ull, all.data(), all.size()), got.hash) << "the data kept is what was counted";
  const size_t pass = r.bytes.size() - r.head;
  ASSERT_GT(data.size(), 2 * pass) << "more than two passes";
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + ptrdiff_t(pass), r.bytes.begin() + r.head));
}

// Pictures after a loop go on counting: frame numbers rise from picture to
// picture and time stamps never go back.
void ExpectRunningClock(StreamReceiver &receiver, size_t passPictures) {
  const auto clocks = receiver.PictureClocks();
  ASSERT_GT(clocks.size(), passPictures);
  for (size_t i = 1; i < clocks.size(); ++i) {
    EXPECT_GT(clocks[i].first, clocks[i - 1].first) << "picture " << i;
    EXPECT_GE(clocks[i].second, clocks[i - 1].second) << "picture " << i;
  }
}

TEST_F(LiveChannels, EveryFormatKeepsShowingPicturesAcrossTheLoop) {
  const int id = sdk_.LoginTo(kEmbedded);
  ASSERT_GT(id, 0);
  const std::vector<SampleRecording> &recordings = Recordings();
  std::vector<std::unique_ptr<StreamReceiver>> receivers;
  std::vector<uint32_t> plays;
  for (uint32_t c = 0; c < recordings.size(); ++c) {
    receivers.push_back(std::make_unique<StreamReceiver>(true));
    plays.push_back(sdk_.Play(id, c));
    ASSERT_GT(plays.back(), 0u);
    ASSERT_EQ(sdk_.SetRealDataCallBack(plays.back(), &StreamReceiver::OnRealData, receivers.back().get()), 1);
  }
  for (size_t c = 0; c < recordings.size(); ++c) {
    SCOPED_TRACE(recordings[c].file);
    // One pass holds `pictures` pictures: any more come after a loop.
    EXPECT_TRUE(receivers[c]->pictures.WaitFor(2 * recordings[c].pictures + 1, 30s))
        << receivers[c]->pictures.Count() << " pictures";
  }
  for (uint32_t play : plays) EXPECT_EQ(sdk_.StopRealPlay(play), 1);
  for (size_t c = 0; c < recordings.size(); ++c) {
    SCOPED_TRACE(recordings[c].file);
    EXPECT_EQ(receivers[c]->FirstType(), STANDIN_DATA_HEAD);
    ExpectDelivered(sdk_.controls, plays[c], *receivers[c], recordings[c]);
    ExpectRunningClock(*receivers[c], recordings[c].pictures);
  }
}

TEST_F(LiveChannels, BoardChannelsDeliverFromTheStartOfCapture) {
  StreamReceiver receiver(false);
  const int32_t client = client_.StartChannel(kBoard, 1, &StreamReceiver::OnClientData);
  ASSERT_GE(client, 1);
  receiver.ReceiveClient(client);
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(client_.controls.Counters(uint32_t(client)).buffers, 0u) << "nothing before the capture starts";
  ASSERT_EQ(client_.StartCapture(client), 1);
  const SampleRecording &r = Recordings()[0];
  EXPECT_TRUE(receiver.pictures.WaitFor(2 * r.pictures + 1, 30s)) << receiver.pictures.Count() << " pictures";
  EXPECT_EQ(client_.Stop(client), 1);
  ExpectDelivered(client_.controls, uint32_t(client), receiver, r);
  ExpectRunningClock(receiver, r.pictures);
  const std::string log = client_.controls.Log();
  EXPECT_NE(log.find("ClientStartCapture " + std::to_string(client) + " -> 1\n"), std::string::npos) << log;
}

// A data callback that holds one buffer until the test lets it go.
struct HeldCallback {
  testsync::Overlap inside;
  testsync::Gate gate;
  std::atomic<int> calls{0};
  std::atomic<bool> released{false};

  void Take() {
    if (++calls != 3) return;
    inside.Enter();
    gate.Pass();
    released = true;
    inside.Leave();
  }
  static void OnRealData(uint32_t, int, uint8_t *, uint32_t, void *user) { static_cast<HeldCallback *>(user)->Take(); }
  static HeldCallback *client;
  static void OnClientData(uint32_t, uint8_t *, uint32_t) { client->Take(); }
};
HeldCallback *HeldCallback::client = nullptr;

// Every way a delivery ends, called on another thread while a callback of
// it runs: it returns only after that callback did, and no callback runs
// after it.
TEST_F(LiveChannels, EndingWaitsForARunningCallbackAndNoneFollows) {
  struct Case {
    const char *name;
    bool board;
    std::function<void(int id, uint32_t handle)> end;
  };
  const Case cases[] = {
      {"StopRealPlay", false, [](int, uint32_t h) { EXPECT_EQ(Sdk().StopRealPlay(h), 1); }},
      {"Logout", false, [](int id, uint32_t) { EXPECT_EQ(Sdk().Logout(id), 1); }},
      {"Cleanup", false, [](int, uint32_t) { Sdk().Cleanup(); }},
      {"DropConnection", false,
       [](int, uint32_t) { EXPECT_EQ(Sdk().controls.DropConnection(kEmbedded), 1); }},
      {"ClientStop", true, [](int, uint32_t h) { EXPECT_EQ(Client().Stop(int32_t(h)), 1); }},
      {"DropConnection of a board", true,
       [](int, uint32_t) { EXPECT_EQ(Client().controls.DropConnection(kBoard), 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sdk_.Init();
    HeldCallback held;
    HeldCallback::client = &held;
    int id = 0;
    uint32_t handle = 0;
    if (c.board) {
      handle = uint32_t(client_.StartChannel(kBoard, 0, &HeldCallback::OnClientData));
      ASSERT_EQ(client_.StartCapture(int32_t(handle)), 1);
    } else {
      id = sdk_.LoginTo(kEmbedded);
      handle = sdk_.Play(id, 0);
      ASSERT_EQ(sdk_.SetRealDataCallBack(handle, &HeldCallback::OnRealData, &held), 1);
    }
    ASSERT_TRUE(held.inside.WaitForInside(1));
    std::atomic<bool> calling{false}, ended{false}, releasedFirst{false};
    std::thread ender([&] {
      calling = true;
      c.end(id, handle);
      releasedFirst = held.released.load();
      ended = true;
    });
    // An ending that does not wait returns within this time.
    while (!calling) std::this_thread::yield();
    std::this_thread::sleep_for(kQuiet);
    EXPECT_FALSE(ended) << "returned while the callback runs";
    held.gate.Open();
    ender.join();
    EXPECT_TRUE(releasedFirst);
    const int calls = held.calls;
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(held.calls, calls) << "a callback after the end";
    if (c.board) client_.Stop(int32_t(handle));
    sdk_.Cleanup();
  }
}

// The same ends called from inside the channel's own callback return at
// once, and the callback is not called again.
TEST_F(LiveChannels, EndingFromInsideTheCallback) {
  struct Own {
    std::function<int(Own &)> end;
    int id = 0;
    uint32_t handle = 0;
    std::atomic<int> calls{0};
    std::atomic<int> answer{-1};
    testsync::Tally ended;
    void Take() {
      if (++calls != 2) return;
      answer = end(*this);
      ended.Add();
    }
  };
  struct Case {
    const char *name;
    bool board;
    std::function<int(Own &)> end;
  };
  const Case cases[] = {
      {"StopRealPlay", false, [](Own &o) { return Sdk().StopRealPlay(o.handle); }},
      {"Logout", false, [](Own &o) { return Sdk().Logout(o.id); }},
      {"Cleanup", false, [](Own &o) { return Sdk().Cleanup(); }},
      {"ClientStop", true, [](Own &o) { return Client().Stop(int32_t(o.handle)); }},
  };
  static Own *client = nullptr;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sdk_.Init();
    Own own;
    own.end = c.end;
    client = &own;
    if (c.board) {
      own.handle = uint32_t(client_.StartChannel(kBoard, 0, [](uint32_t, uint8_t *, uint32_t) { client->Take(); }));
      ASSERT_EQ(client_.StartCapture(int32_t(own.handle)), 1);
    } else {
      own.id = sdk_.LoginTo(kEmbedded);
      own.handle = sdk_.Play(own.id, 0);
      ASSERT_EQ(sdk_.SetRealDataCallBack(
                    own.handle, [](uint32_t, int, uint8_t *, uint32_t, void *user) { static_cast<Own *>(user)->Take(); },
                    &own),
                1);
    }
    ASSERT_TRUE(own.ended.WaitFor(1, testsupport::kHangLimit)) << "the end from inside the callback did not return";
    EXPECT_EQ(own.answer, 1);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(own.calls, 2) << "a callback after the end";
    sdk_.Cleanup();
  }
}

struct Messages {
  static inline std::mutex lock;
  static inline std::vector<std::pair<int, int>> seen;
  static inline std::vector<std::thread::id> threads;
  static inline testsync::Tally tally;
  static int OnMessage(int message, int loginId, char *, uint32_t) {
    {
      std::lock_guard hold(lock);
      seen.emplace_back(message, loginId);
      threads.push_back(std::this_thread::get_id());
    }
    tally.Add();
    return 1;
  }
};

TEST_F(LiveChannels, ADroppedConnectionRaisesTheExceptionAndALaterLoginWorks) {
  sdk_.SetMessageCallback(&Messages::OnMessage);
  const int id = sdk_.LoginTo(kEmbedded);
  const uint32_t play = sdk_.Play(id, 0);
  auto receiver = std::make_unique<StreamReceiver>(true);
  ASSERT_EQ(sdk_.SetRealDataCallBack(play, &StreamReceiver::OnRealData, receiver.get()), 1);
  ASSERT_TRUE(receiver->buffers.WaitFor(3, testsupport::kHangLimit));

  const size_t before = Messages::tally.Count();
  EXPECT_EQ(sdk_.controls.DropConnection(kEmbedded), 1);
  const StandinCounters atDrop = sdk_.controls.Counters(play);
  ASSERT_TRUE(Messages::tally.WaitFor(before + 1, testsupport::kHangLimit));
  {
    std::lock_guard hold(Messages::lock);
    EXPECT_EQ(Messages::seen.back(), std::make_pair(DEVICE_MESSAGE_EXCEPTION, id));
    EXPECT_NE(Messages::threads.back(), std::this_thread::get_id()) << "raised on the caller's stack";
  }
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(sdk_.controls.Counters(play).buffers, atDrop.buffers) << "delivery goes on after the drop";
  EXPECT_EQ(receiver->Received().buffers, atDrop.buffers);
  EXPECT_EQ(sdk_.Play(id, 0), 0u) << "the dropped login is gone";
  EXPECT_EQ(sdk_.StopRealPlay(play), 0);
  EXPECT_EQ(sdk_.Logout(id), 0);
  EXPECT_NE(sdk_.controls.Log().find("DropConnection 127.0.0.1 -> 1\n"), std::string::npos);

  const int again = sdk_.LoginTo(kEmbedded);
  EXPECT_GT(again, id);
  const uint32_t replay = sdk_.Play(again, 0);
  receiver = std::make_unique<StreamReceiver>(true);
  ASSERT_EQ(sdk_.SetRealDataCallBack(replay, &StreamReceiver::OnRealData, receiver.get()), 1);
  EXPECT_TRUE(receiver->pictures.WaitFor(1, 30s));
  EXPECT_EQ(sdk_.StopRealPlay(replay), 1);
  EXPECT_EQ(sdk_.controls.DropConnection(kEmbedded), 1) << "the new login";
  EXPECT_EQ(sdk_.controls.DropConnection(kEmbedded), 0);
  sdk_.SetMessageCallback(nullptr);
}

// Run by the test below in a process of its own: a program ends without a
// cleanup while thirty-two channels deliver a byte a callback, as fast as
// they can to catch up, and one of them stalls for a minute.
TEST_F(LiveChannels, DISABLED_ExitWhileChannelsDeliver) {
  constexpr int kChannels = 32;
  const std::string text = std::string("[busy]\ntype = embedded\nport = ") + std::to_string(kPort) +
                           "\nuser = " + kUser + "\npassword = " + kPassword +
                           "\nchannels = " + std::to_string(kChannels) + "\nrecording = " + Recordings()[0].file +
                           "\nduration = 0.01\nchunk = 1\nstall.1 = 60000\nstall-after.1 = 0\n";
  ASSERT_EQ(sdk_.controls.LoadConfig(WriteConfig("busy.conf", text).c_str()), 1) << sdk_.controls.Log();
  static std::atomic<uint64_t> bytes{0};
  // The last exit handler to run, as a program's that takes its time: the
  // deliveries go on meanwhile, after everything made since has gone.
  std::atexit([] {
    const uint64_t atExit = bytes;
    testsupport::WaitUntil([atExit] { return bytes > atExit + 100000; });
  });
  const int id = sdk_.LoginTo("busy");
  for (uint32_t c = 0; c < kChannels; ++c)
    ASSERT_EQ(sdk_.SetRealDataCallBack(
                  sdk_.Play(id, c), [](uint32_t, int, uint8_t *, uint32_t length, void *) { bytes += length; },
                  nullptr),
              1);
  ASSERT_TRUE(testsupport::WaitUntil([] { return bytes > 64 * kChannels + 100000; }));
  std::exit(0);
}

// A program that ends while its channels deliver, one of them stalled,
// without a cleanup: its exit waits for none of them, and the deliveries
// that go on while its exit handlers run trouble nothing.
TEST(LiveChannelEnd, AProgramEndsWhileItsChannelsDeliver) {
  const std::string filter = "--gtest_filter=LiveChannels.DISABLED_ExitWhileChannelsDeliver";
  // The sanitizer's leak check stops every thread at the exit, which the
  // threads that go on delivering make it fail at: it is off in the child.
  const char *options = std::getenv("ASAN_OPTIONS");
  const std::string sanitizer = "ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") + ":detect_leaks=0";
  std::vector<char *> environment;
  for (char **variable = environ; *variable != nullptr; ++variable)
    if (std::string_view(*variable).substr(0, 13) != "ASAN_OPTIONS=") environment.push_back(*variable);
  environment.push_back(const_cast<char *>(sanitizer.c_str()));
  environment.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execle("/proc/self/exe", "device_standin_tests", "--gtest_also_run_disabled_tests", filter.c_str(), nullptr,
           environment.data());
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  const bool ended =
      testsupport::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, testsupport::kHangLimit);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace standin_test
