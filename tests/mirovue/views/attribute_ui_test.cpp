// The attribute pane as a person uses it, over the real library: what it
// shows of a playing recording, how its edits reach the players, and that
// closed groups leave the library alone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/fontutil.h>
#include <wx/frame.h>
#include <wx/propgrid/propgrid.h>
#include <wx/settings.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/commands/speed_table.h"
#include "mirovue/core/player/player_core.h"
#include "mirovue/core/text/utf8.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/attribute_wnd.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "mirovue/widgets/wx_text.h"
#include "tests/mirovue/app_host.h"
#include "tests/mirovue/ui_support.h"

namespace {

// The suite of this file's window tests, which share a process (CMakeLists.txt).
using AttributeUi = MirovueUi;

CAttributeWnd &AttributePane() {
  return *static_cast<CAttributeWnd *>(Frame().GetAuiManager().GetPane("attribute").window);
}
std::string Shown(CAttributeWnd &pane, int id) { return pane.GetRowText(id).utf8_string(); }
std::string Shown(int id) { return Shown(AttributePane(), id); }
std::string AttributeText(std::u16string_view key) { return Frame().Text(u"Attribute", key).utf8_string(); }

void ShowPane() {
  if (!Frame().GetAuiManager().GetPane("attribute").IsShown()) Command(ID_VIEW_ATTRIBUTE);
  ASSERT_TRUE(PumpUntil([] { return AttributePane().IsShownOnScreen(); }));
}

// Floats the pane at a width and back into its dock (width 0), as a
// person dragging it would.
void FloatPane(int width) {
  wxAuiManager &manager = Frame().GetAuiManager();
  wxAuiPaneInfo &pane = manager.GetPane("attribute");
  if (width > 0)
    pane.FloatingPosition(Frame().GetScreenPosition() + wxPoint(40, 40)).FloatingSize(width, 700).Float();
  else
    pane.Dock();
  manager.Update();
  ASSERT_TRUE(
      PumpUntil([width] { return AttributePane().IsShownOnScreen() && AttributePane().GetSize().x >= width - 40; }));
}

// Opens or closes groups as a click on their buttons would.
void SetOpen(CAttributeWnd &pane, std::initializer_list<int> groups, bool open) {
  for (int id : groups) {
    if (open)
      pane.GetGrid()->Expand(pane.GetRow(id));
    else
      pane.GetGrid()->Collapse(pane.GetRow(id));
  }
}
const std::initializer_list<int> kAllGroups = {ROW_NORMAL, ROW_POSITION, ROW_ADVANCED, ROW_SNAP, ROW_PLAY_ENABLE,
                                               ROW_DEMUX,  ROW_VDEC,     ROW_DISPLAY,  ROW_ADEC, ROW_SOUND_OUTPUT};

// Waits until the pane has read a group twice more, so that a whole
// refresh started after this call has finished.
bool WaitForRefresh(CAttributeWnd &pane, int group) {
  const uint64_t before = pane.GetGroupReads(group);
  return PumpUntil([&] { return pane.GetGroupReads(group) >= before + 2; });
}

// Chooses an option of a choice row, or types a value, as the user would,
// and waits for the players to have been told.
void Change(CAttributeWnd &pane, int id, wxVariant value) {
  ASSERT_TRUE(pane.GetGrid()->ChangePropertyValue(pane.GetRow(id), value)) << id;
  ASSERT_TRUE(SettleCells());
}
void Choose(CAttributeWnd &pane, int id, long option) { Change(pane, id, wxVariant(option)); }

DWORD Flags(PLAY_HANDLE player) {
  DWORD flags = 0;
  QV_PLAY2_GetEnableFlag(player, &flags);
  return flags;
}

DWORD State(PLAY_HANDLE player) {
  DWORD state = 99;
  QV_PLAY2_GetState(player, &state);
  return state;
}

// Opens a recording into a cell and waits for its first picture.
void PlayInCell(int cell, const std::string &file) {
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(OpenInCell(U16(file), cell));
  ASSERT_TRUE(PumpUntil([cell] { return Frame().GetView()->GetCellWindow(cell)->GetZone()->IsShown(); }));
}

void StartClean() {
  if (Model().IsSyncOperate()) Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  Command(ID_FILE_CLOSE_ALL);
  Model().SelectCell(0);
  ShowPane();
}

std::string Text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char *format, ...) {
  char buffer[128];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return buffer;
}

// The grid's rows take the size, weight and slant the desktop's theme gives
// menu entries, in the grid's own face, and its rows are laid out for them.
TEST_F(AttributeUi, TheGridTakesTheSizeWeightAndSlantOfTheMenusFont) {
  GtkCssProvider *theme = gtk_css_provider_new();
  gtk_css_provider_load_from_data(theme, "menuitem { font: italic bold 21px serif; }", -1, nullptr);
  GdkScreen *screen = gdk_screen_get_default();
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(theme), GTK_STYLE_PROVIDER_PRIORITY_USER);
  // A window made while the theme says so.
  CloseProgram();
  const bool started = StartWindow();
  gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(theme));
  g_object_unref(theme);
  ASSERT_TRUE(started);
  wxPropertyGrid *grid = AttributePane().GetGrid();
  const wxFont font = grid->GetFont();
  const PangoFontDescription *shown = font.GetNativeFontInfo()->description;
  EXPECT_EQ(PANGO_WEIGHT_BOLD, pango_font_description_get_weight(shown));
  EXPECT_EQ(PANGO_STYLE_ITALIC, pango_font_description_get_style(shown));
  // 21 pixels, given in points at the screen's resolution.
  EXPECT_NEAR(21 * 72.0 / wxGetDisplayPPI().y, font.GetFractionalPointSize(), 0.05);
  EXPECT_EQ(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName(), font.GetFaceName());
  EXPECT_GE(grid->GetRowHeight(), 21);
  ShowPane();
  Screenshot(&AttributePane(), "attribute_menu_font");
}

TEST_F(AttributeUi, WithoutAPlayerTheAttributeRowsAreGreyAndShowTheirRestingValues) {
  StartClean();
  SetOpen(AttributePane(), kAllGroups, true);
  ASSERT_TRUE(WaitForRefresh(AttributePane(), ROW_SOUND_OUTPUT));
  // Every row carries its caption: a language text, or a back-end's own name.
  for (const AttributeRowDesc &row : AttributeRowTable()) {
    const std::string caption = AttributePane().GetRow(row.id)->GetLabel().utf8_string();
    EXPECT_FALSE(caption.empty()) << row.id;
    if (!row.name.literal) {
      EXPECT_EQ(AttributeText(row.name.text), caption) << row.id;
    }
  }
  const std::vector<int> alwaysEnabled = {ROW_NORMAL,    ROW_AUTO_PLAY,  ROW_POSITION,    ROW_ADVANCED,
                                          ROW_SNAP,      ROW_SNAP_FILE,  ROW_SNAP_QUALITY, ROW_SNAP_COUNT,
                                          ROW_SNAP_FOLDER, ROW_PLAY_ENABLE, ROW_DEMUX,     ROW_VDEC,
                                          ROW_DISPLAY,   ROW_ADEC,       ROW_SOUND_OUTPUT};
  for (const AttributeRowDesc &row : AttributeRowTable()) {
    const bool enabled = std::find(alwaysEnabled.begin(), alwaysEnabled.end(), row.id) != alwaysEnabled.end();
    EXPECT_EQ(enabled, AttributePane().GetRow(row.id)->IsEnabled()) << row.id;
  }
  struct Resting {
    int id;
    std::string text;
  };
  const Resting resting[] = {
      {ROW_MODE, AttributeText(u"IDS_MODE_UNKNOW")},
      {ROW_BUFFER, AttributeText(u"IDS_BUFFER_NONE")},
      {ROW_STATE, AttributeText(u"IDS_STATE_STOP")},
      {ROW_DIRECTION, AttributeText(u"IDS_DIRECTION_FOR")},
      {ROW_SPEED, "0X"},
      {ROW_VOLUME, "0"},
      {ROW_COLOR_HUE, "0"},
      {ROW_CPU, "100"},
      {ROW_FILE_INDEX, AttributeText(u"IDS_FILE_INDEX_UNFINISH")},
      {ROW_FILE_END, AttributeText(u"IDS_FILE_END_UNFINISH")},
      {ROW_PICTURE_WIDTH, "0"},
      {ROW_KEYFRAME_TIME, "0 s"},
      {ROW_FRAMERATE_VIDEO, "0 fps"},
      {ROW_BITRATE_AUDIO, "0 kbps"},
      {ROW_STREAM_VERSION, AttributeText(u"IDS_STREAM_VERSION_UNKNOW")},
      {ROW_AUTO_PLAY, AttributeText(u"IDS_AUTO_PLAY_YES")},
      {ROW_PLAYED_SIZE, "0 KB"},
      {ROW_PLAYED_FRAME, "0"},
      {ROW_TOTAL_TIME, "00:00:00.000"},
      {ROW_SNAP_FILE, ".JPG"},
      {ROW_SNAP_QUALITY, "95"},
      {ROW_SNAP_COUNT, "1"},
      {ROW_SNAP_FOLDER, ToUtf8(Model().RecordFolder())},
      {ROW_VIDEO_DECODE, AttributeText(u"IDS_VIDEO_DECODE_DISABLE")},
      {ROW_DISPLAY_D3D9, AttributeText(u"IDS_DISPLAY_MODE_DISABLE")},
      {ROW_SOUND_PLAY, AttributeText(u"IDS_SOUND_DISABLE")},
      {ROW_DEMUX_SPEED, "0 fps"},
      {ROW_VDEC_TYPE, AttributeText(u"IDS_VDEC_TYPE_UNKNOW")},
      {ROW_VDEC_REAL_SPEED, "0 fps"},
      {ROW_DISPLAY_TYPE, AttributeText(u"IDS_DISPLAY_TYPE_UNKNOW")},
      {ROW_DISPLAY_DURATION_ERROR, "0%"},
      {ROW_ADEC_TYPE, AttributeText(u"IDS_ADEC_TYPE_UNKNOW")},
      {ROW_SOUND_STATE, AttributeText(u"IDS_SOUND_STATE_STOP")},
      {ROW_SOUND_BUFFER, "0 bytes"},
      {ROW_SOUND_BUF_DURATION, "0 s"},
  };
  for (const Resting &row : resting) EXPECT_EQ(row.text, Shown(row.id)) << row.id;
  Screenshot(&AttributePane(), "attribute_no_player");
}

TEST_F(AttributeUi, TheAttributePaneShowsAPlayingRecordingAsTheLibraryReportsIt) {
  StartClean();
  SetOpen(AttributePane(), kAllGroups, true);
  PlayInCell(0, MakeRecording("v30", "attribute.v30", 500));
  PLAY_HANDLE player = Player(0);
  ASSERT_TRUE(PumpUntil([] { return Shown(ROW_STATE) == AttributeText(u"IDS_STATE_PLAY"); }));
  // The rows are read on the cell's worker: a refresh asked for before the
  // first picture may land after it.
  ASSERT_TRUE(WaitForRefresh(AttributePane(), ROW_NORMAL));
  EXPECT_TRUE(AttributePane().GetRow(ROW_MODE)->IsEnabled());
  EXPECT_EQ(AttributeText(u"IDS_MODE_FILE"), Shown(ROW_MODE));
  EXPECT_EQ(AttributeText(u"IDS_STREAM_VERSION_THREE"), Shown(ROW_STREAM_VERSION));
  EXPECT_EQ("352", Shown(ROW_PICTURE_WIDTH));
  EXPECT_EQ("288", Shown(ROW_PICTURE_HEIGHT));
  EXPECT_EQ("25.0 fps", Shown(ROW_FRAMERATE_VIDEO));
  EXPECT_EQ("1X", Shown(ROW_SPEED));
  EXPECT_EQ(AttributeText(u"IDS_VIDEO_DECODE_ENABLE"), Shown(ROW_VIDEO_DECODE));
  // The engine's statistics move while it plays; a paused player holds them
  // still, so the rows and the library's own getters can be compared.
  ASSERT_TRUE(PumpUntil([&] {
    DWORD shown = 0;
    QV_PLAY2_GetPlayVideoFrameIndex(player, &shown);
    return shown >= 30;
  }));
  Screenshot(&AttributePane(), "attribute_playing");
  Command(ID_PLAY_PAUSE);
  ASSERT_EQ(PLAY_STATE_PAUSE, State(player));
  for (int group : {ROW_NORMAL, ROW_POSITION, ROW_DEMUX, ROW_VDEC, ROW_DISPLAY, ROW_ADEC, ROW_SOUND_OUTPUT})
    ASSERT_TRUE(WaitForRefresh(AttributePane(), group)) << group;

  struct Expected {
    int id;
    std::string text;
  };
  std::vector<Expected> expected;
  float videoRate = 0, videoBitrate = 0, audioBitrate = 0;
  DWORD width = 0, height = 0, distance = 0, interval = 0, index = 0, count = 0, played = 0, total = 0;
  ULONGLONG playedBytes = 0;
  DEMUX_STATUS demux{};
  VDEC_STATUS vdec{};
  DISPLAY_STATUS display{};
  ADEC_STATUS adec{};
  SOUND_STATUS sound{};
  const auto bitrate = [](float kbps) { return kbps < 512 ? Text("%.1f kbps", kbps) : Text("%.0f kbps", kbps); };
  const auto seconds = [](double s) { return Text("%.3f s", s); };
  const auto fps = [](double frames, ULONGLONG us) { return us > 0 ? Text("%.0f fps", frames * 1e6 / us) : "0 fps"; };
  // What the rows should show, as the library reports it now.
  const auto readLibrary = [&] {
    QV_PLAY2_GetVideoFrameRate(player, &videoRate);
    QV_PLAY2_GetVideoBitrate(player, &videoBitrate);
    QV_PLAY2_GetAudioBitrate(player, &audioBitrate);
    QV_PLAY2_GetPictureSize(player, &width, &height);
    QV_PLAY2_GetKeyFrameDistance(player, &distance);
    QV_PLAY2_GetKeyFrameInterval(player, &interval);
    QV_PLAY2_GetPlayVideoFrameIndex(player, &index);
    QV_PLAY2_GetFileVideoFrameCount(player, &count);
    QV_PLAY2_GetPlayDuration(player, &played);
    QV_PLAY2_GetFileDuration(player, &total);
    QV_PLAY2_GetPlayDataSize(player, &playedBytes);
    demux.dwSize = sizeof demux;
    QV_PLAY2_GetDemuxStatus(player, &demux);
    vdec.dwSize = sizeof vdec;
    QV_PLAY2_GetVdecStatus(player, &vdec);
    display.dwSize = sizeof display;
    QV_PLAY2_GetDisplayStatus(player, &display);
    adec.dwSize = sizeof adec;
    QV_PLAY2_GetAdecStatus(player, &adec);
    sound.dwSize = sizeof sound;
    QV_PLAY2_GetSoundStatus(player, &sound);
    expected = {
        {ROW_STATE, AttributeText(u"IDS_STATE_PAUSE")},
        {ROW_PICTURE_WIDTH, std::to_string(width)},
        {ROW_PICTURE_HEIGHT, std::to_string(height)},
        {ROW_KEYFRAME_DISTANCE, std::to_string(distance)},
        {ROW_KEYFRAME_TIME, seconds(interval / 1000.0)},
        {ROW_FRAMERATE_VIDEO, Text("%.1f fps", videoRate)},
        {ROW_BITRATE_VIDEO, bitrate(videoBitrate)},
        {ROW_BITRATE_AUDIO, bitrate(audioBitrate)},
        {ROW_PLAYED_FRAME, std::to_string(index + 1)},
        {ROW_TOTAL_FRAME, std::to_string(count)},
        {ROW_PLAYED_SIZE, std::to_string(playedBytes / 1024) + " KB"},
        {ROW_PLAYED_TIME, Text("%02u:%02u:%02u.%03u", played / 3600000, played / 60000 % 60, played / 1000 % 60,
                               played % 1000)},
        {ROW_TOTAL_TIME, Text("%02u:%02u:%02u.%03u", total / 3600000, total / 60000 % 60, total / 1000 % 60,
                              total % 1000)},
        {ROW_DEMUX_AUDIO_FRAME, std::to_string(demux.dwAudioFrames)},
        {ROW_DEMUX_VIDEO_I, std::to_string(demux.dwVideoI)},
        {ROW_DEMUX_VIDEO_P, std::to_string(demux.dwVideoP)},
        {ROW_DEMUX_TIME, seconds(demux.llParseTime / 1e6)},
        {ROW_DEMUX_SPEED, fps(double(demux.dwAudioFrames) + demux.dwVideoI + demux.dwVideoP + demux.dwVideoB +
                                  demux.dwVideoE,
                              demux.llParseTime)},
        {ROW_VDEC_THREAD, std::to_string(vdec.dwThreads)},
        {ROW_VDEC_FRAME, std::to_string(vdec.dwFrames)},
        {ROW_VDEC_TIME, seconds(vdec.qwDecodeTime / 1e6)},
        {ROW_VDEC_SPEED, fps(vdec.dwFrames, vdec.qwDecodeTime)},
        {ROW_VDEC_REAL_SPEED, std::to_string(vdec.dwDecodeSpeed) + " fps"},
        {ROW_DISPLAY_FRAME, std::to_string(display.dwPresented)},
        {ROW_DISPLAY_PLANNED_TIME, seconds(display.qwPlannedTime / 1e6)},
        {ROW_DISPLAY_ACTUAL_TIME, seconds(display.qwActualTime / 1e6)},
        {ROW_DISPLAY_DURATION_ERROR,
         Text("%.3f%%", (double(display.qwActualTime) - double(display.qwPlannedTime)) * 100 / display.qwPlannedTime)},
        {ROW_ADEC_FRAME, std::to_string(adec.dwFrames)},
        {ROW_ADEC_TIME, seconds(adec.qwDecodeTime / 1e6)},
        {ROW_ADEC_SPEED, fps(adec.dwFrames, adec.qwDecodeTime)},
        {ROW_SOUND_BUFFER, std::to_string(sound.dwBufferedBytes) + " bytes"},
        {ROW_SOUND_BUF_DURATION, seconds(sound.dwBufferedMs / 1000.0)},
    };
  };
  // The rows show the library's figures as of the pane's last read: wait
  // for a read made after the paused player's figures last changed.
  EXPECT_TRUE(PumpUntil(
      [&] {
        readLibrary();
        return std::all_of(expected.begin(), expected.end(),
                           [](const Expected &row) { return row.text == Shown(row.id); });
      },
      20000));
  for (const Expected &row : expected) EXPECT_EQ(row.text, Shown(row.id)) << row.id;
  // Decoders and renderer are named; a recording that has played has frames.
  const std::pair<DWORD, const char *> h264Decoders[] = {{3, "FFMPEG H.264"}, {4, "Hisilicon H.264/265"}};
  bool named = false;
  for (const auto &[kind, name] : h264Decoders)
    if (vdec.dwDecoderKind == kind) {
      named = true;
      EXPECT_EQ(name, Shown(ROW_VDEC_TYPE));
    }
  EXPECT_TRUE(named) << vdec.dwDecoderKind;
  EXPECT_NE(AttributeText(u"IDS_DISPLAY_TYPE_UNKNOW"), Shown(ROW_DISPLAY_TYPE));
  EXPECT_NE(AttributeText(u"IDS_ADEC_TYPE_UNKNOW"), Shown(ROW_ADEC_TYPE));
  EXPECT_GT(vdec.dwFrames, 0u);
  EXPECT_GT(demux.dwVideoI, 0u);
  EXPECT_GT(display.dwPresented, 0u);
  EXPECT_GT(adec.dwFrames, 0u);
  // At the width the frame docks it, and wider, with a row's description.
  wxPropertyGrid *grid = AttributePane().GetGrid();
  SetOpen(AttributePane(), {ROW_BITRATE}, true);
  ASSERT_TRUE(Settle());
  wxPGProperty *video = AttributePane().GetRow(ROW_BITRATE_VIDEO);
  const wxRect row = grid->GetPropertyRect(video, video);
  wxUIActionSimulator mouse;
  mouse.MouseMove(grid->ClientToScreen(row.GetPosition()) + wxPoint(40, row.height / 2));
  mouse.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return grid->GetSelection() == video; }));
  ASSERT_TRUE(Settle());
  Screenshot(&Frame(), "attribute_frame");
  FloatPane(380);
  SetOpen(AttributePane(), {ROW_NORMAL}, false);
  ASSERT_TRUE(Settle());
  Screenshot(&AttributePane(), "attribute_advanced_wide");
  SetOpen(AttributePane(), {ROW_NORMAL}, true);
  SetOpen(AttributePane(), {ROW_COLOR, ROW_BITRATE}, true);
  ASSERT_TRUE(Settle());
  Screenshot(&AttributePane(), "attribute_general_wide");
  SetOpen(AttributePane(), {ROW_COLOR, ROW_BITRATE}, false);
  FloatPane(0);
}

TEST_F(AttributeUi, EditsInTheAttributePaneChangeTheCurrentPlayer) {
  StartClean();
  SetOpen(AttributePane(), kAllGroups, true);
  PlayInCell(0, MakeRecording("v30", "attribute_edit.v30", 500));
  PLAY_HANDLE player = Player(0);
  ASSERT_TRUE(PumpUntil([] { return AttributePane().GetRow(ROW_SPEED)->IsEnabled(); }));

  // Speed: the label chosen sets exactly its table speed.
  Choose(AttributePane(), ROW_SPEED, 18);  // "2X"
  float speed = 0;
  QV_PLAY2_GetSpeed(player, &speed);
  EXPECT_EQ(2.0f, speed);
  EXPECT_TRUE(PumpUntil([] { return Shown(ROW_SPEED) == "2X"; }));

  // Volume: the percent becomes the program's and the library's, held to 0..100.
  struct VolumeCase {
    long typed;
    int percent;
    DWORD library;
  } volumes[] = {{40, 40, 40 * 65535 / 100}, {150, 100, 65535}, {-5, 0, 0}, {100, 100, 65535}};
  for (const VolumeCase &c : volumes) {
    Change(AttributePane(), ROW_VOLUME, wxVariant(c.typed));
    DWORD volume = 0;
    QV_PLAY2_GetVolume(player, &volume);
    EXPECT_EQ(c.percent, Model().Volume()) << c.typed;
    EXPECT_EQ(c.library, volume) << c.typed;
  }
  EXPECT_TRUE(PumpUntil([] { return Shown(ROW_VOLUME) == "100"; }));

  // A colour value goes into the player's colour record, the others stay.
  COLOR_ADJUST before{}, after{};
  before.dwSize = after.dwSize = sizeof(COLOR_ADJUST);
  QV_PLAY2_GetVideoColor(player, &before);
  Change(AttributePane(), ROW_COLOR_CONTRAST, wxVariant(90L));
  QV_PLAY2_GetVideoColor(player, &after);
  EXPECT_EQ(90u, after.dwContrast);
  EXPECT_EQ(before.dwBrightness, after.dwBrightness);
  EXPECT_EQ(before.dwHue, after.dwHue);
  Change(AttributePane(), ROW_COLOR_CONTRAST, wxVariant(300L));
  QV_PLAY2_GetVideoColor(player, &after);
  EXPECT_EQ(127u, after.dwContrast);
  EXPECT_TRUE(PumpUntil([] { return Shown(ROW_COLOR_CONTRAST) == "127"; }));

  // State and direction go through the frame's play commands.
  Choose(AttributePane(), ROW_STATE, 1);
  EXPECT_EQ(PLAY_STATE_PAUSE, State(player));
  Choose(AttributePane(), ROW_DIRECTION, 0);
  EXPECT_EQ(PLAY_STATE_PLAY, State(player));
  EXPECT_TRUE(PumpUntil([] { return Shown(ROW_STATE) == AttributeText(u"IDS_STATE_PLAY"); }));

  // Enable switches.
  Choose(AttributePane(), ROW_SOUND_PLAY, 1);
  EXPECT_EQ(0u, Flags(player) & PLAY_FLAG_SOUND_PLAY);
  EXPECT_TRUE(PumpUntil([] { return Shown(ROW_SOUND_PLAY) == AttributeText(u"IDS_SOUND_DISABLE"); }));
  Choose(AttributePane(), ROW_SOUND_PLAY, 0);
  EXPECT_NE(0u, Flags(player) & PLAY_FLAG_SOUND_PLAY);
  // Switching video decoding off makes the library clear what depends on it.
  Choose(AttributePane(), ROW_VIDEO_DECODE, 1);
  EXPECT_TRUE(PumpUntil([] { return Shown(ROW_DISPLAY_DECODE) == AttributeText(u"IDS_DISPLAY_DECODE_DISABLE"); }));
  EXPECT_EQ(AttributeText(u"IDS_DISPLAY_MODE_DISABLE"), Shown(ROW_DISPLAY_D3D9));
  Choose(AttributePane(), ROW_VIDEO_DECODE, 0);
  EXPECT_NE(0u, Flags(player) & PLAY_FLAG_VIDEO_DECODE);

  // Snapshot settings are the cell's; BMP has no quality.
  PLAY_CELL &cell = Model().Cell(0);
  Choose(AttributePane(), ROW_SNAP_FILE, 1);
  EXPECT_EQ(1, cell.nSnapFileType);
  EXPECT_TRUE(PumpUntil([] { return !AttributePane().GetRow(ROW_SNAP_QUALITY)->IsEnabled(); }));
  Choose(AttributePane(), ROW_SNAP_FILE, 0);
  EXPECT_EQ(0, cell.nSnapFileType);
  EXPECT_TRUE(PumpUntil([] { return AttributePane().GetRow(ROW_SNAP_QUALITY)->IsEnabled(); }));
  for (auto [typed, stored] : {std::pair{0L, 1}, {1L, 1}, {2L, 2}, {500L, 100}}) {
    Change(AttributePane(), ROW_SNAP_COUNT, wxVariant(typed));
    Change(AttributePane(), ROW_SNAP_QUALITY, wxVariant(typed));
    EXPECT_EQ(stored, cell.nSnapCount) << typed;
    EXPECT_EQ(stored, cell.nSnapQuality) << typed;
  }
  Change(AttributePane(), ROW_SNAP_COUNT, wxVariant(1L));
  Change(AttributePane(), ROW_SNAP_QUALITY, wxVariant(95L));
  const std::u16string folder = Model().RecordFolder();
  const wxString chosen = wxString::FromUTF8((TestFolder() / "shots").string());
  Change(AttributePane(), ROW_SNAP_FOLDER, wxVariant(chosen));
  EXPECT_EQ(chosen, ToWx(Model().RecordFolder()));
  Model().SetRecordFolder(folder);

  // Auto play is the program's.
  Choose(AttributePane(), ROW_AUTO_PLAY, 1);
  EXPECT_FALSE(Model().AutoPlay());
  Choose(AttributePane(), ROW_AUTO_PLAY, 0);
  EXPECT_TRUE(Model().AutoPlay());
  Screenshot(&AttributePane(), "attribute_edited");
}

// The three display back-end switches are the library's back-ends of those
// names: a player whose display is made after the switch draws with the
// one allowed.
TEST_F(AttributeUi, TheAttributeBackEndSwitchesChooseTheLibrarysRenderer) {
  StartClean();
  SetOpen(AttributePane(), kAllGroups, true);
  std::string file = MakeRecording("v30", "attribute_backend.v30", 300);
  struct BackEnd {
    int row;
    const char *name;
  } backEnds[] = {
      {ROW_DISPLAY_DRAWDIB, "DrawDib"}, {ROW_DISPLAY_DDRAW7, "DirectDraw 7"}, {ROW_DISPLAY_D3D9, "Direct3D 9"}};
  constexpr DWORD kBackEndFlags = PLAY_FLAG_DISPLAY_DRAWDIB | PLAY_FLAG_DISPLAY_DDRAW7 | PLAY_FLAG_DISPLAY_D3D9;
  // Without auto play a file opens without its display.
  Choose(AttributePane(), ROW_AUTO_PLAY, 1);
  for (const BackEnd &backEnd : backEnds) {
    SCOPED_TRACE(backEnd.name);
    ASSERT_TRUE(OpenInCell(U16(file), 0));
    ASSERT_TRUE(PumpUntil([] { return AttributePane().GetRow(ROW_DISPLAY_D3D9)->IsEnabled(); }));
    Choose(AttributePane(), backEnd.row, 0);
    for (const BackEnd &other : backEnds)
      if (other.row != backEnd.row) Choose(AttributePane(), other.row, 1);
    EXPECT_EQ(AttributeRow(backEnd.row).flag, Flags(Player(0)) & kBackEndFlags);
    Choose(AttributePane(), ROW_DIRECTION, 0);  // plays forward
    EXPECT_TRUE(PumpUntil([&] { return Shown(ROW_DISPLAY_TYPE) == backEnd.name; })) << Shown(ROW_DISPLAY_TYPE);
    for (const BackEnd &other : backEnds)
      EXPECT_EQ(AttributeText(other.row == backEnd.row ? u"IDS_DISPLAY_MODE_ENABLE" : u"IDS_DISPLAY_MODE_DISABLE"),
                Shown(other.row));
    ASSERT_TRUE(PumpUntil([] { return Frame().GetView()->GetCellWindow(0)->GetZone()->IsShown(); }));
    const std::string shot = "attribute_backend_" + std::to_string(backEnd.row);
    double lit = 0;
    EXPECT_TRUE(PumpUntil([&] {
      lit = Content(Screenshot(Frame().GetView()->GetCellWindow(0), shot)).lit;
      return lit > 0.5;
    })) << lit;
    Command(ID_FILE_CLOSE);
  }
  Choose(AttributePane(), ROW_AUTO_PLAY, 0);
}

TEST_F(AttributeUi, TheAttributePaneSetsTheBufferModeOfALiveStream) {
  StartClean();
  SetOpen(AttributePane(), {ROW_NORMAL}, true);
  // A live stream reaches a cell as the device pane hands it over: a stream
  // player stored in the cell.
  std::string file = MakeRecording("v30", "attribute_stream.v30", 100);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> head(64 * 1024);
  in.read(head.data(), std::streamsize(head.size()));
  PLAY_HANDLE stream = nullptr;
  ASSERT_GE(QV_PLAY2_OpenStream(&stream, head.data(), DWORD(in.gcount())), 0);
  Model().Cell(0).hPlayer = stream;
  ASSERT_TRUE(PumpUntil([] { return Shown(ROW_MODE) == AttributeText(u"IDS_MODE_STREAM"); }));
  for (long option : {2L, 3L, 1L, 0L}) {
    Choose(AttributePane(), ROW_BUFFER, option);
    DWORD mode = 99;
    QV_PLAY2_GetStreamMode(stream, &mode);
    EXPECT_EQ(DWORD(option * 10), mode) << option;
    EXPECT_TRUE(PumpUntil([&] { return AttributePane().GetRow(ROW_BUFFER)->GetChoiceSelection() == option; }))
        << option;
  }
  Core().Cells().CloseCell(0);
  EXPECT_EQ(nullptr, Player(0));
}

TEST_F(AttributeUi, UnderSynchronousOperationAttributeEditsReachEveryPlayer) {
  StartClean();
  SetOpen(AttributePane(), kAllGroups, true);
  std::string file = MakeRecording("v30", "attribute_sync.v30", 300);
  PlayInCell(0, file);
  PlayInCell(1, file);
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  ASSERT_TRUE(Model().IsSyncOperate());
  Choose(AttributePane(), ROW_SPEED, 7);  // "1/2X"
  Choose(AttributePane(), ROW_AUDIO_CODEC, 1);
  for (int cell : {0, 1}) {
    float speed = 0;
    QV_PLAY2_GetSpeed(Player(cell), &speed);
    EXPECT_EQ(0.5f, speed) << cell;
    // Sound output needs audio decoding: the library clears it too.
    EXPECT_EQ(0u, Flags(Player(cell)) & (PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY)) << cell;
  }
  Choose(AttributePane(), ROW_SOUND_PLAY, 0);
  for (int cell : {0, 1}) EXPECT_EQ(0u, Flags(Player(cell)) & PLAY_FLAG_SOUND_PLAY) << cell;
  EXPECT_TRUE(PumpUntil([] { return Shown(ROW_SOUND_PLAY) == AttributeText(u"IDS_SOUND_DISABLE"); }));
  // Snapshot settings stay the current cell's.
  Change(AttributePane(), ROW_SNAP_COUNT, wxVariant(7L));
  EXPECT_EQ(7, Model().Cell(0).nSnapCount);
  EXPECT_EQ(1, Model().Cell(1).nSnapCount);
  Change(AttributePane(), ROW_SNAP_COUNT, wxVariant(1L));
  Command(ID_PLAY_SYNCHRONOUS_OPERATE);
  // Without it only the current cell changes.
  Choose(AttributePane(), ROW_SPEED, SPEED_ROW_NORMAL);
  float first = 0, second = 0;
  QV_PLAY2_GetSpeed(Player(0), &first);
  QV_PLAY2_GetSpeed(Player(1), &second);
  EXPECT_EQ(1.0f, first);
  EXPECT_EQ(0.5f, second);
}

// A language file may leave option texts empty or give two options the same
// text; the edit still does what the chosen option says.
TEST_F(AttributeUi, AttributeEditsFollowTheChosenOptionWhateverItsText) {
  StartClean();
  PlayInCell(0, MakeRecording("v30", "attribute_texts.v30", 500));
  PLAY_HANDLE player = Player(0);
  for (const wxString &same : {wxString(), wxString("Same")}) {
    SCOPED_TRACE(same.utf8_string());
    auto *host = new wxFrame(&Frame(), wxID_ANY, "texts", wxDefaultPosition, wxSize(360, 600));
    auto *pane = new CAttributeWnd(host, &Frame(), Core(), [same](std::u16string_view) { return same; });
    host->Show();
    ASSERT_TRUE(PumpUntil([&] { return pane->IsShownOnScreen(); }));
    SetOpen(*pane, kAllGroups, true);
    Choose(*pane, ROW_STATE, 1);
    EXPECT_EQ(PLAY_STATE_PAUSE, State(player));
    Choose(*pane, ROW_STATE, 0);
    EXPECT_EQ(PLAY_STATE_STOP, State(player));
    Choose(*pane, ROW_DIRECTION, 0);
    EXPECT_EQ(PLAY_STATE_PLAY, State(player));
    Choose(*pane, ROW_SOUND_PRIORITY, 0);
    EXPECT_NE(0u, Flags(player) & PLAY_FLAG_SOUND_PRIORITY);
    Choose(*pane, ROW_SOUND_PRIORITY, 1);
    EXPECT_EQ(0u, Flags(player) & PLAY_FLAG_SOUND_PRIORITY);
    Choose(*pane, ROW_AUTO_PLAY, 1);
    EXPECT_FALSE(Model().AutoPlay());
    Choose(*pane, ROW_AUTO_PLAY, 0);
    EXPECT_TRUE(Model().AutoPlay());
    const wxWeakRef<wxFrame> closing(host);
    host->Destroy();
    EXPECT_TRUE(PumpUntil([&] { return !closing; }));
  }
}

// The keys typed into a number row reach the player, not the picture view's
// play keys.
TEST_F(AttributeUi, AttributeNumbersCanBeTypedWithTheKeyboard) {
  StartClean();
  SetOpen(AttributePane(), {ROW_NORMAL}, true);
  PlayInCell(0, MakeRecording("v30", "attribute_keys.v30", 500));
  PLAY_HANDLE player = Player(0);
  ASSERT_TRUE(PumpUntil([] { return AttributePane().GetRow(ROW_VOLUME)->IsEnabled(); }));
  wxPropertyGrid *grid = AttributePane().GetGrid();
  wxPGProperty *volume = AttributePane().GetRow(ROW_VOLUME);
  const wxRect row = grid->GetPropertyRect(volume, volume);
  wxUIActionSimulator input;
  input.MouseMove(grid->ClientToScreen(wxPoint(grid->GetSplitterPosition() + 12, row.y + row.height / 2)));
  input.MouseClick();
  // Keys typed before the editor has the focus would go to the grid.
  ASSERT_TRUE(PumpUntil([&] { return grid->GetSelection() == volume && grid->IsEditorFocused(); }));
  input.Char(WXK_END);
  for (int i = 0; i < 4; ++i) input.Char(WXK_BACK);
  input.Text("35");
  input.Char(WXK_RETURN);
  EXPECT_TRUE(PumpUntil([] { return Model().Volume() == 35; })) << Model().Volume();
  // The player is told on the cell's worker; the keys' other effects, had
  // they reached the view, would have been handled by now.
  ASSERT_TRUE(Settle());
  DWORD level = 0;
  QV_PLAY2_GetVolume(player, &level);
  EXPECT_EQ(35u * 65535 / 100, level);
  EXPECT_EQ(PLAY_STATE_PLAY, State(player));  // Enter and the digits did not reach the view

  // The volume changed elsewhere (its keys, its slider) while the user is in
  // the row's editor: the pane's refreshes leave the editor's text and its
  // cursor alone, and the number typed is the one set.
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return grid->IsEditorFocused(); }));
  input.Char(WXK_END);
  // The cursor is at the end before the refreshes come.
  ASSERT_TRUE(Settle());
  Model().SetVolume(80);
  ASSERT_TRUE(WaitForRefresh(AttributePane(), ROW_NORMAL));
  for (int i = 0; i < 4; ++i) input.Char(WXK_BACK);
  input.Text("47");
  input.Char(WXK_RETURN);
  EXPECT_TRUE(PumpUntil([] { return Model().Volume() == 47; })) << Model().Volume();
  Change(AttributePane(), ROW_VOLUME, wxVariant(100L));
}

TEST_F(AttributeUi, ClosedAttributeGroupsMakeNoLibraryCalls) {
  StartClean();
  SetOpen(AttributePane(), kAllGroups, false);
  PlayInCell(0, MakeRecording("v30", "attribute_calls.v30", 500));
  auto calls = [](int group) { return AttributePane().GetLibraryCalls(group); };
  // Only the general group is open: it is read, the position group not.
  SetOpen(AttributePane(), {ROW_NORMAL}, true);
  const uint64_t position = calls(ROW_POSITION);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WaitForRefresh(AttributePane(), ROW_NORMAL));
  EXPECT_EQ(position, calls(ROW_POSITION));
  // Opening it brings its rows up to date at the next refresh: once the
  // player has played a while, the time shown before is out of date.
  ASSERT_TRUE(PumpUntil([] {
    DWORD played = 0;
    return QV_PLAY2_GetPlayDuration(Player(0), &played) >= 0 && played > 0;
  }));
  const std::string stale = Shown(ROW_PLAYED_TIME);
  SetOpen(AttributePane(), {ROW_POSITION}, true);
  ASSERT_TRUE(WaitForRefresh(AttributePane(), ROW_POSITION));
  EXPECT_NE(stale, Shown(ROW_PLAYED_TIME));
  SetOpen(AttributePane(), {ROW_POSITION}, false);
  // A read already under way on the cell's worker when the group closed
  // still counts.
  ASSERT_TRUE(WaitForRefresh(AttributePane(), ROW_NORMAL));
  const uint64_t closed = calls(ROW_POSITION);
  // The advanced group open with its groups closed, then its groups open
  // inside the closed advanced group: neither reads them.
  const int advanced[] = {ROW_SNAP, ROW_PLAY_ENABLE, ROW_DEMUX, ROW_VDEC, ROW_DISPLAY, ROW_ADEC, ROW_SOUND_OUTPUT};
  std::vector<uint64_t> before;
  for (int group : advanced) before.push_back(calls(group));
  SetOpen(AttributePane(), {ROW_ADVANCED}, true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WaitForRefresh(AttributePane(), ROW_NORMAL));
  SetOpen(AttributePane(), {ROW_ADVANCED}, false);
  SetOpen(AttributePane(), {ROW_PLAY_ENABLE, ROW_DEMUX, ROW_VDEC, ROW_DISPLAY, ROW_ADEC, ROW_SOUND_OUTPUT}, true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WaitForRefresh(AttributePane(), ROW_NORMAL));
  for (size_t i = 0; i < std::size(advanced); ++i) EXPECT_EQ(before[i], calls(advanced[i])) << advanced[i];
  EXPECT_EQ(closed, calls(ROW_POSITION));
  // Nothing is read while the pane is hidden.
  Command(ID_VIEW_ATTRIBUTE);
  ASSERT_TRUE(PumpUntil([] { return !AttributePane().IsShownOnScreen(); }));
  const uint64_t hidden = calls(ROW_NORMAL);
  // Nothing to wait for: the pane's refresh timer runs on for several of its
  // periods, and a machine slower than that makes the check weaker, not wrong.
  Pump(6 * CAttributeWnd::kRefreshTimerMs);
  EXPECT_EQ(hidden, calls(ROW_NORMAL));
  ShowPane();
  SetOpen(AttributePane(), {ROW_POSITION}, true);
}

}  // namespace
