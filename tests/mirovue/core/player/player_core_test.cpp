// The player's core without a window: its parts wired to one another (the
// roster closes cells and gives them live players through the core's cells'
// players, and tells what a feed does through the model), the cell a new
// preview starts from, and the exit's order, against a recording of the
// fixture writer and the stand-in recorder. The answers reach the test's
// thread through a doorbell it rings out while it waits, as the window's
// event loop does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mirovue/core/player/player_core.h"
#include "mirovue/core/threads/doorbell.h"
#include "tests/mirovue/standin_folder.h"
#include "tests/mirovue/standin_library.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

// A recording of the fixture writer in the temporary folder, made once;
// empty when it could not be made.
std::u16string CoreRecording() {
  const fs::path path = fs::temp_directory_path() / ("player_core_" + std::to_string(getpid()) + ".v30");
  if (!fs::exists(path)) {
    const std::string command =
        std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + path.string() + "' --frames 50 > /dev/null";
    if (std::system(command.c_str()) != 0) return {};
  }
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

class PlayerCoreRules : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(sdk.handle, nullptr) << "the stand-in SDK was not bound";
    const fs::path path = StandinFolder() / "devices.conf";
    std::ofstream(path) << "[127.0.0.1]\ntype = embedded\nport = 8101\nuser = admin\npassword = 1234\n"
                        << "name = Gate recorder\nchannels = 2\nrecording = live.v30\nduration = 4\n";
    ASSERT_EQ(sdk.load(path.c_str()), 1) << sdk.Log();
    sdk.clearLog();
  }

  // Waits until done holds, handling the answers as they come.
  bool Until(const std::function<bool()> &done) {
    return testsupport::WaitUntil([&] {
      bell.RunPosted();
      return done();
    });
  }
  PLAY_HANDLE Player(int cell) { return core.Model().Cell(cell).hPlayer.load(); }
  // Opens the tests' recording into the cell and waits for the answer.
  bool OpenRecordingIn(int cell) {
    const std::u16string file = CoreRecording();
    if (file.empty()) return false;
    std::optional<bool> opened;
    core.Cells().OpenFileInCell(file, cell, [&](bool ok) { opened = ok; });
    return Until([&] { return opened.has_value(); }) && *opened;
  }
  // The recorder at 127.0.0.1, logged in.
  const DEVICE_ITEM *Recorder() {
    DeviceRoster &roster = core.Roster();
    if (roster.AddDevice(DEVICE_TYPE_EMBEDDED, u"127.0.0.1", 8101, u"admin", u"1234", 0) !=
        DeviceRoster::Adding::Started)
      return nullptr;
    if (!Until([&] { return !roster.IsBusy(); }) || roster.Devices().empty()) return nullptr;
    const DEVICE_ITEM *device = roster.Devices().front().get();
    return device->bOnline ? device : nullptr;
  }

  Doorbell bell;
  PlayerCore core{[this](std::function<void()> call) { bell.Post(std::move(call)); }, StandinFolder().string()};
  // After the core, whose roster binds the libraries.
  StandinLibrary sdk{(StandinFolder() / DEVICE_SDK_LIBRARY).string()};
};

// A preview starts at the current cell while the page shown holds it, else
// at the first cell of the page shown.
TEST_F(PlayerCoreRules, APreviewStartsWhereTheUserLooks) {
  EXPECT_EQ(0, core.PreviewStartCell());
  core.Model().SelectCell(5);
  core.SetPageShown(4, 2);
  EXPECT_EQ(5, core.PreviewStartCell());
  core.SetPageShown(8, 2);
  EXPECT_EQ(8, core.PreviewStartCell());
  core.SetPageShown(5, 1);
  EXPECT_EQ(5, core.PreviewStartCell());
  core.SetPageShown(0, 3);
  EXPECT_EQ(5, core.PreviewStartCell());
}

// A channel previewed into a cell goes through the core's own wiring: the
// roster closes what the cell showed and gives it the live player, and the
// cell's news come from the model (the preview's label as the cell's
// current file). Stopping the preview closes the cell.
TEST_F(PlayerCoreRules, ThePartsReachEachOtherThroughTheCore) {
  ASSERT_TRUE(OpenRecordingIn(1));
  std::vector<std::string> news;
  CellModel::Subscription feeds = core.Model().OnFeedEvent([&](int cell, CellModel::FeedEvent event) {
    news.push_back(std::to_string(cell) + (event == CellModel::FeedEvent::Started ? " started" : " other"));
  });
  CellModel::Subscription closed = core.Model().OnCellClosed([&](int cell, CellModel::CellLink link) {
    news.push_back(std::to_string(cell) + (link.Linked() ? " closed linked" : " closed"));
  });
  const DEVICE_ITEM *recorder = Recorder();
  ASSERT_NE(recorder, nullptr) << sdk.Log();
  ASSERT_TRUE(core.Roster().StartPreview(recorder, 1, 1));
  EXPECT_EQ(u"Gate recorder:2", core.Model().CurrentFile(1));
  ASSERT_TRUE(Until([&] { return Player(1) != nullptr && core.Model().Cell(1).link.Linked(); })) << sdk.Log();
  EXPECT_EQ((std::vector<std::string>{"1 closed", "1 started"}), news);
  news.clear();
  core.Roster().StopPreview(recorder, 1);
  EXPECT_EQ(nullptr, Player(1));
  EXPECT_EQ((std::vector<std::string>{"1 closed linked"}), news);
  ASSERT_TRUE(Until([&] { return !core.Roster().IsBusy() && !core.Cells().Pending(); }));
  EXPECT_EQ(sdk.OpenStreams(), 0u) << sdk.Log();
}

// The exit, once: the devices go first (their cells close while the cells
// still exist), then every cell closes and the workers end; nothing of a
// device is left open, and nothing answers afterwards.
TEST_F(PlayerCoreRules, FinishEndsTheDevicesThenTheCells) {
  ASSERT_TRUE(OpenRecordingIn(3));
  const DEVICE_ITEM *recorder = Recorder();
  ASSERT_NE(recorder, nullptr) << sdk.Log();
  ASSERT_TRUE(core.Roster().StartPreview(recorder, 0, 0));
  ASSERT_TRUE(Until([&] { return Player(0) != nullptr && sdk.OpenStreams() == 1; })) << sdk.Log();
  std::vector<std::string> closed;
  CellModel::Subscription closes = core.Model().OnCellClosed([&](int cell, CellModel::CellLink link) {
    closed.push_back(std::to_string(cell) + (link.Linked() ? " linked" : ""));
  });

  core.Finish();
  EXPECT_TRUE(core.Finished());
  EXPECT_EQ((std::vector<std::string>{"0 linked", "3"}), closed);
  for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell) EXPECT_EQ(nullptr, Player(cell)) << cell;
  EXPECT_EQ(sdk.OpenStreams(), 0u) << sdk.Log();
  EXPECT_EQ(sdk.OpenLogins(), 0u) << sdk.Log();
  bell.RunPosted();
  core.Finish();  // once only
  EXPECT_EQ(2u, closed.size());
}

}  // namespace
