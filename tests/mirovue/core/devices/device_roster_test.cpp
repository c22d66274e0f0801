// The device roster without a window: logins removed while under way,
// failed logins, reconnections whose stream restarts fail, stopped channels
// whose data comes late, and board channels whose data stops without a word,
// against the stand-in device libraries
// serving a recording of the fixture writer as live channels. The roster's
// answers reach the test's thread through a doorbell it rings out while it
// waits, as the window's event loop does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"
#include "mirovue/core/devices/device_roster.h"
#include "mirovue/core/threads/doorbell.h"
#include "tests/mirovue/held_input.h"
#include "tests/mirovue/standin_folder.h"
#include "tests/mirovue/standin_library.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

// The calls logged whose line starts with call.
size_t CountCalls(const StandinLibrary &library, const std::string &call) {
  const std::string log = "\n" + library.Log();
  size_t count = 0;
  for (size_t at = log.find("\n" + call); at != std::string::npos; at = log.find("\n" + call, at + 1)) ++count;
  return count;
}

constexpr char kAddress[] = "127.0.0.1";
constexpr char kBoardAddress[] = "127.0.0.2";

// The roster's news, in order: "added 127.0.0.1", "offline 127.0.0.1",
// "login failed 127.0.0.1 0", and what the cells' feeds did, told through
// the cell model: "preview 2 Gate recorder:1", "lost 2", "silent 2",
// "back 2".
struct RosterNews : DeviceRoster::Listener {
  explicit RosterNews(CellModel &model)
      : feeds(model.OnFeedEvent([this, &model](int cell, CellModel::FeedEvent event) {
          const std::string at = std::to_string(cell);
          switch (event) {
            case CellModel::FeedEvent::Started: {
              const std::u16string label = model.CurrentFile(cell);
              news.push_back("preview " + at + " " + std::string(label.begin(), label.end()));
              break;
            }
            case CellModel::FeedEvent::Lost:
              news.push_back("lost " + at);
              break;
            case CellModel::FeedEvent::Silent:
              news.push_back("silent " + at);
              break;
            case CellModel::FeedEvent::Back:
              news.push_back("back " + at);
              break;
            case CellModel::FeedEvent::Unrecognised:
              news.push_back("unrecognised " + at);
              break;
          }
        })) {}
  std::vector<std::string> news;
  static std::string Address(const DEVICE_ITEM &device) { return std::string(device.szAddress.begin(), device.szAddress.end()); }
  void OnDeviceAdded(const DEVICE_ITEM &device) override { news.push_back("added " + Address(device)); }
  void OnDeviceStateChanged(const DEVICE_ITEM &device, DeviceRoster::DeviceState state) override {
    const char *kind = state == DeviceRoster::DeviceState::Added     ? "logged in "
                       : state == DeviceRoster::DeviceState::Offline ? "offline "
                                                                     : "online ";
    news.push_back(kind + Address(device));
  }
  void OnDeviceRemoved(const DEVICE_ITEM &device) override { news.push_back("removed " + Address(device)); }
  void OnLoginFailed(const DEVICE_ITEM &device, int answer) override {
    news.push_back("login failed " + Address(device) + " " + std::to_string(answer));
  }
  CellModel::Subscription feeds;
};

class DeviceRosterRules : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(sdk.handle, nullptr) << "the stand-in SDK was not bound";
    ASSERT_TRUE(fs::exists(StandinFolder() / "live.v30"));
    Serve("");
  }
  void TearDown() override {
    if (sdk.handle == nullptr) return;
    roster.RemoveAllDevices();
    EXPECT_TRUE(Until([&] { return !roster.IsBusy(); }));
    EXPECT_TRUE(Until([&] { return !players.Pending(); }));
    EXPECT_EQ(sdk.OpenLogins(), 0u) << sdk.Log();
    EXPECT_EQ(sdk.OpenStreams(), 0u) << sdk.Log();
    EXPECT_EQ(client.OpenStreams(), 0u) << client.Log();
  }

  // The device at kAddress: Gate recorder, admin / 1234, channels serving
  // the recording, with extra settings of the stand-in's; and a board at
  // kBoardAddress with two channels serving it. The call logs start empty.
  void Serve(const std::string &extra, int channels = 4) {
    const fs::path path = StandinFolder() / "devices.conf";
    std::ofstream(path) << "[" << kAddress << "]\ntype = embedded\nport = 8101\nuser = admin\npassword = 1234\n"
                        << "name = Gate recorder\nchannels = " << channels << "\nrecording = live.v30\n"
                        << "duration = 4\n"
                        << extra << "\n\n[" << kBoardAddress << "]\ntype = board\nchannels = 2\n"
                        << "recording = live.v30\nduration = 4\n";
    ASSERT_EQ(sdk.load(path.c_str()), 1) << sdk.Log();
    ASSERT_EQ(client.load(path.c_str()), 1) << client.Log();
    sdk.clearLog();
    client.clearLog();
  }
  // Waits until done holds, handling the answers as they come.
  bool Until(const std::function<bool()> &done) {
    return testsupport::WaitUntil([&] {
      bell.RunPosted();
      return done();
    });
  }
  DeviceRoster::Adding Add(const char16_t *password = u"1234") {
    return roster.AddDevice(DEVICE_TYPE_EMBEDDED, u"127.0.0.1", 8101, u"admin", password, 0);
  }
  // The device at kAddress, once its adding has come to an end.
  DEVICE_ITEM *Added(const char16_t *password = u"1234") {
    if (Add(password) != DeviceRoster::Adding::Started) return nullptr;
    if (!Until([&] { return !roster.IsBusy(); })) return nullptr;
    return roster.Devices().empty() ? nullptr : roster.Devices().front().get();
  }
  // Every previewing channel of the device has its stream.
  static bool StreamsStarted(const DEVICE_ITEM *device) {
    for (uint32_t c = 0; c < device->nChannelCount; ++c)
      if (ChannelPreviews(*device, c) && device->hRealPlay[c] == 0) return false;
    return true;
  }
  // Channel c of the device previews into cell c, linked to it.
  bool EachChannelInItsCell(const DEVICE_ITEM *device) const {
    for (uint32_t c = 0; c < device->nChannelCount; ++c)
      if (PreviewCell(*device, c) != int(c) || model.Cell(int(c)).link != ChannelLink{device->nSerial, int(c)})
        return false;
    return true;
  }
  // Loses the device's connection past its login's first second, within
  // which the library's exception messages are ignored.
  bool LoseConnection(const DEVICE_ITEM *device) {
    if (!Until([device] { return TickCount() > device->dwLoginTick + 1000; })) return false;
    if (sdk.drop(kAddress) != 1) return false;
    return Until([device] { return !device->bOnline; });
  }

  CellModel model;
  Doorbell bell;
  RosterNews told{model};
  CellPlayers players{model, [this](std::function<void()> call) { bell.Post(std::move(call)); }};
  DeviceRoster roster{model, players, [this](std::function<void()> call) { bell.Post(std::move(call)); },
                      StandinFolder().string(), &told};
  // After the roster, which binds the libraries.
  StandinLibrary sdk{(StandinFolder() / DEVICE_SDK_LIBRARY).string()};
  StandinLibrary client{(StandinFolder() / NET_CLIENT_LIBRARY).string()};
};

// At the program's exit a recorder's streams end with its logout, which
// waits for their data callbacks together, instead of one stop after
// another: each cell is let go, and nothing of the device is left open.
TEST_F(DeviceRosterRules, AtTheExitOneLogoutEndsEveryStreamOfTheDevice) {
  DEVICE_ITEM *device = Added();
  ASSERT_NE(device, nullptr);
  for (uint32_t c = 0; c < 4; ++c) ASSERT_TRUE(roster.StartPreview(device, c, int(c)));
  ASSERT_TRUE(Until([&] { return StreamsStarted(device) && EachChannelInItsCell(device); })) << sdk.Log();
  ASSERT_TRUE(Until([&] { return sdk.OpenStreams() == 4; })) << sdk.Log();
  sdk.clearLog();
  roster.BeginExit();
  EXPECT_TRUE(roster.Devices().empty());
  for (int cell = 0; cell < 4; ++cell) EXPECT_FALSE(model.Cell(cell).link.Linked()) << cell;
  ASSERT_TRUE(Until([&] { return !roster.IsBusy(); }));
  EXPECT_EQ(CountCalls(sdk, "StopRealPlay "), 0u) << sdk.Log();
  EXPECT_EQ(CountCalls(sdk, "Logout "), 1u) << sdk.Log();
  EXPECT_EQ(sdk.OpenStreams(), 0u) << sdk.Log();
  EXPECT_EQ(sdk.OpenLogins(), 0u) << sdk.Log();
}

// A board previewing both its channels into cells 0 and 1, beside the
// embedded device's channel 0 in cell 2, every cell showing its player.
class SilentChannels : public DeviceRosterRules {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    DeviceRosterRules::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(client.handle, nullptr) << "the stand-in network client was not bound";
    embedded = Added();
    ASSERT_NE(embedded, nullptr);
    ASSERT_EQ(roster.AddDevice(DEVICE_TYPE_BOARD, u"127.0.0.2", 0, u"", u"", 2), DeviceRoster::Adding::Started);
    board = roster.Devices().back().get();
    for (uint32_t c = 0; c < 2; ++c) ASSERT_TRUE(roster.StartPreview(board, c, int(c)));
    ASSERT_TRUE(roster.StartPreview(embedded, 0, 2));
    ASSERT_TRUE(Until([&] {
      return board->hClient[0] != 0 && board->hClient[1] != 0 && embedded->hRealPlay[0] != 0 &&
             model.Cell(0).hPlayer.load() && model.Cell(1).hPlayer.load() && model.Cell(2).hPlayer.load();
    })) << client.Log()
        << sdk.Log();
    told.news.clear();
    client.clearLog();
  }

  // Drops the board's connection and answers a moment at which its
  // channels have been silent for the roster's limit while the embedded
  // channel, whose data comes on, has not: once the drop returns nothing
  // more comes from the board, and the embedded channel is fed again
  // after it (its second buffer counted after the drop is counted only
  // once the first was fed).
  Clock::time_point DropBoard() {
    EXPECT_EQ(client.drop(kBoardAddress), 2) << client.Log();
    const Clock::time_point dropped = Clock::now();
    EXPECT_TRUE(FedOnAfter(sdk, embedded->hRealPlay[0]));
    return dropped + DeviceRoster::kSilenceLimit;
  }
  // Waits until the stream got a second buffer after this call: its data
  // came after any moment taken before the call.
  bool FedOnAfter(const StandinLibrary &library, uint32_t stream) {
    StandinCounters sent{};
    library.counters(stream, &sent);
    const uint64_t before = sent.buffers;
    return Until([&] { return library.counters(stream, &sent) && sent.buffers >= before + 2; });
  }

  DEVICE_ITEM *embedded = nullptr;
  DEVICE_ITEM *board = nullptr;
};

// A device removed while its login is under way is gone for good: the
// login's late answer, whatever it is, finds nothing, and a login that
// succeeded is given back. The same address added again meanwhile is
// another device, which the late answer leaves alone.
TEST_F(DeviceRosterRules, ALoginUnderWayCanBeRemovedAndItsLateAnswerFindsNothing) {
  struct Case {
    const char *name;
    const char16_t *password;  // typed for the first login
    bool succeeds;
  } cases[] = {{"the login succeeds", u"1234", true}, {"the login is refused", u"wrong", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Serve("login-delay = 200\n");
    told.news.clear();
    ASSERT_EQ(Add(c.password), DeviceRoster::Adding::Started);
    ASSERT_TRUE(roster.IsBusy());
    // Before any answer can reach the roster: the test rings the bell.
    roster.RemoveDevice(roster.Devices().front().get());
    EXPECT_TRUE(roster.Devices().empty());
    ASSERT_EQ(Add(), DeviceRoster::Adding::Started);
    const uint64_t again = roster.Devices().front()->nSerial;
    ASSERT_TRUE(Until([&] { return roster.Devices().front()->eAdding == DeviceAdding::Added; })) << sdk.Log();
    ASSERT_TRUE(Until([&] { return !roster.IsBusy(); })) << sdk.Log();
    ASSERT_EQ(roster.Devices().size(), 1u);
    const DEVICE_ITEM &device = *roster.Devices().front();
    EXPECT_EQ(device.nSerial, again);
    EXPECT_EQ(device.eAdding, DeviceAdding::Added);
    EXPECT_TRUE(device.bOnline);
    EXPECT_EQ(told.news, (std::vector<std::string>{"added 127.0.0.1", "removed 127.0.0.1", "added 127.0.0.1",
                                                   "logged in 127.0.0.1"}));
    // Only the device added again holds a login.
    EXPECT_TRUE(Until([&] { return sdk.OpenLogins() == 1; })) << sdk.Log();
    EXPECT_EQ(CountCalls(sdk, "Logout "), c.succeeds ? 1u : 0u) << sdk.Log();
    roster.RemoveAllDevices();
    ASSERT_TRUE(Until([&] { return !roster.IsBusy() && sdk.OpenLogins() == 0; })) << sdk.Log();
  }
}

// A login the device refuses leaves the device saying so, with the
// library's answer and what was typed kept for another try; no
// reconnection tries it again behind the user's back. The user's new try
// takes its place.
TEST_F(DeviceRosterRules, AFailedLoginKeepsItsAnswerAndIsNeverTriedAgainInTheBackground) {
  DEVICE_ITEM *failed = Added(u"wrong");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->eAdding, DeviceAdding::LoginFailed);
  EXPECT_FALSE(failed->bOnline);
  EXPECT_EQ(failed->nLoginAnswer, 0);
  EXPECT_STREQ(failed->szPassword.Bytes(), "wrong");
  EXPECT_EQ(told.news, (std::vector<std::string>{"added 127.0.0.1", "login failed 127.0.0.1 0"}));
  EXPECT_EQ(CountCalls(sdk, "Login "), 1u) << sdk.Log();
  for (int tick = 0; tick < 3; ++tick) {
    roster.Reconnect();
    ASSERT_TRUE(Until([&] { return !roster.IsBusy(); }));
  }
  EXPECT_EQ(CountCalls(sdk, "Login "), 1u) << sdk.Log();
  ASSERT_EQ(roster.Devices().size(), 1u);
  EXPECT_EQ(roster.Devices().front()->eAdding, DeviceAdding::LoginFailed);
  EXPECT_EQ(roster.Devices().front()->nLoginAnswer, 0);
  EXPECT_FALSE(roster.StartPreview(failed, 0, 0));
  // Added again, with the password corrected.
  told.news.clear();
  DEVICE_ITEM *corrected = Added();
  ASSERT_NE(corrected, nullptr);
  ASSERT_EQ(roster.Devices().size(), 1u);
  EXPECT_EQ(corrected->eAdding, DeviceAdding::Added);
  EXPECT_EQ(told.news,
            (std::vector<std::string>{"removed 127.0.0.1", "added 127.0.0.1", "logged in 127.0.0.1"}));
  EXPECT_EQ(CountCalls(sdk, "Login "), 2u) << sdk.Log();
}

// Each reconnection restarts every channel the user still previews, into
// its own cell, whether the restarts of the reconnection before started or
// failed (here the connection drops at the third stream open, past the
// login's first second, so that some restarts start and some fail).
TEST_F(DeviceRosterRules, EveryReconnectionRestartsEveryWantedChannel) {
  const std::string slowOpens = "open-delay = 400\n";
  Serve(slowOpens);
  DEVICE_ITEM *device = Added();
  ASSERT_NE(device, nullptr);
  for (uint32_t c = 0; c < 4; ++c) ASSERT_TRUE(roster.StartPreview(device, c, int(c)));
  ASSERT_TRUE(Until([&] {
    if (!StreamsStarted(device)) return false;
    for (int cell = 0; cell < 4; ++cell)
      if (model.Cell(cell).hPlayer.load() == nullptr) return false;
    return true;
  })) << sdk.Log();
  ASSERT_TRUE(EachChannelInItsCell(device));
  told.news.clear();
  ASSERT_TRUE(LoseConnection(device)) << sdk.Log();
  EXPECT_EQ(told.news, (std::vector<std::string>{"offline 127.0.0.1", "lost 0", "lost 1", "lost 2", "lost 3"}));
  Serve(slowOpens + "drop-at-play = 3\n");
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    sdk.clearLog();
    roster.Reconnect();
    ASSERT_TRUE(Until([&] {
      return sdk.Log().find("-> 0 (connection dropped)") != std::string::npos && !device->bOnline &&
             !roster.IsBusy();
    })) << sdk.Log();
    // Every restart was asked for, and every channel is still the user's.
    EXPECT_EQ(CountCalls(sdk, "RealPlay "), 4u) << sdk.Log();
    EXPECT_TRUE(EachChannelInItsCell(device)) << sdk.Log();
    for (int cell = 0; cell < 4; ++cell)
      EXPECT_NE(model.Cell(cell).hPlayer.load(), nullptr) << "the last picture is kept in cell " << cell;
  }
  Serve(slowOpens);
  std::vector<PLAY_HANDLE> lost;
  for (int cell = 0; cell < 4; ++cell) lost.push_back(model.Cell(cell).hPlayer.load());
  roster.Reconnect();
  EXPECT_TRUE(Until([&] {
    if (!device->bOnline || !StreamsStarted(device) || !EachChannelInItsCell(device)) return false;
    for (int cell = 0; cell < 4; ++cell) {
      const PLAY_HANDLE now = model.Cell(cell).hPlayer.load();
      if (now == nullptr || now == lost[size_t(cell)]) return false;
    }
    return true;
  })) << sdk.Log();
  EXPECT_EQ(CountCalls(sdk, "RealPlay "), 4u) << sdk.Log();
  EXPECT_TRUE(Until([&] { return !roster.IsBusy() && sdk.OpenStreams() == 4; })) << sdk.Log();
}

// However a channel's preview ends (the user stops the channel, or closes
// its cell), its stream is stopped once and its cell closed once, and data
// the library delivers late for it reaches no cell: not the cell it fed,
// nor what that cell shows next.
TEST_F(DeviceRosterRules, AStoppedChannelsLateDataReachesNoCell) {
  struct Case {
    const char *name;
    std::function<void(DeviceRoster &, CellPlayers &, const DEVICE_ITEM *)> end;
  } cases[] = {
      {"the channel is stopped", [](DeviceRoster &r, CellPlayers &, const DEVICE_ITEM *d) { r.StopPreview(d, 0); }},
      {"its cell is closed", [](DeviceRoster &, CellPlayers &p, const DEVICE_ITEM *) { p.CloseCell(0); }},
  };
  Serve("reuse-handles = yes\nstop-returns-at-once = yes\n");
  DEVICE_ITEM *device = Added();
  ASSERT_NE(device, nullptr);
  std::ifstream in(StandinFolder() / "live.v30", std::ios::binary);
  const std::string recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(recording.size(), 4096u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(roster.StartPreview(device, 0, 0));
    ASSERT_TRUE(Until([&] { return StreamsStarted(device) && model.Cell(0).hPlayer.load() != nullptr; }))
        << sdk.Log();
    const std::shared_ptr<LiveFeed> stopped = device->pFeeds[0];
    const uint32_t handle = device->hRealPlay[0];
    std::vector<std::string> closes;
    CellModel::Subscription closed = model.OnCellClosed([&](int cell, ChannelLink link) {
      closes.push_back(std::to_string(cell) + (link.Linked() ? " linked" : ""));
    });
    sdk.clearLog();
    c.end(roster, players, device);
    EXPECT_FALSE(ChannelPreviews(*device, 0));
    EXPECT_FALSE(model.Cell(0).link.Linked());
    EXPECT_EQ(model.Cell(0).hPlayer.load(), nullptr);
    EXPECT_EQ(closes, std::vector<std::string>{"0 linked"});
    EXPECT_TRUE(stopped->Cancelled());
    ASSERT_TRUE(Until([&] { return !roster.IsBusy(); }));
    EXPECT_EQ(LiveChannels().Find(FeedKind::RealPlay, handle, stopped->Serial()), nullptr);
    EXPECT_EQ(CountCalls(sdk, "StopRealPlay " + std::to_string(handle)), 1u) << sdk.Log();
    // The cell shows another channel now, on a handle that may be the same.
    ASSERT_TRUE(roster.StartPreview(device, 1, 0));
    ASSERT_TRUE(Until([&] { return StreamsStarted(device) && model.Cell(0).hPlayer.load() != nullptr; }))
        << sdk.Log();
    const PLAY_HANDLE shown = model.Cell(0).hPlayer.load();
    std::vector<std::string> playersTold;
    CellModel::Subscription changed = model.OnPlayerChanged(
        [&](int cell, CellModel::PlayerChange) { playersTold.push_back(std::to_string(cell)); });
    // The stopped stream's data, late, as from a library whose stop
    // returned while its callback ran.
    for (size_t at = 0; at < recording.size(); at += 4096)
      stopped->Feed(reinterpret_cast<const uint8_t *>(recording.data() + at),
                    uint32_t(std::min<size_t>(4096, recording.size() - at)));
    EXPECT_EQ(stopped->HeldBytes(), 0u);
    EXPECT_EQ(stopped->HandOver(), nullptr);
    ASSERT_TRUE(Until([&] { return !roster.IsBusy() && !players.Pending(); }));
    bell.RunPosted();
    EXPECT_EQ(model.Cell(0).hPlayer.load(), shown);
    EXPECT_TRUE(playersTold.empty());
    EXPECT_EQ(model.Cell(0).link, (ChannelLink{device->nSerial, 1}));
    roster.StopPreview(device, 1);
    ASSERT_TRUE(Until([&] { return !roster.IsBusy(); }));
  }
}

// A board's server that stops sending says nothing: its channels are told
// silent once they have had no data for the roster's limit, only those and
// only once. Data that goes on where the stream stopped plays on in the
// same player and is told back; a stream that starts anew from its head
// gets a new player, which the cell takes over from the last picture.
TEST_F(SilentChannels, ABoardThatStopsSendingIsToldSilentUntilItsDataComesAgain) {
  const PLAY_HANDLE shown[] = {model.Cell(0).hPlayer.load(), model.Cell(1).hPlayer.load()};
  const Clock::time_point silentLongEnough = DropBoard();
  roster.WatchSilence(silentLongEnough);
  roster.WatchSilence(silentLongEnough);
  EXPECT_EQ(told.news, (std::vector<std::string>{"silent 0", "silent 1"}));
  told.news.clear();
  // Channel 0 goes on with a piece from within a picture, which opens no
  // player, fed as its data thread would.
  std::ifstream in(StandinFolder() / "live.v30", std::ios::binary);
  const std::string recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(recording.size(), 3 * 4096u);
  board->pFeeds[0]->Feed(reinterpret_cast<const uint8_t *>(recording.data() + 2 * 4096 + 7), 32);
  EXPECT_TRUE(Until([&] { return !told.news.empty(); }));
  EXPECT_EQ(told.news, std::vector<std::string>{"back 0"});
  // Both clients connect again, from the stream head: only the channel
  // still silent gets a new player.
  ASSERT_EQ(client.resume(kBoardAddress), 2) << client.Log();
  EXPECT_TRUE(Until([&] {
    const PLAY_HANDLE now = model.Cell(1).hPlayer.load();
    return now != nullptr && now != shown[1] && !roster.IsBusy();
  })) << client.Log();
  EXPECT_EQ(model.Cell(0).hPlayer.load(), shown[0]);
  EXPECT_EQ(told.news, std::vector<std::string>{"back 0"});
  EXPECT_EQ(model.Cell(1).link, (ChannelLink{board->nSerial, 1}));
  // Silent again later, told again.
  told.news.clear();
  roster.WatchSilence(DropBoard());
  EXPECT_EQ(told.news, (std::vector<std::string>{"silent 0", "silent 1"}));
}

// A data thread may stay inside the library for as long as the library
// takes (an input behind a hundred others on a busy machine), holding its
// feed. What the UI thread asks of the feeds meanwhile answers at once: the
// silence watch, whether a channel's data flows, a new player's hand-over
// to its cell, a stop and a reconnection. What has to wait for the held
// thread (the library's stop, the feed's retirement) waits on the device's
// worker.
TEST_F(SilentChannels, TheUiThreadNeverWaitsForAFeedHeldInsideTheLibrary) {
  // A fourth channel, whose player opens while the news of it waits unrung.
  ASSERT_TRUE(roster.StartPreview(embedded, 1, 3));
  const std::shared_ptr<LiveFeed> opening = embedded->pFeeds[1];
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    StandinCounters sent{};
    return opening->Handle() != 0 && sdk.counters(opening->Handle(), &sent) && sent.buffers >= 2;
  })) << sdk.Log();
  told.news.clear();
  HeldInput held;
  ASSERT_TRUE(testsupport::WaitUntil([] { return HeldInput::Held() == 4; }));

  bell.RunPosted();
  EXPECT_NE(model.Cell(3).hPlayer.load(), nullptr) << "the opened player was handed to its cell";
  roster.WatchSilence(Clock::now() + DeviceRoster::kSilenceLimit);
  EXPECT_EQ(told.news, (std::vector<std::string>{"silent 2", "silent 3", "silent 0", "silent 1"}));
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_TRUE(ChannelAwaitsData(*embedded, c));
    EXPECT_TRUE(ChannelAwaitsData(*board, c));
  }
  const int32_t stopped = board->hClient[0], restarted = board->hClient[1];
  const PLAY_HANDLE lastPicture = model.Cell(1).hPlayer.load();
  roster.StopPreview(board, 0);
  EXPECT_EQ(model.Cell(0).hPlayer.load(), nullptr);
  roster.Reconnect();  // the silent board channel 1 gets a new client
  EXPECT_TRUE(roster.IsBusy()) << "the stop waits for the held data callback";

  told.news.clear();
  held.Release();
  EXPECT_TRUE(Until([&] {
    const PLAY_HANDLE now = model.Cell(1).hPlayer.load();
    return now != nullptr && now != lastPicture && !roster.IsBusy() && !players.Pending();
  })) << client.Log();
  EXPECT_EQ(CountCalls(client, "ClientStop " + std::to_string(stopped)), 1u) << client.Log();
  EXPECT_EQ(CountCalls(client, "ClientStop " + std::to_string(restarted)), 1u) << client.Log();
  EXPECT_FALSE(ChannelPreviews(*board, 0));
  EXPECT_EQ(PreviewCell(*board, 1), 1);
  // The embedded channels' data, let go, flows into their cells again.
  EXPECT_TRUE(Until([&] { return !ChannelAwaitsData(*embedded, 0) && !ChannelAwaitsData(*embedded, 1); }));
}

// An embedded device's connection exception in its login's first second
// may be one the library still held for an earlier login: it is passed
// over. Once a channel of that login falls silent too, the exception was
// the device's: it is taken for lost, its cell says so, and the next
// reconnection logs it in again and restarts the channel into its cell.
TEST_F(SilentChannels, AnExceptionPassedOverInTheLoginsFirstSecondCountsOnceTheDataStops) {
  const PLAY_HANDLE lost = model.Cell(2).hPlayer.load();
  // The login's first second, held open however long the set-up took and
  // however slowly the roster gets to the message.
  embedded->dwLoginTick = TickCount() + testsupport::kHangLimitMs;
  sdk.clearLog();
  ASSERT_EQ(sdk.drop(kAddress), 1) << sdk.Log();
  const Clock::time_point dropped = Clock::now();
  ASSERT_TRUE(Until([&] { return sdk.Log().find("Message ") != std::string::npos; })) << sdk.Log();
  bell.RunPosted();  // what the roster was told of the message
  EXPECT_TRUE(embedded->bOnline);
  // The board's channels go on past the moment checked below.
  for (uint32_t c = 0; c < 2; ++c) ASSERT_TRUE(FedOnAfter(client, uint32_t(board->hClient[c])));
  roster.WatchSilence(dropped);
  EXPECT_TRUE(embedded->bOnline) << "not silent for long enough yet";
  EXPECT_TRUE(told.news.empty());
  roster.WatchSilence(dropped + DeviceRoster::kSilenceLimit);
  EXPECT_FALSE(embedded->bOnline);
  EXPECT_EQ(told.news, (std::vector<std::string>{"silent 2", "offline 127.0.0.1", "lost 2"}));
  told.news.clear();
  roster.Reconnect();
  EXPECT_TRUE(Until([&] {
    const PLAY_HANDLE now = model.Cell(2).hPlayer.load();
    return embedded->bOnline && embedded->hRealPlay[0] != 0 && now != nullptr && now != lost && !roster.IsBusy();
  })) << sdk.Log();
  EXPECT_EQ(told.news, std::vector<std::string>{"online 127.0.0.1"});
  EXPECT_EQ(model.Cell(2).link, (ChannelLink{embedded->nSerial, 0}));
  // No exception is held against the new login: its channel falling
  // silent is only told.
  told.news.clear();
  roster.WatchSilence(Clock::now() + DeviceRoster::kSilenceLimit);
  EXPECT_TRUE(embedded->bOnline);
  EXPECT_NE(std::find(told.news.begin(), told.news.end(), "silent 2"), told.news.end());
  EXPECT_EQ(std::find(told.news.begin(), told.news.end(), "offline 127.0.0.1"), told.news.end());
}

// A board's client may never connect again by itself: at a reconnection
// tick each silent channel gets a new client, into its own cell, whose
// player takes the place of the last picture. Channels with data keep
// their streams.
TEST_F(SilentChannels, AReconnectionStartsEverySilentBoardChannelAnew) {
  const PLAY_HANDLE lost[] = {model.Cell(0).hPlayer.load(), model.Cell(1).hPlayer.load()};
  const PLAY_HANDLE live = model.Cell(2).hPlayer.load();
  const int32_t dropped[] = {board->hClient[0], board->hClient[1]};
  roster.Reconnect();
  ASSERT_TRUE(Until([&] { return !roster.IsBusy(); }));
  EXPECT_EQ(CountCalls(client, "ClientStart "), 0u) << "nothing was silent yet: " << client.Log();
  roster.WatchSilence(DropBoard());
  ASSERT_EQ(told.news, (std::vector<std::string>{"silent 0", "silent 1"}));
  client.clearLog();
  roster.Reconnect();
  EXPECT_TRUE(Until([&] {
    for (int cell = 0; cell < 2; ++cell) {
      const PLAY_HANDLE now = model.Cell(cell).hPlayer.load();
      if (now == nullptr || now == lost[cell] || board->hClient[size_t(cell)] == 0) return false;
    }
    return !roster.IsBusy();
  })) << client.Log();
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(PreviewCell(*board, c), int(c));
    EXPECT_EQ(model.Cell(int(c)).link, (ChannelLink{board->nSerial, int(c)}));
    EXPECT_EQ(CountCalls(client, "ClientStop " + std::to_string(dropped[c])), 1u) << client.Log();
  }
  EXPECT_EQ(CountCalls(client, "ClientStart "), 2u) << client.Log();
  EXPECT_EQ(model.Cell(2).hPlayer.load(), live);
  EXPECT_EQ(sdk.Log().find("StopRealPlay"), std::string::npos) << sdk.Log();
  EXPECT_EQ(client.OpenStreams(), 2u) << client.Log();
  // The new clients' data is watched afresh.
  told.news.clear();
  roster.WatchSilence(Clock::now());
  EXPECT_TRUE(told.news.empty());
}

}  // namespace
