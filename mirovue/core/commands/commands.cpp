/*
 * Maps command ids to the language keys of their menu text and prompt, to the suffix a menu label
 * ends with, and to the Tool menu's programs. All of this comes from constant tables that each
 * call searches anew. FindCommandText first treats the whole recent-file range as one entry and
 * then scans kCommands. MenuAccelerator is a plain switch. ToolPrograms exposes the tool table
 * whole, while FindToolProgram returns a pointer into it. The tables hold string views of literals
 * and literal pointers, so what the functions return stays valid for the whole run of the program.
 */
#include "mirovue/core/commands/commands.h"

#include <algorithm>

namespace {

// Each tool command id is paired with the program name started for it. The five ids are distinct,
// so the lookup by id finds at most one row.
constexpr ToolProgram kToolPrograms[] = {
    {ID_TOOL_PARSE_STREAM, "Tulvo"}, {ID_TOOL_CONVERT_FORMAT, "Draxo"}, {ID_TOOL_TRIM_FILE, "Skarn"},
    {ID_TOOL_EXTRACT_H264, "Plimm"}, {ID_TOOL_MERGE_FILE, "Wendu"},
};

// This is the language section of the picture view's own texts. View commands take their menu key,
// and some also their prompt key, from here rather than from kMainSection.
constexpr std::u16string_view kView = u"Multi Video View";

// FindCommandText scans this table in order and the first row with a matching id wins, so a
// repeated id would hide every later row. An empty key means the command has no text of that kind:
// the pane commands carry only a prompt, and ID_PLAY_VOLUME only a menu key. Several rows reuse
// the menu key as the prompt key. The rows ID_VIEW_PICTURE_1 + 0 through + 9 follow the ten grids
// in order; offset 2, for example, carries IDS_VIEW_PICTURE_9.
constexpr COMMAND_TEXT kCommands[] = {
    {ID_FILE_OPEN, kMainSection, u"IDS_FILE_OPEN_MENU", kMainSection, u"IDS_FILE_OPEN_TIP"},
    {ID_FILE_CLOSE, kMainSection, u"IDS_FILE_CLOSE", kMainSection, u"IDS_FILE_CLOSE_TIP"},
    {ID_FILE_CLOSE_ALL, kMainSection, u"IDS_FILE_CLOSE_ALL", kMainSection, u"IDS_FILE_CLOSE_ALL_TIP"},
    {ID_FILE_SNAPSHOT, kMainSection, u"IDS_FILE_SNAPSHOT_MENU", kMainSection, u"IDS_FILE_SNAPSHOT_TIP"},
    {ID_APP_EXIT, kMainSection, u"IDS_APP_EXIT", kMainSection, u"IDS_APP_EXIT_TIP"},
    {ID_PLAY_PLAY_FORWARD, kMainSection, u"IDS_PLAY_PLAY_FORWARD_MENU", kMainSection, u"IDS_PLAY_PLAY_FORWARD_TIP"},
    {ID_PLAY_PLAY_BACKWARD, kMainSection, u"IDS_PLAY_PLAY_BACKWARD_MENU", kMainSection, u"IDS_PLAY_PLAY_BACKWARD_TIP"},
    {ID_PLAY_PAUSE, kMainSection, u"IDS_PLAY_PAUSE_MENU", kMainSection, u"IDS_PLAY_PAUSE_MENU"},
    {ID_PLAY_STOP, kMainSection, u"IDS_PLAY_STOP_MENU", kMainSection, u"IDS_PLAY_STOP_MENU"},
    {ID_PLAY_FASTER, kMainSection, u"IDS_PLAY_FASTER_MENU", kMainSection, u"IDS_PLAY_FASTER_TIP"},
    {ID_PLAY_SLOWER, kMainSection, u"IDS_PLAY_SLOWER_MENU", kMainSection, u"IDS_PLAY_SLOWER_TIP"},
    {ID_PLAY_NEXT_TIME, kMainSection, u"IDS_PLAY_NEXT_TIME", kMainSection, u"IDS_PLAY_NEXT_TIME_TIP"},
    {ID_PLAY_PREVIOUS_TIME, kMainSection, u"IDS_PLAY_PREVIOUS_TIME", kMainSection, u"IDS_PLAY_PREVIOUS_TIME_TIP"},
    {ID_PLAY_NEXT_FRAME, kMainSection, u"IDS_PLAY_NEXT_FRAME_MENU", kMainSection, u"IDS_PLAY_NEXT_FRAME_TIP"},
    {ID_PLAY_PREVIOUS_FRAME, kMainSection, u"IDS_PLAY_PREVIOUS_FRAME_MENU", kMainSection,
     u"IDS_PLAY_PREVIOUS_FRAME_TIP"},
    {ID_PLAY_SEEK_RATIO, kMainSection, u"IDS_PLAY_SEEK_RATIO", kMainSection, u"IDS_PLAY_SEEK_RATIO_TIP"},
    {ID_PLAY_SEEK_TIME, kMainSection, u"IDS_PLAY_SEEK_TIME", kMainSection, u"IDS_PLAY_SEEK_TIME_TIP"},
    {ID_PLAY_SEEK_INDEX, kMainSection, u"IDS_PLAY_SEEK_INDEX", kMainSection, u"IDS_PLAY_SEEK_INDEX_TIP"},
    {ID_PLAY_SOUND, kMainSection, u"IDS_PLAY_SOUND_MENU", kMainSection, u"IDS_PLAY_SOUND_TIP"},
    {ID_PLAY_VOLUME_UP, kMainSection, u"IDS_PLAY_VOLUME_UP", kMainSection, u"IDS_PLAY_VOLUME_UP"},
    {ID_PLAY_VOLUME_DOWN, kMainSection, u"IDS_PLAY_VOLUME_DOWN", kMainSection, u"IDS_PLAY_VOLUME_DOWN"},
    {ID_PLAY_VOLUME, kMainSection, u"IDS_PLAY_VOLUME", kMainSection, u""},
    {ID_PLAY_SYNCHRONOUS_OPERATE, kMainSection, u"IDS_PLAY_SYNCHRONOUS_OPERATE", kMainSection,
     u"IDS_PLAY_SYNCHRONOUS_OPERATE_TIP"},
    {ID_VIEW_PLAYLIST, kMainSection, u"IDS_VIEW_PLAYLIST", kMainSection, u"IDS_VIEW_PLAYLIST_TIP"},
    {ID_VIEW_ATTRIBUTE, kMainSection, u"IDS_VIEW_ATTRIBUTE", kMainSection, u"IDS_VIEW_ATTRIBUTE_TIP"},
    {ID_VIEW_DEVICE, kMainSection, u"IDS_VIEW_DEVICE", kMainSection, u"IDS_VIEW_DEVICE_TIP"},
    {ID_VIEW_STATUS_BAR, kMainSection, u"IDS_VIEW_STATUS_BAR", kMainSection, u"IDS_VIEW_STATUS_BAR_TIP"},
    {ID_TOOL_PARSE_STREAM, kMainSection, u"IDS_TOOL_PARSE_STREAM", kMainSection, u"IDS_TOOL_PARSE_STREAM_TIP"},
    {ID_TOOL_CONVERT_FORMAT, kMainSection, u"IDS_TOOL_CONVERT_FORMAT", kMainSection, u"IDS_TOOL_CONVERT_FORMAT_TIP"},
    {ID_TOOL_TRIM_FILE, kMainSection, u"IDS_TOOL_TRIM_FILE", kMainSection, u"IDS_TOOL_TRIM_FILE_TIP"},
    {ID_TOOL_EXTRACT_H264, kMainSection, u"IDS_TOOL_EXTRACT_H264", kMainSection, u"IDS_TOOL_EXTRACT_H264_TIP"},
    {ID_TOOL_MERGE_FILE, kMainSection, u"IDS_TOOL_MERGE_FILE", kMainSection, u"IDS_TOOL_MERGE_FILE_TIP"},
    {ID_APP_ABOUT, kMainSection, u"IDS_APP_ABOUT_NEUTRAL", kMainSection, u"IDS_APP_ABOUT_TIP"},
    // Commands of the panes and the view: prompts only.
    {ID_DEVICE_ADD, kMainSection, u"", kMainSection, u"IDS_DEVICE_ADD_TIP"},
    {ID_DEVICE_REMOVE, kMainSection, u"", kMainSection, u"IDS_DEVICE_REMOVE_TIP"},
    {ID_DEVICE_REMOVE_ALL, kMainSection, u"", kMainSection, u"IDS_DEVICE_REMOVE_ALL_TIP"},
    {ID_DEVICE_PREVIEW, kMainSection, u"", kMainSection, u"IDS_DEVICE_PREVIEW_TIP"},
    {ID_PLAYLIST_ADD, kMainSection, u"", kMainSection, u"IDS_PLAYLIST_ADD_TIP"},
    {ID_PLAYLIST_REMOVE, kMainSection, u"", kMainSection, u"IDS_PLAYLIST_REMOVE_TIP"},
    {ID_PLAYLIST_REMOVE_ALL, kMainSection, u"", kMainSection, u"IDS_PLAYLIST_REMOVE_ALL_TIP"},
    {ID_PLAYLIST_ORDER, kMainSection, u"", kMainSection, u"IDS_PLAYLIST_ORDER_TIP"},
    {ID_PLAYLIST_LIST_LOOP, kMainSection, u"", kMainSection, u"IDS_PLAYLIST_LIST_LOOP_TIP"},
    {ID_PLAYLIST_SINGLE, kMainSection, u"", kMainSection, u"IDS_PLAYLIST_SINGLE_TIP"},
    {ID_PLAYLIST_SINGLE_LOOP, kMainSection, u"", kMainSection, u"IDS_PLAYLIST_SINGLE_LOOP_TIP"},
    {ID_VIEW_DISPLAY_FULL, kView, u"IDS_VIEW_DISPLAY_FULL", kMainSection, u"IDS_VIEW_DISPLAY_FULL_TIP"},
    {ID_VIEW_DISPLAY_ORIGINAL, kView, u"IDS_VIEW_DISPLAY_ORIGINAL", kMainSection, u"IDS_VIEW_DISPLAY_ORIGINAL_TIP"},
    {ID_VIEW_PICTURE_1 + 0, kView, u"IDS_VIEW_PICTURE_1", kView, u"IDS_VIEW_PICTURE_1"},
    {ID_VIEW_PICTURE_1 + 1, kView, u"IDS_VIEW_PICTURE_4", kView, u"IDS_VIEW_PICTURE_4"},
    {ID_VIEW_PICTURE_1 + 2, kView, u"IDS_VIEW_PICTURE_9", kView, u"IDS_VIEW_PICTURE_9"},
    {ID_VIEW_PICTURE_1 + 3, kView, u"IDS_VIEW_PICTURE_16", kView, u"IDS_VIEW_PICTURE_16"},
    {ID_VIEW_PICTURE_1 + 4, kView, u"IDS_VIEW_PICTURE_25", kView, u"IDS_VIEW_PICTURE_25"},
    {ID_VIEW_PICTURE_1 + 5, kView, u"IDS_VIEW_PICTURE_36", kView, u"IDS_VIEW_PICTURE_36"},
    {ID_VIEW_PICTURE_1 + 6, kView, u"IDS_VIEW_PICTURE_49", kView, u"IDS_VIEW_PICTURE_49"},
    {ID_VIEW_PICTURE_1 + 7, kView, u"IDS_VIEW_PICTURE_64", kView, u"IDS_VIEW_PICTURE_64"},
    {ID_VIEW_PICTURE_1 + 8, kView, u"IDS_VIEW_PICTURE_81", kView, u"IDS_VIEW_PICTURE_81"},
    {ID_VIEW_PICTURE_1 + 9, kView, u"IDS_VIEW_PICTURE_100", kView, u"IDS_VIEW_PICTURE_100"},
    {ID_VIEW_PREVIOUS_PAGE, kView, u"IDS_VIEW_PREVIOUS_PAGE", kView, u"IDS_VIEW_PREVIOUS_PAGE"},
    {ID_VIEW_NEXT_PAGE, kView, u"IDS_VIEW_NEXT_PAGE", kView, u"IDS_VIEW_NEXT_PAGE"},
    {ID_VIEW_DISPLAY_16_9, kView, u"IDS_VIEW_DISPLAY_16_9", kView, u"IDS_VIEW_DISPLAY_16_9"},
    {ID_VIEW_DISPLAY_11_9, kView, u"IDS_VIEW_DISPLAY_11_9", kView, u"IDS_VIEW_DISPLAY_11_9"},
    {ID_VIEW_DISPLAY_4_3, kView, u"IDS_VIEW_DISPLAY_4_3", kView, u"IDS_VIEW_DISPLAY_4_3"},
    {ID_VIEW_SIZE_FULL_SCREEN, kView, u"IDS_VIEW_SIZE_FULL_SCREEN_MENU", kView, u"IDS_VIEW_SIZE_FULL_SCREEN_TIP"},
    {ID_VIEW_SIZE_ZOOM_IN, kView, u"IDS_VIEW_SIZE_ZOOM_IN_MENU", kView, u"IDS_VIEW_SIZE_ZOOM_IN_TIP"},
    {ID_VIEW_SIZE_0_5X, kView, u"IDS_VIEW_SIZE_0_5X", kView, u"IDS_VIEW_SIZE_0_5X_TIP"},
    {ID_VIEW_SIZE_1X, kView, u"IDS_VIEW_SIZE_1X_MENU", kView, u"IDS_VIEW_SIZE_1X_TIP"},
    {ID_VIEW_SIZE_1_5X, kView, u"IDS_VIEW_SIZE_1_5X", kView, u"IDS_VIEW_SIZE_1_5X_TIP"},
    {ID_VIEW_SIZE_2X, kView, u"IDS_VIEW_SIZE_2X", kView, u"IDS_VIEW_SIZE_2X_TIP"},
};

}  // namespace

// The row is returned as a copy, but its views still point at the static literals, so keeping the
// result is fine.
std::optional<COMMAND_TEXT> FindCommandText(int id) {
  // The recent-file range is tested before the table and answered by a row built on the spot. All
  // sixteen ids from ID_FILE_MRU_FILE1 to ID_FILE_MRU_LAST share one prompt and have no menu key.
  if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST)
    return COMMAND_TEXT{id, kMainSection, u"", kMainSection, u"IDS_FILE_MRU_FILE_TIP"};
  // This is a linear scan, and the first match is returned.
  for (const auto &command : kCommands)
    if (command.nId == id) return command;
  // An id in neither the range nor the table gives none. That includes ID_POSITION_SLIDER and the
  // three window ids.
  return std::nullopt;
}

// Every result is a string literal that begins with a tab, ready to be appended to a menu label.
// The default case returns an empty literal, never null.
const char *MenuAccelerator(int id) {
  switch (id) {
    case ID_FILE_OPEN:
      return "\tCtrl+O";
    case ID_FILE_SNAPSHOT:
      return "\tCtrl+S";
    case ID_PLAY_FASTER:
      return "\tCtrl+Up";
    case ID_PLAY_SLOWER:
      return "\tCtrl+Down";
    case ID_PLAY_SOUND:
      return "\tCtrl+M";
    case ID_VIEW_PLAYLIST:
      return "\tCtrl+Alt+L";
    case ID_VIEW_ATTRIBUTE:
      return "\tCtrl+Alt+A";
    case ID_VIEW_DEVICE:
      return "\tCtrl+Alt+D";
    case ID_VIEW_STATUS_BAR:
      return "\tCtrl+Alt+S";
    case ID_VIEW_SIZE_FULL_SCREEN:
      return "\tCtrl+Enter";
    default:
      return "";
  }
}

// The span covers the whole static array of five entries in table order and never dangles.
std::span<const ToolProgram> ToolPrograms() { return kToolPrograms; }

const ToolProgram *FindToolProgram(int id) {
  // The projection &ToolProgram::id compares each entry's id with the one asked for.
  const auto found = std::ranges::find(kToolPrograms, id, &ToolProgram::id);
  // On an array, ranges::find yields a pointer, so a miss equals std::end and a hit is returned as
  // the element's own address.
  return found == std::end(kToolPrograms) ? nullptr : found;
}
