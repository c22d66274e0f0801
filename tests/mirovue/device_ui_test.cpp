// The device pane as a person uses it, with the stand-in device libraries
// beside the program serving recordings as live channels: adding devices,
// previewing channels into cells, a lost connection and its reconnection,
// removing devices while they preview, and a long run of sixteen channels.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "mirovue/devices/device_wnd.h"
#include "mirovue/devices/login_dlg.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/commands.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "tests/mirovue/modal_driver.h"
#include "tests/mirovue/ui_support.h"
#include "tools/device_standins/standin_control.h"

namespace {

CDeviceWnd &Pane() { return *Frame().GetDeviceWnd(); }

// The test controls of one stand-in library, found in the library the pane
// bound (the same file, so the same loaded copy).
struct StandinLibrary {
  explicit StandinLibrary(const char *name) {
    std::string path = Frame().GetModuleFolder().ToStdString() + "/" + name;
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return;
    load = reinterpret_cast<StandinLoadConfig_t *>(dlsym(handle, "StandinLoadConfig"));
    drop = reinterpret_cast<StandinDropConnection_t *>(dlsym(handle, "StandinDropConnection"));
    counters = reinterpret_cast<StandinGetCounters_t *>(dlsym(handle, "StandinGetCounters"));
    readLog = reinterpret_cast<StandinReadLog_t *>(dlsym(handle, "StandinReadLog"));
    clearLog = reinterpret_cast<StandinClearLog_t *>(dlsym(handle, "StandinClearLog"));
  }
  std::string Log() const {
    std::string text(readLog(nullptr, 0) + 1, '\0');
    text.resize(readLog(text.data(), uint32_t(text.size())));
    return text;
  }
  void *handle = nullptr;
  StandinLoadConfig_t *load = nullptr;
  StandinDropConnection_t *drop = nullptr;
  StandinGetCounters_t *counters = nullptr;
  StandinReadLog_t *readLog = nullptr;
  StandinClearLog_t *clearLog = nullptr;
};

StandinLibrary &Sdk() {
  static StandinLibrary library(DEVICE_SDK_LIBRARY);
  return library;
}
StandinLibrary &Client() {
  static StandinLibrary library(NET_CLIENT_LIBRARY);
  return library;
}

// An embedded device at 127.0.0.1 ("Gate recorder", admin / 1234) and a
// board device at 127.0.0.2, each channel serving a 4-second recording.
void ServeDevices(int embeddedChannels, int boardChannels) {
  static const std::string recording = MakeRecording("v30", "live.v30", 100);
  std::ostringstream config;
  config << "[127.0.0.1]\ntype = embedded\nport = 8101\nuser = admin\npassword = 1234\nname = Gate recorder\n"
         << "channels = " << embeddedChannels << "\nrecording = " << recording << "\nduration = 4\n\n"
         << "[127.0.0.2]\ntype = board\nchannels = " << boardChannels << "\nrecording = " << recording
         << "\nduration = 4\n";
  std::string path = (TestFolder() / "devices.conf").string();
  std::ofstream(path) << config.str();
  ASSERT_EQ(Sdk().load(path.c_str()), 1);
  ASSERT_EQ(Client().load(path.c_str()), 1);
  Sdk().clearLog();
  Client().clearLog();
}

class DevicePane : public MirovueUi {
 protected:
  void SetUp() override {
    MirovueUi::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(Sdk().handle, nullptr) << "the stand-in SDK is not beside the program";
    ASSERT_NE(Client().handle, nullptr);
    Command(ID_FILE_CLOSE_ALL);
    Pane().RemoveAllDevices();
    if (!Frame().GetAuiManager().GetPane("device").IsShown()) Command(ID_VIEW_DEVICE);
    PumpUntil([] { return Pane().GetToolBar()->IsShownOnScreen() && Pane().GetToolBar()->GetSize().y > 10; });
  }
  void TearDown() override {
    if (Frame().GetDeviceWnd() == nullptr) return;
    Pane().RemoveAllDevices();
    Pane().SetReconnectInterval(15000);
    PumpUntil([] { return !Pane().IsBusy(); });
  }

  static DEVICE_ITEM *AddEmbedded(const char *password = "1234") {
    Pane().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.1", 8101, "admin", password, 0);
    PumpUntil([] { return !Pane().IsBusy(); });
    Pump(50);
    return Device(u"127.0.0.1");
  }
  static DEVICE_ITEM *AddBoard(int channels) {
    Pane().AddDevice(DEVICE_TYPE_BOARD, "127.0.0.2", 0, "", "", channels);
    return Device(u"127.0.0.2");
  }
  static DEVICE_ITEM *Device(const std::u16string &address) {
    for (const auto &device : Pane().GetDevices())
      if (device->szAddress == address) return device.get();
    return nullptr;
  }
  static wxTreeItemId TreeItem(const DEVICE_ITEM *device) {
    wxTreeCtrl *tree = Pane().GetTree();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId id = tree->GetFirstChild(tree->GetRootItem(), cookie); id.IsOk();
         id = tree->GetNextChild(tree->GetRootItem(), cookie))
      if (tree->GetItemText(id) == ToWxText(device)) return id;
    return {};
  }
  static wxString ToWxText(const DEVICE_ITEM *device) {
    return device->nType == DEVICE_TYPE_EMBEDDED ? wxString::FromUTF8("Gate recorder") : wxString("127.0.0.2");
  }
  static bool AnyPreview(const DEVICE_ITEM *device) {
    for (uint32_t c = 0; c < device->nChannelCount; ++c)
      if (ChannelPreviews(*device, c)) return true;
    return false;
  }
  // Selects the device in the tree, clicks the preview tool and waits for
  // the click to take effect.
  static void TogglePreview(const DEVICE_ITEM *device) {
    Pane().GetTree()->SelectItem(TreeItem(device));
    // The tool is enabled once the toolbar has seen the selection.
    PumpUntil([] { return Pane().GetToolBar()->GetToolEnabled(ID_DEVICE_PREVIEW); });
    const bool before = AnyPreview(device);
    ClickToolOf(Pane().GetToolBar(), ID_DEVICE_PREVIEW);
    EXPECT_TRUE(PumpUntil([device, before] { return AnyPreview(device) != before; }));
  }
  static bool ShowsPicture(int cell) {
    CViewportWnd *window = Frame().GetView()->GetCellWindow(cell);
    return Frame().GetCell(cell).hPlayer.load() != nullptr && window->GetZone()->IsShown();
  }
  static bool CellsShowPictures(std::initializer_list<int> cells) {
    for (int cell : cells)
      if (!ShowsPicture(cell)) return false;
    return true;
  }
  static double Lit(int cell, const std::string &name) {
    return Content(Screenshot(Frame().GetView()->GetCellWindow(cell), name)).lit;
  }
};

TEST_F(DevicePane, EmbeddedAndBoardDevicesPreviewTheirChannelsIntoCells) {
  ServeDevices(2, 2);
  Command(ID_VIEW_PICTURE_1 + 1);  // 2 x 2
  Frame().SelectCell(0);
  DEVICE_ITEM *embedded = AddEmbedded();
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->nChannelCount, 2u);
  EXPECT_EQ(Pane().GetTree()->GetChildrenCount(TreeItem(embedded), false), 2u);
  // The same address again adds nothing.
  AddEmbedded();
  EXPECT_EQ(Pane().GetDevices().size(), 1u);
  DEVICE_ITEM *board = AddBoard(2);
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(Pane().GetTree()->GetItemText(Pane().GetTree()->GetLastChild(TreeItem(board))), wxString::FromUTF8("通道2"));

  TogglePreview(embedded);
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1}); }));
  Frame().SelectCell(2);
  TogglePreview(board);
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1, 2, 3}); }));
  Pump(600);
  Screenshot(&Frame(), "devices_preview_frame");
  for (int cell = 0; cell < 4; ++cell) EXPECT_GT(Lit(cell, "device_cell" + std::to_string(cell + 1)), 0.5) << cell;
  {
    std::lock_guard lock(Frame().GetCell(1).csLock);
    EXPECT_EQ(Frame().GetCell(1).strCurrentFile, u"Gate recorder:2");
  }
  {
    std::lock_guard lock(Frame().GetCell(3).csLock);
    EXPECT_EQ(Frame().GetCell(3).strCurrentFile, u"127.0.0.2:2");
  }
  // What the devices sent is what the cells were fed: both libraries'
  // peers received data on every channel.
  for (uint32_t c = 0; c < 2; ++c) {
    StandinCounters sent{};
    ASSERT_EQ(Sdk().counters(embedded->hRealPlay[c], &sent), 1);
    EXPECT_GT(sent.bytes, 0u);
    ASSERT_EQ(Client().counters(uint32_t(board->hClient[c]), &sent), 1);
    EXPECT_GT(sent.bytes, 0u);
  }
  // The device's tip sums its previews' bit rates; a channel's names it.
  auto tip = [](const wxTreeItemId &item) {
    wxTreeEvent event(wxEVT_TREE_ITEM_GETTOOLTIP, Pane().GetTree(), item);
    Pane().GetTree()->GetEventHandler()->ProcessEvent(event);
    return event.GetToolTip();
  };
  wxString deviceTip = tip(TreeItem(embedded));
  EXPECT_TRUE(deviceTip.StartsWith(wxString::FromUTF8("地址：127.0.0.1\n状态：在线\n总码流："))) << deviceTip;
  EXPECT_TRUE(PumpUntil([&] { return !tip(TreeItem(embedded)).Contains(wxString::FromUTF8("总码流：0 kbps")); }, 5000))
      << tip(TreeItem(embedded));
  EXPECT_EQ(tip(Pane().GetTree()->GetLastChild(TreeItem(board))), wxString::FromUTF8("通道2"));
  // Closing a cell from the frame stops its channel's stream first.
  uint32_t handle = embedded->hRealPlay[1];
  Frame().SelectCell(1);
  Command(ID_FILE_CLOSE);
  EXPECT_EQ(Frame().GetCell(1).hPlayer.load(), nullptr);
  EXPECT_EQ(embedded->hRealPlay[1], 0u);
  // The stop itself runs on the device's worker.
  EXPECT_TRUE(PumpUntil([handle] { return Sdk().Log().find("StopRealPlay " + std::to_string(handle)) != std::string::npos; }))
      << Sdk().Log();
  EXPECT_EQ(Pane().GetChannelTable().Size(), 3u);
}

TEST_F(DevicePane, TheAddButtonLogsInWithWhatTheLoginDialogTakes) {
  ServeDevices(4, 1);
  ModalWatch watch;
  Driver driver(
      [&] {
        auto *dialog = dynamic_cast<CLoginDlg *>(watch.running);
        if (dialog == nullptr || !dialog->IsShownOnScreen()) return false;
        struct Field {
          int id;
          const char *text;
        } fields[] = {{IDC_LOGIN_ADDRESS, "127.0.0.1"}, {IDC_LOGIN_NUMBER, "8101"},
                      {IDC_LOGIN_USER, "admin"}, {IDC_LOGIN_PASSWORD, "1234"}};
        for (const auto &field : fields) static_cast<wxTextCtrl *>(dialog->FindWindow(field.id))->ChangeValue(field.text);
        Click(dialog->FindWindow(wxID_OK));
        return true;
      },
      [&] {
        if (watch.running != nullptr && watch.running->IsModal()) watch.running->EndModal(wxID_CANCEL);
      });
  ClickToolOf(Pane().GetToolBar(), ID_DEVICE_ADD);
  ASSERT_TRUE(PumpUntil([] { return Device(u"127.0.0.1") != nullptr && !Pane().IsBusy(); }));
  ASSERT_TRUE(PumpUntil([] { return Pane().GetTree()->GetCount() == 5; }));
  DEVICE_ITEM *device = Device(u"127.0.0.1");
  EXPECT_TRUE(device->bOnline);
  EXPECT_EQ(Pane().GetTree()->GetItemText(TreeItem(device)), "Gate recorder");
  EXPECT_EQ(g_strDeviceAddress, "127.0.0.1");
  Screenshot(&Frame(), "devices_added_frame");
}

TEST_F(DevicePane, AWrongPasswordAddsNothing) {
  ServeDevices(1, 1);
  EXPECT_EQ(AddEmbedded("9999"), nullptr);
  EXPECT_EQ(Pane().GetTree()->GetChildrenCount(Pane().GetTree()->GetRootItem(), false), 0u);
  EXPECT_EQ(Sdk().Log().find("9999"), std::string::npos) << "a password reached the log";
}

TEST_F(DevicePane, ALostConnectionComesBackInTheSameCellsButNotInAClosedOne) {
  ServeDevices(3, 1);
  Command(ID_VIEW_PICTURE_1 + 1);
  Frame().SelectCell(0);
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  TogglePreview(device);
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1, 2}); }));
  Pump(1100);  // an exception within the login's first second is ignored
  Pane().SetReconnectInterval(400);
  ASSERT_EQ(Sdk().drop("127.0.0.1"), 1);
  ASSERT_TRUE(PumpUntil([device] { return !device->bOnline; }));
  EXPECT_EQ(Pane().GetTree()->GetItemImage(TreeItem(device)), 1);
  // While the device is away the user closes cell 2: it is not taken back.
  Frame().CloseCell(2);
  PLAY_HANDLE before = Frame().GetCell(0).hPlayer.load();
  ASSERT_TRUE(PumpUntil([device] { return device->bOnline; }));
  EXPECT_EQ(Pane().GetTree()->GetItemImage(TreeItem(device)), 0);
  ASSERT_TRUE(PumpUntil([before] {
    return CellsShowPictures({0, 1}) && Frame().GetCell(0).hPlayer.load() != before;
  }));
  Pump(600);
  EXPECT_GT(Lit(0, "device_reconnected_cell1"), 0.5);
  EXPECT_EQ(Frame().GetCell(2).hPlayer.load(), nullptr);
  EXPECT_EQ(Frame().GetCell(2).pDevice, nullptr);
  EXPECT_EQ(device->hRealPlay[2], 0u);
  EXPECT_EQ(Frame().GetCell(0).pDevice, device);
  EXPECT_EQ(Frame().GetCell(1).nChannel, 1);
}

TEST_F(DevicePane, RemovingDevicesOnlineOrOfflineClosesEveryCellTheyFeed) {
  ServeDevices(2, 2);
  Command(ID_VIEW_PICTURE_1 + 1);
  Frame().SelectCell(0);
  DEVICE_ITEM *embedded = AddEmbedded();
  ASSERT_NE(embedded, nullptr);
  TogglePreview(embedded);
  Frame().SelectCell(2);
  DEVICE_ITEM *board = AddBoard(2);
  TogglePreview(board);
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1, 2, 3}); }));
  Pump(1100);
  // The embedded device goes offline, then both go while their cells show them.
  ASSERT_EQ(Sdk().drop("127.0.0.1"), 1);
  ASSERT_TRUE(PumpUntil([embedded] { return !embedded->bOnline; }));
  Pane().GetTree()->SelectItem(TreeItem(embedded));
  PumpUntil([] { return Pane().GetToolBar()->GetToolEnabled(ID_DEVICE_REMOVE); });
  ClickToolOf(Pane().GetToolBar(), ID_DEVICE_REMOVE);
  ASSERT_TRUE(PumpUntil([] { return Pane().GetDevices().size() == 1; }));
  ClickToolOf(Pane().GetToolBar(), ID_DEVICE_REMOVE_ALL);
  ASSERT_TRUE(PumpUntil([] { return Pane().GetDevices().empty(); }));
  for (int cell = 0; cell < 4; ++cell) {
    EXPECT_EQ(Frame().GetCell(cell).hPlayer.load(), nullptr) << cell;
    EXPECT_EQ(Frame().GetCell(cell).pDevice, nullptr) << cell;
  }
  EXPECT_EQ(Pane().GetChannelTable().Size(), 0u);
  Screenshot(&Frame(), "devices_removed_frame");
}

// Sixteen channels of one device in a 4 x 4 grid for a minute, with two
// lost connections: every cell shows pictures at the end, no buffer was
// refused and the memory stays where it was after the first seconds.
TEST_F(DevicePane, DISABLED_SixteenChannelsForAMinuteWithTwoLostConnections) {
  ServeDevices(16, 1);
  Command(ID_VIEW_PICTURE_1 + 3);
  Frame().SelectCell(0);
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  Pane().SetReconnectInterval(2000);
  TogglePreview(device);
  auto all = [] {
    for (int cell = 0; cell < 16; ++cell)
      if (!ShowsPicture(cell)) return false;
    return true;
  };
  ASSERT_TRUE(PumpUntil(all, 30000));
  auto residentMiB = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0L;
  };
  const uint64_t refusedBefore = LiveFeed::RefusedBuffers();
  Pump(10000);
  // Each lost connection closes and opens sixteen players: after the first
  // one the memory stays where it is.
  long resident[2] = {};
  for (long &after : resident) {
    ASSERT_EQ(Sdk().drop("127.0.0.1"), 1);
    ASSERT_TRUE(PumpUntil([device] { return !device->bOnline; }));
    ASSERT_TRUE(PumpUntil([device] { return device->bOnline; }));
    Pump(15000);
    after = residentMiB();
  }
  Pump(5000);
  EXPECT_TRUE(PumpUntil(all, 10000));
  wxImage view = Screenshot(Frame().GetView(), "devices_sixteen_view");
  for (int cell = 0; cell < 16; ++cell) {
    wxRect rect = Frame().GetView()->GetCellWindow(cell)->GetRect();
    EXPECT_GT(Content(view.GetSubImage(rect)).lit, 0.5) << "cell " << cell + 1;
  }
  EXPECT_EQ(LiveFeed::RefusedBuffers(), refusedBefore);
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer's allocator keeps freed blocks and never gives pages back
  // in time; the memory is judged in the build without it.
  std::printf("resident memory across the second lost connection: %ld -> %ld MiB\n", resident[0], resident[1]);
#else
  EXPECT_LT(resident[1] - resident[0], 40) << "from " << resident[0] << " MiB";
#endif
}

}  // namespace

namespace {

bool PlaysSound(PLAY_HANDLE player) {
  SOUND_STATUS status{};
  status.dwSize = sizeof status;
  return player != nullptr && QV_PLAY2_GetSoundStatus(player, &status) >= 0 && status.dwPlaying != 0;
}

// A live channel whose recording has sound plays it in the current cell,
// as the same recording opened as a file does.
TEST_F(DevicePane, ALiveChannelWithSoundPlaysItInTheCurrentCell) {
  ServeDevices(1, 1);
  Command(ID_VIEW_PICTURE_1 + 1);
  Frame().SelectCell(0);
  DEVICE_ITEM *embedded = AddEmbedded();
  ASSERT_NE(embedded, nullptr);
  TogglePreview(embedded);
  Frame().SelectCell(1);
  TogglePreview(AddBoard(1));
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1}); }));
  // Only the current cell is heard, whichever kind of device feeds it.
  for (int cell : {1, 0}) {
    Frame().SelectCell(cell);
    EXPECT_TRUE(PumpUntil([cell] { return PlaysSound(Frame().GetCell(cell).hPlayer.load()); }, 5000)) << cell;
    DWORD volume = 0;
    QV_PLAY2_GetVolume(Frame().GetCell(cell).hPlayer.load(), &volume);
    EXPECT_EQ(volume, 0xFFFFu) << cell;
    QV_PLAY2_GetVolume(Frame().GetCell(1 - cell).hPlayer.load(), &volume);
    EXPECT_EQ(volume, 0u) << cell;
  }
}

}  // namespace
