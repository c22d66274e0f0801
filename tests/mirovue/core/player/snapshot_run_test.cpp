// The snapshot without a window: the name the save dialog proposes, and a
// run of pictures of a player of a recording of the fixture writer (the
// files it asks for, their type by the name's extension or the cell's, the
// end of the run). The answers reach the test's thread through a doorbell it
// rings out while it waits, as the window's event loop does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"
#include "mirovue/core/player/snapshot_run.h"
#include "mirovue/core/text/utf8.h"
#include "mirovue/core/threads/doorbell.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

TEST(SnapshotName, TheLabelWithoutItsExtensionTheTimeAndTheCellsType) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  struct Case {
    const char *name;
    std::u16string file;
    int type;  // the cell's: 0 JPEG, 1 BMP
    std::u16string proposed;
  } cases[] = {
      {"a file", u"/videos/gate.v30", 0, u"gate_20240307_090503.jpg"},
      {"a bitmap cell", u"/videos/gate.v30", 1, u"gate_20240307_090503.bmp"},
      {"the last dot ends the name", u"/videos/gate.2024.v30", 0, u"gate.2024_20240307_090503.jpg"},
      {"no extension", u"/videos/gate", 0, u"gate_20240307_090503.jpg"},
      {"a leading dot is the name's", u"/videos/.gate", 0, u".gate_20240307_090503.jpg"},
      {"a colon is no file name's", u"Yard NVR:6.v30", 0, u"Yard NVR_6_20240307_090503.jpg"},
      {"no file", u"", 0, u"_20240307_090503.jpg"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CellModel model;
    model.SetCurrentFile(2, c.file);
    model.Cell(2).nSnapFileType = c.type;
    EXPECT_EQ(ToUtf8(c.proposed), ToUtf8(SnapshotName(model, 2, when)));
  }
}

// Without a window no picture is shown, so every write fails and tells its
// file: what a run asks for, in order.
class SnapshotRunRules : public testing::Test {
 protected:
  // Cell 0 holds a player of a recording of the fixture writer.
  void SetUp() override {
    const std::string recording = (folder / "snap.v30").string();
    const std::string command =
        std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + recording + "' --frames 50 > /dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
    players.OpenFileInCell(FromUtf8(recording), 0);
    ASSERT_TRUE(Until([&] { return model.Cell(0).hPlayer.load() != nullptr; }));
  }
  void TearDown() override {
    players.CloseCell(0);
    EXPECT_TRUE(Until([&] { return !players.Pending(); }));
    fs::remove_all(folder);
  }

  // Waits until done holds, handling the answers as they come.
  bool Until(const std::function<bool()> &done) {
    return testsupport::WaitUntil([&] {
      bell.RunPosted();
      return done();
    });
  }

  const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / ("snapshot_run_" + std::to_string(getpid()));
    fs::create_directories(path);
    return path;
  }();
  CellModel model;
  Doorbell bell;
  CellPlayers players{model, [this](std::function<void()> call) { bell.Post(std::move(call)); }};
  std::vector<std::string> failures;
  SnapshotRun run{model, players, [this](const std::u16string &path, LONG) { failures.push_back(ToUtf8(path)); }};
};

// The pictures are taken, as the window's timer takes them, before any
// write has answered.
TEST_F(SnapshotRunRules, EachPictureHasAFileOfItsOwnOfTheNamesTypeOrTheCells) {
  struct Case {
    const char *name;
    std::string chosen;  // in the test's folder
    int type, count;     // the cell's
    std::vector<std::string> files;
  } cases[] = {
      {"the cell's type", "picture", 1, 3, {"picture.bmp", "picture_2.bmp", "picture_3.bmp"}},
      {"the name's type", "named.JPG", 1, 2, {"named.JPG", "named_2.JPG"}},
      {"a dot of the folder", "shots.v1/picture", 0, 2, {"shots.v1/picture.jpg", "shots.v1/picture_2.jpg"}},
      {"a hidden file's dot", ".picture", 0, 1, {".picture.jpg"}},
      {"at least one", "one.bmp", 0, 0, {"one.bmp"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    failures.clear();
    model.Cell(0).nSnapFileType = c.type;
    model.Cell(0).nSnapCount = c.count;
    // Another picture is due while the run has more to take.
    std::optional<int> interval = run.Start(0, FromUtf8((folder / c.chosen).string()));
    EXPECT_EQ(c.files.size() > 1, interval.has_value());
    while (interval && run.TakeNext()) {
    }
    ASSERT_TRUE(Until([&] { return !players.Pending(); }));
    std::vector<std::string> expected;
    for (const std::string &file : c.files) expected.push_back((folder / file).string());
    EXPECT_EQ(expected, failures);
  }
}

TEST_F(SnapshotRunRules, AFailureEndsTheRun) {
  model.Cell(0).nSnapCount = 3;
  const fs::path path = folder / "x.jpg";
  ASSERT_TRUE(run.Start(0, FromUtf8(path.string())).has_value());
  ASSERT_TRUE(Until([&] { return !players.Pending(); }));
  EXPECT_EQ(std::vector<std::string>{path.string()}, failures);
  EXPECT_FALSE(run.TakeNext());
}

// A run ends when its cell holds another player.
TEST_F(SnapshotRunRules, ARunEndsWithItsPlayer) {
  model.Cell(0).nSnapCount = 3;
  ASSERT_TRUE(run.Start(0, FromUtf8((folder / "x.jpg").string())).has_value());
  players.CloseCell(0);
  EXPECT_FALSE(run.TakeNext());
  ASSERT_TRUE(Until([&] { return !players.Pending(); }));
  // The answer of the picture asked before is the gone player's, and dropped.
  EXPECT_EQ(std::vector<std::string>{}, failures);
}

}  // namespace
