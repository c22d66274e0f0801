// The command rules without windows: when each command of the frame, the
// picture view and the device pane's toolbar is enabled and marked, row by
// row over the facts the windows read, and the frame dispatcher's check of
// every command by them; and the reader of a player's facts against a real
// recording, with the attribute rows it enables.
#include "mirovue/core/rules/command_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/views/attribute_rows.h"
#include "mirovue/core/views/view_layout.h"
#include "tests/support/wait_until.h"

namespace {

// A file player of the current cell, playing forward, its index built,
// showing pictures with sound decoded.
FrameFacts WithPlayer() {
  // Only the current cell's facts and one slot of the per-cell array are set. Every other field
  // keeps its default, so each case that starts from here differs from it only in what its own
  // change sets.
  FrameFacts facts;
  facts.current = {.hasPlayer = true,
                   .mode = PLAY_MODE_FILE,
                   .state = PLAY_STATE_PLAY,
                   .indexComplete = true,
                   .enableFlags = PLAY_FLAG_DISPLAY | PLAY_FLAG_AUDIO_DECODE,
                   .speed = 1.0f,
                   .width = 352,
                   .height = 288};
  // The per-cell array is set along with the current facts, so close all, which scans every cell,
  // sees this player as well as the rules that read only the current cell.
  facts.cellHasPlayer[0] = true;
  return facts;
}

// Default facts describe an empty cell: no player, no link, no panes shown. The case "stop without
// a player" depends on that cell's state reading as stopped while stop stays disabled.
FrameFacts WithoutPlayer() { return FrameFacts{}; }

// The facts are built by a function, not stored, so every check gets a fresh copy. The command
// gate below also counts how many times each case's facts are read.
struct Case {
  const char *name;
  int id;
  std::function<FrameFacts()> facts;
  CommandState expected;
};

// Facts changed from a starting point.
std::function<FrameFacts()> Given(FrameFacts (*start)(), std::function<void(FrameFacts &)> change) {
  // Both the start function and the change are captured by value. Each call therefore rebuilds the
  // facts from scratch, and one call's mutation never leaks into the next.
  return [start, change] {
    FrameFacts facts = start();
    change(facts);
    return facts;
  };
}

// Enabled and checked are compared separately, so a failure tells which of the two the rules got
// wrong.
void ExpectStates(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    // Several cases share a name because the loops reuse one name for many ids, so the trace adds
    // the id to tell them apart.
    SCOPED_TRACE(testing::Message() << c.name << " (command " << c.id << ")");
    const CommandState state = CommandStateOf(c.id, c.facts());
    EXPECT_EQ(c.expected.enabled, state.enabled);
    EXPECT_EQ(c.expected.checked, state.checked);
  }
}

// Each constant is {enabled, checked}. A disabled but checked state lets an entry show what is
// happening even when it cannot be chosen.
constexpr CommandState kOn{true, false}, kOff{false, false}, kMarked{true, true}, kOffMarked{false, true};

std::vector<Case> FileCases() {
  // This returns a change function for Given that sets only the current cell's play state, for
  // example Given(WithPlayer, state(PLAY_STATE_STOP)).
  auto state = [](DWORD s) { return [s](FrameFacts &f) { f.current.state = s; }; };
  std::vector<Case> cases;
  // Open, exit, the tools and the about box need nothing.
  for (int id : {ID_FILE_OPEN, ID_APP_EXIT, ID_TOOL_PARSE_STREAM, ID_TOOL_CONVERT_FORMAT, ID_TOOL_TRIM_FILE,
                 ID_TOOL_EXTRACT_H264, ID_TOOL_MERGE_FILE, ID_APP_ABOUT}) {
    // Each command that needs nothing is checked with empty facts and with a player, so neither
    // set of facts can disable it.
    cases.push_back({"always, without a player", id, WithoutPlayer, kOn});
    cases.push_back({"always, with one", id, WithPlayer, kOn});
  }
  // Close is enabled by either a player or a link in the current cell. Close all is enabled by
  // either of them in any cell, including the last one at PLAY_CELL_COUNT - 1.
  cases.insert(cases.end(), {
      {"close without a player", ID_FILE_CLOSE, WithoutPlayer, kOff},
      {"close with one", ID_FILE_CLOSE, WithPlayer, kOn},
      {"close of a live stream", ID_FILE_CLOSE,
       Given(WithPlayer, [](FrameFacts &f) { f.current.mode = PLAY_MODE_STREAM; }), kOn},
      // A live channel still waiting for its first data has no player yet.
      {"close of a link waiting for its stream", ID_FILE_CLOSE,
       Given(WithoutPlayer, [](FrameFacts &f) { f.cellLinked[f.currentCell] = true; }), kOn},
      {"close all of a link waiting in another cell", ID_FILE_CLOSE_ALL,
       Given(WithoutPlayer, [](FrameFacts &f) { f.cellLinked[12] = true; }), kOn},
      {"close all without players", ID_FILE_CLOSE_ALL, WithoutPlayer, kOff},
      // Close all looks at every cell, not only the current one.
      {"close all with a player in the last cell only", ID_FILE_CLOSE_ALL,
       Given(WithoutPlayer, [](FrameFacts &f) { f.cellHasPlayer[PLAY_CELL_COUNT - 1] = true; }), kOn},
      {"close all with a player in another cell", ID_FILE_CLOSE_ALL,
       Given(WithoutPlayer, [](FrameFacts &f) { f.currentCell = 5, f.cellHasPlayer[37] = true; }), kOn},
      {"close all with the current cell's player", ID_FILE_CLOSE_ALL, WithPlayer, kOn},
      {"snapshot while playing", ID_FILE_SNAPSHOT, WithPlayer, kOn},
      {"snapshot while paused", ID_FILE_SNAPSHOT, Given(WithPlayer, state(PLAY_STATE_PAUSE)), kOn},
      {"snapshot when stopped", ID_FILE_SNAPSHOT, Given(WithPlayer, state(PLAY_STATE_STOP)), kOff},
      {"snapshot while busy", ID_FILE_SNAPSHOT, Given(WithPlayer, state(PLAY_STATE_BUSY)), kOff},
      {"snapshot without the display", ID_FILE_SNAPSHOT,
       Given(WithPlayer, [](FrameFacts &f) { f.current.enableFlags = PLAY_FLAG_AUDIO_DECODE; }), kOff},
      {"snapshot of a live stream", ID_FILE_SNAPSHOT,
       Given(WithPlayer, [](FrameFacts &f) { f.current.mode = PLAY_MODE_STREAM; }), kOn},
      {"snapshot without a player", ID_FILE_SNAPSHOT,
       Given(WithoutPlayer,
             [](FrameFacts &f) { f.current.enableFlags = PLAY_FLAG_DISPLAY, f.current.state = PLAY_STATE_PLAY; }),
       kOff},
  });
  // The same list is reused by the command gate test further down, so these cases also fix what
  // the dispatcher lets through.
  return cases;
}

TEST(CommandRules, FileCommandsNeedAPlayerAndTheSnapshotAShownPicture) { ExpectStates(FileCases()); }

std::vector<Case> PlayControlCases() {
  // Each helper alters one fact of WithPlayer, so a case's name says exactly which fact decides
  // its expected state.
  auto paused = [](FrameFacts &f) { f.current.state = PLAY_STATE_PAUSE; };
  auto stopped = [](FrameFacts &f) { f.current.state = PLAY_STATE_STOP; };
  auto backward = [](FrameFacts &f) { f.current.backward = true; };
  auto noIndex = [](FrameFacts &f) { f.current.indexComplete = false; };
  auto live = [](FrameFacts &f) { f.current.mode = PLAY_MODE_STREAM; };
  // Forward is marked for a live stream even though its state is the same as in file mode.
  // Backward is refused before the index is complete or in stream mode, but it stays marked while
  // playing backward.
  std::vector<Case> cases = {
      {"forward while playing forward", ID_PLAY_PLAY_FORWARD, WithPlayer, kMarked},
      {"forward while playing backward", ID_PLAY_PLAY_FORWARD, Given(WithPlayer, backward), kOn},
      {"forward while paused", ID_PLAY_PLAY_FORWARD, Given(WithPlayer, paused), kOn},
      {"forward of a live stream", ID_PLAY_PLAY_FORWARD, Given(WithPlayer, live), kMarked},
      {"forward without a player", ID_PLAY_PLAY_FORWARD, WithoutPlayer, kOff},
      {"backward while playing backward", ID_PLAY_PLAY_BACKWARD, Given(WithPlayer, backward), kMarked},
      {"backward while playing forward", ID_PLAY_PLAY_BACKWARD, WithPlayer, kOn},
      {"backward before the index", ID_PLAY_PLAY_BACKWARD, Given(WithPlayer, noIndex), kOff},
      // The mark shows what plays even when the entry cannot be chosen.
      {"backward of a live stream playing backward", ID_PLAY_PLAY_BACKWARD,
       Given(WithPlayer, [](FrameFacts &f) { f.current.mode = PLAY_MODE_STREAM, f.current.backward = true; }),
       kOffMarked},
      {"backward of a live stream", ID_PLAY_PLAY_BACKWARD, Given(WithPlayer, live), kOff},
      {"backward without a player", ID_PLAY_PLAY_BACKWARD, WithoutPlayer, kOff},
      {"pause while paused", ID_PLAY_PAUSE, Given(WithPlayer, paused), kMarked},
      {"pause while playing", ID_PLAY_PAUSE, WithPlayer, kOn},
      {"pause without a player", ID_PLAY_PAUSE, WithoutPlayer, kOff},
      {"stop when stopped", ID_PLAY_STOP, Given(WithPlayer, stopped), kMarked},
      {"stop while playing", ID_PLAY_STOP, WithPlayer, kOn},
      // An empty cell's state reads as stopped, but nothing is stopped there.
      {"stop without a player", ID_PLAY_STOP, WithoutPlayer, kOff},
      {"faster without the index", ID_PLAY_FASTER, Given(WithPlayer, noIndex), kOn},
      {"slower of a live stream", ID_PLAY_SLOWER, Given(WithPlayer, live), kOn},
      {"faster without a player", ID_PLAY_FASTER, WithoutPlayer, kOff},
      {"slower without a player", ID_PLAY_SLOWER, WithoutPlayer, kOff},
  };
  // Jumps by time and steps by frame share one set of rules: a player, file mode and a complete
  // index. Pausing does not disable them.
  for (int id : {ID_PLAY_NEXT_TIME, ID_PLAY_PREVIOUS_TIME, ID_PLAY_NEXT_FRAME, ID_PLAY_PREVIOUS_FRAME}) {
    cases.push_back({"step or jump with the index", id, WithPlayer, kOn});
    cases.push_back({"step or jump while paused", id, Given(WithPlayer, paused), kOn});
    cases.push_back({"step or jump before the index", id, Given(WithPlayer, noIndex), kOff});
    cases.push_back({"step or jump in a live stream", id, Given(WithPlayer, live), kOff});
    // Here the index and the file mode are set on an empty cell, so the missing player is the only
    // fact that can refuse the command.
    cases.push_back({"step or jump without a player", id,
                     Given(WithoutPlayer,
                           [](FrameFacts &f) { f.current.indexComplete = true, f.current.mode = PLAY_MODE_FILE; }),
                     kOff});
  }
  // Faster and slower appear only in single cases: neither the missing index nor a live stream
  // disables them, but an empty cell does.
  return cases;
}

TEST(CommandRules, PlayControlMarksTheStateAndBackwardPlayStepsAndJumpsNeedTheIndex) {
  ExpectStates(PlayControlCases());
}

// sync sets the mode and turns on synchronous operation together, matching how the cases below
// name their facts.
std::vector<Case> SeekModeCases() {
  auto mode = [](int m) { return [m](FrameFacts &f) { f.seekMode = m; }; };
  auto sync = [](int m) { return [m](FrameFacts &f) { f.seekMode = m, f.syncOperate = true; }; };
  // The seek mode belongs to the frame, not to a cell, so the modes are marked even without a
  // player. Under synchronous operation the time and index entries are disabled, even in an empty
  // cell.
  return {
      {"ratio in ratio mode", ID_PLAY_SEEK_RATIO, Given(WithPlayer, mode(SEEK_MODE_RATIO)), kMarked},
      {"ratio in time mode", ID_PLAY_SEEK_RATIO, Given(WithPlayer, mode(SEEK_MODE_TIME)), kOn},
      {"time in time mode", ID_PLAY_SEEK_TIME, Given(WithPlayer, mode(SEEK_MODE_TIME)), kMarked},
      {"index in time mode", ID_PLAY_SEEK_INDEX, Given(WithPlayer, mode(SEEK_MODE_TIME)), kOn},
      {"index in index mode", ID_PLAY_SEEK_INDEX, Given(WithPlayer, mode(SEEK_MODE_INDEX)), kMarked},
      {"modes need no player", ID_PLAY_SEEK_INDEX, Given(WithoutPlayer, mode(SEEK_MODE_INDEX)), kMarked},
      {"ratio under synchronous operation", ID_PLAY_SEEK_RATIO, Given(WithPlayer, sync(SEEK_MODE_RATIO)), kMarked},
      {"time under synchronous operation", ID_PLAY_SEEK_TIME, Given(WithPlayer, sync(SEEK_MODE_RATIO)), kOff},
      {"index under synchronous operation", ID_PLAY_SEEK_INDEX, Given(WithPlayer, sync(SEEK_MODE_RATIO)), kOff},
      {"an empty cell under synchronous operation", ID_PLAY_SEEK_TIME, Given(WithoutPlayer, sync(SEEK_MODE_RATIO)),
       kOff},
      {"a mode outside the three marks none", ID_PLAY_SEEK_RATIO, Given(WithPlayer, mode(7)), kOn},
      {"synchronous operation off", ID_PLAY_SYNCHRONOUS_OPERATE, WithoutPlayer, kOn},
      {"synchronous operation on", ID_PLAY_SYNCHRONOUS_OPERATE, Given(WithoutPlayer, sync(SEEK_MODE_RATIO)), kMarked},
  };
}

TEST(CommandRules, UnderSynchronousOperationOnlyTheRatioSeekModeIsOffered) { ExpectStates(SeekModeCases()); }

// Sound is marked by the audio decode flag, not by the sound play flag, and it needs a player to
// be enabled at all.
std::vector<Case> SoundCases() {
  // flags replaces enableFlags as a whole. For example, flags(PLAY_FLAG_SOUND_PLAY) drops both
  // PLAY_FLAG_DISPLAY and PLAY_FLAG_AUDIO_DECODE from WithPlayer's facts.
  auto flags = [](DWORD flags) { return [flags](FrameFacts &f) { f.current.enableFlags = flags; }; };
  std::vector<Case> cases = {
      {"sound decoded", ID_PLAY_SOUND, WithPlayer, kMarked},
      {"sound played but not decoded", ID_PLAY_SOUND, Given(WithPlayer, flags(PLAY_FLAG_SOUND_PLAY)), kOn},
      {"sound without a player", ID_PLAY_SOUND, Given(WithoutPlayer, flags(PLAY_FLAG_AUDIO_DECODE)), kOff},
      {"the volume entry", ID_PLAY_VOLUME, WithPlayer, kOff},
  };
  // Volume up and down need decoded audio. With only PLAY_FLAG_SOUND_PLAY set they stay disabled,
  // while the plain volume entry is disabled in every case.
  for (int id : {ID_PLAY_VOLUME_UP, ID_PLAY_VOLUME_DOWN}) {
    cases.push_back({"volume with sound decoded", id, WithPlayer, kOn});
    cases.push_back({"volume with sound played only", id, Given(WithPlayer, flags(PLAY_FLAG_SOUND_PLAY)), kOff});
    cases.push_back({"volume without sound", id, Given(WithPlayer, flags(PLAY_FLAG_DISPLAY)), kOff});
    cases.push_back({"volume without a player", id, Given(WithoutPlayer, flags(PLAY_FLAG_AUDIO_DECODE)), kOff});
  }
  return cases;
}

TEST(CommandRules, SoundIsMarkedByItsDecodingAndVolumeNeedsIt) { ExpectStates(SoundCases()); }

TEST(CommandRules, PaneSwitchesAreMarkedWhileTheirPaneIsShown) {
  struct Pane {
    int id;
    // A pointer to the pane's flag in FrameFacts lets one loop set each pane's own fact through
    // facts.*shown.
    bool FrameFacts::*shown;
  } panes[] = {{ID_VIEW_PLAYLIST, &FrameFacts::playlistShown},
               {ID_VIEW_ATTRIBUTE, &FrameFacts::attributeShown},
               {ID_VIEW_DEVICE, &FrameFacts::deviceShown},
               {ID_VIEW_STATUS_BAR, &FrameFacts::statusBarShown}};
  for (const Pane &pane : panes) {
    SCOPED_TRACE(pane.id);
    // Fresh facts for each pane mean that exactly one pane flag is true during the inner checks.
    FrameFacts facts;
    // With default facts every pane is hidden, so its entry is enabled and unmarked.
    EXPECT_EQ(kOn, CommandStateOf(pane.id, facts));
    facts.*pane.shown = true;
    EXPECT_EQ(kMarked, CommandStateOf(pane.id, facts));
    // Each entry follows its own pane only.
    for (const Pane &other : panes) {
      // Every other entry is checked while only this pane is shown, so no entry can follow the
      // wrong flag.
      if (other.id == pane.id) continue;
      EXPECT_EQ(kOn, CommandStateOf(other.id, facts)) << other.id;
    }
  }
}

std::vector<Case> GridAndPageCases() {
  // grid(n, pageStart) sets an n x n grid whose page begins at cell pageStart. A page then holds n
  // * n cells.
  auto grid = [](int n, int pageStart) {
    return [n, pageStart](FrameFacts &f) { f.grid = n, f.pageStart = pageStart; };
  };
  // There is no page before cell 0, and a next page exists only if it starts below the hundredth
  // cell. For 3 x 3, pageStart 90 gives 90 + 9 = 99, so it is enabled; pageStart 99 gives 108, so
  // it is not. A 10 x 10 grid is a single page. For 1 x 1, cell 98 has a next page at 99, but cell
  // 99 would need 100.
  std::vector<Case> cases = {
      {"previous page of the first page", ID_VIEW_PREVIOUS_PAGE, Given(WithoutPlayer, grid(3, 0)), kOff},
      {"next page of the first page", ID_VIEW_NEXT_PAGE, Given(WithoutPlayer, grid(3, 0)), kOn},
      {"next page of page 90 (3 x 3)", ID_VIEW_NEXT_PAGE, Given(WithoutPlayer, grid(3, 90)), kOn},
      {"next page of page 99 (3 x 3)", ID_VIEW_NEXT_PAGE, Given(WithoutPlayer, grid(3, 99)), kOff},
      {"previous page of page 99 (3 x 3)", ID_VIEW_PREVIOUS_PAGE, Given(WithoutPlayer, grid(3, 99)), kOn},
      {"previous page of 10 x 10", ID_VIEW_PREVIOUS_PAGE, Given(WithoutPlayer, grid(10, 0)), kOff},
      {"next page of 10 x 10", ID_VIEW_NEXT_PAGE, Given(WithoutPlayer, grid(10, 0)), kOff},
      {"next page of 1 x 1 at cell 98", ID_VIEW_NEXT_PAGE, Given(WithoutPlayer, grid(1, 98)), kOn},
      {"next page of 1 x 1 at cell 99", ID_VIEW_NEXT_PAGE, Given(WithoutPlayer, grid(1, 99)), kOff},
  };
  // The entries ID_VIEW_PICTURE_1 to ID_VIEW_PICTURE_1 + 9 stand for grids 1 to 10. Over the 100
  // pairs, only the entry equal to the grid shown is marked, and every entry stays enabled.
  for (int n = 1; n <= 10; ++n)
    for (int entry = 1; entry <= 10; ++entry)
      cases.push_back({"grid entry against the grid shown", ID_VIEW_PICTURE_1 + entry - 1,
                       Given(WithoutPlayer, grid(n, 0)), entry == n ? kMarked : kOn});
  // The entry id is formed by adding the ratio value to ID_VIEW_DISPLAY_FULL. Each ratio from
  // DISPLAY_RATIO_FULL through DISPLAY_RATIO_4_3 is paired with each entry, and only the matching
  // entry is marked.
  for (int mode = DISPLAY_RATIO_FULL; mode <= DISPLAY_RATIO_4_3; ++mode)
    for (int entry = DISPLAY_RATIO_FULL; entry <= DISPLAY_RATIO_4_3; ++entry)
      cases.push_back({"display ratio entry against the cell's mode", ID_VIEW_DISPLAY_FULL + entry,
                       Given(WithoutPlayer, [mode](FrameFacts &f) { f.displayRatio = mode; }),
                       entry == mode ? kMarked : kOn});
  return cases;
}

TEST(CommandRules, GridsArePickedOneAndPagesExistOnlyWithinTheHundredCells) { ExpectStates(GridAndPageCases()); }

std::vector<Case> PictureSizeCases() {
  auto state = [](DWORD s) { return [s](FrameFacts &f) { f.current.state = s; }; };
  auto fullScreen = [](FrameFacts &f) { f.fullScreenShown = true; };
  // single sets a 1 x 1 grid with its current cell, page start and display ratio, the facts the
  // window size entries depend on.
  auto single = [](int current, int pageStart, int ratio) {
    return [=](FrameFacts &f) { f.grid = 1, f.currentCell = current, f.pageStart = pageStart, f.displayRatio = ratio; };
  };
  // Full screen needs a player that is playing or paused, and it stays marked while shown even
  // when it can no longer be chosen. Zoom needs active playback outside full screen, and it is
  // marked while a selection is under way.
  std::vector<Case> cases = {
      {"full screen while playing", ID_VIEW_SIZE_FULL_SCREEN, WithPlayer, kOn},
      {"full screen while paused", ID_VIEW_SIZE_FULL_SCREEN, Given(WithPlayer, state(PLAY_STATE_PAUSE)), kOn},
      {"full screen when stopped", ID_VIEW_SIZE_FULL_SCREEN, Given(WithPlayer, state(PLAY_STATE_STOP)), kOff},
      {"full screen without a player", ID_VIEW_SIZE_FULL_SCREEN, WithoutPlayer, kOff},
      {"full screen shown", ID_VIEW_SIZE_FULL_SCREEN, Given(WithPlayer, fullScreen), kMarked},
      {"full screen shown, the cell stopped", ID_VIEW_SIZE_FULL_SCREEN,
       Given(WithPlayer, [](FrameFacts &f) { f.fullScreenShown = true, f.current.state = PLAY_STATE_STOP; }),
       kOffMarked},
      {"full screen shown for a cell, this one empty", ID_VIEW_SIZE_FULL_SCREEN, Given(WithoutPlayer, fullScreen),
       kOff},
      {"zoom while playing", ID_VIEW_SIZE_ZOOM_IN, WithPlayer, kOn},
      {"zoom while paused", ID_VIEW_SIZE_ZOOM_IN, Given(WithPlayer, state(PLAY_STATE_PAUSE)), kOff},
      {"zoom after the file ended", ID_VIEW_SIZE_ZOOM_IN,
       Given(WithPlayer, [](FrameFacts &f) { f.current.fileEnded = true; }), kOff},
      {"zoom in full screen", ID_VIEW_SIZE_ZOOM_IN, Given(WithPlayer, fullScreen), kOff},
      {"zoom without a player", ID_VIEW_SIZE_ZOOM_IN, WithoutPlayer, kOff},
      {"zoom while a selection is under way", ID_VIEW_SIZE_ZOOM_IN,
       Given(WithPlayer, [](FrameFacts &f) { f.zoomSelecting = true; }), kMarked},
  };
  // The loop relies on the ids from ID_VIEW_SIZE_0_5X to ID_VIEW_SIZE_2X being contiguous. Each
  // size is enabled only for a player in a 1 x 1 grid that shows the current cell, at the full or
  // original ratio.
  for (int id = ID_VIEW_SIZE_0_5X; id <= ID_VIEW_SIZE_2X; ++id) {
    cases.push_back({"size of one cell shown whole", id, Given(WithPlayer, single(0, 0, DISPLAY_RATIO_FULL)), kOn});
    cases.push_back({"size of one cell as it is", id, Given(WithPlayer, single(7, 7, DISPLAY_RATIO_ORIGINAL)), kOn});
    cases.push_back({"size in 16:9", id, Given(WithPlayer, single(0, 0, DISPLAY_RATIO_16_9)), kOff});
    cases.push_back({"size in 4:3", id, Given(WithPlayer, single(0, 0, DISPLAY_RATIO_4_3)), kOff});
    // In a 1 x 1 grid starting at cell 6, the page shows only cell 6. Current cell 7 is therefore
    // not on screen, and its sizes are refused.
    cases.push_back({"size of a cell not shown", id, Given(WithPlayer, single(7, 6, DISPLAY_RATIO_FULL)), kOff});
    cases.push_back({"size in a 2 x 2 grid", id,
                     Given(WithPlayer, [](FrameFacts &f) { f.grid = 2, f.displayRatio = DISPLAY_RATIO_FULL; }), kOff});
    // The facts match the first case exactly except for the missing player, so the player alone
    // makes the difference.
    cases.push_back({"size without a player", id, Given(WithoutPlayer, single(0, 0, DISPLAY_RATIO_FULL)), kOff});
  }
  return cases;
}

TEST(CommandRules, FullScreenZoomAndWindowSizesNeedAPictureToShow) { ExpectStates(PictureSizeCases()); }

std::vector<Case> DeviceToolbarCases() {
  // device builds facts in which only the device pane's selection facts differ from the defaults.
  auto device = [](DeviceSelectionFacts d) {
    return [d] {
      FrameFacts facts;
      facts.device = d;
      return facts;
    };
  };
  const DeviceSelectionFacts online{.libraryBound = true, .anyDevice = true, .selected = true};
  // Copies of the online facts each change one flag, so a case differs from "remove a selection"
  // by that flag alone.
  DeviceSelectionFacts previewing = online, offline = online, offlinePreviewing = online;
  previewing.previews = true;
  offline.offline = true;
  // The chained assignment sets both offline and previews to true.
  offlinePreviewing.offline = offlinePreviewing.previews = true;
  // Add needs only a bound library, and remove all needs only some device in the tree, even
  // without a library. Remove and preview need a selection, and preview is also refused for an
  // offline device.
  return {
      {"add without a library", ID_DEVICE_ADD, device({}), kOff},
      {"add with a library", ID_DEVICE_ADD, device({.libraryBound = true}), kOn},
      {"add beside an offline device", ID_DEVICE_ADD, device(offline), kOn},
      {"remove without a selection", ID_DEVICE_REMOVE, device({.libraryBound = true, .anyDevice = true}), kOff},
      {"remove a selection", ID_DEVICE_REMOVE, device(online), kOn},
      {"remove an offline device", ID_DEVICE_REMOVE, device(offline), kOn},
      {"empty an empty tree", ID_DEVICE_REMOVE_ALL, device({.libraryBound = true}), kOff},
      {"empty a tree without a selection", ID_DEVICE_REMOVE_ALL, device({.anyDevice = true}), kOn},
      {"preview without a selection", ID_DEVICE_PREVIEW, device({.libraryBound = true, .anyDevice = true}), kOff},
      {"preview a selection that does not preview", ID_DEVICE_PREVIEW, device(online), kOn},
      {"preview a selection that previews", ID_DEVICE_PREVIEW, device(previewing), kMarked},
      {"preview an offline device", ID_DEVICE_PREVIEW, device(offline), kOff},
      // Its channels keep their links while the connection is down.
      {"preview an offline device that previews", ID_DEVICE_PREVIEW, device(offlinePreviewing), kOffMarked},
  };
}

TEST(CommandRules, DeviceToolbarFollowsTheLibrariesTheTreeAndItsSelection) { ExpectStates(DeviceToolbarCases()); }

TEST(CommandRules, ExactlyTheMarkedCommandsAreCheckItemsAndUnknownIdsAreLeftAlone) {
  // These are the commands whose state the rules mark. The grid and ratio ranges are checked at
  // both of their ends.
  const int marked[] = {ID_PLAY_PLAY_FORWARD, ID_PLAY_PLAY_BACKWARD, ID_PLAY_PAUSE,       ID_PLAY_STOP,
                        ID_PLAY_SEEK_RATIO,   ID_PLAY_SEEK_TIME,     ID_PLAY_SEEK_INDEX,  ID_PLAY_SOUND,
                        ID_PLAY_SYNCHRONOUS_OPERATE, ID_VIEW_PLAYLIST, ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE,
                        ID_VIEW_STATUS_BAR, ID_VIEW_SIZE_FULL_SCREEN, ID_VIEW_SIZE_ZOOM_IN, ID_DEVICE_PREVIEW,
                        ID_VIEW_PICTURE_1,  ID_VIEW_PICTURE_1 + 9, ID_VIEW_DISPLAY_FULL, ID_VIEW_DISPLAY_4_3};
  // Commands that are only enabled or disabled are never check items, and neither is an id with no
  // rule.
  const int unmarked[] = {ID_FILE_OPEN,      ID_FILE_CLOSE,     ID_FILE_CLOSE_ALL, ID_FILE_SNAPSHOT, ID_APP_EXIT,
                          ID_PLAY_FASTER,    ID_PLAY_SLOWER,    ID_PLAY_NEXT_TIME, ID_PLAY_PREVIOUS_FRAME,
                          ID_PLAY_VOLUME_UP, ID_PLAY_VOLUME,    ID_VIEW_NEXT_PAGE, ID_VIEW_SIZE_1X, ID_DEVICE_ADD,
                          ID_DEVICE_REMOVE_ALL, ID_TOOL_TRIM_FILE, ID_APP_ABOUT, ID_FILE_MRU_FILE1};
  for (int id : marked) EXPECT_TRUE(IsMarkedCommand(id)) << id;
  for (int id : unmarked) EXPECT_FALSE(IsMarkedCommand(id)) << id;
  // Of the marked ones, those of which one a group is marked are radio items.
  const std::set<int> radio = {ID_PLAY_PLAY_FORWARD,  ID_PLAY_PLAY_BACKWARD, ID_PLAY_PAUSE,      ID_PLAY_STOP,
                               ID_PLAY_SEEK_RATIO,    ID_PLAY_SEEK_TIME,     ID_PLAY_SEEK_INDEX, ID_VIEW_PICTURE_1,
                               ID_VIEW_PICTURE_1 + 9, ID_VIEW_DISPLAY_FULL,  ID_VIEW_DISPLAY_4_3};
  // Radio is asked only of the marked commands: of the marked commands, only the entries in the
  // set are radio items, and every other one is a plain check item.
  for (int id : marked) EXPECT_EQ(radio.contains(id), IsRadioCommand(id)) << id;
  // An id of no command: enabled and unmarked whatever the facts.
  const int unknown[] = {0, -1, ID_FILE_MRU_FILE1, ID_PLAYLIST_ADD, 12345};
  for (int id : unknown) {
    // The answer must not depend on the facts, so each unknown id is asked with both empty facts
    // and a player.
    EXPECT_EQ(kOn, CommandStateOf(id, WithoutPlayer())) << id;
    EXPECT_EQ(kOn, CommandStateOf(id, WithPlayer())) << id;
  }
}

// The frame's dispatcher lets a command through to its handlers exactly when
// the rules enable it: every case of the rules above, asked at the moment
// the command comes. It reads the facts then, once, and not at all for a
// command no rule can refuse (exit, the tools, a recent file, a grid).
TEST(CommandGate, RefusesEachCommandTheRulesDisableWhenItComes) {
  // The braced list holds the case factories themselves. Each is called once per pass of the loop
  // to build its list.
  for (auto cases :
       {FileCases, PlayControlCases, SeekModeCases, SoundCases, GridAndPageCases, PictureSizeCases, DeviceToolbarCases})
    for (const Case &c : cases()) {
      SCOPED_TRACE(testing::Message() << c.name << " (command " << c.id << ")");
      int reads = 0;
      // The gate gets a reader instead of facts. The counter records how often it reads during one
      // Admits.
      const CommandGate gate([&] {
        ++reads;
        return c.facts();
      });
      // Only the enabled half of the expected state matters at the gate, because a marked but
      // disabled command must still be refused.
      EXPECT_EQ(c.expected.enabled, gate.Admits(c.id));
      // A bound of one allows zero reads: the gate may skip reading for a command no rule can
      // refuse, such as the always-on file commands.
      EXPECT_LE(reads, 1);
    }

  FrameFacts now = WithPlayer();
  int reads = 0;
  // The reader returns now by reference at call time, so the change to now below reaches the next
  // Admits without building a new gate.
  const CommandGate gate([&] {
    ++reads;
    return now;
  });
  EXPECT_TRUE(gate.Admits(ID_PLAY_PAUSE));
  now = WithoutPlayer();
  EXPECT_FALSE(gate.Admits(ID_PLAY_PAUSE));
  // One read for each of the two pause checks, so the gate keeps no facts between calls.
  EXPECT_EQ(2, reads);
  // Seek ratio and synchronous operation are never disabled by the rules above, so they join exit,
  // the tools, a recent file, a grid entry and unknown ids.
  const int unrefused[] = {ID_APP_EXIT,        ID_TOOL_MERGE_FILE,          ID_FILE_MRU_FILE1, ID_VIEW_PICTURE_1 + 3,
                           ID_PLAY_SEEK_RATIO, ID_PLAY_SYNCHRONOUS_OPERATE, ID_PLAYLIST_ADD,   12345};
  for (int id : unrefused) EXPECT_TRUE(gate.Admits(id)) << id;
  // The count is unchanged, so none of the commands in the list made the gate read facts.
  EXPECT_EQ(2, reads);
}

// A recording of the fixture writer in the temporary folder; empty when it
// could not be made.
std::string Recording(const std::string &name) {
  // The process id and the name keep recordings of separate test runs, and of separate tests,
  // apart.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("command_rules_" + std::to_string(getpid()) + "_" + name);
  // The single quotes keep the shell from splitting the tool path and the output path, and the
  // tool's own output is discarded.
  const std::string command = std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + path.string() +
                              "' --size 352x288 --frames 100 > /dev/null";
  // Any nonzero exit from the shell or the tool gives an empty path, which the callers assert
  // against.
  return std::system(command.c_str()) == 0 ? path.string() : std::string();
}

// A player of a recording made by Recording; null when it cannot be opened.
PLAY_HANDLE OpenRecording(const std::string &path) {
  // Each char of the path becomes one char16_t, and the result is handed to the wide open call.
  const std::u16string wide(path.begin(), path.end());
  PLAY_HANDLE player = nullptr;
  // A negative result from the open means failure, and the player, whatever it holds, is then
  // dropped.
  if (QV_PLAY2_OpenFileW(&player, reinterpret_cast<const WCHAR *>(wide.c_str())) < 0) return nullptr;
  return player;
}

TEST(CellFactsReader, WithoutAPlayerNothingIsAskedAndEverythingReadsAsNothing) {
  // The reader adds one to this counter for every library call it makes.
  uint64_t calls = 0;
  const CellFacts facts = ReadCellFacts(nullptr, CELL_FACTS_ALL, &calls);
  // With a null player no getter is called, whatever parts are asked for.
  EXPECT_EQ(0u, calls);
  EXPECT_FALSE(facts.hasPlayer);
  EXPECT_FALSE(facts.FileMode());
  EXPECT_FALSE(facts.HasFileIndex());
  EXPECT_FALSE(facts.ShowsPicture());
  // An empty cell reads as stopped, which is why the stop rule also checks hasPlayer.
  EXPECT_EQ(PLAY_STATE_STOP, facts.state);
  EXPECT_EQ(0u, facts.width);
  EXPECT_EQ(0u, facts.frameCount);
}

TEST(CellFactsReader, ReadsARecordingsPlayerPartByPart) {
  const std::string path = Recording("facts.v30");
  ASSERT_FALSE(path.empty());
  PLAY_HANDLE player = OpenRecording(path);
  ASSERT_NE(nullptr, player);

  // Each part asks only its own getters.
  struct Part {
    unsigned parts;
    uint64_t calls;
  } counted[] = {{CELL_FACTS_STATE, 8}, {CELL_FACTS_POSITION, 6}, {CELL_FACTS_RATES, 4}, {CELL_FACTS_ALL, 18}, {0, 0}};
  for (const Part &part : counted) {
    uint64_t calls = 0;
    // hasPlayer comes from the handle itself, so it is true even when no part is read.
    EXPECT_TRUE(ReadCellFacts(player, part.parts, &calls).hasPlayer);
    EXPECT_EQ(part.calls, calls) << part.parts;
  }
  const CellFacts position = ReadCellFacts(player, CELL_FACTS_POSITION);
  EXPECT_EQ(std::filesystem::file_size(path), position.fileBytes);
  // Mode belongs to the state part, which this read does not ask for, so it stays
  // zero-initialized.
  EXPECT_EQ(0u, position.mode);  // a part not asked for keeps its value
  EXPECT_EQ(0u, position.width);

  // Built in the background after the open: the rules that need it wait for it.
  CellFacts facts;
  // The assignment inside the condition keeps the last full read, so the checks that follow see
  // the facts from the read that first found the index complete.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return (facts = ReadCellFacts(player)).indexComplete; }));
  EXPECT_TRUE(facts.HasFileIndex());
  EXPECT_EQ(PLAY_STATE_STOP, facts.state);
  // This matches the --frames 100 that Recording passes to the fixture writer.
  EXPECT_EQ(100u, facts.frameCount);
  EXPECT_GT(facts.fileMs, 3000u);
  FrameFacts frame;
  frame.current = facts;
  // A stopped file with its index built allows backward play and marks stop, but refuses a
  // snapshot because nothing is playing.
  EXPECT_EQ(kOn, CommandStateOf(ID_PLAY_PLAY_BACKWARD, frame));
  EXPECT_EQ(kMarked, CommandStateOf(ID_PLAY_STOP, frame));
  EXPECT_EQ(kOff, CommandStateOf(ID_FILE_SNAPSHOT, frame));

  ASSERT_GE(QV_PLAY2_Pause(player), 0);
  // Only the state part is read again; the rest of the facts are reset to their defaults in the
  // new value.
  frame.current = ReadCellFacts(player, CELL_FACTS_STATE);
  EXPECT_EQ(PLAY_STATE_PAUSE, frame.current.state);
  EXPECT_EQ(kMarked, CommandStateOf(ID_PLAY_PAUSE, frame));
  // The display flag is not fixed by this test, so the snapshot's enabled state is checked against
  // whatever the player reports.
  EXPECT_EQ(frame.current.HasFlag(PLAY_FLAG_DISPLAY), CommandStateOf(ID_FILE_SNAPSHOT, frame).enabled);

  ASSERT_GE(QV_PLAY2_PlayBackward(player), 0);
  frame.current = ReadCellFacts(player, CELL_FACTS_STATE);
  EXPECT_TRUE(frame.current.backward);
  EXPECT_EQ(kMarked, CommandStateOf(ID_PLAY_PLAY_BACKWARD, frame));
  // Backward play marks backward, and forward stays enabled but unmarked.
  EXPECT_EQ(kOn, CommandStateOf(ID_PLAY_PLAY_FORWARD, frame));

  // The player is closed before its recording is deleted.
  EXPECT_GE(QV_PLAY2_Close(player), 0);
  std::filesystem::remove(path);
}

// The attribute pane enables its rows for a player as it shows, before it
// has read the player: that reading asks the library nothing, yet enables
// each row as a read of the player does, and without a player as a read
// without one.
TEST(CellFactsReader, RowsEnabledForAPlayerUnreadAreThoseItsReadEnables) {
  const std::string path = Recording("enables.v30");
  ASSERT_FALSE(path.empty());
  PLAY_HANDLE player = OpenRecording(path);
  ASSERT_NE(nullptr, player);
  // The player is playing, so its real reads would return live state rather than defaults.
  ASSERT_GE(QV_PLAY2_Play(player), 0);

  uint64_t calls = 0;
  // The third argument makes this reader a dry one: it calls nothing and counts nothing.
  const PlayerReader dry{player, calls, true};
  DWORD state = 77;
  // The value 77 would change if the getter were called. It stays the same, which shows the out
  // parameter is left alone.
  dry(QV_PLAY2_GetState, &state);
  EXPECT_EQ(77u, state);
  EXPECT_TRUE(dry.Facts(CELL_FACTS_ALL).hasPlayer);
  EXPECT_EQ(0u, calls);

  // Both an empty cell and the playing player are crossed with both snapshot types, since the
  // attribute rows depend on both.
  for (PLAY_HANDLE cell : {PLAY_HANDLE(nullptr), player})
    for (int snapFileType : {0, 1}) {
      SCOPED_TRACE(testing::Message() << (cell ? "player" : "none") << ", snapshot type " << snapFileType);
      AttributeInputs inputs;
      inputs.player = cell;
      inputs.snapFileType = snapFileType;
      for (const RefreshGroup &group : RefreshGroups()) {
        // Each group's values are read through the library, while its enables are computed without
        // reading, and the two must agree row by row.
        const std::vector<RowValue> read = ReadGroupValues(group.id, inputs, calls);
        const std::vector<RowValue> enabled = ReadGroupEnables(group.id, inputs);
        // Equal sizes come first, so the indexed comparison below cannot run past the shorter
        // list.
        ASSERT_EQ(read.size(), enabled.size()) << group.id;
        for (size_t i = 0; i < read.size(); ++i) {
          // Same ids in the same order mean each enabled flag is compared with its own row.
          EXPECT_EQ(read[i].id, enabled[i].id);
          EXPECT_EQ(read[i].enabled, enabled[i].enabled) << read[i].id;
        }
      }
    }
  EXPECT_GE(QV_PLAY2_Close(player), 0);
  std::filesystem::remove(path);
}

}  // namespace
