/*
 * Builds the rows of a player attribute grid, reads the values of each refresh group from a
 * player, and turns an edit of a row into an AttributeEdit. BuildRowTable makes the table once;
 * AttributeRowTable keeps it, and AttributeRow indexes it by id. RefreshGroups names the groups
 * that ReadGroupValues and ReadGroupEnables fill through ReadGroup, which hands each group to its
 * own reader. A choice row's option is its position in the options list the table gave it, so
 * readers, EditForRow and BufferOptionOfStreamMode must agree with those lists. ApplyEditToPlayer
 * carries out the edits that act on the player itself.
 */
#include "mirovue/core/views/attribute_rows.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "mirovue/core/cells/cell_facts.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/core/commands/speed_table.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/core/views/slider_logic.h"

namespace {

using enum RowKind;

// Options, each list in the order the grid offers it.
constexpr RowText kBufferOptions[] = {
    {u"IDS_BUFFER_NONE"}, {u"IDS_BUFFER_STREAM"}, {u"IDS_BUFFER_BALANCED"}, {u"IDS_BUFFER_FLUENCY"}};
// Option 0 is stop and 1 is pause; ReadNormal selects them by the same numbers, and EditForRow
// turns them into the stop and pause commands.
constexpr RowText kStateOptions[] = {{u"IDS_STATE_STOP"}, {u"IDS_STATE_PAUSE"}};
// Option 0 is forward and 1 is backward, as ReadNormal shows facts.backward and as EditForRow
// picks the play command.
constexpr RowText kDirectionOptions[] = {{u"IDS_DIRECTION_FOR"}, {u"IDS_DIRECTION_BACK"}};
// Yes comes first, so option 0 means on: ReadNormal shows autoPlay as 0 and EditForRow sets on
// when option is 0.
constexpr RowText kAutoPlayOptions[] = {{u"IDS_AUTO_PLAY_YES"}, {u"IDS_AUTO_PLAY_NO"}};
// The extensions themselves, flagged like the speed labels and back-end names. Option 1 is the BMP
// file type, which ReadSnapshot and EditForRow match to snapFileType 1.
constexpr RowText kSnapFileOptions[] = {{u".JPG", true}, {u".BMP", true}};
// Enable switches: the enable text first.
constexpr RowText kVideoDecodeOptions[] = {{u"IDS_VIDEO_DECODE_ENABLE"}, {u"IDS_VIDEO_DECODE_DISABLE"}};
constexpr RowText kMultiDecodeOptions[] = {{u"IDS_MUTI_DECODE_ENABLE"}, {u"IDS_MUTI_DECODE_DISABLE"}};
constexpr RowText kHardwareDecodeOptions[] = {{u"IDS_HARDWARE_DECODE_ENABLE"}, {u"IDS_HARDWARE_DECODE_DISABLE"}};
constexpr RowText kQualityDecodeOptions[] = {{u"IDS_QUALITY_DECODE_ENABLE"}, {u"IDS_QUALITY_DECODE_DISABLE"}};
constexpr RowText kContinuousDecodeOptions[] = {{u"IDS_CONTINUS_DECODE_ENABLE"}, {u"IDS_CONTINUS_DECODE_DISABLE"}};
constexpr RowText kDisplayDecodeOptions[] = {{u"IDS_DISPLAY_DECODE_ENABLE"}, {u"IDS_DISPLAY_DECODE_DISABLE"}};
constexpr RowText kDisplayModeOptions[] = {{u"IDS_DISPLAY_MODE_ENABLE"}, {u"IDS_DISPLAY_MODE_DISABLE"}};
constexpr RowText kPresentImmediateOptions[] = {{u"IDS_PRESENT_IMMEDIATE_ENABLE"}, {u"IDS_PRESENT_IMMEDIATE_DISABLE"}};
constexpr RowText kAudioCodecOptions[] = {{u"IDS_AUDIO_CODEC_ENABLE"}, {u"IDS_AUDIO_CODEC_DISABLE"}};
constexpr RowText kSoundPlayOptions[] = {{u"IDS_SOUND_ENABLE"}, {u"IDS_SOUND_DISABLE"}};
constexpr RowText kSoundPriorityOptions[] = {{u"IDS_SOUND_PRIORITY_ENABLE"}, {u"IDS_SOUND_PRIORITY_DISABLE"}};

// Positions in every enable list, which all give the enable text first; ReadEnableFlags shows a
// set flag as option 0, and EditForRow accepts only these two options for a switch row.
constexpr int kEnableOption = 0;
constexpr int kDisableOption = 1;

// The speed labels of the speed table, in its order.
std::span<const RowText> SpeedOptions() {
  // Built on the first call and kept, so the span returned stays valid. Label i is
  // g_SpeedTable[i], so option i of the speed row maps back to g_SpeedTable[i].fSpeed in
  // EditForRow.
  static const std::array<RowText, SPEED_ROW_COUNT> options = [] {
    std::array<RowText, SPEED_ROW_COUNT> labels{};
    for (int i = 0; i < SPEED_ROW_COUNT; ++i) labels[i] = {g_SpeedTable[i].szLabel, true};
    return labels;
  }();
  return options;
}

// Fields in order: id, parent, kind, name, description, options, min, max, expanded, flag. A
// top-level group has parent 0.
AttributeRowDesc GroupRow(int id, int parent, std::u16string_view key, bool expanded) {
  return {id, parent, Group, {key}, {}, {}, 0, 0, expanded};
}
AttributeRowDesc ValueListRow(int id, int parent, std::u16string_view key) {
  return {id, parent, ValueList, {key}, {}, {}};
}
AttributeRowDesc DisplayRow(int id, int parent, std::u16string_view key) {
  return {id, parent, Display, {key}, {}, {}};
}
AttributeRowDesc ChoiceRow(int id, int parent, std::u16string_view key, std::span<const RowText> options) {
  return {id, parent, Choice, {key}, {}, options};
}
// min and max are the range the grid offers. EditForRow clamps volume, colour and snapshot edits
// again, but passes the CPU limit on as typed.
AttributeRowDesc SpinRow(int id, int parent, std::u16string_view key, int min, int max) {
  return {id, parent, Spin, {key}, {}, {}, min, max};
}
// Every switch row sits under ROW_PLAY_ENABLE and carries the flag bit it turns on or off. A
// description is given where the name is not a key from which RowDescriptionKey could make one.
AttributeRowDesc SwitchRow(int id, RowText name, std::u16string_view description, std::span<const RowText> options,
                           DWORD flag) {
  return {id, ROW_PLAY_ENABLE, Choice, name, description, options, 0, 0, false, flag};
}

// Rows are in display order, each parent ahead of its children. Every id from ROW_VIDEO_DECODE to
// ROW_SOUND_PRIORITY must name a switch row here, and every id from ROW_COLOR_BRIGHTNESS to
// ROW_COLOR_HUE a colour row, because ReadNormal, ReadEnableFlags and EditForRow loop over those
// ranges of ids.
std::vector<AttributeRowDesc> BuildRowTable() {
  return {
      GroupRow(ROW_NORMAL, 0, u"IDS_NORMAL", true),
      DisplayRow(ROW_MODE, ROW_NORMAL, u"IDS_MODE"),
      ChoiceRow(ROW_BUFFER, ROW_NORMAL, u"IDS_BUFFER", kBufferOptions),
      ChoiceRow(ROW_STATE, ROW_NORMAL, u"IDS_STATE", kStateOptions),
      ChoiceRow(ROW_DIRECTION, ROW_NORMAL, u"IDS_DIRECTION", kDirectionOptions),
      ChoiceRow(ROW_SPEED, ROW_NORMAL, u"IDS_SPEED", SpeedOptions()),
      SpinRow(ROW_VOLUME, ROW_NORMAL, u"IDS_VOLUME", 0, 100),
      ValueListRow(ROW_COLOR, ROW_NORMAL, u"IDS_COLOR"),
      SpinRow(ROW_COLOR_BRIGHTNESS, ROW_COLOR, u"IDS_COLOR_BRIGHTNESS", 0, 127),
      SpinRow(ROW_COLOR_CONTRAST, ROW_COLOR, u"IDS_COLOR_CONTRAST", 0, 127),
      SpinRow(ROW_COLOR_SATURATION, ROW_COLOR, u"IDS_COLOR_SATURATION", 0, 127),
      SpinRow(ROW_COLOR_HUE, ROW_COLOR, u"IDS_COLOR_HUE", 0, 127),
      SpinRow(ROW_CPU, ROW_NORMAL, u"IDS_CPU", 50, 100),
      DisplayRow(ROW_FILE_INDEX, ROW_NORMAL, u"IDS_FILE_INDEX"),
      DisplayRow(ROW_FILE_END, ROW_NORMAL, u"IDS_FILE_END"),
      ValueListRow(ROW_PICTURE_SIZE, ROW_NORMAL, u"IDS_PICTURE_SIZE"),
      DisplayRow(ROW_PICTURE_WIDTH, ROW_PICTURE_SIZE, u"IDS_PICTURE_SIZE_WIDTH"),
      DisplayRow(ROW_PICTURE_HEIGHT, ROW_PICTURE_SIZE, u"IDS_PICTURE_SIZE_HEIGTH"),
      ValueListRow(ROW_KEYFRAME, ROW_NORMAL, u"IDS_KEYFRAME"),
      DisplayRow(ROW_KEYFRAME_DISTANCE, ROW_KEYFRAME, u"IDS_KEYFRAME_DIS"),
      DisplayRow(ROW_KEYFRAME_TIME, ROW_KEYFRAME, u"IDS_KEYFRAME_TIME"),
      ValueListRow(ROW_FRAMERATE, ROW_NORMAL, u"IDS_FRAMERATE"),
      DisplayRow(ROW_FRAMERATE_VIDEO, ROW_FRAMERATE, u"IDS_FRAMERATE_VIDEO"),
      DisplayRow(ROW_FRAMERATE_AUDIO, ROW_FRAMERATE, u"IDS_FRAMERATE_AUDIO"),
      ValueListRow(ROW_BITRATE, ROW_NORMAL, u"IDS_BITRATE"),
      DisplayRow(ROW_BITRATE_VIDEO, ROW_BITRATE, u"IDS_BITRATE_VIDEO"),
      DisplayRow(ROW_BITRATE_AUDIO, ROW_BITRATE, u"IDS_BITRATE_AUDIO"),
      DisplayRow(ROW_STREAM_VERSION, ROW_NORMAL, u"IDS_STREAM_VERSION"),
      ChoiceRow(ROW_AUTO_PLAY, ROW_NORMAL, u"IDS_AUTO_PLAY", kAutoPlayOptions),

      GroupRow(ROW_POSITION, 0, u"IDS_POSITION", false),
      DisplayRow(ROW_PLAYED_SIZE, ROW_POSITION, u"IDS_POSITION_PLAYED"),
      DisplayRow(ROW_TOTAL_SIZE, ROW_POSITION, u"IDS_POSITION_TOTAL"),
      DisplayRow(ROW_PLAYED_FRAME, ROW_POSITION, u"IDS_POSITION_PLAYED_FRAME"),
      DisplayRow(ROW_TOTAL_FRAME, ROW_POSITION, u"IDS_POSITION_TOTAL_FRAME"),
      DisplayRow(ROW_PLAYED_TIME, ROW_POSITION, u"IDS_POSITION_PLAYED_TIME"),
      DisplayRow(ROW_TOTAL_TIME, ROW_POSITION, u"IDS_POSITION_TOTAL_TIME"),

      GroupRow(ROW_ADVANCED, 0, u"IDS_ADVANCED", true),
      GroupRow(ROW_SNAP, ROW_ADVANCED, u"IDS_SNAP", false),
      ChoiceRow(ROW_SNAP_FILE, ROW_SNAP, u"IDS_SNAP_FILE", kSnapFileOptions),
      SpinRow(ROW_SNAP_QUALITY, ROW_SNAP, u"IDS_SNAP_QUALITY", 1, 100),
      SpinRow(ROW_SNAP_COUNT, ROW_SNAP, u"IDS_SNAP_COUNT", 1, 100),
      {ROW_SNAP_FOLDER, ROW_SNAP, Folder, {u"IDS_SNAP_FOLDER"}, {}, {}},

      GroupRow(ROW_PLAY_ENABLE, ROW_ADVANCED, u"IDS_PLAY_ENBALE", false),
      SwitchRow(ROW_VIDEO_DECODE, {u"IDS_VIDEO_DECODE"}, {}, kVideoDecodeOptions, PLAY_FLAG_VIDEO_DECODE),
      SwitchRow(ROW_MULTI_DECODE, {u"IDS_MUTI_DECODE"}, {}, kMultiDecodeOptions, PLAY_FLAG_MULTI_DECODE),
      SwitchRow(ROW_HARDWARE_DECODE, {u"IDS_HARDWARE_DECODE"}, {}, kHardwareDecodeOptions, PLAY_FLAG_HARDWARE_DECODE),
      SwitchRow(ROW_QUALITY_DECODE, {u"IDS_QUALITY_DECODE"}, {}, kQualityDecodeOptions, PLAY_FLAG_QUALITY_DECODE),
      SwitchRow(ROW_CONTINUOUS_DECODE, {u"IDS_CONTINUS_DECODE"}, {}, kContinuousDecodeOptions,
                PLAY_FLAG_CONTINUOUS_DECODE),
      SwitchRow(ROW_DISPLAY_DECODE, {u"IDS_DISPLAY_DECODE"}, {}, kDisplayDecodeOptions, PLAY_FLAG_DISPLAY),
      // The library's three display back-ends, by their own names.
      SwitchRow(ROW_DISPLAY_DRAWDIB, {u"DrawDib", true}, u"IDS_DISPLAY_DIB_EXPLAN", kDisplayModeOptions,
                PLAY_FLAG_DISPLAY_DRAWDIB),
      SwitchRow(ROW_DISPLAY_DDRAW7, {u"DirectDraw 7", true}, u"IDS_DISPLAY_D7_EXPLAN", kDisplayModeOptions,
                PLAY_FLAG_DISPLAY_DDRAW7),
      SwitchRow(ROW_DISPLAY_D3D9, {u"Direct3D 9", true}, u"IDS_DISPLAY_D9_EXPLAN", kDisplayModeOptions,
                PLAY_FLAG_DISPLAY_D3D9),
      SwitchRow(ROW_PRESENT_IMMEDIATE, {u"IDS_PRESENT_IMMEDIATE"}, {}, kPresentImmediateOptions,
                PLAY_FLAG_PRESENT_IMMEDIATE),
      SwitchRow(ROW_AUDIO_CODEC, {u"IDS_AUDIO_CODEC"}, {}, kAudioCodecOptions, PLAY_FLAG_AUDIO_DECODE),
      SwitchRow(ROW_SOUND_PLAY, {u"IDS_SOUND_PLAY"}, u"IDS_SOUND_EXPLAN", kSoundPlayOptions, PLAY_FLAG_SOUND_PLAY),
      SwitchRow(ROW_SOUND_PRIORITY, {u"IDS_SOUND_PRIORITY"}, {}, kSoundPriorityOptions, PLAY_FLAG_SOUND_PRIORITY),

      GroupRow(ROW_DEMUX, ROW_ADVANCED, u"IDS_DEMUX", false),
      DisplayRow(ROW_DEMUX_BUFFER_FRAME, ROW_DEMUX, u"IDS_DEMUX_BUFFER_FRAME"),
      DisplayRow(ROW_DEMUX_AUDIO_FRAME, ROW_DEMUX, u"IDS_DEMUX_AUDIO_FRAME"),
      DisplayRow(ROW_DEMUX_VIDEO_I, ROW_DEMUX, u"IDS_DEMUX_VIDEO_I"),
      DisplayRow(ROW_DEMUX_VIDEO_P, ROW_DEMUX, u"IDS_DEMUX_VIDEO_P"),
      DisplayRow(ROW_DEMUX_VIDEO_B, ROW_DEMUX, u"IDS_DEMUX_VIDEO_B"),
      DisplayRow(ROW_DEMUX_VIDEO_E, ROW_DEMUX, u"IDS_DEMUX_VIDEO_E"),
      DisplayRow(ROW_DEMUX_TIME, ROW_DEMUX, u"IDS_DEMUX_TIME"),
      DisplayRow(ROW_DEMUX_SPEED, ROW_DEMUX, u"IDS_DEMUX_SPEED"),

      GroupRow(ROW_VDEC, ROW_ADVANCED, u"IDS_VDEC", false),
      DisplayRow(ROW_VDEC_TYPE, ROW_VDEC, u"IDS_VDEC_TYPE"),
      DisplayRow(ROW_VDEC_THREAD, ROW_VDEC, u"IDS_VDEC_THREAD"),
      DisplayRow(ROW_VDEC_FRAME, ROW_VDEC, u"IDS_VDEC_FRAME"),
      DisplayRow(ROW_VDEC_TIME, ROW_VDEC, u"IDS_VDEC_TIME"),
      DisplayRow(ROW_VDEC_SPEED, ROW_VDEC, u"IDS_VDEC_SPEED"),
      DisplayRow(ROW_VDEC_REAL_SPEED, ROW_VDEC, u"IDS_VDEC_REAL_SPEED"),

      GroupRow(ROW_DISPLAY, ROW_ADVANCED, u"IDS_DISPLAY", false),
      DisplayRow(ROW_DISPLAY_TYPE, ROW_DISPLAY, u"IDS_DISPLAY_TYPE"),
      DisplayRow(ROW_DISPLAY_FRAME, ROW_DISPLAY, u"IDS_DISPLAY_FRAME"),
      DisplayRow(ROW_DISPLAY_PLANNED_TIME, ROW_DISPLAY, u"IDS_DISPLAY_PLANNED_TIME"),
      DisplayRow(ROW_DISPLAY_ACTUAL_TIME, ROW_DISPLAY, u"IDS_DISPLAY_ACTUAL_TIME"),
      DisplayRow(ROW_DISPLAY_DURATION_ERROR, ROW_DISPLAY, u"IDS_DISPLAY_DURATION_ERROR"),
      DisplayRow(ROW_DISPLAY_SNAP_TIME, ROW_DISPLAY, u"IDS_DISPLAY_SNAP_TIME"),

      GroupRow(ROW_ADEC, ROW_ADVANCED, u"IDS_ADEC", false),
      DisplayRow(ROW_ADEC_TYPE, ROW_ADEC, u"IDS_ADEC_TYPE"),
      DisplayRow(ROW_ADEC_FRAME, ROW_ADEC, u"IDS_ADEC_FRAME"),
      DisplayRow(ROW_ADEC_TIME, ROW_ADEC, u"IDS_ADEC_TIME"),
      DisplayRow(ROW_ADEC_SPEED, ROW_ADEC, u"IDS_ADEC_SPEED"),

      GroupRow(ROW_SOUND_OUTPUT, ROW_ADVANCED, u"IDS_SOUND_PLAY_STATE", false),
      DisplayRow(ROW_SOUND_STATE, ROW_SOUND_OUTPUT, u"IDS_SOUND_STATE"),
      DisplayRow(ROW_SOUND_BUFFER, ROW_SOUND_OUTPUT, u"IDS_SOUND_BUFFER"),
      DisplayRow(ROW_SOUND_BUF_DURATION, ROW_SOUND_OUTPUT, u"IDS_SOUND_BUF_DURATION"),
  };
}

// Each pair is a group and its parent. ROW_ADVANCED has no entry of its own and is never read;
// only its sub-groups are. ReadGroup has a reader for each group listed here.
constexpr RefreshGroup kRefreshGroups[] = {
    {ROW_NORMAL, 0}, {ROW_POSITION, 0},       {ROW_SNAP, ROW_ADVANCED}, {ROW_PLAY_ENABLE, ROW_ADVANCED},
    {ROW_DEMUX, ROW_ADVANCED}, {ROW_VDEC, ROW_ADVANCED}, {ROW_DISPLAY, ROW_ADVANCED}, {ROW_ADEC, ROW_ADVANCED},
    {ROW_SOUND_OUTPUT, ROW_ADVANCED},
};

// Builds the values of a group's rows; every row of a group shares the
// enable rule `enabled` unless it says otherwise.
class RowValues {
 public:
  // enabled is applied to every row added through the helpers; only a row passed to Add directly
  // sets its own.
  explicit RowValues(bool enabled) : m_bEnabled(enabled) {}
  // A row with no value of its own, such as a value list heading whose children hold the numbers.
  RowValues &Enable(int id) { return Add({.id = id, .enabled = m_bEnabled}); }
  RowValues &Key(int id, std::u16string_view key) {
    return Add({.id = id, .enabled = m_bEnabled, .text = std::u16string(key), .textIsKey = true});
  }
  RowValues &Text(int id, std::u16string text) {
    return Add({.id = id, .enabled = m_bEnabled, .text = std::move(text)});
  }
  // The count is shown as signed decimal text.
  RowValues &Count(int id, DWORD count) { return Text(id, FormatAscii("%d", int(int32_t(count)))); }
  RowValues &Option(int id, int option) { return Add({.id = id, .enabled = m_bEnabled, .option = option}); }
  // A negative option shows key as text in place of selecting an option: ReadNormal shows the
  // playing state this way, since it is not among the options.
  RowValues &OptionOrKey(int id, int option, std::u16string_view key) {
    return option >= 0 ? Option(id, option) : Add({.id = id, .enabled = m_bEnabled, .text = std::u16string(key),
                                                   .textIsKey = true});
  }
  RowValues &Number(int id, int32_t number) { return Add({.id = id, .enabled = m_bEnabled, .number = number}); }
  // Each helper ends here, so rows come out in the order they were added.
  RowValues &Add(RowValue value) {
    m_values.push_back(std::move(value));
    return *this;
  }
  // Moves the rows out; call once, after the last row.
  std::vector<RowValue> Take() { return std::move(m_values); }

 private:
  bool m_bEnabled;
  std::vector<RowValue> m_values;
};

// The name of a code, or the row's unknown text.
void NameOrUnknown(RowValues &values, int id, std::u16string_view name, std::u16string_view unknownKey) {
  // An empty name means the library's code is not one the name table knows, so the row shows its
  // unknown key.
  if (name.empty())
    values.Key(id, unknownKey);
  else
    values.Text(id, std::u16string(name));
}

// The library's times are in microseconds: 1,500,000 gives 1.5.
double Seconds(uint64_t microseconds) { return double(microseconds) / 1000000.0; }

// Every row here is enabled only with a player, except auto play. Without one the library is not
// asked, the structs stay zeroed, and the rows show zero texts such as 0 s, 0 fps and 0 kbps.
std::vector<RowValue> ReadNormal(const AttributeInputs &in, const PlayerReader &get) {
  const bool player = in.player != nullptr;
  RowValues values(player);
  const CellFacts facts = get.Facts(CELL_FACTS_STATE | CELL_FACTS_RATES);
  DWORD streamMode = 0, keyDistance = 0, keyInterval = 0;
  COLOR_ADJUST colour{};
  colour.dwSize = sizeof(COLOR_ADJUST);
  STREAM_INFO stream{};
  stream.dwSize = sizeof(STREAM_INFO);
  // Each query fills only its own out value; a value the player is not asked for keeps its zero.
  if (player) {
    get(QV_PLAY2_GetStreamMode, &streamMode);
    get(QV_PLAY2_GetVideoColor, &colour);
    get(QV_PLAY2_GetKeyFrameDistance, &keyDistance);
    get(QV_PLAY2_GetKeyFrameInterval, &keyInterval);
    get(QV_PLAY2_GetDemuxProperty, &stream);
  }
  values.Key(ROW_MODE, player ? ModeKey(facts.mode) : u"IDS_MODE_UNKNOW");
  // BufferOptionOfStreamMode turns the mode into its position in kBufferOptions; without a player
  // the first option shows.
  values.Option(ROW_BUFFER, player ? BufferOptionOfStreamMode(streamMode) : 0);
  // Playing is shown but not offered: it is reached by the play commands.
  if (player && facts.state == PLAY_STATE_PLAY)
    values.OptionOrKey(ROW_STATE, -1, u"IDS_STATE_PLAY");
  else
    values.Option(ROW_STATE, player && facts.state == PLAY_STATE_PAUSE ? 1 : 0);
  values.Option(ROW_DIRECTION, player && facts.backward ? 1 : 0);
  // The nearest entry of the speed table is selected. Without a player the row shows the text 0X
  // and selects no option.
  if (player)
    values.Option(ROW_SPEED, FindNearestSpeed(facts.speed));
  else
    values.Add({.id = ROW_SPEED, .text = u"0X"});
  // Volume reads as 0 while audio decoding is off, whatever in.volume holds.
  values.Number(ROW_VOLUME, facts.HasFlag(PLAY_FLAG_AUDIO_DECODE) ? in.volume : 0);
  // The four colour rows are read from one COLOR_ADJUST by ColorField; without a player they show
  // 0.
  values.Enable(ROW_COLOR);
  for (int row = ROW_COLOR_BRIGHTNESS; row <= ROW_COLOR_HUE; ++row)
    values.Number(row, player ? int32_t(ColorField(colour, row)) : 0);
  // The CPU row always shows 100; an edit of it goes to the player, and the next read shows 100
  // again.
  values.Number(ROW_CPU, 100);
  values.Key(ROW_FILE_INDEX, facts.indexComplete ? u"IDS_FILE_INDEX_FINISH" : u"IDS_FILE_INDEX_UNFINISH");
  values.Key(ROW_FILE_END, facts.fileEnded ? u"IDS_FILE_END_FINISH" : u"IDS_FILE_END_UNFINISH");
  values.Enable(ROW_PICTURE_SIZE).Count(ROW_PICTURE_WIDTH, facts.width).Count(ROW_PICTURE_HEIGHT, facts.height);
  values.Enable(ROW_KEYFRAME).Count(ROW_KEYFRAME_DISTANCE, keyDistance);
  // The interval is divided by 1000 into seconds: 2500 shows as 2.500 s.
  values.Text(ROW_KEYFRAME_TIME, player ? SecondsText(keyInterval / 1000.0) : u"0 s");
  values.Enable(ROW_FRAMERATE);
  values.Text(ROW_FRAMERATE_VIDEO, player ? FrameRatePaneText(facts.videoFrameRate) : u"0 fps");
  values.Text(ROW_FRAMERATE_AUDIO, player ? FrameRatePaneText(facts.audioFrameRate) : u"0 fps");
  values.Enable(ROW_BITRATE);
  values.Text(ROW_BITRATE_VIDEO, player ? FormatBitrate(facts.videoBitrate) : u"0 kbps");
  values.Text(ROW_BITRATE_AUDIO, player ? FormatBitrate(facts.audioBitrate) : u"0 kbps");
  // A known version shows its key, version 0 included as the unknown key; a version
  // StreamVersionKey does not list shows empty text.
  if (!player)
    values.Key(ROW_STREAM_VERSION, u"IDS_STREAM_VERSION_UNKNOW");
  else if (std::u16string_view key = StreamVersionKey(stream.dwVersion); !key.empty())
    values.Key(ROW_STREAM_VERSION, key);
  else
    values.Text(ROW_STREAM_VERSION, {});
  // Auto play is the program's, with or without a player.
  values.Add({.id = ROW_AUTO_PLAY, .enabled = true, .option = in.autoPlay ? 0 : 1});
  return values.Take();
}

// Enabled follows facts.hasPlayer, not in.player. The played frame is shown counting from one:
// index 0 shows as 1, and 0 only without a player.
std::vector<RowValue> ReadPosition(const AttributeInputs &in, const PlayerReader &get) {
  const CellFacts facts = get.Facts(CELL_FACTS_POSITION);
  RowValues values(facts.hasPlayer);
  values.Text(ROW_PLAYED_SIZE, FormatDataSize(int64_t(facts.playedBytes)))
      .Text(ROW_TOTAL_SIZE, FormatDataSize(int64_t(facts.fileBytes)));
  values.Count(ROW_PLAYED_FRAME, facts.hasPlayer ? facts.frameIndex + 1 : 0).Count(ROW_TOTAL_FRAME, facts.frameCount);
  values.Text(ROW_PLAYED_TIME, FormatTimeWithMs(facts.playedMs)).Text(ROW_TOTAL_TIME, FormatTimeWithMs(facts.fileMs));
  return values.Take();
}

// The snapshot settings are the cell's, with or without a player.
std::vector<RowValue> ReadSnapshot(const AttributeInputs &in) {
  const bool bmp = in.snapFileType == 1;
  return {
      {.id = ROW_SNAP_FILE, .enabled = true, .option = bmp ? 1 : 0},
      {.id = ROW_SNAP_QUALITY, .enabled = !bmp, .number = in.snapQuality},
      {.id = ROW_SNAP_COUNT, .enabled = true, .number = in.snapCount},
      {.id = ROW_SNAP_FOLDER, .enabled = true, .text = in.recordFolder},
  };
}

// Each switch row shows enable when its row's flag bit is set in the player's flags: with
// PLAY_FLAG_SOUND_PLAY set the sound row selects option 0. Without a player all show disable.
std::vector<RowValue> ReadEnableFlags(const AttributeInputs &in, const PlayerReader &get) {
  DWORD flags = 0;
  if (in.player) get(QV_PLAY2_GetEnableFlag, &flags);
  RowValues values(in.player != nullptr);
  for (int row = ROW_VIDEO_DECODE; row <= ROW_SOUND_PRIORITY; ++row)
    values.Option(row, in.player && (flags & AttributeRow(row).flag) ? kEnableOption : kDisableOption);
  return values.Take();
}

// The five frame counts are summed as 64 bits so that their total cannot wrap. The speed is that
// total over the parse time: 500 frames in 2,000,000 microseconds show as 250 fps.
std::vector<RowValue> ReadDemux(const AttributeInputs &in, const PlayerReader &get) {
  DWORD buffered = 0;
  DEMUX_STATUS status{};
  status.dwSize = sizeof(DEMUX_STATUS);
  if (in.player) {
    get(QV_PLAY2_GetBufferedFrameCount, &buffered);
    get(QV_PLAY2_GetDemuxStatus, &status);
  }
  RowValues values(in.player != nullptr);
  values.Count(ROW_DEMUX_BUFFER_FRAME, buffered).Count(ROW_DEMUX_AUDIO_FRAME, status.dwAudioFrames);
  values.Count(ROW_DEMUX_VIDEO_I, status.dwVideoI).Count(ROW_DEMUX_VIDEO_P, status.dwVideoP);
  values.Count(ROW_DEMUX_VIDEO_B, status.dwVideoB).Count(ROW_DEMUX_VIDEO_E, status.dwVideoE);
  values.Text(ROW_DEMUX_TIME, in.player ? SecondsText(Seconds(status.llParseTime)) : u"0 s");
  const uint64_t frames = uint64_t(status.dwAudioFrames) + status.dwVideoI + status.dwVideoP + status.dwVideoB +
                          status.dwVideoE;
  values.Text(ROW_DEMUX_SPEED, FrameSpeedText(frames, status.llParseTime));
  return values.Take();
}

// The decoder name comes from its kind through VideoDecoderName. Two speeds are shown: one worked
// out from frames and decode time, and the library's own dwDecodeSpeed as reported.
std::vector<RowValue> ReadVideoDecoder(const AttributeInputs &in, const PlayerReader &get) {
  VDEC_STATUS status{};
  status.dwSize = sizeof(VDEC_STATUS);
  if (in.player) get(QV_PLAY2_GetVdecStatus, &status);
  RowValues values(in.player != nullptr);
  NameOrUnknown(values, ROW_VDEC_TYPE, VideoDecoderName(status.dwDecoderKind), u"IDS_VDEC_TYPE_UNKNOW");
  values.Count(ROW_VDEC_THREAD, status.dwThreads).Count(ROW_VDEC_FRAME, status.dwFrames);
  values.Text(ROW_VDEC_TIME, in.player ? SecondsText(Seconds(status.qwDecodeTime)) : u"0 s");
  values.Text(ROW_VDEC_SPEED, FrameSpeedText(status.dwFrames, status.qwDecodeTime));
  values.Text(ROW_VDEC_REAL_SPEED, FormatAscii("%d fps", int(int32_t(status.dwDecodeSpeed))));
  return values.Take();
}

// The duration error compares the planned and the actual display time; see DurationErrorText.
std::vector<RowValue> ReadDisplay(const AttributeInputs &in, const PlayerReader &get) {
  DISPLAY_STATUS status{};
  status.dwSize = sizeof(DISPLAY_STATUS);
  if (in.player) get(QV_PLAY2_GetDisplayStatus, &status);
  RowValues values(in.player != nullptr);
  NameOrUnknown(values, ROW_DISPLAY_TYPE, RendererName(status.dwRenderer), u"IDS_DISPLAY_TYPE_UNKNOW");
  values.Count(ROW_DISPLAY_FRAME, status.dwPresented);
  values.Text(ROW_DISPLAY_PLANNED_TIME, in.player ? SecondsText(Seconds(status.qwPlannedTime)) : u"0 s");
  values.Text(ROW_DISPLAY_ACTUAL_TIME, in.player ? SecondsText(Seconds(status.qwActualTime)) : u"0 s");
  values.Text(ROW_DISPLAY_DURATION_ERROR, DurationErrorText(status.qwPlannedTime, status.qwActualTime));
  values.Text(ROW_DISPLAY_SNAP_TIME, in.player ? SecondsText(Seconds(status.qwSnapTime)) : u"0 s");
  return values.Take();
}

std::vector<RowValue> ReadAudioDecoder(const AttributeInputs &in, const PlayerReader &get) {
  ADEC_STATUS status{};
  status.dwSize = sizeof(ADEC_STATUS);
  if (in.player) get(QV_PLAY2_GetAdecStatus, &status);
  RowValues values(in.player != nullptr);
  NameOrUnknown(values, ROW_ADEC_TYPE, AudioCodecName(status.dwCodecType), u"IDS_ADEC_TYPE_UNKNOW");
  values.Count(ROW_ADEC_FRAME, status.dwFrames);
  values.Text(ROW_ADEC_TIME, in.player ? SecondsText(Seconds(status.qwDecodeTime)) : u"0 s");
  values.Text(ROW_ADEC_SPEED, FrameSpeedText(status.dwFrames, status.qwDecodeTime));
  return values.Take();
}

// Without a player the struct stays zeroed, so the state shows stop and the buffer 0 bytes.
std::vector<RowValue> ReadSound(const AttributeInputs &in, const PlayerReader &get) {
  SOUND_STATUS status{};
  status.dwSize = sizeof(SOUND_STATUS);
  if (in.player) get(QV_PLAY2_GetSoundStatus, &status);
  RowValues values(in.player != nullptr);
  values.Key(ROW_SOUND_STATE, status.dwPlaying ? u"IDS_SOUND_STATE_START" : u"IDS_SOUND_STATE_STOP");
  values.Text(ROW_SOUND_BUFFER, FormatAscii("%u bytes", unsigned(status.dwBufferedBytes)));
  values.Text(ROW_SOUND_BUF_DURATION, in.player ? SecondsText(status.dwBufferedMs / 1000.0) : u"0 s");
  return values.Take();
}

// A group without a reader yields no rows.
std::vector<RowValue> ReadGroup(int group, const AttributeInputs &inputs, const PlayerReader &get) {
  switch (group) {
    case ROW_NORMAL: return ReadNormal(inputs, get);
    case ROW_POSITION: return ReadPosition(inputs, get);
    case ROW_SNAP: return ReadSnapshot(inputs);
    case ROW_PLAY_ENABLE: return ReadEnableFlags(inputs, get);
    case ROW_DEMUX: return ReadDemux(inputs, get);
    case ROW_VDEC: return ReadVideoDecoder(inputs, get);
    case ROW_DISPLAY: return ReadDisplay(inputs, get);
    case ROW_ADEC: return ReadAudioDecoder(inputs, get);
    case ROW_SOUND_OUTPUT: return ReadSound(inputs, get);
    default: return {};
  }
}

}  // namespace

// Built on the first call and kept for the life of the process, so the span and every pointer into
// the table stay valid.
std::span<const AttributeRowDesc> AttributeRowTable() {
  static const std::vector<AttributeRowDesc> table = BuildRowTable();
  return table;
}

// Maps each id to its row once, on the first call; every row id must be below ATTRIBUTE_ROW_LIMIT
// for the map to build. at() throws std::out_of_range for an id at or above the limit.
const AttributeRowDesc &AttributeRow(int id) {
  static const std::array<const AttributeRowDesc *, ATTRIBUTE_ROW_LIMIT> byId = [] {
    std::array<const AttributeRowDesc *, ATTRIBUTE_ROW_LIMIT> rows{};
    for (const AttributeRowDesc &row : AttributeRowTable()) rows[row.id] = &row;
    return rows;
  }();
  return *byId.at(size_t(id));
}

// Groups and value lists have no description. Otherwise an explicit description key wins; else the
// name key with _EXPLAN added, so IDS_VOLUME gives IDS_VOLUME_EXPLAN.
std::u16string RowDescriptionKey(const AttributeRowDesc &row) {
  if (row.kind == Group || row.kind == ValueList) return {};
  if (!row.description.empty()) return std::u16string(row.description);
  return std::u16string(row.name.text) + u"_EXPLAN";
}

std::span<const RefreshGroup> RefreshGroups() { return kRefreshGroups; }

// calls is passed by reference to the reader that reads the group.
std::vector<RowValue> ReadGroupValues(int group, const AttributeInputs &inputs, uint64_t &calls) {
  return ReadGroup(group, inputs, PlayerReader{inputs.player, calls});
}

// Reads with a counter of its own, dropped on return, so no caller's count changes; the reader is
// made with a third argument of true.
std::vector<RowValue> ReadGroupEnables(int group, const AttributeInputs &inputs) {
  uint64_t calls = 0;
  return ReadGroup(group, inputs, PlayerReader{inputs.player, calls, true});
}

RefreshThrottle::RefreshThrottle(Clock clock) : m_clock(std::move(clock)) {}

// The first call only starts the timing and answers false. After that it answers true once more
// than kIntervalMs have passed since the last true, and restarts the timing: exactly kIntervalMs
// later is still false, one millisecond more is true.
bool RefreshThrottle::Due() {
  const uint64_t now = m_clock();
  if (!m_bStarted) {
    m_bStarted = true;
    m_nLast = now;
    return false;
  }
  if (now - m_nLast <= kIntervalMs) return false;
  m_nLast = now;
  return true;
}

// From the steady clock, so a change of the wall clock neither stops nor hurries the throttle.
uint64_t RefreshThrottle::MonotonicMilliseconds() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// option is the chosen position in a choice row's list; number is a spin row's value. An id or
// option that makes no edit gives an empty AttributeEdit.
AttributeEdit EditForRow(int id, int option, int32_t number) {
  using enum EditAction;
  switch (id) {
    case ROW_BUFFER: {
      static constexpr DWORD kModes[] = {BUFFER_MODE_NONE, BUFFER_MODE_STREAM, BUFFER_MODE_BALANCED,
                                         BUFFER_MODE_FLUENCY};
      // An option outside the four buffer modes falls back to BUFFER_MODE_NONE rather than making
      // no edit.
      return {.action = StreamMode, .value = option >= 0 && option < 4 ? kModes[option] : BUFFER_MODE_NONE};
    }
    case ROW_STATE:
      // Only stop and pause can be chosen; the playing state, shown by key, gives no edit.
      if (option == 0) return {.action = Command, .command = ID_PLAY_STOP};
      if (option == 1) return {.action = Command, .command = ID_PLAY_PAUSE};
      return {};
    case ROW_DIRECTION:
      if (option == 0) return {.action = Command, .command = ID_PLAY_PLAY_FORWARD};
      if (option == 1) return {.action = Command, .command = ID_PLAY_PLAY_BACKWARD};
      return {};
    case ROW_SPEED:
      // Option i picks g_SpeedTable[i], in the order SpeedOptions gave the labels.
      if (option < 0 || option >= SPEED_ROW_COUNT) return {};
      return {.action = Speed, .speed = g_SpeedTable[option].fSpeed};
    case ROW_VOLUME:
      return {.action = Volume, .value = DWORD(ClampVolumePercent(number))};
    case ROW_COLOR_BRIGHTNESS:
    case ROW_COLOR_CONTRAST:
    case ROW_COLOR_SATURATION:
    case ROW_COLOR_HUE:
      // The row goes with the value so that ApplyEditToPlayer picks the field through ColorField.
      return {.action = Color, .value = ClampColorValue(number), .row = id};
    case ROW_CPU:
      // The library refuses a limit it does not take; the row shows 100 again.
      return {.action = CpuLimit, .value = DWORD(number)};
    case ROW_AUTO_PLAY:
      return {.action = AutoPlay, .on = option == 0};
    case ROW_SNAP_FILE:
      return {.action = SnapFileType, .value = option == 1 ? 1u : 0u};
    case ROW_SNAP_QUALITY:
      return {.action = SnapQuality, .value = DWORD(ClampSnapshotSetting(number))};
    case ROW_SNAP_COUNT:
      return {.action = SnapCount, .value = DWORD(ClampSnapshotSetting(number))};
    case ROW_SNAP_FOLDER:
      // The edit carries the action alone, with no value.
      return {.action = RecordFolder};
    default:
      // The switch rows: the flag bit is the row's own from the table, and on is true for the
      // enable option.
      if (id >= ROW_VIDEO_DECODE && id <= ROW_SOUND_PRIORITY && (option == kEnableOption || option == kDisableOption))
        return {.action = EnableFlag, .value = AttributeRow(id).flag, .on = option == kEnableOption};
      return {};
  }
}

// Acts only on stream mode, speed, colour, CPU limit and enable flags; every other action, and a
// null player, leave the player untouched here.
void ApplyEditToPlayer(const AttributeEdit &edit, PLAY_HANDLE player) {
  if (player == nullptr) return;
  switch (edit.action) {
    case EditAction::StreamMode:
      QV_PLAY2_SetStreamMode(player, edit.value);
      break;
    case EditAction::Speed:
      QV_PLAY2_SetSpeed(player, edit.speed);
      break;
    // The current colours are read first and one field replaced, so the other three are written
    // back unchanged.
    case EditAction::Color: {
      COLOR_ADJUST colour{};
      colour.dwSize = sizeof(COLOR_ADJUST);
      QV_PLAY2_GetVideoColor(player, &colour);
      ColorField(colour, edit.row) = edit.value;
      QV_PLAY2_SetVideoColor(player, &colour);
      break;
    }
    case EditAction::CpuLimit:
      QV_PLAY2_SetCpuLimit(player, edit.value);
      break;
    // Read, then write back with the one bit set or cleared, so the other flags keep their state.
    case EditAction::EnableFlag: {
      DWORD flags = 0;
      QV_PLAY2_GetEnableFlag(player, &flags);
      QV_PLAY2_SetEnableFlag(player, edit.on ? (flags | edit.value) : (flags & ~edit.value));
      break;
    }
    default:
      break;
  }
}

int ClampVolumePercent(int32_t value) { return std::clamp<int32_t>(value, 0, 100); }

DWORD ClampColorValue(int32_t value) { return DWORD(std::clamp<int32_t>(value, 0, 127)); }

// Below 2 becomes 1, so 0 or a negative value gives 1; above 100 gives 100, as 250 does.
int ClampSnapshotSetting(int32_t value) { return value < 2 ? 1 : std::min<int32_t>(value, 100); }

// Any row not named here, brightness included, gives the brightness field.
DWORD &ColorField(COLOR_ADJUST &colour, int row) {
  switch (row) {
    case ROW_COLOR_CONTRAST: return colour.dwContrast;
    case ROW_COLOR_SATURATION: return colour.dwSaturation;
    case ROW_COLOR_HUE: return colour.dwHue;
    default: return colour.dwBrightness;
  }
}

std::u16string SecondsText(double seconds) { return FormatAscii("%.3f s", seconds); }

// No time gives 0 fps, not a division by zero.
std::u16string FrameSpeedText(uint64_t frames, uint64_t microseconds) {
  if (microseconds == 0) return u"0 fps";
  return FormatAscii("%.0f fps", double(frames) * 1000000.0 / double(microseconds));
}

// The actual time's excess over the plan, in percent: planned 2,000,000 and actual 2,050,000 give
// 2.500%, and an actual time short of the plan gives a negative value. A zero plan gives 0%.
std::u16string DurationErrorText(uint64_t plannedUs, uint64_t actualUs) {
  if (plannedUs == 0) return u"0%";
  return FormatAscii("%.3f%%", (double(actualUs) - double(plannedUs)) * 100.0 / double(plannedUs));
}

std::u16string_view ModeKey(DWORD mode) {
  switch (mode) {
    case PLAY_MODE_FILE: return u"IDS_MODE_FILE";
    case PLAY_MODE_STREAM: return u"IDS_MODE_STREAM";
    default: return u"IDS_MODE_UNKNOW";
  }
}

// The inverse of kModes in EditForRow: a mode not listed shows as option 0.
int BufferOptionOfStreamMode(DWORD mode) {
  switch (mode) {
    case BUFFER_MODE_STREAM: return 1;
    case BUFFER_MODE_BALANCED: return 2;
    case BUFFER_MODE_FLUENCY: return 3;
    default: return 0;
  }
}

// Codes not listed give an empty key, which ReadNormal shows as empty text; code 0 has the unknown
// key.
std::u16string_view StreamVersionKey(DWORD version) {
  switch (version) {
    case 0: return u"IDS_STREAM_VERSION_UNKNOW";
    case 1: return u"IDS_STREAM_VERSION_15";
    case 2: return u"IDS_STREAM_VERSION_ROOK";
    case 10: return u"IDS_STREAM_VERSION_ONE";
    case 20: return u"IDS_STREAM_VERSION_TWO";
    case 30: return u"IDS_STREAM_VERSION_THREE";
    case 8000: return u"IDS_STREAM_VERSION_RZ";
    default: return {};
  }
}

std::u16string_view VideoDecoderName(DWORD kind) {
  static constexpr std::u16string_view kNames[] = {
      {},   u"MPEG4", u"MPEG4 ISO", u"FFMPEG H.264", u"Hisilicon H.264/265", u"NVIDIA CUDA H.264", u"JPEG",
      u"AMD OVD", u"INTEL"};
  // Kind 0 and any kind past the end of the list give an empty name, which NameOrUnknown shows as
  // the unknown key.
  return kind < std::size(kNames) ? kNames[kind] : std::u16string_view();
}

std::u16string_view RendererName(DWORD renderer) {
  // Only these four single values have names; any other value, a combination such as 3 included,
  // gives an empty name.
  switch (renderer) {
    case 1: return u"DrawDib";
    case 2: return u"DirectDraw 7";
    case 4: return u"Direct3D 9";
    case 8: return u"Direct3D 11";
    default: return {};
  }
}

std::u16string_view AudioCodecName(DWORD codec) {
  static constexpr std::u16string_view kNames[] = {
      {}, u"PCM 16-bit", u"PCM Linear 8-bit", u"G.711 A-law", u"G.722", u"Hisilicon G.726 16kbps", u"G.711 U-law"};
  // Code 0 and codes past the end of the list give an empty name, shown as the unknown key.
  return codec < std::size(kNames) ? kNames[codec] : std::u16string_view();
}
