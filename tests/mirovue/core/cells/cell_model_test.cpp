// The cell model's rules: which cell is current, the play lists' order, the
// settings' bounds, and that each change is told once to the listeners
// subscribed then, and never to one whose subscription has ended.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mirovue/core/cells/cell_model.h"

namespace {

// What the listeners of one model heard, in order: "cell 3", "current 5",
// "setting 1".
struct Heard {
  // Every event heard by the three listeners, in the order they were told.
  std::vector<std::string> events;
  // Held as members, so the listeners stay subscribed exactly as long as this Heard lives.
  CellModel::Subscription cell, current, settings;

  // Subscribes to all three kinds of change; events made before construction are never recorded.
  explicit Heard(CellModel &model)
      : cell(model.OnCellChanged([this](int index) { events.push_back("cell " + std::to_string(index)); })),
        current(model.OnCurrentCellChanged([this](int index) { events.push_back("current " + std::to_string(index)); })),
        settings(model.OnSettingsChanged(
            [this](CellModel::Setting setting) { events.push_back("setting " + std::to_string(int(setting))); })) {}
};

// The text the settings listener records for a setting, so cases can name their expected events by
// enum.
std::string Setting(CellModel::Setting setting) { return "setting " + std::to_string(int(setting)); }

TEST(CellModel, TheCurrentCellMovesToValidOtherCellsOnly) {
  // from is selected before listening, to is asked for, and current and told are what must follow;
  // the expected "current 99" shows PLAY_CELL_COUNT - 1 as 99, and -1, PLAY_CELL_COUNT or the same
  // cell leave everything unchanged and tell nothing.
  struct Case {
    int from, to;
    int current;
    std::vector<std::string> told;
  } cases[] = {
      {0, 5, 5, {"current 5"}},
      {5, 5, 5, {}},
      {5, -1, 5, {}},
      {5, PLAY_CELL_COUNT, 5, {}},
      {5, PLAY_CELL_COUNT - 1, PLAY_CELL_COUNT - 1, {"current 99"}},
      {7, 0, 0, {"current 0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    CellModel model;
    model.SelectCell(c.from);
    // Listening starts after the first selection, so only the move under test is heard.
    Heard heard(model);
    model.SelectCell(c.to);
    EXPECT_EQ(c.current, model.CurrentCell());
    // Compared by address: Current() must be the very cell at CurrentCell().
    EXPECT_EQ(&model.Cell(c.current), &model.Current());
    EXPECT_EQ(c.told, heard.events);
  }
}

TEST(CellModel, CellsKnowTheirIndex) {
  CellModel model;
  // Every cell's nIndex equals its position in the model.
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) EXPECT_EQ(i, model.Cell(i).nIndex);
}

TEST(CellModel, PlaylistEditsKeepTheOrderAndTellOnlyChanges) {
  using Edit = std::function<bool(CellModel &)>;
  // answer is the edit's return value, list is cell 3's play list afterwards, and told is what the
  // listeners heard.
  struct Case {
    const char *what;
    Edit edit;
    bool answer;
    std::list<std::u16string> list;
    std::vector<std::string> told;
  } cases[] = {
      {"a new file goes to the head", [](CellModel &m) { return m.AddToPlaylist(3, u"/r/c"); }, true,
       {u"/r/c", u"/r/a", u"/r/b"}, {"cell 3"}},
      {"a file the list holds keeps its place", [](CellModel &m) { return m.AddToPlaylist(3, u"/r/b"); }, false,
       {u"/r/a", u"/r/b"}, {}},
      {"removing the current file says so", [](CellModel &m) { return m.RemoveFromPlaylist(3, {u"/r/a"}); }, true,
       {u"/r/b"}, {"cell 3"}},
      {"removing another file", [](CellModel &m) { return m.RemoveFromPlaylist(3, {u"/r/b", u"/r/x"}); }, false,
       {u"/r/a"}, {"cell 3"}},
      {"removing files the list lacks", [](CellModel &m) { return m.RemoveFromPlaylist(3, {u"/r/x"}); }, false,
       {u"/r/a", u"/r/b"}, {}},
      {"clearing", [](CellModel &m) { return (m.ClearPlaylist(3), true); }, true, {}, {"cell 3"}},
      {"the same current file", [](CellModel &m) { return (m.SetCurrentFile(3, u"/r/a"), true); }, true,
       {u"/r/a", u"/r/b"}, {}},
      {"another current file", [](CellModel &m) { return (m.SetCurrentFile(3, u"/r/b"), true); }, true,
       {u"/r/a", u"/r/b"}, {"cell 3"}},
      {"an invalid cell", [](CellModel &m) { return m.AddToPlaylist(PLAY_CELL_COUNT, u"/r/c"); }, false,
       {u"/r/a", u"/r/b"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CellModel model;
    // Each file goes to the head, so the list starts as /r/a, /r/b with /r/a current; per the
    // cases, removing returns true only when the current file goes, while any change, even a false
    // one, tells cell 3.
    model.AddToPlaylist(3, u"/r/b");
    model.AddToPlaylist(3, u"/r/a");
    model.SetCurrentFile(3, u"/r/a");
    Heard heard(model);
    EXPECT_EQ(c.answer, c.edit(model));
    EXPECT_EQ(c.list, model.Playlist(3));
    // Cell 4 stays empty, so the edits on cell 3 touch no other cell.
    EXPECT_TRUE(model.Playlist(4).empty());
    EXPECT_EQ(c.told, heard.events);
  }
}

TEST(CellModel, PlaylistModeGoesToTheCurrentCellOrUnderSynchronousOperationToAll) {
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "synchronous" : "one cell");
    CellModel model;
    model.SelectCell(2);
    model.SetSyncOperate(sync);
    // Set directly on the cell, so it is not heard, and under synchronous operation cell 7 then
    // has no change to tell.
    model.Cell(7).nPlaylistMode = PLAYLIST_MODE_SINGLE;
    Heard heard(model);
    model.SetPlaylistMode(PLAYLIST_MODE_SINGLE);
    EXPECT_EQ(PLAYLIST_MODE_SINGLE, model.PlaylistMode(2));
    EXPECT_EQ(sync ? PLAYLIST_MODE_SINGLE : PLAYLIST_MODE_ORDER, model.PlaylistMode(3));
    // Told for the cells whose mode changed: under synchronous operation
    // every cell but the one that had the mode already.
    EXPECT_EQ(sync ? size_t(PLAY_CELL_COUNT - 1) : size_t(1), heard.events.size());
    // Under synchronous operation cells 0 and 1 are told first, so "cell 2" is the third event;
    // alone it is the only one.
    EXPECT_EQ("cell 2", heard.events.at(sync ? 2 : 0));
  }
}

// Only a ratio moves files of different lengths together: under
// synchronous operation every cell takes it, those without a player too,
// whatever mode was asked.
TEST(CellModel, SeekModeGoesToTheCurrentCellOrUnderSynchronousOperationTheRatioToAll) {
  struct Case {
    const char *name;
    bool sync;
    int asked;
    int current, other;  // the modes of cell 2 (current) and of cell 9 after it
  } cases[] = {
      {"index, alone", false, SEEK_MODE_INDEX, SEEK_MODE_INDEX, SEEK_MODE_TIME},
      {"ratio, alone", false, SEEK_MODE_RATIO, SEEK_MODE_RATIO, SEEK_MODE_TIME},
      {"time", true, SEEK_MODE_TIME, SEEK_MODE_RATIO, SEEK_MODE_RATIO},
      {"ratio", true, SEEK_MODE_RATIO, SEEK_MODE_RATIO, SEEK_MODE_RATIO},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CellModel model;
    model.SelectCell(2);
    model.SetSyncOperate(c.sync);
    // Every cell starts at time mode, so the expectations do not rest on defaults.
    for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell) model.Cell(cell).nSeekMode = SEEK_MODE_TIME;
    model.SetSeekMode(c.asked);
    EXPECT_EQ(c.current, model.Cell(2).nSeekMode);
    // Cell 9 has no player here, yet under synchronous operation it takes the ratio too.
    EXPECT_EQ(c.other, model.Cell(9).nSeekMode);
  }
}

// Volume is clamped to 0..100 and a setting is told only when its stored value changes: 100 then
// 101 clamps to 100 again, so one event.
TEST(CellModel, SettingsKeepTheirBoundsAndTellOnlyChanges) {
  using Change = std::function<void(CellModel &)>;
  struct Case {
    const char *what;
    Change change;
    int volume;
    std::vector<std::string> told;
  } cases[] = {
      {"volume within bounds", [](CellModel &m) { m.SetVolume(35); }, 35, {Setting(CellModel::Setting::Volume)}},
      {"volume above 100", [](CellModel &m) { m.SetVolume(250); }, 100, {Setting(CellModel::Setting::Volume)}},
      {"volume below 0", [](CellModel &m) { m.SetVolume(-4); }, 0, {Setting(CellModel::Setting::Volume)}},
      {"the same volume", [](CellModel &m) { m.SetVolume(50); }, 50, {}},
      {"the same volume by its bound", [](CellModel &m) { (m.SetVolume(100), m.SetVolume(101)); }, 100,
       {Setting(CellModel::Setting::Volume)}},
      {"record folder", [](CellModel &m) { (m.SetRecordFolder(u"/s"), m.SetRecordFolder(u"/s")); }, 50,
       {Setting(CellModel::Setting::RecordFolder)}},
      {"device address", [](CellModel &m) { m.SetDeviceAddress(u"127.0.0.1"); }, 50,
       {Setting(CellModel::Setting::DeviceAddress)}},
      {"auto-play off and on", [](CellModel &m) { (m.SetAutoPlay(false), m.SetAutoPlay(true)); }, 50,
       {Setting(CellModel::Setting::AutoPlay), Setting(CellModel::Setting::AutoPlay)}},
      {"auto-play as it is", [](CellModel &m) { m.SetAutoPlay(true); }, 50, {}},
      {"synchronous operation", [](CellModel &m) { (m.SetSyncOperate(true), m.SetSyncOperate(true)); }, 50,
       {Setting(CellModel::Setting::SyncOperate)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CellModel model;
    // The volume is 50 before listening, which is why "the same volume" means 50.
    model.SetVolume(50);
    Heard heard(model);
    c.change(model);
    EXPECT_EQ(c.volume, model.Volume());
    EXPECT_EQ(c.told, heard.events);
  }
}

TEST(CellModel, CommandTargetsAreTheCellsWithPlayersUnderSynchronousOperationElseTheCurrentOne) {
  // A made-up handle, only stored and compared here, never used as a player.
  auto *const player = reinterpret_cast<PLAY_HANDLE>(uintptr_t(0x10));
  struct Case {
    bool sync;
    int current;
    // Without synchronous operation the target is the current cell if it has a player, else none;
    // with it, every cell holding a player, in index order, whichever cell is current.
    std::vector<int> targets;
  } cases[] = {
      {false, 4, {4}},
      {false, 5, {}},
      {true, 5, {4, 9}},
      {true, 4, {4, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "sync " << c.sync << ", current " << c.current);
    CellModel model;
    model.Cell(4).hPlayer = player;
    model.Cell(9).hPlayer = player;
    model.SetSyncOperate(c.sync);
    model.SelectCell(c.current);
    EXPECT_EQ(c.targets, model.CommandTargets());
    model.Cell(4).hPlayer = nullptr;  // the model holds no player of its own to close
    model.Cell(9).hPlayer = nullptr;
  }
}

TEST(CellModel, AListenerIsNeverToldAfterItsSubscriptionEnded) {
  CellModel model;
  std::vector<std::string> heard;
  CellModel::Subscription first = model.OnCellChanged([&](int cell) { heard.push_back("first " + std::to_string(cell)); });
  CellModel::Subscription second;
  // The first listener ends the second one's subscription while a change is
  // told: the second hears nothing of it.
  CellModel::Subscription ender = model.OnCellChanged([&](int) { second.Reset(); });
  second = model.OnCellChanged([&](int cell) { heard.push_back("second " + std::to_string(cell)); });
  // The expectation relies on listeners being told in subscription order: ender runs before second
  // and ends its subscription first.
  model.TellCellChanged(1);
  EXPECT_EQ((std::vector<std::string>{"first 1"}), heard);

  // Destroyed and moved-from subscriptions.
  heard.clear();
  {
    CellModel::Subscription scoped =
        model.OnCellChanged([&](int cell) { heard.push_back("scoped " + std::to_string(cell)); });
    // The subscription moves to moved; "scoped 2" is heard once only, and after both go out of
    // scope nothing of cell 3 reaches that listener.
    CellModel::Subscription moved = std::move(scoped);
    model.TellCellChanged(2);
  }
  model.TellCellChanged(3);
  EXPECT_EQ((std::vector<std::string>{"first 2", "scoped 2", "first 3"}), heard);

  // A listener that ends its own subscription hears the change that ended it only.
  heard.clear();
  CellModel::Subscription once;
  // once is captured by reference, so the listener can end its own subscription from inside the
  // call.
  once = model.OnCurrentCellChanged([&](int cell) {
    heard.push_back("once " + std::to_string(cell));
    once.Reset();
  });
  model.SelectCell(4);
  // Heard by no one, the only current-cell listener having ended itself.
  model.SelectCell(5);
  EXPECT_EQ((std::vector<std::string>{"once 4"}), heard);
}

TEST(CellModel, ASubscriptionMayOutliveItsModel) {
  CellModel::Subscription left;
  {
    CellModel model;
    // The subscription is kept outside the model's scope, so it outlives the model that made it.
    left = model.OnSettingsChanged([](CellModel::Setting) {});
  }
  left.Reset();  // nothing to take the listener out of any more
  SUCCEED();
}

}  // namespace
