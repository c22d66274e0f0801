// When a command is enabled and when its entry is marked: one table for the
// frame's menus, the picture view's commands and the device pane's toolbar.
// The update handlers show what it says and the command handlers obey it,
// because keys, the wheel and other panes fire commands directly, whatever
// a menu shows. The facts are read by the windows first; the table itself
// only looks at them.
#pragma once

#include <array>
#include <functional>
#include <utility>

#include "mirovue/core/cells/cell_facts.h"
#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/play_cell.h"

struct CommandState {
  bool enabled = true;
  bool checked = false;
  bool operator==(const CommandState &) const = default;
};

// The device pane's tree selection, for its toolbar.
struct DeviceSelectionFacts {
  bool libraryBound = false;  // a device library is there: some type can be added
  bool anyDevice = false;     // the tree is not empty
  bool selected = false;      // a device or one of its channels is selected
  bool offline = false;       // the selection belongs to an embedded device that lost its connection
  bool previews = false;      // the selected channel previews, or any channel of the selected device
};

struct FrameFacts {
  int currentCell = 0;
  CellFacts current;  // the current cell's player (at least CELL_FACTS_STATE)
  int seekMode = SEEK_MODE_TIME;  // the current cell's
  std::array<bool, PLAY_CELL_COUNT> cellHasPlayer{};
  // A cell linked to a live channel whose first data has not come yet has
  // no player, but closing it still cuts the link.
  std::array<bool, PLAY_CELL_COUNT> cellLinked{};
  bool syncOperate = false;
  bool playlistShown = false, attributeShown = false, deviceShown = false, statusBarShown = false;
  // The picture view.
  int grid = 1;  // n of the n x n grid
  int pageStart = 0;
  int displayRatio = 0;           // the current cell window's DISPLAY_RATIO_
  bool fullScreenShown = false;   // the full-screen window is open
  bool zoomSelecting = false;     // the current cell's zoom window waits, hidden, for its selection
  DeviceSelectionFacts device;
};

// The facts the cell model gives, read now: the current cell's player (its
// state), its seek mode, the cells and synchronous operation. The windows
// add theirs.
FrameFacts ReadModelFacts(const CellModel &model);

// The state of a command; a command the table does not know is enabled and
// unmarked.
CommandState CommandStateOf(int id, const FrameFacts &facts);
// Whether a command's entry carries a mark (a check or radio item).
bool IsMarkedCommand(int id);
// Whether it is one of a group of which exactly one is marked (play state,
// seek mode, grid, display ratio): a radio item; the other marked entries
// are check items.
bool IsRadioCommand(int id);

// The one check of the frame's dispatcher, which every command passes before
// any of its handlers runs, however it came: the menus and their keys, the
// toolbars, the cell windows' menus and double clicks, the picture view's
// keys (in full screen too), the wheel and the other panes. The handlers
// rely on it and do not ask the table again. The facts are read when a
// command comes, and only for a command the table may refuse.
class CommandGate {
 public:
  explicit CommandGate(std::function<FrameFacts()> readFacts) : m_readFacts(std::move(readFacts)) {}
  // Whether the command may run now.
  bool Admits(int id) const;

 private:
  std::function<FrameFacts()> m_readFacts;
};
