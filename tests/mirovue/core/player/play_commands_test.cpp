// The play commands without a window: which cells a command reaches (the
// current cell, or under synchronous operation every cell whose own player
// allows it) and what it does to each of them, against four players of a
// recording of the fixture writer (and a stream player where a cell has a
// live channel). The answers reach the test's thread through a doorbell it
// rings out while it waits, as the window's event loop does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mirovue/core/cells/cell_facts.h"
#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/core/player/play_commands.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/core/threads/doorbell.h"
#include "tests/support/wait_until.h"

namespace {

constexpr int kCells = 4;
constexpr DWORD kSound = PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY;
constexpr DWORD kPlay = PLAY_STATE_PLAY, kPause = PLAY_STATE_PAUSE, kStop = PLAY_STATE_STOP;
using Cells = std::vector<int>;

// A recording with sound of the fixture writer in the temporary folder, made
// once; empty when it could not be made.
std::string CommandRecording() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("play_commands_" + std::to_string(getpid()) + ".v30");
  if (!std::filesystem::exists(path)) {
    const std::string command =
        std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + path.string() + "' --frames 500 --audio alaw > /dev/null";
    if (std::system(command.c_str()) != 0) return {};
  }
  return path.string();
}

class PlayCommandRules : public testing::Test {
 protected:
  // Cells 0..3 each play the recording, with its key frames and its picture
  // size known.
  void SetUp() override {
    const std::string file = CommandRecording();
    ASSERT_FALSE(file.empty());
    players.ShowIn([](int) { return std::optional<VIEWPORT_INFO>(); });
    for (int cell = 0; cell < kCells; ++cell) {
      players.OpenFileInCell(std::u16string(file.begin(), file.end()), cell);
      ASSERT_TRUE(Until([&] { return Facts(cell).HasFileIndex(); })) << "cell " << cell;
      players.PostShowAndPlay(cell);
    }
    ASSERT_TRUE(Until([&] { return States() == std::array{kPlay, kPlay, kPlay, kPlay}; }));
    for (int cell = 0; cell < kCells; ++cell)
      ASSERT_TRUE(Until([&] { return Facts(cell).width > 0; })) << "cell " << cell;
  }
  void TearDown() override {
    for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell) players.CloseCell(cell);
    EXPECT_TRUE(Until([&] { return !players.Pending(); }));
  }

  // Waits until done holds, handling the answers as they come.
  bool Until(const std::function<bool()> &done) {
    return testsupport::WaitUntil([&] {
      bell.RunPosted();
      return done();
    });
  }
  CellFacts Facts(int cell) const { return ReadCellFacts(model.Cell(cell).hPlayer.load(), CELL_FACTS_STATE); }
  std::array<DWORD, kCells> States() const {
    std::array<DWORD, kCells> states{};
    for (int cell = 0; cell < kCells; ++cell) states[size_t(cell)] = Facts(cell).state;
    return states;
  }
  std::array<float, kCells> Speeds() const {
    std::array<float, kCells> speeds{};
    for (int cell = 0; cell < kCells; ++cell) QV_PLAY2_GetSpeed(model.Cell(cell).hPlayer.load(), &speeds[size_t(cell)]);
    return speeds;
  }
  // Runs the command with the cell current and waits until every call it
  // posted has run and been answered; the cells it reached. The cells whose
  // call brings a picture, and those alone, are told so once it answered.
  Cells Run(int id, int current = 0) {
    model.SelectCell(current);
    const PlayCommand *command = FindPlayCommand(id);
    EXPECT_NE(nullptr, command) << id;
    if (command == nullptr) return {};
    Cells pictured;
    const Cells reached = RunPlayCommand(*command, model, players, [&](int cell) { pictured.push_back(cell); });
    EXPECT_TRUE(Until([&] { return !players.Pending(); }));
    // The cells' workers answer in any order.
    std::ranges::sort(pictured);
    EXPECT_EQ(command->bringsPicture ? reached : Cells{}, pictured) << id;
    return reached;
  }

  CellModel model;
  Doorbell bell;
  CellPlayers players{model, [this](std::function<void()> call) { bell.Post(std::move(call)); }};
};

TEST_F(PlayCommandRules, UnderSynchronousOperationPlayPauseAndStopReachEveryPlayer) {
  struct Step {
    const char *name;
    bool sync;
    int current;
    int command;
    Cells reached;
    std::array<DWORD, kCells> states;
  } steps[] = {
      {"pause, alone", false, 1, ID_PLAY_PAUSE, {1}, {kPlay, kPause, kPlay, kPlay}},
      {"pause", true, 1, ID_PLAY_PAUSE, {0, 1, 2, 3}, {kPause, kPause, kPause, kPause}},
      {"play", true, 2, ID_PLAY_PLAY_FORWARD, {0, 1, 2, 3}, {kPlay, kPlay, kPlay, kPlay}},
      {"stop", true, 0, ID_PLAY_STOP, {0, 1, 2, 3}, {kStop, kStop, kStop, kStop}},
      {"play after stop", true, 3, ID_PLAY_PLAY_FORWARD, {0, 1, 2, 3}, {kPlay, kPlay, kPlay, kPlay}},
      {"stop, alone", false, 3, ID_PLAY_STOP, {3}, {kPlay, kPlay, kPlay, kStop}},
      {"play, alone", false, 3, ID_PLAY_PLAY_FORWARD, {3}, {kPlay, kPlay, kPlay, kPlay}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    model.SetSyncOperate(step.sync);
    EXPECT_EQ(step.reached, Run(step.command, step.current));
    EXPECT_TRUE(Until([&] { return States() == step.states; }));
  }
}

// Each cell steps from its own speed, and a double click on the speed pane
// sets normal speed where the commands go.
TEST_F(PlayCommandRules, SpeedsStepFromEachCellsOwnSpeed) {
  for (int cell = 0; cell < kCells; ++cell)
    QV_PLAY2_SetSpeed(model.Cell(cell).hPlayer.load(), std::array{4.0f, 0.5f, 2.0f, 8.0f}[size_t(cell)]);
  struct Step {
    const char *name;
    bool sync;
    int command;
    std::array<float, kCells> speeds;
  } steps[] = {
      {"faster, alone", false, ID_PLAY_FASTER, {6.0f, 0.5f, 2.0f, 8.0f}},
      {"faster", true, ID_PLAY_FASTER, {8.0f, 0.6f, 3.0f, 12.0f}},
      {"slower", true, ID_PLAY_SLOWER, {6.0f, 0.5f, 2.0f, 8.0f}},
      {"normal, alone", false, ID_INDICATOR_SPEED, {1.0f, 0.5f, 2.0f, 8.0f}},
      {"normal", true, ID_INDICATOR_SPEED, {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    model.SetSyncOperate(step.sync);
    Run(step.command);
    EXPECT_EQ(step.speeds, Speeds());
  }
}

// The first cell decides, so that all cells end alike, even when the
// current cell's sound was the other way.
TEST_F(PlayCommandRules, UnderSynchronousOperationTheSoundSwitchFollowsTheFirstPlayer) {
  auto sounds = [this] {
    std::array<bool, kCells> on{};
    for (int cell = 0; cell < kCells; ++cell) on[size_t(cell)] = (Facts(cell).enableFlags & kSound) == kSound;
    return on;
  };
  for (int cell = 0; cell < kCells; ++cell) {
    PLAY_HANDLE player = model.Cell(cell).hPlayer.load();
    const DWORD flags = Facts(cell).enableFlags;
    QV_PLAY2_SetEnableFlag(player, cell == 0 ? (flags | kSound) : (flags & ~kSound));
  }
  model.SetSyncOperate(true);
  for (bool on : {false, true}) {
    Run(ID_PLAY_SOUND, 2);
    EXPECT_EQ(sounds(), (std::array{on, on, on, on}));
  }
}

// Backward play, jumps and steps need a file's index: under synchronous
// operation they pass by a cell whose player has none, a live channel's,
// while the commands any player takes reach it.
TEST_F(PlayCommandRules, EachCellsOwnPlayerMustAllowTheCommand) {
  std::ifstream in(CommandRecording(), std::ios::binary);
  std::vector<char> head(64 * 1024);
  in.read(head.data(), std::streamsize(head.size()));
  PLAY_HANDLE stream = nullptr;
  ASSERT_GE(QV_PLAY2_OpenStream(&stream, head.data(), DWORD(in.gcount())), 0);
  if (PLAY_HANDLE old = players.SetLivePlayer(3, stream)) players.ClosePlayerLater(3, old);
  model.SetSyncOperate(true);
  const struct {
    int command;
    Cells reached;
  } cases[] = {
      {ID_PLAY_NEXT_FRAME, {0, 1, 2}},    {ID_PLAY_PREVIOUS_FRAME, {0, 1, 2}}, {ID_PLAY_NEXT_TIME, {0, 1, 2}},
      {ID_PLAY_PREVIOUS_TIME, {0, 1, 2}}, {ID_PLAY_PAUSE, {0, 1, 2, 3}},       {ID_PLAY_PLAY_BACKWARD, {0, 1, 2}},
      {ID_PLAY_FASTER, {0, 1, 2, 3}},     {ID_PLAY_STOP, {0, 1, 2, 3}},
  };
  for (const auto &c : cases) EXPECT_EQ(c.reached, Run(c.command)) << c.command;
  // Alone, the command goes to the current cell, and not past its player.
  model.SetSyncOperate(false);
  EXPECT_EQ(Cells{}, Run(ID_PLAY_NEXT_FRAME, 3));
}

}  // namespace
