/*
 * Answers, for each command id, whether it is enabled and whether its entry is marked. It finds
 * the first row of kRules whose id range holds the id and runs that row's two tests on a
 * FrameFacts snapshot. ReadModelFacts fills the part of the snapshot the cell model knows, and the
 * windows add the rest. CommandGate asks the same table at dispatch, and IsRadioCommand keeps its
 * own list of ids beside the table.
 */
#include "mirovue/core/rules/command_rules.h"

#include <algorithm>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/views/view_layout.h"

namespace {

// A rule over the facts; offset is the command's place in its row's range
// of ids (0 for a row of one id).
using Rule = bool (*)(const FrameFacts &facts, int offset);

struct CommandRule {
  int first, last;  // the ids the row covers
  Rule enabled;     // null: always enabled
  Rule checked;     // null: never marked; otherwise a check or radio item
};

bool Player(const FrameFacts &f, int) { return f.current.hasPlayer; }
bool FileIndex(const FrameFacts &f, int) { return f.current.HasFileIndex(); }
bool Never(const FrameFacts &, int) { return false; }
// Takes no offset, so it is only called from inside other tests and never stored in a row; a cell
// without a player never counts as playing, whatever its state holds.
bool Playing(const FrameFacts &f) { return f.current.hasPlayer && f.current.state == PLAY_STATE_PLAY; }
bool AudioDecoded(const FrameFacts &f, int) { return f.current.HasFlag(PLAY_FLAG_AUDIO_DECODE); }
bool AsynchronousOnly(const FrameFacts &f, int) { return !f.syncOperate; }
// The seek-mode entries, ratio, time and index in this order.
bool SeekModeIs(const FrameFacts &f, int offset) { return f.seekMode == SEEK_MODE_RATIO + offset; }

// Rows are searched in order and the first whose range holds an id decides for it. Example:
// ID_PLAY_SEEK_INDEX is offset 1 of its row, so SeekModeIs(f, 2) marks it when seekMode equals
// SEEK_MODE_RATIO + 2.
constexpr CommandRule kRules[] = {
    // File
    {ID_FILE_CLOSE, ID_FILE_CLOSE,
     [](const FrameFacts &f, int) { return f.current.hasPlayer || f.cellLinked[f.currentCell]; }, nullptr},
    {ID_FILE_CLOSE_ALL, ID_FILE_CLOSE_ALL,
     [](const FrameFacts &f, int) {
       // std::identity passes each bool through unchanged, so this is true when any cell holds a
       // player or any cell is linked.
       return std::ranges::any_of(f.cellHasPlayer, std::identity{}) ||
              std::ranges::any_of(f.cellLinked, std::identity{});
     },
     nullptr},
    // A picture can be written while one is shown.
    {ID_FILE_SNAPSHOT, ID_FILE_SNAPSHOT,
     [](const FrameFacts &f, int) { return f.current.HasFlag(PLAY_FLAG_DISPLAY) && f.current.ShowsPicture(); },
     nullptr},
    // Play
    {ID_PLAY_PLAY_FORWARD, ID_PLAY_PLAY_FORWARD, Player,
     [](const FrameFacts &f, int) { return Playing(f) && !f.current.backward; }},
    {ID_PLAY_PLAY_BACKWARD, ID_PLAY_PLAY_BACKWARD, FileIndex,
     [](const FrameFacts &f, int) { return Playing(f) && f.current.backward; }},
    {ID_PLAY_PAUSE, ID_PLAY_PAUSE, Player,
     [](const FrameFacts &f, int) { return f.current.hasPlayer && f.current.state == PLAY_STATE_PAUSE; }},
    {ID_PLAY_STOP, ID_PLAY_STOP, Player,
     [](const FrameFacts &f, int) { return f.current.hasPlayer && f.current.state == PLAY_STATE_STOP; }},
    {ID_PLAY_FASTER, ID_PLAY_SLOWER, Player, nullptr},
    {ID_PLAY_NEXT_TIME, ID_PLAY_NEXT_TIME, FileIndex, nullptr},
    {ID_PLAY_PREVIOUS_TIME, ID_PLAY_PREVIOUS_TIME, FileIndex, nullptr},
    {ID_PLAY_NEXT_FRAME, ID_PLAY_PREVIOUS_FRAME, FileIndex, nullptr},
    // Only a ratio moves files of different lengths together.
    {ID_PLAY_SEEK_RATIO, ID_PLAY_SEEK_RATIO, nullptr, SeekModeIs},
    {ID_PLAY_SEEK_TIME, ID_PLAY_SEEK_INDEX, AsynchronousOnly,
     [](const FrameFacts &f, int offset) { return SeekModeIs(f, 1 + offset); }},
    {ID_PLAY_SOUND, ID_PLAY_SOUND, Player, AudioDecoded},
    {ID_PLAY_VOLUME_UP, ID_PLAY_VOLUME_DOWN, AudioDecoded, nullptr},
    {ID_PLAY_VOLUME, ID_PLAY_VOLUME, Never, nullptr},
    {ID_PLAY_SYNCHRONOUS_OPERATE, ID_PLAY_SYNCHRONOUS_OPERATE, nullptr,
     [](const FrameFacts &f, int) { return f.syncOperate; }},
    // View: panes and status bar
    {ID_VIEW_PLAYLIST, ID_VIEW_PLAYLIST, nullptr, [](const FrameFacts &f, int) { return f.playlistShown; }},
    {ID_VIEW_ATTRIBUTE, ID_VIEW_ATTRIBUTE, nullptr, [](const FrameFacts &f, int) { return f.attributeShown; }},
    {ID_VIEW_DEVICE, ID_VIEW_DEVICE, nullptr, [](const FrameFacts &f, int) { return f.deviceShown; }},
    {ID_VIEW_STATUS_BAR, ID_VIEW_STATUS_BAR, nullptr, [](const FrameFacts &f, int) { return f.statusBarShown; }},
    // The picture view: grids 1 x 1 .. 10 x 10, pages, display ratios, sizes
    {ID_VIEW_PICTURE_1, ID_VIEW_PICTURE_1 + 9, nullptr,
     [](const FrameFacts &f, int offset) { return f.grid == offset + 1; }},
    {ID_VIEW_PREVIOUS_PAGE, ID_VIEW_PREVIOUS_PAGE,
     [](const FrameFacts &f, int) { return PreviousPage(f.pageStart, f.grid).has_value(); }, nullptr},
    {ID_VIEW_NEXT_PAGE, ID_VIEW_NEXT_PAGE,
     [](const FrameFacts &f, int) { return NextPage(f.pageStart, f.grid).has_value(); }, nullptr},
    {ID_VIEW_DISPLAY_FULL, ID_VIEW_DISPLAY_4_3, nullptr,
     [](const FrameFacts &f, int offset) { return f.displayRatio == DISPLAY_RATIO_FULL + offset; }},
    {ID_VIEW_SIZE_FULL_SCREEN, ID_VIEW_SIZE_FULL_SCREEN,
     [](const FrameFacts &f, int) { return f.current.ShowsPicture(); },
     [](const FrameFacts &f, int) { return f.current.hasPlayer && f.fullScreenShown; }},
    // A selection is drawn over pictures as they come.
    {ID_VIEW_SIZE_ZOOM_IN, ID_VIEW_SIZE_ZOOM_IN,
     [](const FrameFacts &f, int) { return Playing(f) && !f.current.fileEnded && !f.fullScreenShown; },
     [](const FrameFacts &f, int) { return f.zoomSelecting; }},
    // The frame is sized to one picture: a single cell, shown whole or as it is.
    {ID_VIEW_SIZE_0_5X, ID_VIEW_SIZE_2X,
     [](const FrameFacts &f, int) {
       // One cell must fill the view: a 1 x 1 grid whose page starts at the current cell, a
       // player, and the full or original ratio. With grid 1 and pageStart 3, cell 3 must be the
       // current one.
       return f.grid == 1 && f.pageStart == f.currentCell && f.current.hasPlayer &&
              (f.displayRatio == DISPLAY_RATIO_FULL || f.displayRatio == DISPLAY_RATIO_ORIGINAL);
     },
     nullptr},
    // The device pane's toolbar
    {ID_DEVICE_ADD, ID_DEVICE_ADD, [](const FrameFacts &f, int) { return f.device.libraryBound; }, nullptr},
    {ID_DEVICE_REMOVE, ID_DEVICE_REMOVE, [](const FrameFacts &f, int) { return f.device.selected; }, nullptr},
    {ID_DEVICE_REMOVE_ALL, ID_DEVICE_REMOVE_ALL, [](const FrameFacts &f, int) { return f.device.anyDevice; }, nullptr},
    // An embedded device that lost its connection can neither start nor stop.
    {ID_DEVICE_PREVIEW, ID_DEVICE_PREVIEW,
     [](const FrameFacts &f, int) { return f.device.selected && !f.device.offline; },
     [](const FrameFacts &f, int) { return f.device.selected && f.device.previews; }},
};

// Returns a pointer into kRules, or null when no row covers id.
const CommandRule *FindRule(int id) {
  auto found =
      std::ranges::find_if(kRules, [id](const CommandRule &rule) { return id >= rule.first && id <= rule.last; });
  return found == std::end(kRules) ? nullptr : found;
}

}  // namespace

// Fills only the model's fields; the panes, status bar, grid, page, display ratio, full screen,
// zoom and device fields keep their defaults until the windows set them.
FrameFacts ReadModelFacts(const CellModel &model) {
  FrameFacts facts;
  const PLAY_CELL &current = model.Cell(model.CurrentCell());
  facts.currentCell = model.CurrentCell();
  // Only the state is asked of the player, through a single load of the current cell's hPlayer.
  facts.current = ReadCellFacts(current.hPlayer.load(), CELL_FACTS_STATE);
  facts.seekMode = current.nSeekMode;
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) {
    // Every cell is read, not only the current one, because the close-all rule looks at all of
    // them.
    facts.cellHasPlayer[i] = model.Cell(i).hPlayer.load() != nullptr;
    facts.cellLinked[i] = model.Cell(i).link.Linked();
  }
  facts.syncOperate = model.IsSyncOperate();
  return facts;
}

CommandState CommandStateOf(int id, const FrameFacts &facts) {
  const CommandRule *rule = FindRule(id);
  if (rule == nullptr) return {};
  const int offset = id - rule->first;
  // A row without an enabled test is enabled, and one without a checked test is never marked.
  // Example: ID_VIEW_PICTURE_1 + 3 gives offset 3, so it is marked when grid is 4.
  return {rule->enabled == nullptr || rule->enabled(facts, offset), rule->checked && rule->checked(facts, offset)};
}

// True for any row with a checked test, whatever that test returns now.
bool IsMarkedCommand(int id) {
  const CommandRule *rule = FindRule(id);
  return rule && rule->checked;
}

// Tests id ranges and single ids directly rather than the table, so a new radio group in kRules
// needs its ids listed here as well.
bool IsRadioCommand(int id) {
  return (id >= ID_VIEW_PICTURE_1 && id <= ID_VIEW_PICTURE_1 + 9) ||
         (id >= ID_VIEW_DISPLAY_FULL && id <= ID_VIEW_DISPLAY_4_3) || id == ID_PLAY_PLAY_FORWARD ||
         id == ID_PLAY_PLAY_BACKWARD || id == ID_PLAY_PAUSE || id == ID_PLAY_STOP || id == ID_PLAY_SEEK_RATIO ||
         id == ID_PLAY_SEEK_TIME || id == ID_PLAY_SEEK_INDEX;
}

// An id the table does not know, or a row without an enabled test, passes without calling
// m_readFacts, so facts are read only when the command can be refused; the checked test plays no
// part here.
bool CommandGate::Admits(int id) const {
  const CommandRule *rule = FindRule(id);
  if (rule == nullptr || rule->enabled == nullptr) return true;
  return rule->enabled(m_readFacts(), id - rule->first);
}
