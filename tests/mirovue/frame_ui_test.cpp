// The player's frame as a person uses it: start, recent files, play lists,
// cell selection, the status bar and the settings.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/filehistory.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "mirovue/frame/app.h"
#include "mirovue/frame/commands.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/main_status_bar.h"
#include "mirovue/frame/settings.h"
#include "mirovue/frame/status_text.h"
#include "mirovue/frame/wx_text.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/viewport_wnd.h"
#include "mirovue/views/video_zone.h"
#include "tests/mirovue/app_host.h"
#include "tests/mirovue/own_display.h"
#include "tests/mirovue/ui_support.h"

namespace {

namespace fs = std::filesystem;

wxString IndicatorText(int id) {
  auto *bar = static_cast<CMainStatusBar *>(Frame().GetStatusBar());
  return bar->GetStatusText(1 + (id - ID_INDICATOR_CPU_USAGE));
}

TEST_F(MirovueUi, StartsWithItsCaptionsAndAnEmptyGrid) {
  EXPECT_EQ("Mirovue [1]", Frame().GetTitle());
  wxMenuBar *bar = Frame().GetMenuBar();
  ASSERT_EQ(5u, bar->GetMenuCount());
  for (size_t i = 0; i < 5; ++i) EXPECT_FALSE(bar->GetMenuLabelText(i).Trim().empty()) << i;
  auto *status = static_cast<CMainStatusBar *>(Frame().GetStatusBar());
  for (int i = 1; i < CMainStatusBar::kIndicators; ++i) EXPECT_FALSE(status->IsIndicatorEnabled(i)) << i;
  EXPECT_TRUE(status->IsIndicatorEnabled(0));
  EXPECT_EQ("0X", IndicatorText(ID_INDICATOR_SPEED));
  EXPECT_EQ("00:00:00/00:00:00", IndicatorText(ID_INDICATOR_DURATION));
  EXPECT_TRUE(status->GetIndicatorTip(0).Contains("mirovue_ui_tests")) << status->GetIndicatorTip(0);
  // Each empty cell shows its number, light grey on black.
  PictureContent cell = Content(Screenshot(Frame().GetView()->GetCellWindow(0), "empty_cell"));
  EXPECT_GT(cell.lit, 0.0);
  EXPECT_LT(cell.lit, 0.01);
}

TEST_F(MirovueUi, ARecentFileOpensIntoTheCurrentCellAndPlays) {
  std::string path = MakeRecording("v30", "recent.v30", 200);
  ASSERT_FALSE(path.empty());
  wxGetApp().GetFileHistory().AddFileToHistory(path);
  wxCommandEvent choose(wxEVT_MENU, ID_FILE_MRU_FILE1);
  Frame().GetEventHandler()->ProcessEvent(choose);
  PLAY_CELL &cell = Frame().GetCell(0);
  ASSERT_NE(nullptr, cell.hPlayer.load());
  {
    std::lock_guard lock(cell.csLock);
    EXPECT_EQ(std::list<std::u16string>{U16(path)}, cell.lstPlaylist);
  }
  CViewportWnd *window = Frame().GetView()->GetCellWindow(0);
  ASSERT_TRUE(PumpUntil([&] { return window->GetZone()->IsShown(); }));
  Pump(1500);
  Screenshot(&Frame(), "playing_frame");
  PictureContent picture = Content(Screenshot(window, "playing_cell"));
  EXPECT_GT(picture.lit, 0.5);
  EXPECT_GT(picture.colours, 20u);
  EXPECT_EQ("recent.v30 - Mirovue [1]", Frame().GetTitle());
  EXPECT_EQ("352*288", IndicatorText(ID_INDICATOR_PICTURE_SIZE));
  EXPECT_EQ("25.0 fps", IndicatorText(ID_INDICATOR_FRAME_RATE));
  EXPECT_TRUE(IndicatorText(ID_INDICATOR_DATA_SIZE).EndsWith("/" + ToWx(FormatDataSize(fs::file_size(path)))))
      << IndicatorText(ID_INDICATOR_DATA_SIZE);
  DWORD duration = 0;
  QV_PLAY2_GetFileDuration(cell.hPlayer.load(), &duration);
  EXPECT_GT(duration, 7000u);
  EXPECT_TRUE(IndicatorText(ID_INDICATOR_DURATION).EndsWith("/" + ToWx(FormatTime(duration))))
      << IndicatorText(ID_INDICATOR_DURATION);
  EXPECT_EQ("1X", IndicatorText(ID_INDICATOR_SPEED));
  EXPECT_TRUE(static_cast<CMainStatusBar *>(Frame().GetStatusBar())->IsIndicatorEnabled(1));

  // Choosing it again neither lists it twice nor fails.
  Frame().GetEventHandler()->ProcessEvent(choose);
  std::lock_guard lock(cell.csLock);
  EXPECT_EQ(1u, cell.lstPlaylist.size());
}

TEST_F(MirovueUi, ARecentFileThatNoLongerOpensLeavesTheList) {
  std::string path = (TestFolder() / "not_a_recording.v30").string();
  std::ofstream(path) << "nothing a player could open";
  wxFileHistory &recent = wxGetApp().GetFileHistory();
  recent.AddFileToHistory(path);
  wxCommandEvent choose(wxEVT_MENU, ID_FILE_MRU_FILE1);
  Frame().GetEventHandler()->ProcessEvent(choose);
  EXPECT_EQ(nullptr, Frame().GetCell(0).hPlayer.load());
  for (size_t i = 0; i < recent.GetCount(); ++i) EXPECT_NE(path, recent.GetHistoryFile(i));
  std::lock_guard lock(Frame().GetCell(0).csLock);
  EXPECT_EQ(std::list<std::u16string>{U16(path)}, Frame().GetCell(0).lstPlaylist);  // it stays in the play list
}

TEST_F(MirovueUi, TheEndOfAFileOpensTheNextOneOfALoopingList) {
  std::string first = MakeRecording("v30", "first.v30", 25), second = MakeRecording("v20", "second.v20", 25);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  PLAY_CELL &cell = Frame().GetCell(3);
  {
    std::lock_guard lock(cell.csLock);
    cell.lstPlaylist = {U16(first), U16(second)};
    cell.nPlaylistMode = PLAYLIST_MODE_LIST_LOOP;
  }
  ASSERT_TRUE(Frame().OpenFileInCell(U16(first), 3));
  auto plays = [&](const std::string &path) {
    return [&cell, path] {
      std::lock_guard lock(cell.csLock);
      return cell.strCurrentFile == U16(path) && cell.hPlayer.load() != nullptr;
    };
  };
  // Handles may be reused by the library: the cell's file tells the order.
  EXPECT_TRUE(PumpUntil(plays(second), 20000));
  EXPECT_TRUE(PumpUntil(plays(first), 20000));
}

TEST_F(MirovueUi, ClicksSelectCellsAndOnlyTheCurrentCellIsHeard) {
  std::string path = MakeRecording("v30", "heard.v30", 200);
  ASSERT_TRUE(Frame().OpenFileInCell(U16(path), 0));
  ASSERT_TRUE(Frame().OpenFileInCell(U16(path), 1));
  wxCommandEvent fourCells(wxEVT_MENU, ID_VIEW_PICTURE_1 + 1);
  Frame().GetEventHandler()->ProcessEvent(fourCells);
  Pump(300);
  wxUIActionSimulator input;
  CViewportWnd *second = Frame().GetView()->GetCellWindow(1);
  input.MouseMove(second->GetScreenRect().GetPosition() + wxPoint(20, 20));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([] { return Frame().GetCurrentCell() == 1; }));
  EXPECT_EQ("heard.v30 - Mirovue [2]", Frame().GetTitle());
  DWORD volume0 = 1, volume1 = 0;
  QV_PLAY2_GetVolume(Frame().GetCell(0).hPlayer.load(), &volume0);
  QV_PLAY2_GetVolume(Frame().GetCell(1).hPlayer.load(), &volume1);
  EXPECT_EQ(0u, volume0);
  EXPECT_EQ(DWORD(g_nVolume * 0xFFFF / 100), volume1);

  // A double click on the speed pane returns the player to normal speed.
  QV_PLAY2_SetSpeed(Frame().GetCell(1).hPlayer.load(), 4.0f);
  wxRect pane;
  Frame().GetStatusBar()->GetFieldRect(1 + (ID_INDICATOR_SPEED - ID_INDICATOR_CPU_USAGE), pane);
  input.MouseMove(Frame().GetStatusBar()->ClientToScreen(pane.GetPosition() + wxPoint(4, pane.height / 2)));
  input.MouseDblClick();
  float speed = 0;
  EXPECT_TRUE(PumpUntil([&] {
    QV_PLAY2_GetSpeed(Frame().GetCell(1).hPlayer.load(), &speed);
    return speed == 1.0f;
  }));

  Frame().CloseCell(1);
  EXPECT_EQ("Mirovue [2]", Frame().GetTitle());
  EXPECT_FALSE(second->GetZone()->IsShown());
}

TEST(Settings, VolumeIsReadAsUnsignedPercentAndMissingValuesTakeTheirDefaults) {
  struct Case {
    const char *stored;  // null: absent
    int volume;
  } cases[] = {{nullptr, 100}, {"0", 0}, {"55", 55}, {"99", 99}, {"100", 100}, {"250", 100},
               {"-1", 100},    {"-100", 100}, {"4294967296", 100}, {"loud", 100}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "absent");
    fs::path file = TestFolder() / "settings_case.ini";
    fs::remove(file);
    if (c.stored) std::ofstream(file) << "[Workspace/Settings]\nVolume=" << c.stored << "\n";
    wxFileConfig config("Mirovue", wxEmptyString, file.string(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    MirovueSettings settings = LoadSettings(config);
    EXPECT_EQ(c.volume, settings.volume);
    EXPECT_EQ(DefaultRecordFolder(), settings.recordFolder);
    EXPECT_EQ("", settings.deviceAddress);
  }
  EXPECT_EQ(TestFolder().string() + "/PlayerRecord", DefaultRecordFolder());
}

TEST(Settings, AreWrittenAndReadBackAsTheyAre) {
  fs::path file = TestFolder() / "settings_round_trip.ini";
  {
    wxFileConfig config("Mirovue", wxEmptyString, file.string(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    config.SetExpandEnvVars(false);
    SaveSettings(config, {7, "/media/$HOME/shots", "10.0.0.5"});
  }
  wxFileConfig config("Mirovue", wxEmptyString, file.string(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  config.SetExpandEnvVars(false);
  MirovueSettings settings = LoadSettings(config);
  EXPECT_EQ(7, settings.volume);
  EXPECT_EQ("/media/$HOME/shots", settings.recordFolder);
  EXPECT_EQ("10.0.0.5", settings.deviceAddress);
}

// Declared last: it ends the program.
TEST_F(MirovueUi, ClosingTheProgramWritesItsSettings) {
  std::string path = MakeRecording("v30", "left_open.v30", 200);
  ASSERT_TRUE(Frame().OpenFileInCell(U16(path), 0));
  g_nVolume = 55;
  g_strDeviceAddress = "127.0.0.1";
  CloseProgram();
  wxFileConfig written("Mirovue", wxEmptyString, SettingsFilePath(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  long volume = 0;
  EXPECT_TRUE(written.Read("/Workspace/Settings/Volume", &volume));
  EXPECT_EQ(55, volume);
  EXPECT_EQ(DefaultRecordFolder(), written.Read("/Workspace/Settings/Record Folder", "<missing>"));
  EXPECT_EQ("127.0.0.1", written.Read("/Workspace/Settings/Device Address", "<missing>"));
  EXPECT_TRUE(written.HasEntry("/Workspace/Layout/Panes"));
}

// The program copied into a folder without language files starts, shows its
// windows with empty captions and keeps running.
TEST(MirovueStart, WithoutAnyLanguageFileRunsWithEmptyTexts) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  fs::path folder = TestFolder() / "bare";
  fs::create_directories(folder);
  fs::copy_file(MIROVUE_PROGRAM, folder / "mirovue", fs::copy_options::overwrite_existing);
  pid_t child = fork();
  if (child == 0) {
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    execl((folder / "mirovue").c_str(), "mirovue", nullptr);
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 40 && ended == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = waitpid(child, &status, WNOHANG);
  }
  EXPECT_EQ(0, ended) << "the program ended by itself, status " << status;
  kill(child, SIGTERM);
  waitpid(child, &status, 0);
}

}  // namespace
