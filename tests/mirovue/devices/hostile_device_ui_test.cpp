// The player against a recorder behind a network as hard to live with as
// real ones are: a channel's data a byte at a time, in pieces of any size,
// held back and released in bursts, or stalled for seconds inside the
// device library. Whatever the channels do, the window keeps answering (the
// menu bar's menu opens and closes, the device pane's silence watch ticks),
// the cells shown keep moving, the other channels keep playing, and the
// close box ends the program with its settings written and nothing of the
// device library left open.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/devices/channel_table.h"
#include "mirovue/devices/device_wnd.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/settings.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "tests/mirovue/app_host.h"
#include "tests/mirovue/standin_library.h"
#include "tests/mirovue/ui_support.h"
#include "tests/support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

// A small recording with a key frame every fifth picture (two seconds, 352
// x 288), so that a hundred channels of it are affordable and a player that
// starts or catches up anywhere soon has a picture.
const std::string &Recording() {
  static const std::string recording = MakeRecording("v30", "hostile.v30", 50, "--size 352x288 --gop 5");
  return recording;
}
constexpr int kRecordingSeconds = 2;

// Counts the device pane's timer ticks as the event loop hands them out.
// With reconnection put off, they are those of its silence watch: a watch
// that stands still shows as ticks that stop coming.
class PaneTicks : public wxEventFilter {
 public:
  PaneTicks() { wxEvtHandler::AddFilter(this); }
  ~PaneTicks() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent &event) override {
    if (event.GetEventType() == wxEVT_TIMER &&
        static_cast<wxTimerEvent &>(event).GetTimer().GetOwner() == static_cast<wxEvtHandler *>(&DeviceWindow()))
      ++count_;
    return Event_Skip;
  }
  int Count() const { return count_; }

 private:
  int count_ = 0;
};

// A cell's window as the screen shows it, from one screenshot of the view.
wxImage CellLook(const wxImage &view, int cell) {
  return view.GetSubImage(Frame().GetView()->GetCellWindow(cell)->GetRect());
}

bool Lit(const wxImage &look) { return Content(look).lit > 0.5; }

// Waits until each of the cells has shown a lit picture that changed from
// one look to the next at least `changes` times: a moving picture, not a
// black or a still one. Answers the cells that did not (none once all
// did). `during` runs at each look. The last screenshot of the view is kept
// under name.
std::vector<int> StillCells(const std::vector<int> &cells, const std::string &name, int changes = 2,
                            const std::function<void()> &during = {}) {
  std::vector<wxImage> last(cells.size());
  std::vector<int> changed(cells.size(), 0);
  PumpUntil(
      [&] {
        if (during) during();
        const wxImage view = Screenshot(Frame().GetView(), name);
        bool all = true;
        for (size_t i = 0; i < cells.size(); ++i) {
          const wxImage look = CellLook(view, cells[i]);
          if (last[i].IsOk() && Lit(look) && PicturesDiffer(look, last[i])) ++changed[i];
          last[i] = look;
          all = all && changed[i] >= changes;
        }
        return all;
      },
      testsupport::kHangLimitMs);
  std::vector<int> still;
  for (size_t i = 0; i < cells.size(); ++i)
    if (changed[i] < changes) still.push_back(cells[i]);
  return still;
}

std::vector<int> CellsFrom(int first, int count) {
  std::vector<int> cells;
  for (int cell = first; cell < first + count; ++cell) cells.push_back(cell);
  return cells;
}

class HostileDevice : public MirovueUi {
 protected:
  void SetUp() override {
    MirovueUi::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(Recording().empty()) << "the fixture writer failed";
    ASSERT_NE(Sdk().handle, nullptr) << "the stand-in SDK is not beside the program";
    if (!Frame().GetAuiManager().GetPane("device").IsShown()) Command(ID_VIEW_DEVICE);
    ASSERT_TRUE(PumpUntil([] { return DeviceWindow().GetToolBar()->IsShownOnScreen(); }));
    // No reconnection while the test runs: the pane's timer that ticks is
    // its silence watch alone.
    DeviceWindow().SetReconnectInterval(3600 * 1000);
  }

  // An embedded device of `channels` channels, each serving the recording
  // over a network with the habits given, added in the pane and previewed
  // from the device's line into a grid x grid page from its first cell, one
  // channel a cell, as a person does; null when that did not work. Once it
  // answers, the first `shown` cells have players.
  static DEVICE_ITEM *PreviewDevice(int channels, int grid, const std::string &habits, int shown) {
    const std::string path = (TestFolder() / "devices.conf").string();
    std::ofstream(path) << "[127.0.0.1]\ntype = embedded\nport = 8101\nuser = admin\npassword = 1234\n"
                        << "name = Yard recorder\nchannels = " << channels << "\nrecording = " << Recording()
                        << "\nduration = " << kRecordingSeconds << "\n"
                        << habits;
    EXPECT_EQ(Sdk().load(path.c_str()), 1) << Sdk().Log();
    Sdk().clearLog();
    Command(ID_VIEW_PICTURE_1 + grid - 1);
    Model().SelectCell(0);
    DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.1", 8101, "admin", "1234", 0);
    if (!PumpUntil([] { return !DeviceWindow().IsBusy(); }) || DeviceWindow().GetDevices().size() != 1) return nullptr;
    DEVICE_ITEM *device = DeviceWindow().GetDevices().front().get();
    if (!device->bOnline) return nullptr;
    wxTreeCtrl *tree = DeviceWindow().GetTree();
    wxTreeItemIdValue cookie;
    tree->SelectItem(tree->GetFirstChild(tree->GetRootItem(), cookie));
    if (!PumpUntil([] { return DeviceWindow().GetToolBar()->GetToolEnabled(ID_DEVICE_PREVIEW); })) return nullptr;
    ClickToolOf(DeviceWindow().GetToolBar(), ID_DEVICE_PREVIEW);
    const bool playing = PumpUntil(
        [shown] {
          for (int cell = 0; cell < shown; ++cell)
            if (Model().Cell(cell).hPlayer.load() == nullptr ||
                !Frame().GetView()->GetCellWindow(cell)->GetZone()->IsShown())
              return false;
          return true;
        },
        testsupport::kHangLimitMs);
    return playing ? device : nullptr;
  }

  // The window answers at each of `tries` tries: the menu bar's menu opens
  // and closes, and the silence watch ticks again.
  static void ExpectAnswers(int tries) {
    PaneTicks ticks;
    for (int i = 0; i < tries; ++i) {
      SCOPED_TRACE("try " + std::to_string(i + 1));
      EXPECT_TRUE(MenuBarAnswers(testsupport::kHangLimitMs));
      const int seen = ticks.Count();
      EXPECT_TRUE(PumpUntil([&] { return ticks.Count() > seen; }, testsupport::kHangLimitMs))
          << "the silence watch stands still";
    }
  }

  static wxString SilentText() { return Frame().Text(u"Device Window", u"IDS_DEVICE_NO_DATA"); }
  static wxString BannerOf(int cell) { return Frame().GetView()->GetCellWindow(cell)->GetBanner(); }

  // Closes the main window as its close box does and waits until the
  // program has ended, as its event loop would then; its settings are
  // written, and no login or stream of the device library is left open.
  // How long it took is the machine's business, and is printed.
  void CloseWithNothingLeftOpen() {
    const std::filesystem::path settings(SettingsFilePath().utf8_string());
    std::filesystem::remove(settings);
    const auto asked = Clock::now();
    Frame().Close();
    ASSERT_TRUE(PumpUntil([] { return CQVPlayerApp::GetMainFrame() == nullptr; }, testsupport::kHangLimitMs))
        << "the window did not close";
    wxTheApp->OnExit();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    std::printf("the close took %lld ms\n", static_cast<long long>(took));
    RecordProperty("close_ms", std::to_string(took));
    EXPECT_TRUE(std::filesystem::exists(settings)) << "the settings were not written";
    EXPECT_EQ(Sdk().OpenStreams(), 0u) << Sdk().Log();
    EXPECT_EQ(Sdk().OpenLogins(), 0u);
  }
};

// How a recorder's network hands its channels' data over, and how many
// channels of it are previewed into a 4 x 4 grid.
struct Network {
  const char *name;
  int channels;
  std::string habits;
  int tries;  // of the window's answer
};

std::string NetworkName(const testing::TestParamInfo<Network> &info) { return info.param.name; }
void PrintTo(const Network &network, std::ostream *out) { *out << network.name; }

class HostileNetwork : public HostileDevice, public testing::WithParamInterface<Network> {};

// A byte a data callback, or pieces of any size from 1 to 4096 bytes, on
// each of sixteen channels or of a hundred: the window answers all along,
// the shown page's sixteen cells move, and the close box ends it all.
TEST_P(HostileNetwork, TheWindowAnswersAndTheShownCellsMove) {
  const Network &network = GetParam();
  constexpr int kPage = 16;
  const uint64_t refusedBefore = LiveFeed::RefusedBuffers();
  DEVICE_ITEM *device = PreviewDevice(network.channels, 4, network.habits, kPage);
  ASSERT_NE(device, nullptr) << Sdk().Log();
  // One channel a cell from the first, as far as the cells go.
  const int previewed = std::min(network.channels, PLAY_CELL_COUNT);
  for (int c = 0; c < network.channels; ++c)
    EXPECT_EQ(ChannelPreviews(*device, uint32_t(c)), c < previewed) << "channel " << c + 1;
  EXPECT_TRUE(Model().Cell(previewed - 1).link == (ChannelLink{device->nSerial, previewed - 1}));
  ExpectAnswers(network.tries);
  EXPECT_EQ(StillCells(CellsFrom(0, kPage), std::string("hostile_") + network.name), std::vector<int>())
      << "cells that stand still";
  ExpectAnswers(1);
  // Players that fall behind their live input refuse some of it, as many
  // as the machine's speed makes them: shown, not judged.
  const uint64_t refused = LiveFeed::RefusedBuffers() - refusedBefore;
  std::printf("live buffers the players refused: %llu\n", static_cast<unsigned long long>(refused));
  RecordProperty("refused_live_buffers", std::to_string(refused));
  CloseWithNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Recorder, HostileNetwork,
                         testing::Values(Network{"SixteenChannelsAByteACallback", 16, "chunk = 1\n", 5},
                                         Network{"SixteenChannelsInRandomPieces", 16, "chunk = 4096\npieces = random\n",
                                                 5}),
                         NetworkName);
// A recorder's scale, with a hundred channels previewed: run on its own (see
// tests/mirovue/CMakeLists.txt), as it takes the whole machine.
INSTANTIATE_TEST_SUITE_P(DISABLED_Scale, HostileNetwork,
                         testing::Values(Network{"AHundredAndTwentyEightChannelsAByteACallback", 128, "chunk = 1\n",
                                                 10}),
                         NetworkName);

// One channel of four held back by its network and released every two
// seconds: the other three play throughout, and the bursting cell shows
// pictures again after each burst. Its silences are shorter than the
// roster's limit of five seconds, so it is never told silent.
TEST_F(HostileDevice, ABurstingChannelPlaysAfterEachBurstBesideThreeThatPlayOn) {
  constexpr auto kBurst = std::chrono::milliseconds(2000);
  constexpr int kBursting = 1;  // channel 2's cell
  DEVICE_ITEM *device = PreviewDevice(4, 2, "bursts.2 = " + std::to_string(kBurst.count()) + "\n", 4);
  ASSERT_NE(device, nullptr) << Sdk().Log();
  bool toldSilent = false;
  const auto neverSilent = [&] { toldSilent = toldSilent || BannerOf(kBursting) == SilentText(); };
  // Bytes the bursting channel delivered, and since when they have not grown.
  StandinCounters sent{};
  auto grew = Clock::now();
  const auto delivered = [&] {
    StandinCounters now{};
    if (Sdk().counters(device->hRealPlay[kBursting], &now) == 1 && now.bytes != sent.bytes) {
      sent = now;
      grew = Clock::now();
      return true;
    }
    return false;
  };
  PaneTicks ticks;
  for (int burst = 1; burst <= 3; ++burst) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    const int ticked = ticks.Count();
    // A span without data from now on, well below the burst's so that a
    // busy machine never misses it, then the burst.
    delivered();
    grew = Clock::now();
    ASSERT_TRUE(PumpUntil(
        [&] {
          neverSilent();
          delivered();
          return Clock::now() - grew >= kBurst / 2;
        },
        testsupport::kHangLimitMs));
    ASSERT_TRUE(PumpUntil(
        [&] {
          neverSilent();
          return delivered();
        },
        testsupport::kHangLimitMs));
    const wxImage before = CellLook(Screenshot(Frame().GetView(), "hostile_bursts"), kBursting);
    EXPECT_TRUE(PumpUntil(
        [&] {
          neverSilent();
          const wxImage look = CellLook(Screenshot(Frame().GetView(), "hostile_bursts"), kBursting);
          return Lit(look) && PicturesDiffer(look, before);
        },
        testsupport::kHangLimitMs))
        << "no picture after the burst";
    EXPECT_EQ(StillCells({0, 2, 3}, "hostile_bursts", 2, neverSilent), std::vector<int>())
        << "cells of other channels that stand still";
    EXPECT_TRUE(MenuBarAnswers(testsupport::kHangLimitMs));
    EXPECT_GT(ticks.Count(), ticked) << "the silence watch did not watch the burst";
  }
  EXPECT_FALSE(toldSilent) << "a channel silent for two seconds at a time was told silent";
  CloseWithNothingLeftOpen();
}

// One channel of four stalls inside the device library for ten seconds
// after its first second: the window answers meanwhile and the other three
// play; after the roster's silence limit the stalled cell says it gets no
// data, over its last picture, and once the stall is over it plays again.
TEST_F(HostileDevice, AStalledChannelIsToldSilentAndPlaysAgainBesideThreeThatPlayOn) {
  constexpr int kStalled = 1;  // channel 2's cell
  const auto previewed = Clock::now();
  DEVICE_ITEM *device = PreviewDevice(4, 2, "stall.2 = 10000\n", 4);
  ASSERT_NE(device, nullptr) << Sdk().Log();
  ASSERT_TRUE(PumpUntil([&] { return BannerOf(kStalled) == SilentText(); }, testsupport::kHangLimitMs))
      << "the stalled channel was not told silent";
  // The stall starts a second after the channel's delivery, which starts
  // after the preview was asked for, and the silence limit is five seconds.
  EXPECT_GE(Clock::now() - previewed, std::chrono::seconds(5)) << "told silent too soon";
  EXPECT_GT(Content(CellLook(Screenshot(Frame().GetView(), "hostile_stalled_view"), kStalled)).lit, 0.5)
      << "the last picture went";
  // The stall lasts until ten seconds after its start: some seconds more.
  ExpectAnswers(2);
  EXPECT_EQ(StillCells({0, 2, 3}, "hostile_stalled_view"), std::vector<int>())
      << "cells of other channels that stand still";
  EXPECT_TRUE(PumpUntil([&] { return BannerOf(kStalled).empty(); }, testsupport::kHangLimitMs))
      << "the channel's data came again, but its cell still says it gets none";
  EXPECT_EQ(StillCells({0, 1, 2, 3}, "hostile_stalled_back_view"), std::vector<int>())
      << "cells that stand still after the stall";
  CloseWithNothingLeftOpen();
}

}  // namespace
