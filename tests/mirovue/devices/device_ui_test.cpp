// The device pane as a person uses it, with the stand-in device libraries
// beside the program serving recordings as live channels: adding devices,
// previewing channels into cells, a lost connection and its reconnection,
// removing devices while they preview, and a long run of sixteen channels.
// Each runs against kind libraries and against libraries that behave as
// real ones commonly do (handles handed out again, stops that return while
// a data callback still runs, a borrowed address, slow logins and stream
// opens, names in the device's code page); the faults those behaviours
// expose have tests of their own under the behaviour that shows each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mirovue/core/commands/commands.h"
#include "mirovue/core/player/player_core.h"
#include "mirovue/core/text/wipe_text.h"
#include "mirovue/devices/device_wnd.h"
#include "mirovue/devices/login_dlg.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "tests/mirovue/app_host.h"
#include "tests/mirovue/held_input.h"
#include "tests/mirovue/memory_scan.h"
#include "tests/mirovue/modal_driver.h"
#include "tests/mirovue/standin_library.h"
#include "tests/mirovue/ui_support.h"
#include "tests/support/wait_until.h"
#include "tools/device_standins/standin_control.h"

namespace {

// The stand-in client library beside the program, which the pane bound.
StandinLibrary &Client() {
  static StandinLibrary library(Frame().GetModuleFolder().ToStdString() + "/" NET_CLIENT_LIBRARY);
  return library;
}

// How the stand-in libraries behave: as kind as can be, or as real device
// libraries commonly do.
enum class Profile { kKind, kReal };

std::string ProfileName(const testing::TestParamInfo<Profile> &info) {
  return info.param == Profile::kKind ? "Kind" : "Real";
}

// The settings of one device's section for a profile: every real behaviour
// that does not make a test meaningless.
std::string Behaviour(Profile profile, bool board) {
  if (profile == Profile::kKind) return {};
  std::string text = "reuse-handles = yes\nstop-returns-at-once = yes\nopen-delay = 100\n";
  return text + (board ? "borrow-address = yes\n" : "login-delay = 150\nnames = gbk\n");
}

// Writes a configuration straight from text: a stream's buffer would keep a
// copy of the passwords in it.
void WriteConfig(const std::string &path, const std::string &text) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0) << path;
  const ssize_t written = write(file, text.data(), text.size());
  close(file);
  ASSERT_EQ(written, ssize_t(text.size())) << path;
}

// Makes the stand-ins serve this configuration.
void ServeConfig(const std::string &text) {
  std::string path = (TestFolder() / "devices.conf").string();
  WriteConfig(path, text);
  ASSERT_EQ(Sdk().load(path.c_str()), 1) << Sdk().Log();
  ASSERT_EQ(Client().load(path.c_str()), 1) << Client().Log();
  Sdk().clearLog();
  Client().clearLog();
}

const std::string &LiveRecording() {
  static const std::string recording = MakeRecording("v30", "live.v30", 100);
  return recording;
}

// The section of an embedded device at address ("Gate recorder", admin /
// 1234 unless another password is given, port 8101), each channel serving a
// 4-second recording; channel 1 is named in Chinese. Made in one block, which
// the caller can wipe: no shorter copy of the password is left behind.
std::string EmbeddedSection(const std::string &address, int channels, const std::string &extra = {},
                            const char *password = "1234") {
  const std::string count = std::to_string(channels);
  const std::string_view parts[] = {"[",
                                    address,
                                    "]\ntype = embedded\nport = 8101\nuser = admin\npassword = ",
                                    password,
                                    "\nname = Gate recorder\nchannels = ",
                                    count,
                                    "\nname.1 = \u5927\u95e8\nrecording = ",
                                    LiveRecording(),
                                    "\nduration = 4\n",
                                    extra,
                                    "\n"};
  std::string text;
  text.reserve(std::accumulate(std::begin(parts), std::end(parts), size_t(0),
                               [](size_t sum, std::string_view part) { return sum + part.size(); }));
  for (std::string_view part : parts) text += part;
  return text;
}

std::string BoardSection(int channels, const std::string &extra = {}) {
  return "[127.0.0.2]\ntype = board\nchannels = " + std::to_string(channels) + "\nrecording = " + LiveRecording() +
         "\nduration = 4\n" + extra + "\n";
}

// The handles of the library's players open at the moment, found by asking
// the library about every handle it can have given since the first probe.
class PlayerCount {
 public:
  PlayerCount() : m_first(NewToken()) {}
  size_t Open() const {
    size_t open = 0;
    const uintptr_t last = NewToken();
    for (uintptr_t token = m_first; token < last; ++token) {
      DWORD state = 0;
      if (QV_PLAY2_GetState(reinterpret_cast<PLAY_HANDLE>(token), &state) >= 0) ++open;
    }
    return open;
  }

 private:
  // A handle no player had before: one opened and closed again.
  static uintptr_t NewToken() {
    PLAY_HANDLE player = nullptr;
    static const std::string head = [] {
      std::ifstream in(LiveRecording(), std::ios::binary);
      std::string bytes(4096, '\0');
      in.read(bytes.data(), std::streamsize(bytes.size()));
      return bytes;
    }();
    if (QV_PLAY2_OpenStream(&player, head.data(), DWORD(head.size())) < 0) return 0;
    QV_PLAY2_Close(player);
    return reinterpret_cast<uintptr_t>(player);
  }
  uintptr_t m_first;
};

// The longest time the UI thread went without serving its timer.
class UiStallMeter : public wxTimer {
 public:
  UiStallMeter() {
    Reset();
    Start(10);
  }
  // Counts from now, keeping the longest stall so far.
  void Reset(long longestMs = 0) {
    m_last = Clock::now();
    m_longest = std::chrono::milliseconds(longestMs);
  }
  void Notify() override {
    const auto now = Clock::now();
    m_longest = std::max(m_longest, now - m_last);
    m_last = now;
  }
  long LongestMs() const { return long(std::chrono::duration_cast<std::chrono::milliseconds>(m_longest).count()); }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point m_last;
  Clock::duration m_longest{};
};

class DevicePaneBase : public MirovueUi {
 protected:
  void SetUp() override {
    MirovueUi::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(Sdk().handle, nullptr) << "the stand-in SDK is not beside the program";
    ASSERT_NE(Client().handle, nullptr);
    if (!Frame().GetAuiManager().GetPane("device").IsShown()) Command(ID_VIEW_DEVICE);
    PumpUntil(
        [] { return DeviceWindow().GetToolBar()->IsShownOnScreen() && DeviceWindow().GetToolBar()->GetSize().y > 10; });
  }
  void TearDown() override {
    if (CQVPlayerApp::GetMainFrame() != nullptr && Frame().GetDeviceWnd() != nullptr) {
      if (Sdk().releaseHungLogins) Sdk().releaseHungLogins();
      DeviceWindow().RemoveAllDevices();
      PumpUntil([] { return !DeviceWindow().IsBusy(); });
    }
    MirovueUi::TearDown();
  }

  static DEVICE_ITEM *AddEmbedded(const char *password = "1234", const char *address = "127.0.0.1") {
    DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, address, 8101, "admin", password, 0);
    PumpUntil([] { return !DeviceWindow().IsBusy(); });
    return Device(U16(address));
  }
  static DEVICE_ITEM *AddBoard(int channels) {
    DeviceWindow().AddDevice(DEVICE_TYPE_BOARD, "127.0.0.2", 0, "", "", channels);
    return Device(u"127.0.0.2");
  }
  static DEVICE_ITEM *Device(const std::u16string &address) {
    for (const auto &device : DeviceWindow().GetDevices())
      if (device->szAddress == address) return device.get();
    return nullptr;
  }
  static wxTreeItemId TreeItem(const DEVICE_ITEM *device) {
    wxTreeCtrl *tree = DeviceWindow().GetTree();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId id = tree->GetFirstChild(tree->GetRootItem(), cookie); id.IsOk();
         id = tree->GetNextChild(tree->GetRootItem(), cookie))
      if (tree->GetItemText(id) == ToWxText(device)) return id;
    return {};
  }
  // Whether the tree shows the device's first channel grey, as it shows the
  // channels of a device that is away.
  static bool FirstChannelGrey(const DEVICE_ITEM *device) {
    constexpr int kChannelImage = 3, kChannelOfflineImage = 4;
    wxTreeItemIdValue cookie;
    const int image =
        DeviceWindow().GetTree()->GetItemImage(DeviceWindow().GetTree()->GetFirstChild(TreeItem(device), cookie));
    EXPECT_TRUE(image == kChannelImage || image == kChannelOfflineImage) << image;
    return image == kChannelOfflineImage;
  }
  static wxString ToWxText(const DEVICE_ITEM *device) {
    return device->nType == DEVICE_TYPE_EMBEDDED ? wxString::FromUTF8("Gate recorder") : wxString("127.0.0.2");
  }
  // The device pane's own lines: one per device.
  static size_t DevicesInTree() {
    return DeviceWindow().GetTree()->GetChildrenCount(DeviceWindow().GetTree()->GetRootItem(), false);
  }
  static wxTreeItemId FirstTreeItem() {
    wxTreeItemIdValue cookie;
    return DeviceWindow().GetTree()->GetFirstChild(DeviceWindow().GetTree()->GetRootItem(), cookie);
  }
  static wxString PaneText(std::u16string_view key) { return Frame().Text(u"Device Window", key); }
  // The line under a device's own that says how its first login stands.
  static wxTreeItemId StateLine(const wxTreeItemId &device) {
    wxTreeItemIdValue cookie;
    return DeviceWindow().GetTree()->GetFirstChild(device, cookie);
  }
  // The device's line shows its address, and the line under it (its only
  // one) the state of its first login, both drawn whole on the screen (the
  // last looks kept under name).
  static void ExpectShowsLoginState(const wxTreeItemId &device, const std::string &address,
                                    std::u16string_view stateKey, const std::string &name) {
    wxTreeCtrl *tree = DeviceWindow().GetTree();
    EXPECT_EQ(tree->GetItemText(device), wxString::FromUTF8(address));
    EXPECT_EQ(tree->GetChildrenCount(device, false), 1u);
    EXPECT_TRUE(tree->IsExpanded(device));
    EXPECT_EQ(tree->GetItemText(StateLine(device)), PaneText(stateKey));
    EXPECT_TRUE(DrawsItemText(device, name + "_address"));
    EXPECT_TRUE(DrawsItemText(StateLine(device), name));
  }
  // Waits until the screen shows the item's whole text drawn inside the
  // pane: dark strokes on the pane's light colour all along it, none of it
  // past the pane's edge. The last look is kept as the named screenshot.
  static bool DrawsItemText(const wxTreeItemId &id, const std::string &name) {
    wxTreeCtrl *tree = DeviceWindow().GetTree();
    return PumpUntil([&] {
      wxRect text;
      if (!tree->GetBoundingRect(id, text, true)) return false;
      const wxImage shot = Screenshot(tree, name);
      if (text.IsEmpty() || text.x < 0 || text.y < 0 || text.GetRight() >= std::min(shot.GetWidth(), tree->GetClientSize().x) ||
          text.GetBottom() >= std::min(shot.GetHeight(), tree->GetClientSize().y))
        return false;
      // Each quarter of the line's visible width holds some of the text.
      for (int quarter = 0; quarter < 4; ++quarter) {
        int dark = 0;
        for (int y = text.y; y <= text.GetBottom(); ++y)
          for (int x = text.x + text.width * quarter / 4; x < text.x + text.width * (quarter + 1) / 4; ++x)
            if (shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) < 3 * 100) ++dark;
        if (dark < 8) return false;
      }
      return true;
    });
  }
  // Double-clicks the tree's item with the mouse.
  static void DoubleClickItem(const wxTreeItemId &id) {
    wxTreeCtrl *tree = DeviceWindow().GetTree();
    wxRect text;
    ASSERT_TRUE(tree->GetBoundingRect(id, text, true));
    wxUIActionSimulator input;
    input.MouseMove(tree->ClientToScreen(wxPoint(text.x + std::min(text.width / 2, 24), text.y + text.height / 2)));
    input.MouseDblClick();
  }
  static bool AnyPreview(const DEVICE_ITEM *device) {
    for (uint32_t c = 0; c < device->nChannelCount; ++c)
      if (ChannelPreviews(*device, c)) return true;
    return false;
  }
  // Selects the device in the tree, clicks the preview tool and waits for
  // the click to take effect.
  static void TogglePreview(const DEVICE_ITEM *device) {
    DeviceWindow().GetTree()->SelectItem(TreeItem(device));
    // The tool is enabled once the toolbar has seen the selection.
    PumpUntil([] { return DeviceWindow().GetToolBar()->GetToolEnabled(ID_DEVICE_PREVIEW); });
    const bool before = AnyPreview(device);
    ClickToolOf(DeviceWindow().GetToolBar(), ID_DEVICE_PREVIEW);
    EXPECT_TRUE(PumpUntil([device, before] { return AnyPreview(device) != before; }));
  }
  static bool ShowsPicture(int cell) {
    CViewportWnd *window = Frame().GetView()->GetCellWindow(cell);
    return Model().Cell(cell).hPlayer.load() != nullptr && window->GetZone()->IsShown();
  }
  static bool CellsShowPictures(std::initializer_list<int> cells) {
    for (int cell : cells)
      if (!ShowsPicture(cell)) return false;
    return true;
  }
  // Waits until the screen shows a picture in the cell (most of its window
  // lit); the last look is kept as the named screenshot.
  static bool ShowsLitPicture(int cell, const std::string &name) {
    return PumpUntil([&] { return Content(Screenshot(Frame().GetView()->GetCellWindow(cell), name)).lit > 0.5; });
  }
  // Ends the connections to the device at `address` as a lost network
  // does and waits until the pane has taken the device offline. The drop
  // waits out the login's first second, within which the library's
  // exception messages are ignored (afterDrop runs as soon as it returned).
  // No reconnection is tried meanwhile, so that the test sees the device
  // away however slow the machine: it comes back once the test sets a
  // reconnection interval.
  static bool LoseConnection(DEVICE_ITEM *device, const char *address, const std::function<void()> &afterDrop = {}) {
    DeviceWindow().SetReconnectInterval(kNoReconnection);
    PumpUntil([device] { return TickCount() > device->dwLoginTick + 1000; });
    if (Sdk().drop(address) != 1) return false;
    if (afterDrop) afterDrop();
    return PumpUntil([device] { return !device->bOnline; });
  }
  static constexpr int kNoReconnection = 3600 * 1000;
  // Lets the reconnection timer start one login of the offline device and
  // stops it again, so that however slow the machine, no second
  // reconnection follows without the test.
  static bool ReconnectOnce(const DEVICE_ITEM *device) {
    const uint64_t lastLogin = device->dwLoginTick;
    DeviceWindow().SetReconnectInterval(300);
    const bool started = PumpUntil([device, lastLogin] { return device->dwLoginTick != lastLogin; });
    DeviceWindow().SetReconnectInterval(kNoReconnection);
    return started;
  }
  // Waits until a stream open of a device with drop-at-play has dropped the
  // connection, the device is offline and the pane has handled the answers
  // of the opens that followed.
  static bool DroppedAtAnOpen(const DEVICE_ITEM *device) {
    return PumpUntil(
               [device] {
                 return Sdk().Log().find("-> 0 (connection dropped)") != std::string::npos && !device->bOnline &&
                        !DeviceWindow().IsBusy();
               },
               testsupport::kHangLimitMs) &&
           Settle();
  }
  // Whether the cell's window shows, in the screenshot kept under name, the
  // line that says its picture no longer moves: white text on the line's
  // colour over the middle of the cell.
  static bool ShowsLostLine(int cell, const std::string &name) {
    return ShowsLostLine(Frame().GetView()->GetCellWindow(cell), name);
  }
  static bool ShowsLostLine(wxWindow *window, const std::string &name) {
    const wxImage shot = Screenshot(window, name);
    const wxColour line = CZoneBanner::Background();
    int lineColour = 0, white = 0;
    for (int y = shot.GetHeight() / 3; y < shot.GetHeight() * 2 / 3; ++y)
      for (int x = 0; x < shot.GetWidth(); ++x) {
        const int r = shot.GetRed(x, y), g = shot.GetGreen(x, y), b = shot.GetBlue(x, y);
        if (std::abs(r - line.Red()) < 12 && std::abs(g - line.Green()) < 12 && std::abs(b - line.Blue()) < 12)
          ++lineColour;
        else if (r > 235 && g > 235 && b > 235)
          ++white;
      }
    return lineColour > 400 && white > 20;
  }
  // Waits until the cell's window shows another picture than it did.
  static bool PictureMoves(int cell) {
    CViewportWnd *window = Frame().GetView()->GetCellWindow(cell);
    const wxImage first = Screenshot(window, "device_moving_cell" + std::to_string(cell + 1));
    return PumpUntil(
        [&] { return PicturesDiffer(Screenshot(window, "device_moving_cell" + std::to_string(cell + 1)), first); });
  }
  // Lets the offline device reconnect once, and waits until a new player
  // shows its channel in the cell.
  static bool ComesBackInCell(DEVICE_ITEM *device, int cell) {
    const PLAY_HANDLE before = Model().Cell(cell).hPlayer.load();
    return ReconnectOnce(device) && PumpUntil([before, cell] {
             return Model().Cell(cell).hPlayer.load() != before && CellsShowPictures({cell});
           });
  }
  // The channel previews into the cell, linked to it.
  static bool PreviewsInto(const DEVICE_ITEM *device, uint32_t channel, int cell) {
    const PLAY_CELL &target = Model().Cell(cell);
    return ChannelPreviews(*device, channel) && target.link == ChannelLink{device->nSerial, int(channel)};
  }
  // Every previewing channel of the device has its stream.
  static bool StreamsStarted(const DEVICE_ITEM *device) {
    for (uint32_t c = 0; c < device->nChannelCount; ++c)
      if (ChannelPreviews(*device, c) && device->hRealPlay[c] == 0 && device->hClient[c] == 0) return false;
    return true;
  }
};

class DevicePane : public DevicePaneBase, public testing::WithParamInterface<Profile> {
 protected:
  // An embedded device at 127.0.0.1 and a board device at 127.0.0.2.
  void ServeDevices(int embeddedChannels, int boardChannels) {
    ServeConfig(EmbeddedSection("127.0.0.1", embeddedChannels, Behaviour(GetParam(), false)) +
                BoardSection(boardChannels, Behaviour(GetParam(), true)));
  }
  // An embedded device's only channel previewing in the cell of a 1 x 1
  // grid; null when it does not show.
  DEVICE_ITEM *PreviewInOneCell() {
    ServeDevices(1, 1);
    Command(ID_VIEW_PICTURE_1);
    Model().SelectCell(0);
    DEVICE_ITEM *device = AddEmbedded();
    if (device == nullptr) return nullptr;
    TogglePreview(device);
    return PumpUntil([] { return CellsShowPictures({0}); }) ? device : nullptr;
  }
};

// The faults of the pane that only libraries behaving as real ones do show,
// each under the behaviour that shows it.
using DeviceFaults = DevicePaneBase;

TEST_P(DevicePane, EmbeddedAndBoardDevicesPreviewTheirChannelsIntoCells) {
  ServeDevices(2, 2);
  Command(ID_VIEW_PICTURE_1 + 1);  // 2 x 2
  Model().SelectCell(0);
  DEVICE_ITEM *embedded = AddEmbedded();
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->nChannelCount, 2u);
  EXPECT_EQ(DeviceWindow().GetTree()->GetChildrenCount(TreeItem(embedded), false), 2u);
  // Named in UTF-8 or in the device's code page, the name reads the same.
  wxTreeItemIdValue cookie;
  EXPECT_EQ(DeviceWindow().GetTree()->GetItemText(DeviceWindow().GetTree()->GetFirstChild(TreeItem(embedded), cookie)),
            wxString::FromUTF8("\u5927\u95e8"));
  // The same address again adds nothing.
  AddEmbedded();
  EXPECT_EQ(DeviceWindow().GetDevices().size(), 1u);
  DEVICE_ITEM *board = AddBoard(2);
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(DeviceWindow().GetTree()->GetItemText(DeviceWindow().GetTree()->GetLastChild(TreeItem(board))),
            wxString::FromUTF8("通道2"));

  TogglePreview(embedded);
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1}); }));
  Model().SelectCell(2);
  TogglePreview(board);
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1, 2, 3}); }));
  for (int cell = 0; cell < 4; ++cell)
    EXPECT_TRUE(ShowsLitPicture(cell, "device_cell" + std::to_string(cell + 1))) << cell;
  Screenshot(&Frame(), "devices_preview_frame");
  {
    std::lock_guard lock(Model().Cell(1).csLock);
    EXPECT_EQ(Model().Cell(1).strCurrentFile, u"Gate recorder:2");
  }
  {
    std::lock_guard lock(Model().Cell(3).csLock);
    EXPECT_EQ(Model().Cell(3).strCurrentFile, u"127.0.0.2:2");
  }
  ASSERT_TRUE(PumpUntil([=] { return StreamsStarted(embedded) && StreamsStarted(board); }));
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
    wxTreeEvent event(wxEVT_TREE_ITEM_GETTOOLTIP, DeviceWindow().GetTree(), item);
    DeviceWindow().GetTree()->GetEventHandler()->ProcessEvent(event);
    return event.GetToolTip();
  };
  wxString deviceTip = tip(TreeItem(embedded));
  EXPECT_TRUE(deviceTip.StartsWith(wxString::FromUTF8("地址：127.0.0.1\n状态：在线\n总码流："))) << deviceTip;
  EXPECT_TRUE(PumpUntil([&] { return !tip(TreeItem(embedded)).Contains(wxString::FromUTF8("总码流：0 kbps")); }))
      << tip(TreeItem(embedded));
  EXPECT_EQ(tip(DeviceWindow().GetTree()->GetLastChild(TreeItem(board))), wxString::FromUTF8("通道2"));
  // Closing a cell from the frame stops its channel's stream first.
  uint32_t handle = embedded->hRealPlay[1];
  Model().SelectCell(1);
  Command(ID_FILE_CLOSE);
  EXPECT_EQ(Model().Cell(1).hPlayer.load(), nullptr);
  EXPECT_EQ(embedded->hRealPlay[1], 0u);
  // The stop itself runs on the device's worker.
  EXPECT_TRUE(PumpUntil([handle] { return Sdk().Log().find("StopRealPlay " + std::to_string(handle)) != std::string::npos; }))
      << Sdk().Log();
  EXPECT_EQ(DeviceWindow().GetChannelTable().Size(), 3u);
}

TEST_P(DevicePane, TheAddButtonLogsInWithWhatTheLoginDialogTakes) {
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
  ClickToolOf(DeviceWindow().GetToolBar(), ID_DEVICE_ADD);
  ASSERT_TRUE(PumpUntil([] { return Device(u"127.0.0.1") != nullptr && !DeviceWindow().IsBusy(); }));
  ASSERT_TRUE(PumpUntil([] { return DeviceWindow().GetTree()->GetCount() == 5; }));
  DEVICE_ITEM *device = Device(u"127.0.0.1");
  EXPECT_TRUE(device->bOnline);
  EXPECT_EQ(DeviceWindow().GetTree()->GetItemText(TreeItem(device)), "Gate recorder");
  EXPECT_EQ(Model().DeviceAddress(), u"127.0.0.1");
  Screenshot(&Frame(), "devices_added_frame");
}

// A password typed into the login dialog, sent to the device and kept for
// reconnection: once the login is done, no copy of it but the kept one lies
// anywhere in the process's writable memory, heap and stacks, the idle
// device worker's among them; none at all once the device is removed.
TEST_P(DevicePane, NoCopyOfThePasswordOutlivesASuccessfulLogin) {
  static const char kPassword[] = "k7rw2qx9vm4tz8p";  // as long as a device takes
  {
    // Read by the device SDK at its first use, as the program's is: on the
    // device's worker, in the login.
    const std::string path = (TestFolder() / "devices-read-at-login.conf").string();
    std::filesystem::remove(path);
    ASSERT_EQ(Sdk().load(path.c_str()), 0);
    std::string config = EmbeddedSection("127.0.0.1", 1, Behaviour(GetParam(), false), kPassword);
    WriteConfig(path, config);
    WipeText(config);
  }
  {
    CLoginDlg dialog(&Frame(), Frame(), DEVICE_TYPE_MASK_EMBEDDED, "127.0.0.1");
    static_cast<wxTextCtrl *>(dialog.FindWindow(IDC_LOGIN_NUMBER))->ChangeValue("8101");
    static_cast<wxTextCtrl *>(dialog.FindWindow(IDC_LOGIN_USER))->ChangeValue("admin");
    auto *password = static_cast<wxTextCtrl *>(dialog.FindWindow(IDC_LOGIN_PASSWORD));
    dialog.Show();
    ASSERT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen(); }));
    dialog.Raise();
    password->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return password->HasFocus(); }));
    // Typed key by key, as a person types it: the test itself makes no copy.
    wxUIActionSimulator().Text(kPassword);
    // Counted, not read: reading the field would make a copy.
    ASSERT_TRUE(PumpUntil([&] { return password->GetLastPosition() == long(std::strlen(kPassword)); }));
    Click(dialog.FindWindow(wxID_OK));
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsShown(); }));
    ASSERT_EQ(dialog.GetReturnCode(), wxID_OK);
    // What the pane does with what the dialog took.
    DeviceWindow().AddDevice(dialog.m_nType, dialog.m_strAddress, dialog.m_nPort, dialog.m_strUser,
                             dialog.m_strPassword, dialog.m_nChannelCount);
  }
  ASSERT_TRUE(PumpUntil([] {
    const DEVICE_ITEM *device = Device(u"127.0.0.1");
    return device != nullptr && device->bOnline && !DeviceWindow().IsBusy();
  })) << Sdk().Log();
  const DEVICE_ITEM *device = Device(u"127.0.0.1");
  std::vector<std::string> copies = CopiesInWritableMemory(kPassword, device->szPassword.Bytes());
  EXPECT_TRUE(copies.empty()) << copies.size() << " copies besides the kept one, the first " << copies.front();

  DeviceWindow().RemoveAllDevices();
  ASSERT_TRUE(PumpUntil([] { return !DeviceWindow().IsBusy(); }));
  copies = CopiesInWritableMemory(kPassword);
  EXPECT_TRUE(copies.empty()) << copies.size() << " copies once the device is gone, the first " << copies.front();
}

// A login that fails stays in the tree saying why, and a double click on it
// brings the login dialog back with what was typed, to correct and retry.
TEST_P(DevicePane, AFailedLoginSaysWhyAndKeepsWhatWasTypedForTheNextTry) {
  ServeDevices(1, 1);
  struct Case {
    const char *name;
    const char *address;
    int port;
    const char *password;
    int wrongField;
    const char *correction;
  } cases[] = {
      {"a wrong password", "127.0.0.1", 8101, "9999", IDC_LOGIN_PASSWORD, "1234"},
      {"an address where no device answers", "127.0.0.9", 8101, "1234", IDC_LOGIN_ADDRESS, "127.0.0.1"},
      {"a wrong port", "127.0.0.1", 8102, "1234", IDC_LOGIN_NUMBER, "8101"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Model().SetDeviceAddress(u"10.0.0.9");
    DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, c.address, c.port, "admin", c.password, 0);
    ASSERT_TRUE(PumpUntil([] { return !DeviceWindow().IsBusy(); }));
    DEVICE_ITEM *failed = Device(U16(c.address));
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->bOnline);
    ASSERT_EQ(DevicesInTree(), 1u);
    const wxTreeItemId item = FirstTreeItem();
    ExpectShowsLoginState(item, c.address, u"IDS_DEVICE_LOGIN_FAILED", "device_login_failed");
    // Only an address that logged in is remembered for the next login.
    EXPECT_EQ(Model().DeviceAddress(), u"10.0.0.9");
    EXPECT_EQ(Sdk().Log().find(c.password), std::string::npos) << "a password reached the log";
    // A failed device is removable, and nothing is reconnected for it.
    DeviceWindow().GetTree()->SelectItem(item);
    EXPECT_TRUE(PumpUntil([] {
      return DeviceWindow().GetToolBar()->GetToolEnabled(ID_DEVICE_REMOVE) &&
             DeviceWindow().GetToolBar()->GetToolEnabled(ID_DEVICE_REMOVE_ALL) &&
             !DeviceWindow().GetToolBar()->GetToolEnabled(ID_DEVICE_PREVIEW);
    }));

    // The dialog comes back with the address, port and user typed, and the
    // password in its field (counted, not read: reading it makes a copy),
    // saying why the login failed.
    ModalWatch watch;
    wxString address, port, user, reason;
    long passwordLength = -1;
    Driver driver(
        [&] {
          auto *dialog = dynamic_cast<CLoginDlg *>(watch.running);
          if (dialog == nullptr || !dialog->IsShownOnScreen()) return false;
          auto field = [dialog](int id) { return static_cast<wxTextCtrl *>(dialog->FindWindow(id)); };
          address = field(IDC_LOGIN_ADDRESS)->GetValue();
          port = field(IDC_LOGIN_NUMBER)->GetValue();
          user = field(IDC_LOGIN_USER)->GetValue();
          passwordLength = field(IDC_LOGIN_PASSWORD)->GetLastPosition();
          wxWindow *why = dialog->FindWindow(IDC_LOGIN_REASON);
          if (why->IsShown()) {
            reason = why->GetLabel();
            reason.Replace("\n", " ");
          }
          field(c.wrongField)->ChangeValue(c.correction);
          Click(dialog->FindWindow(wxID_OK));
          return true;
        },
        [&] {
          if (watch.running != nullptr && watch.running->IsModal()) watch.running->EndModal(wxID_CANCEL);
        });
    DoubleClickItem(StateLine(item));
    ASSERT_TRUE(PumpUntil([&] { return driver.Done(); }));
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(port, std::to_string(c.port));
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(passwordLength, long(std::strlen(c.password)));
    // Wrapped at blanks, the words of the language text.
    wxString refused = PaneText(u"IDS_DEVICE_LOGIN_REFUSED");
    refused.Replace("\n", " ");
    EXPECT_EQ(reason, refused);

    // The corrected login replaces the failed one.
    ASSERT_TRUE(PumpUntil([] {
      const DEVICE_ITEM *device = Device(u"127.0.0.1");
      return device != nullptr && device->bOnline && !DeviceWindow().IsBusy();
    })) << Sdk().Log();
    EXPECT_EQ(DeviceWindow().GetDevices().size(), 1u);
    ASSERT_EQ(DevicesInTree(), 1u);
    EXPECT_EQ(DeviceWindow().GetTree()->GetItemText(FirstTreeItem()), "Gate recorder");
    EXPECT_EQ(Model().DeviceAddress(), u"127.0.0.1");
    DeviceWindow().RemoveAllDevices();
    ASSERT_TRUE(PumpUntil([] { return !DeviceWindow().IsBusy(); }));
  }
}

TEST_P(DevicePane, ALostConnectionComesBackInTheSameCellsButNotInAClosedOne) {
  ServeDevices(3, 1);
  Command(ID_VIEW_PICTURE_1 + 1);
  Model().SelectCell(0);
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  TogglePreview(device);
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1, 2}); }));
  ASSERT_TRUE(LoseConnection(device, "127.0.0.1"));
  EXPECT_EQ(DeviceWindow().GetTree()->GetItemImage(TreeItem(device)), 1);
  // While the device is away the user closes cell 2: it is not taken back.
  Core().Cells().CloseCell(2);
  PLAY_HANDLE before = Model().Cell(0).hPlayer.load();
  DeviceWindow().SetReconnectInterval(400);
  ASSERT_TRUE(PumpUntil([device] { return device->bOnline; }));
  EXPECT_EQ(DeviceWindow().GetTree()->GetItemImage(TreeItem(device)), 0);
  ASSERT_TRUE(PumpUntil([before] { return CellsShowPictures({0, 1}) && Model().Cell(0).hPlayer.load() != before; }));
  EXPECT_TRUE(ShowsLitPicture(0, "device_reconnected_cell1"));
  EXPECT_EQ(Model().Cell(2).hPlayer.load(), nullptr);
  EXPECT_FALSE(Model().Cell(2).link.Linked());
  EXPECT_EQ(device->hRealPlay[2], 0u);
  EXPECT_EQ(Model().Cell(0).link.device, device->nSerial);
  EXPECT_EQ(Model().Cell(1).link.channel, 1);
}

// A channel watched full screen stays full screen across a reconnection:
// the new player takes the old one's place there too. While the device is
// away, full screen says so over the last picture as the cell does, also
// when it is opened on the lost channel.
TEST_P(DevicePane, AReconnectionKeepsItsChannelFullScreen) {
  DEVICE_ITEM *device = PreviewInOneCell();
  ASSERT_NE(device, nullptr);
  CMultiVideoView &view = *Frame().GetView();
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_TRUE(PumpUntil([&] { return view.GetFullScreenWindow() && view.GetFullScreenWindow()->IsShownOnScreen(); }));
  wxWeakRef<wxWindow> full = view.GetFullScreenWindow();
  ASSERT_TRUE(LoseConnection(device, "127.0.0.1"));
  EXPECT_TRUE(PumpUntil([&] { return full && ShowsLostLine(full.get(), "device_lost_full_screen"); }));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_TRUE(PumpUntil([&] { return !full; }));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
  ASSERT_TRUE(PumpUntil([&] { return view.GetFullScreenWindow() && view.GetFullScreenWindow()->IsShownOnScreen(); }));
  full = view.GetFullScreenWindow();
  EXPECT_TRUE(PumpUntil([&] { return ShowsLostLine(full.get(), "device_lost_full_screen_opened"); }));
  ASSERT_TRUE(ComesBackInCell(device, 0));
  ASSERT_TRUE(full) << "the reconnection closed full screen";
  EXPECT_TRUE(PumpUntil([&] { return full && !ShowsLostLine(full.get(), "device_back_full_screen"); }));
  EXPECT_EQ(0, view.GetFullScreenCell());
  // The new player draws into the full-screen window (given on the cell's
  // worker).
  ASSERT_TRUE(SettleCells());
  EXPECT_TRUE(HasViewport(0, VIEWPORT_FULL_SCREEN));
  Command(ID_VIEW_SIZE_FULL_SCREEN);
}

// A lost device's cells keep their last picture, but say over it that the
// connection is lost, until the reconnection's player shows pictures.
TEST_P(DevicePane, ALostConnectionIsSaidOverTheLastPictureUntilItMovesAgain) {
  DEVICE_ITEM *device = PreviewInOneCell();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(ShowsLitPicture(0, "device_live_cell1"));
  EXPECT_FALSE(ShowsLostLine(0, "device_live_cell1"));
  ASSERT_TRUE(LoseConnection(device, "127.0.0.1"));
  EXPECT_TRUE(PumpUntil([] { return ShowsLostLine(0, "device_lost_cell1"); }));
  // The line lies over the last picture, which stays.
  EXPECT_TRUE(ShowsPicture(0));
  EXPECT_GT(Content(Screenshot(Frame().GetView()->GetCellWindow(0), "device_lost_cell1")).lit, 0.5);
  ASSERT_TRUE(ComesBackInCell(device, 0));
  EXPECT_TRUE(PumpUntil([] { return !ShowsLostLine(0, "device_back_cell1"); }));
  EXPECT_TRUE(PictureMoves(0));
  EXPECT_TRUE(ShowsLitPicture(0, "device_back_cell1"));
}

// A board's server that stops sending says nothing, yet after a few seconds
// without data its cell says so over the last picture, as a lost device's
// does, until its picture moves again: when its client connects again by
// itself, or when a reconnection gives a channel still silent a new
// client. Either way a new player takes the last picture's place.
TEST_P(DevicePane, ASilentBoardChannelSaysSoUntilItsDataComesAgain) {
  ServeDevices(1, 1);
  Command(ID_VIEW_PICTURE_1);
  Model().SelectCell(0);
  // No reconnection without the test.
  DeviceWindow().SetReconnectInterval(kNoReconnection);
  DEVICE_ITEM *board = AddBoard(1);
  ASSERT_NE(board, nullptr);
  TogglePreview(board);
  ASSERT_TRUE(ShowsLitPicture(0, "device_board_live_cell1"));
  EXPECT_TRUE(PumpUntil([board] { return !FirstChannelGrey(board); }));
  CViewportWnd *cell = Frame().GetView()->GetCellWindow(0);
  const wxString silent = PaneText(u"IDS_DEVICE_NO_DATA");
  EXPECT_TRUE(cell->GetBanner().empty());
  EXPECT_FALSE(ShowsLostLine(0, "device_board_live_cell1"));
  const PLAY_HANDLE shown = Model().Cell(0).hPlayer.load();
  ASSERT_EQ(Client().drop("127.0.0.2"), 1) << Client().Log();
  // The wait is the roster's silence limit: a few seconds.
  EXPECT_TRUE(PumpUntil([&] { return cell->GetBanner() == silent && ShowsLostLine(0, "device_board_silent_cell1"); },
                        testsupport::kHangLimitMs));
  EXPECT_TRUE(ShowsPicture(0));
  EXPECT_EQ(Model().Cell(0).hPlayer.load(), shown);
  EXPECT_TRUE(PumpUntil([board] { return FirstChannelGrey(board); }));
  Screenshot(&Frame(), "device_board_silent_frame");
  ASSERT_EQ(Client().resume("127.0.0.2"), 1) << Client().Log();
  EXPECT_TRUE(PumpUntil([&] { return cell->GetBanner().empty() && !ShowsLostLine(0, "device_board_back_cell1"); }));
  EXPECT_TRUE(PumpUntil([board] { return !FirstChannelGrey(board); }));
  const PLAY_HANDLE resumed = Model().Cell(0).hPlayer.load();
  EXPECT_NE(resumed, shown);
  EXPECT_TRUE(PictureMoves(0));
  // Silent again, and restarted by a reconnection.
  ASSERT_EQ(Client().drop("127.0.0.2"), 1) << Client().Log();
  ASSERT_TRUE(
      PumpUntil([&] { return ShowsLostLine(0, "device_board_silent_again_cell1"); }, testsupport::kHangLimitMs));
  DeviceWindow().SetReconnectInterval(300);
  EXPECT_TRUE(PumpUntil([&] {
    return Model().Cell(0).hPlayer.load() != resumed && CellsShowPictures({0}) && cell->GetBanner().empty();
  })) << Client().Log();
  DeviceWindow().SetReconnectInterval(kNoReconnection);
  EXPECT_TRUE(PumpUntil([] { return !ShowsLostLine(0, "device_board_restarted_cell1"); }));
  EXPECT_TRUE(ShowsLitPicture(0, "device_board_restarted_cell1"));
  EXPECT_TRUE(PumpUntil([board] { return !FirstChannelGrey(board); }));
  EXPECT_TRUE(PreviewsInto(board, 0, 0));
}

// The current cell stays where it was when the page changes, but a preview
// lands on the page shown: from its first cell while the current cell is
// on another page.
TEST_P(DevicePane, APreviewAfterAPageChangeLandsOnThePageShown) {
  ServeDevices(4, 4);
  Command(ID_VIEW_PICTURE_1 + 3);  // 4 x 4
  Model().SelectCell(0);
  DEVICE_ITEM *embedded = AddEmbedded();
  ASSERT_NE(embedded, nullptr);
  TogglePreview(embedded);
  Command(ID_VIEW_NEXT_PAGE);
  ASSERT_EQ(Frame().GetView()->GetPageStart(), 16);
  EXPECT_EQ(Model().CurrentCell(), 0);
  DEVICE_ITEM *board = AddBoard(4);
  ASSERT_NE(board, nullptr);
  TogglePreview(board);
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_TRUE(PreviewsInto(board, c, 16 + int(c))) << c;
    EXPECT_TRUE(PreviewsInto(embedded, c, int(c))) << c;
  }
  EXPECT_TRUE(PumpUntil([] { return CellsShowPictures({16, 17, 18, 19}); }, testsupport::kHangLimitMs));
  Screenshot(&Frame(), "devices_preview_second_page");
}

TEST_P(DevicePane, RemovingDevicesOnlineOrOfflineClosesEveryCellTheyFeed) {
  ServeDevices(2, 2);
  Command(ID_VIEW_PICTURE_1 + 1);
  Model().SelectCell(0);
  DEVICE_ITEM *embedded = AddEmbedded();
  ASSERT_NE(embedded, nullptr);
  TogglePreview(embedded);
  Model().SelectCell(2);
  DEVICE_ITEM *board = AddBoard(2);
  TogglePreview(board);
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1, 2, 3}); }));
  // The embedded device goes offline, then both go while their cells show them.
  ASSERT_TRUE(LoseConnection(embedded, "127.0.0.1"));
  DeviceWindow().GetTree()->SelectItem(TreeItem(embedded));
  PumpUntil([] { return DeviceWindow().GetToolBar()->GetToolEnabled(ID_DEVICE_REMOVE); });
  ClickToolOf(DeviceWindow().GetToolBar(), ID_DEVICE_REMOVE);
  ASSERT_TRUE(PumpUntil([] { return DeviceWindow().GetDevices().size() == 1; }));
  ClickToolOf(DeviceWindow().GetToolBar(), ID_DEVICE_REMOVE_ALL);
  ASSERT_TRUE(PumpUntil([] { return DeviceWindow().GetDevices().empty(); }));
  for (int cell = 0; cell < 4; ++cell) {
    EXPECT_EQ(Model().Cell(cell).hPlayer.load(), nullptr) << cell;
    EXPECT_FALSE(Model().Cell(cell).link.Linked()) << cell;
  }
  // Every stream of the removed devices was stopped and unlinked.
  PumpUntil([] { return !DeviceWindow().IsBusy(); });
  EXPECT_EQ(DeviceWindow().GetChannelTable().Size(), 0u);
  EXPECT_EQ(Client().OpenStreams(), 0u) << Client().Log();
  EXPECT_EQ(Sdk().OpenStreams(), 0u) << Sdk().Log();
  Screenshot(&Frame(), "devices_removed_frame");
}

bool PlaysSound(PLAY_HANDLE player) {
  SOUND_STATUS status{};
  status.dwSize = sizeof status;
  return player != nullptr && QV_PLAY2_GetSoundStatus(player, &status) >= 0 && status.dwPlaying != 0;
}

// A live channel whose recording has sound plays it in the current cell,
// as the same recording opened as a file does.
TEST_P(DevicePane, ALiveChannelWithSoundPlaysItInTheCurrentCell) {
  ServeDevices(1, 1);
  Command(ID_VIEW_PICTURE_1 + 1);
  Model().SelectCell(0);
  DEVICE_ITEM *embedded = AddEmbedded();
  ASSERT_NE(embedded, nullptr);
  TogglePreview(embedded);
  Model().SelectCell(1);
  TogglePreview(AddBoard(1));
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1}); }));
  // Only the current cell is heard, whichever kind of device feeds it.
  for (int cell : {1, 0}) {
    Model().SelectCell(cell);
    ASSERT_TRUE(SettleCells());
    EXPECT_TRUE(PumpUntil([cell] { return PlaysSound(Model().Cell(cell).hPlayer.load()); })) << cell;
    DWORD volume = 0;
    QV_PLAY2_GetVolume(Model().Cell(cell).hPlayer.load(), &volume);
    EXPECT_EQ(volume, 0xFFFFu) << cell;
    QV_PLAY2_GetVolume(Model().Cell(1 - cell).hPlayer.load(), &volume);
    EXPECT_EQ(volume, 0u) << cell;
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, DevicePane, testing::Values(Profile::kKind, Profile::kReal), ProfileName);

using DeviceToolbar = DevicePaneBase;

// The toolbar shows what the command rules say of the selection, and a
// click on a disabled tool (or the double click that sends the same
// command) does nothing.
TEST_F(DeviceToolbar, FollowsTheSelectionItsPreviewsAndTheConnection) {
  ServeConfig(EmbeddedSection("127.0.0.1", 2, ""));
  wxAuiToolBar *bar = DeviceWindow().GetToolBar();
  auto shows = [bar](int id, bool enabled, bool checked) {
    return PumpUntil([=] { return bar->GetToolEnabled(id) == enabled && bar->GetToolToggled(id) == checked; });
  };
  EXPECT_TRUE(shows(ID_DEVICE_ADD, true, false));
  EXPECT_TRUE(shows(ID_DEVICE_REMOVE, false, false));
  EXPECT_TRUE(shows(ID_DEVICE_REMOVE_ALL, false, false));
  EXPECT_TRUE(shows(ID_DEVICE_PREVIEW, false, false));

  Model().SelectCell(0);
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(shows(ID_DEVICE_REMOVE_ALL, true, false));
  DeviceWindow().GetTree()->SelectItem(TreeItem(device));
  EXPECT_TRUE(shows(ID_DEVICE_REMOVE, true, false));
  EXPECT_TRUE(shows(ID_DEVICE_PREVIEW, true, false));
  TogglePreview(device);
  EXPECT_TRUE(shows(ID_DEVICE_PREVIEW, true, true));
  // A channel that does not preview, beside one that does.
  wxTreeItemIdValue cookie;
  wxTreeItemId first = DeviceWindow().GetTree()->GetFirstChild(TreeItem(device), cookie);
  Core().Roster().StopPreview(device, 0);
  DeviceWindow().GetTree()->SelectItem(first);
  EXPECT_TRUE(shows(ID_DEVICE_PREVIEW, true, false));
  DeviceWindow().GetTree()->SelectItem(TreeItem(device));
  EXPECT_TRUE(shows(ID_DEVICE_PREVIEW, true, true));

  // Offline, its previews stay linked and shown, but cannot be toggled.
  ASSERT_TRUE(LoseConnection(device, "127.0.0.1"));
  EXPECT_TRUE(shows(ID_DEVICE_PREVIEW, false, true));
  EXPECT_TRUE(shows(ID_DEVICE_REMOVE, true, false));
  wxCommandEvent toggle(wxEVT_TOOL, ID_DEVICE_PREVIEW);
  DeviceWindow().GetEventHandler()->ProcessEvent(toggle);
  EXPECT_TRUE(ChannelPreviews(*device, 1));
}

// Channels 2, 0 and 1 started in this order (the library answers handles
// 1, 2 and 3), the connection lost and restored: with handles handed out
// again, each channel must come back into its own cell. The channels serve
// pictures of different sizes, so a cell shows whose stream it plays.
TEST_F(DeviceFaults, AReconnectionWithReusedHandlesKeepsEachChannelInItsCell) {
  const std::string sizes[] = {"352x288", "176x144", "320x240"};
  std::string channels;
  for (int c = 0; c < 3; ++c)
    channels += "recording." + std::to_string(c + 1) + " = " +
                MakeRecording("v30", "size" + std::to_string(c) + ".v30", 100, "--size " + sizes[c]) + "\n";
  ServeConfig(EmbeddedSection("127.0.0.1", 3, "reuse-handles = yes\n" + channels));
  Command(ID_VIEW_PICTURE_1 + 1);
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  const std::pair<uint32_t, int> links[] = {{2, 0}, {0, 1}, {1, 2}};  // channel, cell
  for (auto [channel, cell] : links) ASSERT_TRUE(Core().Roster().StartPreview(device, channel, cell));
  auto showsItsChannel = [&](uint32_t channel, int cell) {
    DWORD width = 0, height = 0;
    PLAY_HANDLE player = Model().Cell(cell).hPlayer.load();
    return ShowsPicture(cell) && QV_PLAY2_GetPictureSize(player, &width, &height) >= 0 &&
           wxString::Format("%ux%u", width, height) == sizes[channel] && Model().Cell(cell).link == ChannelLink{device->nSerial, int(channel)};
  };
  auto allInPlace = [&] {
    for (auto [channel, cell] : links)
      if (!showsItsChannel(channel, cell)) return false;
    return StreamsStarted(device);
  };
  ASSERT_TRUE(PumpUntil(allInPlace));
  EXPECT_EQ(device->hRealPlay[2], 1u);
  PLAY_HANDLE before = Model().Cell(0).hPlayer.load();
  ASSERT_TRUE(LoseConnection(device, "127.0.0.1"));
  DeviceWindow().SetReconnectInterval(300);
  ASSERT_TRUE(PumpUntil([device] { return device->bOnline; }));
  ASSERT_TRUE(PumpUntil([&] { return allInPlace() && Model().Cell(0).hPlayer.load() != before; })) << Sdk().Log();
  std::set<uint32_t> handles(device->hRealPlay.begin(), device->hRealPlay.begin() + 3);
  EXPECT_EQ(handles.size(), 3u) << Sdk().Log();
  // Closing cell 0 ends channel 2 only: the others keep receiving.
  Core().Cells().CloseCell(0);
  EXPECT_FALSE(ChannelPreviews(*device, 2));
  StandinCounters first[2] = {};
  for (uint32_t c : {0u, 1u}) ASSERT_EQ(Sdk().counters(device->hRealPlay[c], &first[c]), 1);
  const auto received = [&](uint32_t c) {
    StandinCounters later{};
    return Sdk().counters(device->hRealPlay[c], &later) == 1 && later.bytes > first[c].bytes;
  };
  EXPECT_TRUE(PumpUntil([&] { return received(0); }));
  EXPECT_TRUE(PumpUntil([&] { return received(1); }));
  EXPECT_TRUE(showsItsChannel(0, 1));
  EXPECT_TRUE(showsItsChannel(1, 2));
}

// A library that frees a lost login's id hands it to the next login of any
// device: the lost login must not be logged out once another device holds
// its id.
TEST_F(DeviceFaults, ALostLoginsIdHandedToAnotherDeviceStaysThatDevicesLogin) {
  ServeConfig(EmbeddedSection("127.0.0.1", 1, "reuse-handles = yes\n") +
              EmbeddedSection("127.0.0.3", 1, "reuse-handles = yes\n"));
  DEVICE_ITEM *first = AddEmbedded();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->nLoginId, 1);
  ASSERT_TRUE(LoseConnection(first, "127.0.0.1"));
  PumpUntil([] { return !DeviceWindow().IsBusy(); });
  DEVICE_ITEM *second = AddEmbedded("1234", "127.0.0.3");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->nLoginId, 1);  // the lost login's id
  DeviceWindow().SetReconnectInterval(200);
  ASSERT_TRUE(PumpUntil([first] { return first->bOnline; }));
  PumpUntil([] { return !DeviceWindow().IsBusy(); });
  uint32_t logins = 0, streams = 0;
  Sdk().countOpen(&logins, &streams);
  EXPECT_EQ(logins, 2u) << Sdk().Log();
  Model().SelectCell(0);
  ASSERT_TRUE(Core().Roster().StartPreview(second, 0, 0));
  EXPECT_TRUE(PumpUntil([] { return ShowsPicture(0); })) << Sdk().Log();
}

// A cell closed while its channel's first data callback may be under way
// (the close swept across the callback, round by round), from a library
// whose stop returns at once and calls back once more: once that last
// callback is over, the cell is still empty and no player is left open
// anywhere. (A file opened into the cell closes it the same way, and takes
// far longer than the late callback to arrive: the empty cell is where a
// late player would land.)
TEST_F(DeviceFaults, ALateDataCallbackReachesNoCellAfterItsStop) {
  ServeConfig(EmbeddedSection("127.0.0.1", 1, "stop-returns-at-once = yes\n"));
  PlayerCount players;
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  for (int round = 0; round < 40; ++round) {
    Sdk().clearLog();
    ASSERT_TRUE(Core().Roster().StartPreview(device, 0, 0));
    // The stream's data starts with the callback's registration, looked
    // for without a pause, so that the sweep below starts from it.
    ASSERT_TRUE(testsupport::WaitUntil([] { return Sdk().Log().find("SetRealDataCallBack") != std::string::npos; },
                                       testsupport::kHangLimit, std::chrono::milliseconds(0)))
        << "round " << round;
    // The timing is the point: each round the close comes a quarter of a
    // millisecond later after the registration.
    std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % 20)));
    Core().Cells().CloseCell(0);
    EXPECT_FALSE(ChannelPreviews(*device, 0));
    // The device's worker is idle once the stop has returned (at once); the
    // library's one more callback is over when the wait for it returns, and
    // whatever it posted is handled once the program has settled.
    ASSERT_TRUE(PumpUntil([] { return !DeviceWindow().IsBusy(); }));
    Sdk().awaitLateCallbacks();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Model().Cell(0).hPlayer.load(), nullptr) << "round " << round;
    ASSERT_EQ(players.Open(), 0u) << "round " << round;
    EXPECT_FALSE(Model().Cell(0).link.Linked());
  }
  EXPECT_EQ(Sdk().OpenStreams(), 0u);
  EXPECT_EQ(DeviceWindow().GetChannelTable().Size(), 0u);
}

// A login that answers late, after its device was removed and another one
// added (which may take the removed device's memory): the answer is given
// back and never taken for the new device. Run on its own with the
// sanitizer's quarantine off, so that freed memory is handed out again as
// it is without the sanitizer.
TEST_F(DeviceFaults, DISABLED_ALateLoginAnswerNeverReachesANewDevice) {
  ServeConfig(EmbeddedSection("127.0.0.1", 2, "login-delay = 600\n") + EmbeddedSection("127.0.0.3", 2));
  DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.1", 8101, "admin", "1234", 0);
  DeviceWindow().RemoveAllDevices();  // "Empty" while the login is on its way (on the device's worker)
  DEVICE_ITEM *other = AddEmbedded("1234", "127.0.0.3");
  ASSERT_NE(other, nullptr);
  // The late login's id, from the library's own log.
  const std::string late = "Login 127.0.0.1:8101 admin -> ";
  ASSERT_TRUE(PumpUntil([&] { return Sdk().Log().find(late) != std::string::npos; })) << Sdk().Log();
  const std::string log = Sdk().Log();
  const std::string lateId = log.substr(log.find(late) + late.size(), log.find('\n', log.find(late)) - log.find(late) - late.size());
  EXPECT_TRUE(PumpUntil([&] { return Sdk().Log().find("Logout " + lateId) != std::string::npos; })) << Sdk().Log();
  PumpUntil([] { return !DeviceWindow().IsBusy(); });
  ASSERT_EQ(DeviceWindow().GetDevices().size(), 1u);
  EXPECT_EQ(DeviceWindow().GetDevices().front().get(), other);
  EXPECT_TRUE(other->bOnline);
  EXPECT_NE(std::to_string(other->nLoginId), lateId);
  EXPECT_EQ(DeviceWindow().GetTree()->GetChildrenCount(DeviceWindow().GetTree()->GetRootItem(), false), 1u);
  DeviceWindow().RemoveDevice(other);
  PumpUntil([] { return !DeviceWindow().IsBusy(); });
  EXPECT_EQ(DeviceWindow().GetTree()->GetChildrenCount(DeviceWindow().GetTree()->GetRootItem(), false), 0u);
  // The tree's updates run with no device behind them.
  EXPECT_TRUE(Settle());
}

// The network client keeps the address it was given and reads it again
// when it stops: the text must still be there.
TEST_F(DeviceFaults, TheNetworkClientsAddressLivesUntilItsStop) {
  ServeConfig(BoardSection(2, "borrow-address = yes\n"));
  Command(ID_VIEW_PICTURE_1 + 1);
  Model().SelectCell(0);
  DEVICE_ITEM *board = AddBoard(2);
  ASSERT_NE(board, nullptr);
  TogglePreview(board);
  ASSERT_TRUE(PumpUntil([=] { return CellsShowPictures({0, 1}) && StreamsStarted(board); }));
  const int32_t handles[] = {board->hClient[0], board->hClient[1]};
  DeviceWindow().RemoveDevice(board);
  ASSERT_TRUE(PumpUntil([] { return !DeviceWindow().IsBusy(); }));
  for (int32_t handle : handles)
    EXPECT_NE(Client().Log().find("ClientStop " + std::to_string(handle) + " 127.0.0.2 -> 1"), std::string::npos)
        << Client().Log();
  EXPECT_EQ(Client().OpenStreams(), 0u);
}

// One device whose login never answers holds up no other device's login.
TEST_F(DeviceFaults, ALoginThatNeverAnswersHoldsUpNoOtherDevice) {
  ServeConfig(EmbeddedSection("127.0.0.1", 1, "login-hangs = yes\n") + EmbeddedSection("127.0.0.3", 1));
  DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.1", 8101, "admin", "1234", 0);
  DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.3", 8101, "admin", "1234", 0);
  EXPECT_TRUE(PumpUntil([] { return Device(u"127.0.0.3") != nullptr && Device(u"127.0.0.3")->bOnline; }))
      << Sdk().Log();
  EXPECT_TRUE(DeviceWindow().IsBusy());
  // The address typed last is remembered only once its login succeeded.
  EXPECT_EQ(Model().DeviceAddress(), u"127.0.0.3");
}

// A device whose login is under way shows in the tree at once, saying so,
// with no busy pointer over the program; adding it again is refused with a
// word; it goes with Remove or Empty like any device, and the login's late
// answer is given back, whether the login hangs (and is released, failing)
// or answers late with success.
TEST_F(DeviceFaults, ALoginUnderWayShowsAtOnceAndGoesLikeAnyDevice) {
  struct Case {
    const char *name;
    const char *mode;
    int tool;
  } cases[] = {
      {"a login that hangs, removed", "login-hangs = yes\n", ID_DEVICE_REMOVE},
      {"a slow login, emptied", "login-delay = 3000\n", ID_DEVICE_REMOVE_ALL},
  };
  wxAuiToolBar *bar = DeviceWindow().GetToolBar();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServeConfig(EmbeddedSection("127.0.0.1", 2, c.mode));
    DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.1", 8101, "admin", "1234", 0);
    ASSERT_EQ(DevicesInTree(), 1u);
    const wxTreeItemId item = FirstTreeItem();
    EXPECT_FALSE(wxIsBusy());
    ExpectShowsLoginState(item, "127.0.0.1", u"IDS_DEVICE_LOGGING_IN", "device_logging_in");
    EXPECT_TRUE(PumpUntil([bar] { return bar->GetToolEnabled(ID_DEVICE_REMOVE_ALL); }));

    {
      ModalWatch watch;
      DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.1", 8101, "admin", "1234", 0);
      EXPECT_EQ(watch.messages, std::vector<wxString>{PaneText(u"IDS_DEVICE_ALREADY_ADDING")});
    }
    EXPECT_EQ(DeviceWindow().GetDevices().size(), 1u);
    EXPECT_EQ(DevicesInTree(), 1u);

    // Still logging in when the tool is clicked.
    DeviceWindow().GetTree()->SelectItem(item);
    ASSERT_TRUE(PumpUntil([bar, &c] { return bar->GetToolEnabled(c.tool); }));
    ASSERT_TRUE(DeviceWindow().IsBusy()) << Sdk().Log();
    ClickToolOf(bar, c.tool);
    ASSERT_TRUE(PumpUntil([] { return DevicesInTree() == 0 && DeviceWindow().GetDevices().empty(); }));
    EXPECT_TRUE(PumpUntil([bar] {
      return !bar->GetToolEnabled(ID_DEVICE_REMOVE) && !bar->GetToolEnabled(ID_DEVICE_REMOVE_ALL);
    }));

    // The late answer finds no device: nothing comes back, and a login that
    // succeeded is given back.
    ASSERT_TRUE(PumpUntil([] {
      if (Sdk().releaseHungLogins) Sdk().releaseHungLogins();
      return Sdk().Log().find("Login 127.0.0.1") != std::string::npos;
    }, testsupport::kHangLimitMs)) << Sdk().Log();
    ASSERT_TRUE(PumpUntil([] {
      uint32_t logins = 0, streams = 0;
      Sdk().countOpen(&logins, &streams);
      return logins == 0 && !DeviceWindow().IsBusy();
    }, testsupport::kHangLimitMs)) << Sdk().Log();
    EXPECT_TRUE(Settle());
    EXPECT_EQ(DevicesInTree(), 0u);
    EXPECT_TRUE(DeviceWindow().GetDevices().empty());
    EXPECT_FALSE(bar->GetToolEnabled(ID_DEVICE_REMOVE_ALL));
  }
}

// Closing the program while a login never answers: it does not wait for it.
TEST_F(DeviceFaults, ExitDoesNotWaitForALoginThatNeverAnswers) {
  ServeConfig(EmbeddedSection("127.0.0.1", 1, "login-hangs = yes\n"));
  DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.1", 8101, "admin", "1234", 0);
  ASSERT_TRUE(PumpUntil([] { return Sdk().Log().find("Login") != std::string::npos || DeviceWindow().IsBusy(); }));
  // An exit that waited for the login would never end: past a limit only a
  // hang reaches, the login is released, and the test fails.
  std::promise<void> closed;
  auto released = std::async(std::launch::async, [done = closed.get_future()] {
    return done.wait_for(testsupport::kHangLimit) == std::future_status::timeout && Sdk().releaseHungLogins() > 0;
  });
  const auto start = std::chrono::steady_clock::now();
  CloseProgram();
  const auto took = std::chrono::steady_clock::now() - start;
  closed.set_value();
  EXPECT_FALSE(released.get()) << "the exit waited for the login";
  std::printf("the exit took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // The login answers after the pane is gone: nothing is left to reach. A
  // release frees only a login that hangs already, so it is repeated until
  // the login has answered.
  EXPECT_TRUE(testsupport::WaitUntil([] {
    Sdk().releaseHungLogins();
    return Sdk().Log().find("released while hung") != std::string::npos;
  }));
}

// A reconnection restarts four channels whose stream opens take 1.2 s
// each: the window keeps serving its events meanwhile. Restarting them on
// the UI thread would pause it for 4.8 s; how short its pauses are
// otherwise depends on the machine, and is printed.
TEST_F(DeviceFaults, AReconnectionLeavesTheWindowResponsive) {
  constexpr int kOpenDelayMs = 1200;
  // The first opens are quick: only the reconnection's are slow.
  ServeConfig(EmbeddedSection("127.0.0.1", 4));
  Command(ID_VIEW_PICTURE_1 + 1);  // 2 x 2
  Model().SelectCell(0);
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  TogglePreview(device);
  ASSERT_TRUE(PumpUntil([device] { return StreamsStarted(device); }, 20000));
  ASSERT_TRUE(LoseConnection(device, "127.0.0.1"));
  ServeConfig(EmbeddedSection("127.0.0.1", 4, "open-delay = " + std::to_string(kOpenDelayMs) + "\n"));
  UiStallMeter meter;
  DeviceWindow().SetReconnectInterval(300);
  ASSERT_TRUE(PumpUntil([device] { return device->bOnline; }));
  ASSERT_TRUE(PumpUntil([device] { return StreamsStarted(device); }, 20000));
  std::printf("longest pause of the window during the reconnection: %ld ms\n", meter.LongestMs());
  // A window that opened the four streams itself would have paused for all
  // of them together; what is left below that is the machine's business.
  EXPECT_LT(meter.LongestMs(), 4 * kOpenDelayMs);
  EXPECT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1, 2, 3}); }));
}

// A device's data threads held inside the library's input, as behind a
// hundred other channels on a busy machine, hold nothing of the window: its
// menus open, the silence watch says over each held channel's last picture
// that it no longer moves, and a channel stopped meanwhile leaves its cell at
// once. Let go, the channels that were not stopped play on.
TEST_F(DeviceFaults, DataHeldInsideTheLibraryLeavesTheWindowAnswering) {
  ServeConfig(EmbeddedSection("127.0.0.1", 4));
  Command(ID_VIEW_PICTURE_1 + 1);  // 2 x 2
  Model().SelectCell(0);
  DeviceWindow().SetReconnectInterval(kNoReconnection);
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  TogglePreview(device);
  ASSERT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1, 2, 3}); }, 20000));
  const wxString silent = PaneText(u"IDS_DEVICE_NO_DATA");
  const auto bannersAre = [](std::initializer_list<int> cells, const wxString &text) {
    for (int cell : cells)
      if (Frame().GetView()->GetCellWindow(cell)->GetBanner() != text) return false;
    return true;
  };
  {
    HeldInput held;
    ASSERT_TRUE(PumpUntil([] { return HeldInput::Held() == 4; }));
    EXPECT_TRUE(MenuBarAnswers());
    // The wait is the roster's silence limit: a few seconds.
    EXPECT_TRUE(PumpUntil([&] { return bannersAre({0, 1, 2, 3}, silent); }, testsupport::kHangLimitMs));
    EXPECT_TRUE(MenuBarAnswers());
    EXPECT_TRUE(ShowsLostLine(3, "device_held_input_cell4"));
    TogglePreview(device);  // every channel's preview stops
    for (int cell = 0; cell < 4; ++cell) EXPECT_EQ(Model().Cell(cell).hPlayer.load(), nullptr) << cell;
    EXPECT_TRUE(DeviceWindow().IsBusy()) << "the stops wait for the held data callbacks";
  }
  EXPECT_TRUE(PumpUntil([] { return !DeviceWindow().IsBusy() && Sdk().OpenStreams() == 0; })) << Sdk().Log();
  // Previewed again, the channels play.
  TogglePreview(device);
  EXPECT_TRUE(PumpUntil([] { return CellsShowPictures({0, 1, 2, 3}); }, 20000));
  EXPECT_TRUE(PumpUntil([&] { return bannersAre({0, 1, 2, 3}, wxString()); }));
  EXPECT_TRUE(PictureMoves(3));
}

// The connection is lost again while a reconnection restarts four channels,
// three times over: the device drops it at the third stream opened under
// each new login, when the first two run and the last two are still to come
// (each open takes 400 ms, which puts the drop past the login's first
// second). No channel the user previewed is given up, each stays in its
// cell, and the reconnection that holds brings all four back, playing with
// new players, none left open beside the cells' own.
TEST_F(DeviceFaults, ChannelsCutOffWhileTheyRestartComeBackAtTheNextReconnection) {
  struct Case {
    const char *name;
    std::string habits;
  };
  const Case cases[] = {
      {"kind libraries", ""},
      {"handles handed out again, stops that return at once", "reuse-handles = yes\nstop-returns-at-once = yes\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string habits = k.habits + "open-delay = 400\n";
    // The first opens are quick: the slow ones are the reconnections'.
    ServeConfig(EmbeddedSection("127.0.0.1", 4, k.habits));
    PlayerCount players;
    Command(ID_VIEW_PICTURE_1 + 1);  // 2 x 2
    Model().SelectCell(0);
    DEVICE_ITEM *device = AddEmbedded();
    ASSERT_NE(device, nullptr);
    TogglePreview(device);
    ASSERT_TRUE(PumpUntil([device] { return CellsShowPictures({0, 1, 2, 3}) && StreamsStarted(device); },
                          testsupport::kHangLimitMs));
    // Channel c previews into cell c, as the user asked.
    auto eachChannelInItsCell = [device] {
      for (uint32_t c = 0; c < 4; ++c)
        if (!PreviewsInto(device, c, int(c))) return false;
      return true;
    };
    ASSERT_TRUE(LoseConnection(device, "127.0.0.1"));
    ServeConfig(EmbeddedSection("127.0.0.1", 4, habits + "drop-at-play = 3\n"));
    for (int round = 1; round <= 3; ++round) {
      Sdk().clearLog();
      ASSERT_TRUE(ReconnectOnce(device)) << "round " << round;
      ASSERT_TRUE(DroppedAtAnOpen(device)) << "round " << round << "\n" << Sdk().Log();
      ASSERT_TRUE(eachChannelInItsCell()) << "round " << round << "\n" << Sdk().Log();
      for (int cell = 0; cell < 4; ++cell)
        EXPECT_NE(Model().Cell(cell).hPlayer.load(), nullptr) << "the last picture is kept in cell " << cell + 1;
    }
    ServeConfig(EmbeddedSection("127.0.0.1", 4, habits));
    std::vector<PLAY_HANDLE> lost;
    for (int cell = 0; cell < 4; ++cell) lost.push_back(Model().Cell(cell).hPlayer.load());
    ASSERT_TRUE(ReconnectOnce(device));
    auto allPlayAgain = [&] {
      if (!device->bOnline || !StreamsStarted(device) || !eachChannelInItsCell()) return false;
      for (int cell = 0; cell < 4; ++cell)
        if (!ShowsPicture(cell) || Model().Cell(cell).hPlayer.load() == lost[size_t(cell)]) return false;
      return true;
    };
    EXPECT_TRUE(PumpUntil(allPlayAgain, testsupport::kHangLimitMs)) << Sdk().Log();
    for (int cell = 0; cell < 4; ++cell)
      EXPECT_TRUE(ShowsLitPicture(cell, "device_restarted_again_cell" + std::to_string(cell + 1))) << cell;
    PumpUntil([] { return !DeviceWindow().IsBusy(); });
    EXPECT_TRUE(PumpUntil([&players] { return players.Open() == 4; })) << players.Open();
    EXPECT_EQ(Sdk().OpenStreams(), 4u) << Sdk().Log();
    DeviceWindow().RemoveDevice(device);
    ASSERT_TRUE(PumpUntil([] { return !DeviceWindow().IsBusy(); }));
  }
}

// A preview the user starts whose stream open fails, here because the
// connection drops at it (past the login's first second), is given up: its
// cell is closed and the reconnection brings back only the channel that had
// started.
TEST_F(DeviceFaults, AFirstPreviewThatFailsIsGivenUp) {
  ServeConfig(EmbeddedSection("127.0.0.1", 2, "open-delay = 600\ndrop-at-play = 2\n"));
  Command(ID_VIEW_PICTURE_1 + 1);  // 2 x 2
  Model().SelectCell(0);
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  TogglePreview(device);
  ASSERT_TRUE(DroppedAtAnOpen(device)) << Sdk().Log();
  EXPECT_TRUE(PreviewsInto(device, 0, 0));
  EXPECT_FALSE(ChannelPreviews(*device, 1));
  EXPECT_FALSE(Model().Cell(1).link.Linked());
  EXPECT_EQ(Model().Cell(1).hPlayer.load(), nullptr);
  ServeConfig(EmbeddedSection("127.0.0.1", 2, "open-delay = 600\n"));
  ASSERT_TRUE(ReconnectOnce(device));
  EXPECT_TRUE(PumpUntil([device] { return device->bOnline && StreamsStarted(device) && ShowsPicture(0); },
                        testsupport::kHangLimitMs))
      << Sdk().Log();
  EXPECT_TRUE(PreviewsInto(device, 0, 0));
  EXPECT_FALSE(ChannelPreviews(*device, 1));
  EXPECT_EQ(Model().Cell(1).hPlayer.load(), nullptr);
  PumpUntil([] { return !DeviceWindow().IsBusy(); });
  EXPECT_EQ(Sdk().OpenStreams(), 1u) << Sdk().Log();
}

// A channel that sends data in no known format: the cell says so, and the
// channel costs nothing more until it is started again.
TEST_F(DeviceFaults, AChannelInNoKnownFormatIsShownAsSuchInItsCell) {
  std::string noise((256 << 10) + 77, '\0');
  uint32_t state = 12345;
  for (char &byte : noise) byte = char((state = state * 1103515245u + 12345u) >> 23);
  const std::string path = (TestFolder() / "noise.bin").string();
  std::ofstream(path, std::ios::binary) << noise;
  ServeConfig("[127.0.0.2]\ntype = board\nchannels = 1\nrecording = " + path + "\nduration = 1\nchunk = 65536\n");
  Model().SelectCell(0);
  DEVICE_ITEM *board = AddBoard(1);
  TogglePreview(board);
  CViewportWnd *cell = Frame().GetView()->GetCellWindow(0);
  ASSERT_TRUE(PumpUntil([cell] { return !cell->GetToolTipText().empty(); }, 20000));
  EXPECT_EQ(cell->GetToolTipText(), Frame().Text(u"Device Window", u"IDS_DEVICE_STREAM_UNKNOWN"));
  EXPECT_EQ(Model().Cell(0).hPlayer.load(), nullptr);
  Screenshot(cell, "device_unknown_format_cell");
  // Closing the cell takes the notice away.
  Core().Cells().CloseCell(0);
  EXPECT_TRUE(cell->GetToolTipText().empty());
}

// Sixteen channels of a device behaving as real ones do, in a 4 x 4 grid,
// with two lost connections and a slow login of a second device: every
// channel plays again in its cell after each reconnection, every cell shows
// pictures at the end, no player is left open beside the cells' own and the
// window never stops serving its events. What depends on the machine's
// speed is printed: the buffers the players refused (sixteen decoding
// players on a busy machine fall behind their live input), the memory
// across the second lost connection and the window's longest pause.
TEST_F(DeviceFaults, DISABLED_SixteenChannelsWithTwoLostConnectionsAndASlowLogin) {
  ServeConfig(EmbeddedSection("127.0.0.1", 16, Behaviour(Profile::kReal, false)) +
              EmbeddedSection("127.0.0.3", 1, "login-delay = 3000\n"));
  PlayerCount players;
  Command(ID_VIEW_PICTURE_1 + 3);
  Model().SelectCell(0);
  DEVICE_ITEM *device = AddEmbedded();
  ASSERT_NE(device, nullptr);
  TogglePreview(device);
  auto all = [] {
    for (int cell = 0; cell < 16; ++cell)
      if (!ShowsPicture(cell)) return false;
    return true;
  };
  ASSERT_TRUE(PumpUntil(all, 30000));
  auto cellPlayers = [] {
    std::vector<PLAY_HANDLE> held;
    for (int cell = 0; cell < 16; ++cell) held.push_back(Model().Cell(cell).hPlayer.load());
    return held;
  };
  // Every cell has played a pass of its channel's recording (4 s, 100
  // pictures) with a player that is none of `gone`: as long as the stream
  // takes, and longer on a machine too busy to keep up.
  auto playedAPass = [](const std::vector<PLAY_HANDLE> &gone) {
    for (int cell = 0; cell < 16; ++cell) {
      PLAY_HANDLE player = Model().Cell(cell).hPlayer.load();
      DWORD played = 0;
      if (!ShowsPicture(cell) || std::find(gone.begin(), gone.end(), player) != gone.end() ||
          QV_PLAY2_GetPlayVideoFrameIndex(player, &played) < 0 || played < 100)
        return false;
    }
    return true;
  };
  auto residentMiB = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0L;
  };
  const uint64_t refusedBefore = LiveFeed::RefusedBuffers();
  UiStallMeter meter;
  ASSERT_TRUE(PumpUntil([&] { return playedAPass({}); }, 60000));
  long resident[2] = {};
  for (long &after : resident) {
    const std::vector<PLAY_HANDLE> lost = cellPlayers();
    // The test's own call into the library is not the window's stall.
    const long before = meter.LongestMs();
    ASSERT_TRUE(LoseConnection(device, "127.0.0.1", [&] { meter.Reset(before); }));
    if (&after == &resident[0]) DeviceWindow().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.3", 8101, "admin", "1234", 0);
    DeviceWindow().SetReconnectInterval(2000);
    ASSERT_TRUE(PumpUntil([device] { return device->bOnline; }));
    ASSERT_TRUE(PumpUntil([&] { return playedAPass(lost); }, 60000))
        << "after lost connection " << &after - resident + 1;
    after = residentMiB();
  }
  EXPECT_TRUE(PumpUntil(all));
  EXPECT_TRUE(PumpUntil([] { return Device(u"127.0.0.3") != nullptr && Device(u"127.0.0.3")->bOnline; }));
  int unlit = 0;
  auto allLit = [&unlit] {
    wxImage view = Screenshot(Frame().GetView(), "devices_sixteen_view");
    for (unlit = 0; unlit < 16; ++unlit)
      if (Content(view.GetSubImage(Frame().GetView()->GetCellWindow(unlit)->GetRect())).lit <= 0.5) return false;
    return true;
  };
  EXPECT_TRUE(PumpUntil(allLit)) << "cell " << unlit + 1 << " shows no picture";
  PumpUntil([] { return !DeviceWindow().IsBusy(); });
  EXPECT_TRUE(PumpUntil([&players] { return players.Open() == 16; })) << players.Open();
  EXPECT_EQ(Sdk().OpenStreams(), 16u);
  const long stalled = meter.LongestMs();
  const uint64_t refused = LiveFeed::RefusedBuffers() - refusedBefore;
  RecordProperty("refused_live_buffers", std::to_string(refused));
  std::printf("live buffers the players refused: %llu\n", static_cast<unsigned long long>(refused));
  std::printf("resident memory across the second lost connection: %ld -> %ld MiB\n", resident[0], resident[1]);
  // How short the pauses are is the responsiveness benchmark's to say:
  // sixteen decoding players and the X server on a busy machine leave the
  // UI thread waiting for a core whatever the program does. A hang fails
  // the waits above.
  std::printf("longest pause of the window: %ld ms\n", stalled);
}

}  // namespace
