// The cells' players without a window: opens, closes and live previews
// asked of a cell while its worker is busy, answers for a player the cell no
// longer holds, seeks that pile up, and a close while a seek runs, against
// recordings of the fixture writer (and a stand-in recorder for the
// previews). The answers reach the test's thread through a doorbell it
// rings out while it waits, as the window's event loop does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"
#include "mirovue/core/devices/device_roster.h"
#include "mirovue/core/threads/doorbell.h"
#include "tests/mirovue/held_input.h"
#include "tests/mirovue/held_seek.h"
#include "tests/mirovue/standin_folder.h"
#include "tests/mirovue/standin_library.h"
#include "tests/support/wait_until.h"

namespace {

// A recording of the fixture writer in the temporary folder, made once per
// name; empty when it could not be made. 25 pictures a second.
std::u16string CellRecording(const std::string &name, int frames) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("cell_players_" + std::to_string(getpid()) + "_" + name);
  if (!std::filesystem::exists(path)) {
    const std::string command = std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + path.string() + "' --frames " +
                                std::to_string(frames) + " > /dev/null";
    if (std::system(command.c_str()) != 0) return {};
  }
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

// What the cell model told of the cells' players, in order: "changed 3",
// "live 3", "replaced 3", "size 3 176x144", "closed 3", "closed 3 channel 2".
struct PlayerNews {
  std::vector<std::string> news;
  CellModel::Subscription changed, size, closed;

  explicit PlayerNews(CellModel &model)
      : changed(model.OnPlayerChanged([this](int cell, CellModel::PlayerChange change) {
          const char *kind = change.replaced ? "replaced " : change.live ? "live " : "changed ";
          news.push_back(kind + std::to_string(cell));
        })),
        size(model.OnPictureSize([this](int cell, int width, int height) {
          news.push_back("size " + std::to_string(cell) + " " + std::to_string(width) + "x" + std::to_string(height));
        })),
        closed(model.OnCellClosed([this](int cell, CellModel::CellLink link) {
          news.push_back("closed " + std::to_string(cell) +
                         (link.Linked() ? " channel " + std::to_string(link.channel) : std::string()));
        })) {}
};

class CellPlayersRules : public testing::Test {
 protected:
  void TearDown() override {
    for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell) players.CloseCell(cell);
    EXPECT_TRUE(Settled());
  }

  // Waits until done holds, handling the answers as they come.
  bool Until(const std::function<bool()> &done) {
    return testsupport::WaitUntil([&] {
      bell.RunPosted();
      return done();
    });
  }
  // Every request has run and its answer has been handled.
  bool Settled() {
    return Until([&] { return !players.Pending(); });
  }
  PLAY_HANDLE Player(int cell) const { return model.Cell(cell).hPlayer.load(); }
  // Opens path into the cell and waits until the cell holds its player and
  // the player knows its file's key frames, which a seek needs.
  void Open(int cell, const std::u16string &path) {
    std::optional<bool> opened;
    players.OpenFileInCell(path, cell, [&](bool ok) { opened = ok; });
    ASSERT_TRUE(Until([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened);
    PLAY_HANDLE player = Player(cell);
    ASSERT_NE(nullptr, player);
    ASSERT_TRUE(testsupport::WaitUntil([player] {
      DWORD complete = 0;
      return QV_PLAY2_IsFileIndexCompleted(player, &complete) >= 0 && complete != 0;
    }));
  }
  // Starts the cell's player and pauses it, as a player is seeked.
  void Pause(int cell) {
    std::optional<LONG> paused;
    players.PostPlayerCall(cell, QV_PLAY2_Play);
    players.PostPlayerCall(cell, QV_PLAY2_Pause, [&](LONG result) { paused = result; });
    ASSERT_TRUE(Until([&] { return paused.has_value(); }));
    ASSERT_GE(*paused, 0);
  }
  DWORD PlayedMs(PLAY_HANDLE player) const {
    DWORD played = 0;
    QV_PLAY2_GetPlayDuration(player, &played);
    return played;
  }

  CellModel model;
  Doorbell bell;
  CellPlayers players{model, [this](std::function<void()> call) { bell.Post(std::move(call)); }};
};

// What a request of the user may ask for: a file to open, a stand-in
// recorder's channel 0 to preview.
struct Asking {
  CellPlayers &players;
  DeviceRoster &roster;
  const DEVICE_ITEM *recorder;
  const std::u16string &file;
};
// What the user asks of cell 1 while an open of it is under way, and what
// the cell holds in the end.
// done: set once the request has had its answer.
struct LaterRequest {
  enum Leaves { kNothing, kChosenFile, kPreview };
  const char *name;
  Leaves leaves;
  void (*act)(const Asking &asking, bool &done);
};
const LaterRequest kLaterRequests[] = {
    {"Close", LaterRequest::kNothing,
     [](const Asking &asking, bool &done) {
       asking.players.CloseCell(1);
       done = true;
     }},
    {"Open", LaterRequest::kChosenFile,
     [](const Asking &asking, bool &done) {
       asking.players.OpenFileInCell(asking.file, 1, [&done](bool) { done = true; });
     }},
    // Linked to the cell at once; its stream starts on the device's worker.
    {"Preview", LaterRequest::kPreview,
     [](const Asking &asking, bool &done) { done = asking.roster.StartPreview(asking.recorder, 0, 1); }},
};
void PrintTo(const LaterRequest &request, std::ostream *out) { *out << request.name; }

// The open under way: of one file into cell 1 (which the open empties
// first), or of three files side by side into cells 1 to 3 (handed out as
// the open command does), over the file cell 1 shows or into cell 1 emptied
// before.
struct EarlierOpen {
  const char *name;
  bool eachFile;
  bool closedFirst;
};
const EarlierOpen kEarlierOpens[] = {{"OneFile", false, false},
                                     {"EachFile", true, false},
                                     {"EachFileIntoEmptyCell", true, true}};
void PrintTo(const EarlierOpen &open, std::ostream *out) { *out << open.name; }

// The cells' players beside a device roster that closes their cells and
// gives them live players, with a stand-in recorder logged in.
class OvertakenCellOpen : public CellPlayersRules,
                          public testing::WithParamInterface<std::tuple<EarlierOpen, LaterRequest>> {
 protected:
  void SetUp() override {
    ASSERT_NE(sdk.handle, nullptr) << "the stand-in SDK was not bound";
    ASSERT_TRUE(std::filesystem::exists(StandinFolder() / "live.v30"));
    const std::filesystem::path config = StandinFolder() / "devices.conf";
    std::ofstream(config) << "[127.0.0.1]\ntype = embedded\nport = 8101\nuser = admin\npassword = 1234\n"
                          << "channels = 1\nrecording = live.v30\nduration = 4\n";
    ASSERT_EQ(sdk.load(config.c_str()), 1) << sdk.Log();
    ASSERT_EQ(roster.AddDevice(DEVICE_TYPE_EMBEDDED, u"127.0.0.1", 8101, u"admin", u"1234", 0),
              DeviceRoster::Adding::Started);
    ASSERT_TRUE(Until([&] { return !roster.IsBusy(); })) << sdk.Log();
    recorder = roster.Devices().front().get();
    ASSERT_TRUE(recorder->bOnline) << sdk.Log();
  }
  void TearDown() override {
    CellPlayersRules::TearDown();
    if (sdk.handle == nullptr) return;
    roster.RemoveAllDevices();
    EXPECT_TRUE(Until([&] { return !roster.IsBusy(); }));
    EXPECT_EQ(sdk.OpenStreams(), 0u) << sdk.Log();
    EXPECT_EQ(sdk.OpenLogins(), 0u) << sdk.Log();
  }

  // The roster's news are not looked at here.
  DeviceRoster roster{model, players, [this](std::function<void()> call) { bell.Post(std::move(call)); },
                      StandinFolder().string()};
  // After the roster, which binds the library.
  StandinLibrary sdk{(StandinFolder() / DEVICE_SDK_LIBRARY).string()};
  DEVICE_ITEM *recorder = nullptr;
};

// A close, an open or a live preview of a cell asked while an open of it is
// under way comes later and wins, whichever way the files were opened; the
// other cells of a side-by-side open are filled all the same.
TEST_P(OvertakenCellOpen, TheLaterRequestWins) {
  const auto &[earlier, later] = GetParam();
  const std::u16string playing = CellRecording("playing.v30", 100);
  const std::vector<std::u16string> opened = {CellRecording("first.v30", 60), CellRecording("second.v30", 70),
                                              CellRecording("third.v30", 80)};
  const std::u16string chosen = CellRecording("chosen.v30", 90);
  Open(1, playing);
  if (earlier.eachFile) Open(2, playing);
  bool earlierAnswered = false, laterAnswered = false;
  // A live channel's data waits inside the library until the open has
  // answered: its player, given to the cell first, would overtake the open
  // by itself.
  HeldInput liveData;
  {
    // Cell 1's worker is held: the open's answer waits until the user has acted.
    HeldSeek hold(players, 1);
    ASSERT_TRUE(Until([&] { return hold.Started(); }));
    // A side-by-side open waits for cell 2's worker as well, held until the
    // later request has had its answer: the cells are handed out after it.
    std::optional<HeldSeek> holdNext;
    if (earlier.eachFile) {
      holdNext.emplace(players, 2);
      ASSERT_TRUE(Until([&] { return holdNext->Started(); }));
    }
    // Cell 1 shows nothing while its file opens, as under an open of one
    // file; its player is closed once the hold lets the worker go.
    if (earlier.closedFirst) players.CloseCell(1);
    if (earlier.eachFile) {
      players.OpenEachFile(1, 3, opened, [&](const CellPlayers::OpenedFiles &answer) {
        earlierAnswered = true;
        for (size_t i = 0; i < answer.players.size(); ++i) {
          const int cell = 1 + int(i);
          if (answer.players[i] == nullptr) continue;
          if (answer.mayFill(cell))
            players.InstallPlayer(cell, opened[i], answer.players[i]);
          else
            players.ClosePlayerLater(cell, answer.players[i]);
        }
      });
    } else {
      players.OpenFileInCell(opened[0], 1, [&](bool) { earlierAnswered = true; });
    }
    later.act({players, roster, recorder, chosen}, laterAnswered);
    hold.Release();
    ASSERT_TRUE(Until([&] { return laterAnswered; }));
  }
  ASSERT_TRUE(Settled());
  liveData.Release();
  // Only a side-by-side open answers at all: it hands out the cells it may still fill.
  EXPECT_EQ(earlier.eachFile, earlierAnswered);
  switch (later.leaves) {
    case LaterRequest::kNothing:
      EXPECT_EQ(nullptr, Player(1));
      EXPECT_EQ(u"", model.CurrentFile(1));
      break;
    case LaterRequest::kChosenFile:
      EXPECT_NE(nullptr, Player(1));
      EXPECT_EQ(chosen, model.CurrentFile(1));
      break;
    case LaterRequest::kPreview:
      // Still linked once the open has answered, and its stream goes on
      // into the cell's live player.
      ASSERT_EQ((ChannelLink{recorder->nSerial, 0}), model.Cell(1).link);
      ASSERT_EQ(1, PreviewCell(*recorder, 0));
      EXPECT_TRUE(Until([&] {
        return recorder->hRealPlay[0] != 0 && Player(1) != nullptr && !roster.IsBusy() && sdk.OpenStreams() == 1;
      })) << sdk.Log();
      EXPECT_EQ((ChannelLink{recorder->nSerial, 0}), model.Cell(1).link);
      // The channel's label, which the roster wrote as the preview started.
      EXPECT_EQ(PreviewLabel(recorder->szName, 0), model.CurrentFile(1));
      break;
  }
  for (int cell = 2; cell <= 3; ++cell) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    EXPECT_EQ(earlier.eachFile, Player(cell) != nullptr);
    EXPECT_EQ(earlier.eachFile ? opened[size_t(cell - 1)] : u"", model.CurrentFile(cell));
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, OvertakenCellOpen,
                         testing::Combine(testing::ValuesIn(kEarlierOpens), testing::ValuesIn(kLaterRequests)),
                         [](const testing::TestParamInfo<std::tuple<EarlierOpen, LaterRequest>> &info) {
                           return std::string(std::get<0>(info.param).name) + "Then" + std::get<1>(info.param).name;
                         });

// A call's answer reaches its caller only while the cell still holds the
// player it was asked of: a close, an open or a live channel's player in
// between drops it, even when the library hands out the same handle again.
TEST_F(CellPlayersRules, AnAnswerForAPlayerTheCellNoLongerHoldsIsDropped) {
  struct Case {
    const char *name;
    std::function<void()> meanwhile;
    bool answered;
  };
  const std::u16string other = CellRecording("other.v30", 50);
  const Case cases[] = {
      {"nothing", [] {}, true},
      {"a close", [this] { players.CloseCell(0); }, false},
      {"an open", [&] { players.OpenFileInCell(other, 0); }, false},
      {"the same player again",
       [this] {
         // Taken out and put back: the handle is the same, the player count is not.
         PLAY_HANDLE player = model.Cell(0).hPlayer.exchange(nullptr);
         players.InstallPlayer(0, u"again", player, true);
       },
       false},
  };
  const std::u16string file = CellRecording("answered.v30", 100);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Open(0, file);
    std::optional<LONG> answer;
    {
      HeldSeek hold(
          players, 0, [](PLAY_HANDLE) { return LONG(7); }, [&](LONG result) { answer = result; });
      ASSERT_TRUE(Until([&] { return hold.Started(); }));
      c.meanwhile();
    }
    ASSERT_TRUE(Settled());
    EXPECT_EQ(c.answered, answer.has_value());
    if (c.answered) {
      EXPECT_EQ(7, *answer);
    }
    players.CloseCell(0);
  }
}

// Seeks asked while the cell's worker is busy do not queue up: only the
// newest one waiting runs, and the player ends where it asked.
TEST_F(CellPlayersRules, OfSeeksAskedWhileTheWorkerIsBusyTheNewestWins) {
  Open(0, CellRecording("seeks.v30", 250));
  Pause(0);
  PLAY_HANDLE player = Player(0);
  std::vector<DWORD> ran;
  std::vector<DWORD> answered;
  {
    HeldSeek hold(players, 0);
    ASSERT_TRUE(Until([&] { return hold.Started(); }));
    for (DWORD target : {2000u, 4000u, 6000u}) {
      players.PostPlayerSeek(
          0,
          [&ran, target](PLAY_HANDLE seeking) {
            ran.push_back(target);  // the worker's alone until the answer is handled
            return QV_PLAY2_SeekByTime(seeking, target);
          },
          [&answered, target](LONG result) {
            EXPECT_GE(result, 0);
            answered.push_back(target);
          });
    }
    EXPECT_TRUE(players.Pending());
  }
  ASSERT_TRUE(Settled());
  EXPECT_EQ(std::vector<DWORD>{6000u}, ran);
  EXPECT_EQ(std::vector<DWORD>{6000u}, answered);
  EXPECT_NEAR(6000.0, double(PlayedMs(player)), 100.0);
}

// A close while the cell's player seeks takes the player out at once; the
// player is closed once the seek is done, and the seek answers nobody.
TEST_F(CellPlayersRules, AClosedCellsPlayerIsClosedAfterTheSeekItRuns) {
  Open(0, CellRecording("close_seeking.v30", 250));
  Pause(0);
  PLAY_HANDLE player = Player(0);
  PlayerNews heard(model);
  bool answered = false;
  HeldSeek seek(
      players, 0, [](PLAY_HANDLE target) { return QV_PLAY2_SeekByTime(target, 6000); }, [&](LONG) { answered = true; });
  ASSERT_TRUE(Until([&] { return seek.Started(); }));
  players.CloseCell(0);
  EXPECT_EQ(nullptr, Player(0));  // at once, while the seek goes on
  EXPECT_EQ(u"", model.CurrentFile(0));
  EXPECT_EQ(std::vector<std::string>{"closed 0"}, heard.news);
  EXPECT_TRUE(players.Pending());
  // The player is still there for the seek that runs.
  DWORD state = 0;
  EXPECT_GE(QV_PLAY2_GetState(player, &state), 0);
  seek.Release();
  ASSERT_TRUE(Settled());
  EXPECT_FALSE(answered);
  // The library no longer knows the player.
  EXPECT_LT(QV_PLAY2_GetState(player, &state), 0);
}

// What the cells' players tell: a file's player, a live channel's player
// over the last picture of the one before, and a close that cuts a link to
// a channel whose first data has not come yet; an empty cell's close tells
// nothing.
TEST_F(CellPlayersRules, TheCellsPlayersTellWhatTheyDo) {
  const std::u16string file = CellRecording("told.v30", 50);
  PlayerNews heard(model);
  players.CloseCell(4);
  EXPECT_EQ(std::vector<std::string>{}, heard.news);

  Open(4, file);
  PLAY_HANDLE live = nullptr, later = nullptr;
  ASSERT_GE(QV_PLAY2_OpenFileW(&live, reinterpret_cast<const WCHAR *>(file.c_str())), 0);
  ASSERT_GE(QV_PLAY2_OpenFileW(&later, reinterpret_cast<const WCHAR *>(file.c_str())), 0);
  EXPECT_EQ(nullptr, players.SetLivePlayer(5, live));
  EXPECT_EQ(live, players.SetLivePlayer(5, later));
  players.ClosePlayerLater(5, live);
  players.CloseCell(4);
  players.CloseCell(5);

  model.Cell(6).link = {7, 2};
  players.CloseCell(6);
  EXPECT_FALSE(model.Cell(6).link.Linked());
  EXPECT_EQ(-1, model.Cell(6).link.channel);
  players.CloseCell(6);
  ASSERT_TRUE(Settled());
  EXPECT_EQ((std::vector<std::string>{"changed 4", "live 5", "replaced 5", "closed 4", "closed 5",
                                      "closed 6 channel 2"}),
            heard.news);
}

// The play loop's two answers: the first picture's size is told for the
// cell's player, and a file that ends opens the next of the cell's play list.
TEST_F(CellPlayersRules, ThePlayLoopsAnswersReachTheCellThatHoldsThePlayer) {
  const std::u16string first = CellRecording("ends_first.v30", 10);
  const std::u16string next = CellRecording("ends_next.v30", 250);
  model.AddToPlaylist(3, next);
  model.AddToPlaylist(3, first);
  Open(3, first);
  // The library may give the next player the handle of the one closed before it.
  const uint32_t ending = model.Cell(3).nPlayerSerial.load();
  PlayerNews heard(model);
  players.PostPlayerCall(3, QV_PLAY2_Play);
  ASSERT_TRUE(Until([&] {
    return model.Cell(3).nPlayerSerial.load() != ending && Player(3) != nullptr && model.CurrentFile(3) == next;
  }));
  // The fixture writer's pictures are 176 x 144 unless it is told otherwise.
  EXPECT_EQ((std::vector<std::string>{"size 3 176x144", "closed 3", "changed 3"}), heard.news);
}

}  // namespace
