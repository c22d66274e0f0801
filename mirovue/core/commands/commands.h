// The main frame's command identifiers and, per command, the language keys of
// its menu text and of its status-bar prompt.
#pragma once

#include <optional>
#include <span>
#include <string_view>

// Commands keep their resource numbers less 0x8000: the toolkit takes menu
// ids only below 0x7FFF.
#define COMMAND_ID(resource) ((resource) - 0x8000)

enum : int {
  ID_VIEW_PICTURE_1 = COMMAND_ID(32772),  // ..32781 the ten grids
  ID_VIEW_PREVIOUS_PAGE = COMMAND_ID(32782),
  ID_VIEW_NEXT_PAGE = COMMAND_ID(32783),
  ID_VIEW_DISPLAY_FULL = COMMAND_ID(32784),
  ID_VIEW_DISPLAY_ORIGINAL = COMMAND_ID(32785),
  ID_VIEW_DISPLAY_16_9 = COMMAND_ID(32786),
  ID_VIEW_DISPLAY_11_9 = COMMAND_ID(32787),
  ID_VIEW_DISPLAY_4_3 = COMMAND_ID(32788),
  ID_VIEW_SIZE_FULL_SCREEN = COMMAND_ID(32789),
  ID_VIEW_SIZE_ZOOM_IN = COMMAND_ID(32791),
  ID_PLAY_PLAY_FORWARD = COMMAND_ID(32794),
  ID_PLAY_PLAY_BACKWARD = COMMAND_ID(32795),
  ID_PLAY_PAUSE = COMMAND_ID(32796),
  ID_PLAY_STOP = COMMAND_ID(32797),
  ID_PLAY_FASTER = COMMAND_ID(32798),
  ID_PLAY_SLOWER = COMMAND_ID(32799),
  ID_PLAY_NEXT_FRAME = COMMAND_ID(32802),
  ID_PLAY_PREVIOUS_FRAME = COMMAND_ID(32803),
  ID_PLAY_SEEK_RATIO = COMMAND_ID(32804),
  ID_PLAY_SEEK_TIME = COMMAND_ID(32805),
  ID_PLAY_SEEK_INDEX = COMMAND_ID(32806),
  ID_PLAY_VOLUME_UP = COMMAND_ID(32809),
  ID_PLAY_VOLUME_DOWN = COMMAND_ID(32810),
  ID_PLAY_NEXT_TIME = COMMAND_ID(32811),
  ID_POSITION_SLIDER = COMMAND_ID(32812),  // the control id of the position and volume sliders
  ID_PLAY_SOUND = COMMAND_ID(32814),
  ID_FILE_SNAPSHOT = COMMAND_ID(32815),
  ID_PLAYLIST_WINDOW = COMMAND_ID(32817),
  ID_ATTRIBUTE_WINDOW = COMMAND_ID(32818),
  ID_PLAY_VOLUME = COMMAND_ID(32819),
  ID_VIEW_PLAYLIST = COMMAND_ID(32813),
  ID_VIEW_ATTRIBUTE = COMMAND_ID(32821),
  ID_FILE_CLOSE_ALL = COMMAND_ID(32823),
  ID_VIEW_SIZE_0_5X = COMMAND_ID(32824),
  ID_VIEW_SIZE_1X = COMMAND_ID(32825),
  ID_VIEW_SIZE_1_5X = COMMAND_ID(32826),
  ID_VIEW_SIZE_2X = COMMAND_ID(32827),
  ID_DEVICE_WINDOW = COMMAND_ID(32828),
  ID_VIEW_DEVICE = COMMAND_ID(32831),
  ID_DEVICE_ADD = COMMAND_ID(32834),
  ID_DEVICE_REMOVE = COMMAND_ID(32835),
  ID_DEVICE_REMOVE_ALL = COMMAND_ID(32836),
  ID_PLAY_PREVIOUS_TIME = COMMAND_ID(32837),
  ID_TOOL_PARSE_STREAM = COMMAND_ID(32853),
  ID_TOOL_CONVERT_FORMAT = COMMAND_ID(32855),
  ID_TOOL_TRIM_FILE = COMMAND_ID(32856),
  ID_TOOL_EXTRACT_H264 = COMMAND_ID(32858),
  ID_PLAY_SYNCHRONOUS_OPERATE = COMMAND_ID(32860),
  ID_PLAYLIST_ADD = COMMAND_ID(32863),
  ID_PLAYLIST_REMOVE = COMMAND_ID(32864),
  ID_PLAYLIST_REMOVE_ALL = COMMAND_ID(32865),
  ID_PLAYLIST_ORDER = COMMAND_ID(32866),
  ID_PLAYLIST_LIST_LOOP = COMMAND_ID(32867),
  ID_PLAYLIST_SINGLE = COMMAND_ID(32868),
  ID_PLAYLIST_SINGLE_LOOP = COMMAND_ID(32869),
  ID_DEVICE_PREVIEW = COMMAND_ID(32870),
  ID_TOOL_MERGE_FILE = COMMAND_ID(32879),
  ID_FILE_OPEN = COMMAND_ID(57601),
  ID_FILE_CLOSE = COMMAND_ID(57602),
  ID_FILE_MRU_FILE1 = COMMAND_ID(57616),  // ..57631
  ID_FILE_MRU_LAST = COMMAND_ID(57631),
  ID_APP_ABOUT = COMMAND_ID(57664),
  ID_APP_EXIT = COMMAND_ID(57665),
  ID_VIEW_STATUS_BAR = COMMAND_ID(59393),
};

// The language file's section of the main window's texts.
inline constexpr std::u16string_view kMainSection = u"Main Frame";

struct COMMAND_TEXT {
  int nId;
  std::u16string_view szMenuSection;
  std::u16string_view szMenuKey;      // empty: no menu text of its own
  std::u16string_view szPromptSection;
  std::u16string_view szPromptKey;    // empty: no prompt
};

// The texts of a command, or none for an id the table does not know.
std::optional<COMMAND_TEXT> FindCommandText(int id);
// The programs of the Tool menu's entries, each started by its name from
// the program's folder.
struct ToolProgram {
  int id;
  const char *name;
};
// The Tool menu's program of a command; null for any other command.
const ToolProgram *FindToolProgram(int id);
std::span<const ToolProgram> ToolPrograms();

// The keys of a command's menu entry as its label ends ("\tCtrl+O"); empty
// for none. Keys with a modifier are the menus' own; the plain keys of play
// control belong to the picture view.
const char *MenuAccelerator(int id);
