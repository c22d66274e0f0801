// The attribute pane without windows: its groups and rows, what each row
// shows for the current cell's player (read from the library), the rule
// that limits how often the rows are read, and what an edit of a row does.
// The pane turns the rows into a property grid and carries the edits out.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/korvex.h"

// Row ids, 1..88: a row's id is its index in the pane's row table.
enum AttributeRowId : int {
  ROW_NORMAL = 1,
  ROW_MODE,
  ROW_BUFFER,
  ROW_STATE,
  ROW_DIRECTION,
  ROW_SPEED,
  ROW_VOLUME,
  ROW_COLOR,  // 8
  ROW_COLOR_BRIGHTNESS,
  ROW_COLOR_CONTRAST,
  ROW_COLOR_SATURATION,
  ROW_COLOR_HUE,  // 12
  ROW_CPU,
  ROW_FILE_INDEX,
  ROW_FILE_END,
  ROW_PICTURE_SIZE,  // 16
  ROW_PICTURE_WIDTH,
  ROW_PICTURE_HEIGHT,
  ROW_KEYFRAME,  // 19
  ROW_KEYFRAME_DISTANCE,
  ROW_KEYFRAME_TIME,
  ROW_FRAMERATE,  // 22
  ROW_FRAMERATE_VIDEO,
  ROW_FRAMERATE_AUDIO,
  ROW_BITRATE,  // 25
  ROW_BITRATE_VIDEO,
  ROW_BITRATE_AUDIO,
  ROW_STREAM_VERSION,
  ROW_AUTO_PLAY,  // 29
  ROW_POSITION,   // 30
  ROW_PLAYED_SIZE,
  ROW_TOTAL_SIZE,
  ROW_PLAYED_FRAME,
  ROW_TOTAL_FRAME,
  ROW_PLAYED_TIME,
  ROW_TOTAL_TIME,  // 36
  ROW_ADVANCED,    // 37
  ROW_SNAP,        // 38
  ROW_SNAP_FILE,
  ROW_SNAP_QUALITY,
  ROW_SNAP_COUNT,
  ROW_SNAP_FOLDER,  // 42
  ROW_PLAY_ENABLE,  // 43
  ROW_VIDEO_DECODE,
  ROW_MULTI_DECODE,
  ROW_HARDWARE_DECODE,
  ROW_QUALITY_DECODE,
  ROW_CONTINUOUS_DECODE,
  ROW_DISPLAY_DECODE,
  ROW_DISPLAY_DRAWDIB,  // 50
  ROW_DISPLAY_DDRAW7,
  ROW_DISPLAY_D3D9,
  ROW_PRESENT_IMMEDIATE,
  ROW_AUDIO_CODEC,
  ROW_SOUND_PLAY,
  ROW_SOUND_PRIORITY,  // 56
  ROW_DEMUX,           // 57
  ROW_DEMUX_BUFFER_FRAME,
  ROW_DEMUX_AUDIO_FRAME,
  ROW_DEMUX_VIDEO_I,
  ROW_DEMUX_VIDEO_P,
  ROW_DEMUX_VIDEO_B,
  ROW_DEMUX_VIDEO_E,
  ROW_DEMUX_TIME,
  ROW_DEMUX_SPEED,  // 65
  ROW_VDEC,         // 66
  ROW_VDEC_TYPE,
  ROW_VDEC_THREAD,
  ROW_VDEC_FRAME,
  ROW_VDEC_TIME,
  ROW_VDEC_SPEED,
  ROW_VDEC_REAL_SPEED,  // 72
  ROW_DISPLAY,          // 73
  ROW_DISPLAY_TYPE,
  ROW_DISPLAY_FRAME,
  ROW_DISPLAY_PLANNED_TIME,
  ROW_DISPLAY_ACTUAL_TIME,
  ROW_DISPLAY_DURATION_ERROR,
  ROW_DISPLAY_SNAP_TIME,  // 79
  ROW_ADEC,               // 80
  ROW_ADEC_TYPE,
  ROW_ADEC_FRAME,
  ROW_ADEC_TIME,
  ROW_ADEC_SPEED,    // 84
  ROW_SOUND_OUTPUT,  // 85
  ROW_SOUND_STATE,
  ROW_SOUND_BUFFER,
  ROW_SOUND_BUF_DURATION,  // 88
  ATTRIBUTE_ROW_LIMIT      // one past the last id
};

enum class RowKind {
  Group,      // a name that opens and closes its rows
  ValueList,  // a read-only row that shows its rows' values joined
  Choice,     // one of a list of options, no typing
  Spin,       // a whole number with a spin control
  Display,    // a text shown, not edited
  Folder,     // a folder chosen with a browse button, no typing
};

// A text of the pane: a key of the language section "Attribute", or a
// literal shown as it stands.
struct RowText {
  std::u16string_view text;
  bool literal = false;
};

struct AttributeRowDesc {
  int id;
  int parent;  // 0: a group at the top
  RowKind kind;
  RowText name;
  std::u16string_view description;  // a key; empty: the name key with "_EXPLAN" (groups have none)
  std::span<const RowText> options;  // choice rows, in order: the option's index is what an edit acts on
  int min = 0, max = 0;              // spin rows
  bool expanded = false;             // groups: open when the pane is built
  DWORD flag = 0;                    // enable switches: the PLAY_FLAG_ bit
};

// Every group and row in the order they are built: each after its parent.
std::span<const AttributeRowDesc> AttributeRowTable();
// The row of an id 1..88.
const AttributeRowDesc &AttributeRow(int id);
// The description key of a row; empty for groups.
std::u16string RowDescriptionKey(const AttributeRowDesc &row);

// What a row shows.
struct RowValue {
  int id = 0;
  bool enabled = false;
  int option = -1;          // choice rows: the option shown; -1 shows `text` instead
  int32_t number = 0;       // spin rows
  std::u16string text{};    // display and folder rows; choice rows outside their options
  bool textIsKey = false;   // text is a language key, not a literal
  bool operator==(const RowValue &) const = default;
};

// What a refresh reads besides the player.
struct AttributeInputs {
  PLAY_HANDLE player = nullptr;  // the current cell's, read once per refresh
  int volume = 0;                // the program's volume, percent
  bool autoPlay = true;          // new files play at once
  int snapFileType = 0;          // the current cell's snapshot settings: 0 JPEG, 1 BMP
  int snapQuality = 95;
  int snapCount = 1;
  std::u16string recordFolder;   // the program's snapshot folder
};

// The groups a refresh reads, in order, each gated by its top group too
// (0: it is a top group itself). A group is read only while it and its gate
// are open; groups inside an open group that are not in this list (the
// value lists of the general group) are read with it.
struct RefreshGroup {
  int id;
  int gate;
};
std::span<const RefreshGroup> RefreshGroups();

// The values of a refreshed group's rows (value lists included, for their
// greying). Each library call adds one to calls; without a player none is
// made and the rows show their values without one.
std::vector<RowValue> ReadGroupValues(int group, const AttributeInputs &inputs, uint64_t &calls);
// The same rows with what a refresh would enable or disable, without a call
// to the library: the enabling of a row hangs on whether there is a player,
// never on what it says. Only the values' enabled flags are meant.
std::vector<RowValue> ReadGroupEnables(int group, const AttributeInputs &inputs);

// The rows are read at most once per kIntervalMs: a call is due when more
// than that has passed since the last due call. The first call only starts
// the clock. The clock gives milliseconds of a monotonic 64-bit clock, so
// it neither wraps nor jumps with the wall clock.
class RefreshThrottle {
 public:
  static constexpr uint64_t kIntervalMs = 10;
  using Clock = std::function<uint64_t()>;
  explicit RefreshThrottle(Clock clock = MonotonicMilliseconds);
  bool Due();
  static uint64_t MonotonicMilliseconds();

 private:
  Clock m_clock;
  bool m_bStarted = false;
  uint64_t m_nLast = 0;
};

// What an edit does.
enum class EditAction {
  None,
  Command,       // a play command to the main frame
  AutoPlay,      // the program's auto play
  Volume,        // the current cell's player and the program's volume
  SnapFileType,  // the current cell's snapshot settings
  SnapQuality,
  SnapCount,
  RecordFolder,  // the program's snapshot folder (the row's text)
  // Settings of the target players (every cell with a player under
  // synchronous operation, else the current cell's):
  StreamMode,
  Speed,
  Color,
  CpuLimit,
  EnableFlag,
};
struct AttributeEdit {
  EditAction action = EditAction::None;
  int command = 0;    // Command: the command id
  DWORD value = 0;    // the stream mode, volume percent, snapshot setting, colour value, CPU limit or flag bit
  float speed = 0;    // Speed
  int row = 0;        // Color: the colour row
  bool on = false;    // AutoPlay, EnableFlag
  bool operator==(const AttributeEdit &) const = default;
};
// What the user's change of a row does: choice rows by the index of the
// chosen option (never by its text, which a language file may leave empty
// or give twice), spin rows by their number, held to what the setting takes.
AttributeEdit EditForRow(int id, int option, int32_t number);
// Carries a player setting (StreamMode, Speed, Color, CpuLimit,
// EnableFlag) out on one player; the library's answers are not looked at.
void ApplyEditToPlayer(const AttributeEdit &edit, PLAY_HANDLE player);

// The limits an edit holds its number to.
int ClampVolumePercent(int32_t value);     // 0..100
DWORD ClampColorValue(int32_t value);      // 0..127
int ClampSnapshotSetting(int32_t value);   // below 2: 1; above 100: 100
// The COLOR_ADJUST field that a colour row shows and sets.
DWORD &ColorField(COLOR_ADJUST &colour, int row);

// Value texts.
std::u16string SecondsText(double seconds);                        // "%.3f s"
std::u16string FrameSpeedText(uint64_t frames, uint64_t microseconds);  // "%.0f fps"; "0 fps" without time
std::u16string DurationErrorText(uint64_t plannedUs, uint64_t actualUs);  // "%.3f%%" signed; "0%" without plan
// The language key of a value; the texts the library's codes stand for.
std::u16string_view ModeKey(DWORD mode);
int BufferOptionOfStreamMode(DWORD mode);
std::u16string_view StreamVersionKey(DWORD version);  // empty for a version not named
// The names of a decoder kind, a renderer and an audio codec; empty for a
// code not named (the row then shows its unknown text).
std::u16string_view VideoDecoderName(DWORD kind);
std::u16string_view RendererName(DWORD renderer);
std::u16string_view AudioCodecName(DWORD codec);
