#include "mirovue/devices/device_wnd.h"

#include <wx/aui/auibar.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/imaglist.h>

#include <string.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "mirovue/core/cell_model.h"
#include "mirovue/devices/login_dlg.h"
#include "mirovue/frame/commands.h"
#include "mirovue/frame/frame_services.h"
#include "mirovue/frame/ui_thread.h"
#include "mirovue/frame/utf8.h"
#include "mirovue/core/window_mailbox.h"
#include "mirovue/frame/wipe_text.h"
#include "mirovue/frame/wx_text.h"
#include "mirovue/views/pane_background.h"
#include "mirovue/views/pane_layout.h"
#include "mirovue/views/toolbar_icons.h"

namespace {

constexpr std::u16string_view kSection = u"Device Window";
constexpr int kReconnectMs = 15000;
// The longest the program's exit waits for the device libraries: a device
// that answers has logged out well within it, and the whole exit stays
// under two seconds with a login that never answers.
constexpr auto kExitWait = std::chrono::milliseconds(1200);

enum TreeImage { kEmbeddedOnline, kDeviceOffline, kBoard, kChannel, kChannelOffline };

constexpr TOOL_BUTTON kTools[] = {
    {ID_DEVICE_ADD, u"IDS_DEVICE_ADD"},
    {ID_DEVICE_REMOVE, u"IDS_DEVICE_REMOVE"},
    {ID_DEVICE_REMOVE_ALL, u"IDS_DEVICE_REMOVE_ALL"},
    {0, {}},
    {ID_DEVICE_PREVIEW, u"IDS_DEVICE_PREVIEW"},
};
constexpr const char *kToolLabels[] = {"Add", "Remove", "Empty", "", "Preview"};

std::atomic<uint64_t> g_nextDeviceSerial{1};

// The way back to the pane for the device libraries' threads and the
// devices' workers.
WindowMailbox<CDeviceWnd> &Mailbox() {
  static auto *mailbox = new WindowMailbox<CDeviceWnd>(UiThreadPoster());
  return *mailbox;
}

// The password on its way to a login, wiped however the job ends.
struct LoginSecret {
  std::array<char, DEVICE_PASSWORD_BYTES> bytes{};
  ~LoginSecret() { explicit_bzero(bytes.data(), bytes.size()); }
};

// The language key of what a device not yet added says under its address.
std::u16string_view AddingTextKey(const DEVICE_ITEM &item) {
  return item.eAdding == DeviceAdding::LoggingIn ? u"IDS_DEVICE_LOGGING_IN" : u"IDS_DEVICE_LOGIN_FAILED";
}

void *SerialAsUser(uint64_t serial) { return reinterpret_cast<void *>(static_cast<uintptr_t>(serial)); }

}  // namespace

// A device's root item, and the line under it that tells how its first
// login stands, hold the device; a channel item its index.
struct CDeviceWnd::ItemData : wxTreeItemData {
  ItemData(DEVICE_ITEM *d, int c) : device(d), channel(c) {}
  DEVICE_ITEM *device;
  int channel;  // -1 for the device itself
};

CDeviceWnd::CDeviceWnd(wxWindow *parent, FrameServices &frame, CellModel &model)
    : wxPanel(parent), m_frame(frame), m_model(model), m_reconnectTimer(this) {
  std::string folder = frame.GetModuleFolder().ToStdString();
  m_sdk = BindDeviceSdk(folder);
  m_client = BindNetClient(folder);
  Mailbox().Open(this);
  if (m_sdk.Bound()) {
    m_sdk.Init();
    m_sdk.SetDVRMessCallBack(&CDeviceWnd::OnDeviceMessage);
  }
  CreateToolBar();
  CreateTree();
  KeepPaneLayout(this, m_wndToolBar, m_wndTree);
  Bind(wxEVT_TOOL, [this](wxCommandEvent &) {
    if (ToolState(ID_DEVICE_ADD).enabled) AskForDevice(nullptr);
  }, ID_DEVICE_ADD);
  Bind(wxEVT_TOOL, [this](wxCommandEvent &) {
    if (ToolState(ID_DEVICE_REMOVE).enabled) RemoveDevice(DeviceOf(m_wndTree->GetSelection()));
  }, ID_DEVICE_REMOVE);
  Bind(wxEVT_TOOL, [this](wxCommandEvent &) {
    if (ToolState(ID_DEVICE_REMOVE_ALL).enabled) RemoveAllDevices();
  }, ID_DEVICE_REMOVE_ALL);
  Bind(wxEVT_TOOL, [this](wxCommandEvent &) { TogglePreview(); }, ID_DEVICE_PREVIEW);
  Bind(wxEVT_UPDATE_UI, &CDeviceWnd::OnUpdateCommand, this, ID_DEVICE_ADD, ID_DEVICE_REMOVE_ALL);
  Bind(wxEVT_UPDATE_UI, &CDeviceWnd::OnUpdateCommand, this, ID_DEVICE_PREVIEW);
  Bind(wxEVT_TIMER, &CDeviceWnd::OnReconnect, this);
  m_reconnectTimer.Start(kReconnectMs);
}

CDeviceWnd::~CDeviceWnd() {
  m_reconnectTimer.Stop();
  // From here on nothing reaches the pane: a login that answers later logs
  // itself out.
  Mailbox().Close();
  // The frame has closed the cells already; what is left is the devices'
  // streams and logins, stopped and logged out on their workers.
  RemoveAllDevices();
  // Exit waits a little for them, not for a device that does not answer,
  // counted from the exit's start.
  const auto deadline = m_exitStart.value_or(std::chrono::steady_clock::now()) + kExitWait;
  bool allEnded = true;
  for (auto &[serial, worker] : m_workers) allEnded = worker->Finish(deadline) && allEnded;
  if (m_sdk.Bound()) {
    m_sdk.SetDVRMessCallBack(nullptr);
    // Not under a call that is still inside the library.
    if (allEnded) m_sdk.Cleanup();
  }
}

void CDeviceWnd::CreateToolBar() {
  m_wndToolBar = new wxAuiToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxAUI_TB_HORZ_LAYOUT | wxAUI_TB_PLAIN_BACKGROUND);
  m_wndToolBar->SetToolBitmapSize(wxSize(16, 16));
  for (size_t i = 0; i < std::size(kTools); ++i) {
    if (kTools[i].id == 0) {
      m_wndToolBar->AddSeparator();
      continue;
    }
    m_wndToolBar->AddTool(kTools[i].id, kToolLabels[i], ToolIcon(kTools[i].id),
                          m_frame.Text(kSection, kTools[i].tipKey),
                          kTools[i].id == ID_DEVICE_PREVIEW ? wxITEM_CHECK : wxITEM_NORMAL);
  }
  m_wndToolBar->Realize();
}

void CDeviceWnd::CreateTree() {
  m_wndTree = new wxTreeCtrl(this, COMMAND_ID(32833), wxDefaultPosition, wxDefaultSize,
                             wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_NONE);
  m_wndTree->SetBackgroundColour(kPaneBackground);
  m_wndTree->SetMinSize(ScrollBarsRoom(m_wndTree));
  auto *images = new wxImageList(16, 16, true, 5);
  for (int image = kEmbeddedOnline; image <= kChannelOffline; ++image) images->Add(DeviceTreeIcon(image));
  m_wndTree->AssignImageList(images);
  m_wndTree->AddRoot(wxEmptyString);
  m_wndTree->Bind(wxEVT_TREE_ITEM_GETTOOLTIP, &CDeviceWnd::OnTooltip, this);
  m_wndTree->Bind(wxEVT_TREE_SEL_CHANGED, &CDeviceWnd::OnSelectionChanged, this);
  m_wndTree->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &CDeviceWnd::OnRightClick, this);
  m_wndTree->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent &event) {
    m_wndTree->SelectItem(event.GetItem());
    // A device whose login failed opens the login dialog again, with what
    // was typed for it.
    DEVICE_ITEM *item = DeviceOf(event.GetItem());
    if (item != nullptr && item->eAdding == DeviceAdding::LoginFailed)
      CallAfter([this, serial = item->nSerial] {
        if (DEVICE_ITEM *failed = FindSerial(serial)) AskForDevice(failed);
      });
    else
      CallAfter([this] { TogglePreview(); });
  });
}

void CDeviceWnd::SetFocus() { m_wndTree->SetFocus(); }

int CDeviceWnd::GetTypeMask() const { return (m_sdk.Bound() ? 1 : 0) | (m_client.Bound() ? 2 : 0); }

DEVICE_ITEM *CDeviceWnd::Find(const DEVICE_ITEM *item) const {
  for (const auto &device : m_devices)
    if (device.get() == item) return device.get();
  return nullptr;
}

DEVICE_ITEM *CDeviceWnd::FindSerial(uint64_t serial) const {
  for (const auto &device : m_devices)
    if (device->nSerial == serial) return device.get();
  return nullptr;
}

SerialWorker &CDeviceWnd::WorkerOf(uint64_t serial) {
  std::unique_ptr<SerialWorker> &worker = m_workers[serial];
  if (worker == nullptr) worker = std::make_unique<SerialWorker>();
  return *worker;
}

bool CDeviceWnd::IsBusy() const {
  if (!m_loginsUnderway.empty()) return true;
  for (const auto &[serial, worker] : m_workers)
    if (worker->Busy()) return true;
  return false;
}

DEVICE_ITEM *CDeviceWnd::DeviceOf(const wxTreeItemId &id, int *channel) const {
  if (!id.IsOk()) return nullptr;
  auto *data = static_cast<ItemData *>(m_wndTree->GetItemData(id));
  if (data == nullptr) return nullptr;
  if (channel) *channel = data->channel;
  return data->device;
}

wxTreeItemId CDeviceWnd::TreeItemOf(const DEVICE_ITEM *item) const {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId id = m_wndTree->GetFirstChild(m_wndTree->GetRootItem(), cookie); id.IsOk();
       id = m_wndTree->GetNextChild(m_wndTree->GetRootItem(), cookie))
    if (DeviceOf(id) == item) return id;
  return {};
}

void CDeviceWnd::AddDevice(int type, const wxString &address, int port, const wxString &user,
                           const wxString &password, int channelCount) {
  if ((type == DEVICE_TYPE_EMBEDDED && !m_sdk.Bound()) || (type == DEVICE_TYPE_BOARD && !m_client.Bound())) return;
  std::u16string typed = FromWx(address).substr(0, DEVICE_ADDRESS_BYTES - 1);
  // Exact comparison: another case is another device.
  auto known = std::find_if(m_devices.begin(), m_devices.end(), [&typed](auto &d) { return d->szAddress == typed; });
  if (known != m_devices.end()) {
    DEVICE_ITEM *device = known->get();
    if (device->eAdding == DeviceAdding::LoggingIn) {
      m_wndTree->SelectItem(TreeItemOf(device));
      // The generic kind runs the toolkit's modal loop, which a signal to
      // end the program can end.
      wxGenericMessageDialog message(this, m_frame.Text(kSection, u"IDS_DEVICE_ALREADY_ADDING"),
                                     m_frame.Text(kSection, u"IDS_DEVICE_ADD"), wxOK | wxICON_INFORMATION);
      message.ShowModal();
      return;
    }
    if (device->eAdding != DeviceAdding::LoginFailed) return;
    RemoveDevice(device);  // a new try takes the place of the failed one
  }
  auto item = std::make_unique<DEVICE_ITEM>();
  item->nSerial = g_nextDeviceSerial++;
  item->szAddress = typed;
  item->nType = type;
  if (type == DEVICE_TYPE_BOARD) {
    item->nChannelCount = static_cast<uint32_t>(std::clamp(channelCount, 0, DEVICE_MAX_CHANNELS));
    item->dwConnectTick = TickCount();
    DEVICE_ITEM *added = item.get();
    m_devices.push_back(std::move(item));
    AppendTreeItem(added);
    m_model.SetDeviceAddress(FromWx(address));
    return;
  }
  item->szUser = FromWx(user).substr(0, DEVICE_USER_BYTES - 1);
  std::u16string secret = FromWx(password);
  item->szPassword.Assign(secret);
  WipeText(secret);
  item->wPort = static_cast<uint16_t>(port);
  DEVICE_ITEM *pending = item.get();
  pending->nLoginId = -1;  // a login is on its way: not a device to reconnect
  pending->eAdding = DeviceAdding::LoggingIn;
  m_devices.push_back(std::move(item));
  // The login runs on the device's worker; the device shows meanwhile as
  // logging in. Only an address that logged in is remembered.
  AppendTreeItem(pending);
  PostLogin(pending, false);
}

void CDeviceWnd::AskForDevice(DEVICE_ITEM *failed) {
  CLoginDlg dialog(this, m_frame, GetTypeMask(), ToWx(failed ? failed->szAddress : m_model.DeviceAddress()));
  if (failed != nullptr)
    dialog.Prefill(failed->wPort, ToWx(failed->szUser), failed->szPassword,
                   m_frame.Text(kSection, u"IDS_DEVICE_LOGIN_REFUSED"));
  const uint64_t serial = failed ? failed->nSerial : 0;
  if (dialog.ShowModal() != wxID_OK) return;
  // What was corrected replaces what failed, whatever its address now (if
  // it is still there: the dialog's loop runs the program's events).
  if (serial != 0) RemoveDevice(FindSerial(serial));
  AddDevice(dialog.m_nType, dialog.m_strAddress, dialog.m_nPort, dialog.m_strUser, dialog.m_strPassword,
            dialog.m_nChannelCount);
}

void CDeviceWnd::PostLogin(DEVICE_ITEM *item, bool reconnect) {
  // The worker gets copies: the device may be removed while it logs in.
  std::string address = ToUtf8Field(item->szAddress, DEVICE_ADDRESS_BYTES);
  std::string user = ToUtf8Field(item->szUser, DEVICE_USER_BYTES);
  auto secret = std::make_shared<LoginSecret>();
  std::memcpy(secret->bytes.data(), item->szPassword.Bytes(), secret->bytes.size());
  m_loginsUnderway.insert(item->nSerial);
  WorkerOf(item->nSerial).Post([sdk = m_sdk, serial = item->nSerial, reconnect, address, user,
                                secret = std::move(secret), port = item->wPort]() mutable {
    auto info = std::make_shared<DEVICE_LOGIN_INFO>();
    int id = sdk.Login(address.c_str(), port, user.c_str(), secret->bytes.data(), info.get());
    secret.reset();
    bool delivered = Mailbox().Post([serial, id, info, reconnect](CDeviceWnd &pane) {
      pane.LoginFinished(serial, id, *info, reconnect);
    });
    // Nobody waits for this login any more (the program is ending).
    if (!delivered && id > 0) sdk.Logout(id);
  });
}

void CDeviceWnd::LoginFinished(uint64_t serial, int loginId, const DEVICE_LOGIN_INFO &info, bool reconnect) {
  m_loginsUnderway.erase(serial);
  DEVICE_ITEM *item = FindSerial(serial);
  if (item == nullptr) {
    // Removed while logging in: the login that succeeded is given back.
    if (loginId > 0) WorkerOf(serial).Post([sdk = m_sdk, loginId] { sdk.Logout(loginId); });
    return;
  }
  if (loginId <= 0) {
    if (reconnect) {
      item->nLoginId = 0;  // tried again at the next tick
      return;
    }
    // The library answers no more than that the login failed: the device
    // stays, saying so, with what was typed for another try.
    m_workers.erase(serial);
    item->nLoginId = 0;
    item->eAdding = DeviceAdding::LoginFailed;
    ShowDeviceItem(item, TreeItemOf(item));
    return;
  }
  item->nLoginId = loginId;
  item->bOnline = true;
  item->dwLoginTick = TickCount();
  if (!reconnect) {
    ApplyLoginInfo(*item, info);
    item->eAdding = DeviceAdding::Added;
    ShowDeviceItem(item, TreeItemOf(item));
    m_model.SetDeviceAddress(item->szAddress);
    return;
  }
  SetDeviceImages(item, true);
  RestartPreviews(item);
}

void CDeviceWnd::RestartPreviews(DEVICE_ITEM *item) {
  // The previews that ran at the exception, or whose restart at an earlier
  // reconnection failed, come back in their cells; a cell closed meanwhile
  // gave its channel up. Every handle of the lost login goes before any new
  // stream starts: the library may hand the same numbers out again.
  std::vector<std::pair<uint32_t, int>> restart;
  for (uint32_t c = 0; c < item->nChannelCount; ++c) {
    if (item->pFeeds[c] == nullptr) continue;
    restart.emplace_back(c, item->pFeeds[c]->Cell());
    EndStream(item, c, false);
  }
  for (auto [c, cell] : restart) StartStream(item, c, cell, true);
}

void CDeviceWnd::AppendTreeItem(DEVICE_ITEM *item) {
  ShowDeviceItem(item, m_wndTree->AppendItem(m_wndTree->GetRootItem(), wxEmptyString, -1, -1, new ItemData(item, -1)));
}

void CDeviceWnd::ShowDeviceItem(DEVICE_ITEM *item, const wxTreeItemId &root) {
  if (!root.IsOk()) return;
  const bool embedded = item->nType == DEVICE_TYPE_EMBEDDED;
  m_wndTree->DeleteChildren(root);
  if (item->eAdding != DeviceAdding::Added) {
    // The state on a line of its own, where the pane's narrow width shows
    // it; the line stands for the device as its own line does.
    m_wndTree->SetItemText(root, ToWx(item->szAddress));
    m_wndTree->SetItemImage(root, kDeviceOffline);
    m_wndTree->AppendItem(root, m_frame.Text(kSection, AddingTextKey(*item)), -1, -1, new ItemData(item, -1));
    m_wndTree->Expand(root);
    return;
  }
  m_wndTree->SetItemText(root, ToWx(embedded ? item->szName : item->szAddress));
  m_wndTree->SetItemImage(root, embedded ? kEmbeddedOnline : kBoard);
  for (uint32_t c = 0; c < item->nChannelCount; ++c)
    m_wndTree->AppendItem(root, ToWx(embedded ? item->szChannelNames[c] : BoardChannelName(c)), kChannel, -1,
                          new ItemData(item, int(c)));
  m_wndTree->Expand(root);
}

void CDeviceWnd::SetDeviceImages(DEVICE_ITEM *item, bool online) {
  wxTreeItemId root = TreeItemOf(item);
  if (!root.IsOk()) return;
  m_wndTree->SetItemImage(root, online ? kEmbeddedOnline : kDeviceOffline);
  wxTreeItemIdValue cookie;
  for (wxTreeItemId id = m_wndTree->GetFirstChild(root, cookie); id.IsOk(); id = m_wndTree->GetNextChild(root, cookie))
    m_wndTree->SetItemImage(id, online ? kChannel : kChannelOffline);
}

void CDeviceWnd::RemoveDevice(DEVICE_ITEM *target) {
  DEVICE_ITEM *item = Find(target);
  if (item == nullptr) return;
  // Online or not, every cell the device feeds is stopped and let go, so no
  // cell keeps a pointer to a device that is gone.
  for (uint32_t c = 0; c < item->nChannelCount; ++c) StopPreview(item, c);
  for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell)
    if (m_model.Cell(cell).pDevice == item) m_frame.CloseCell(cell);
  // After its streams' stops, on the same worker.
  if (item->nType == DEVICE_TYPE_EMBEDDED && item->nLoginId > 0)
    WorkerOf(item->nSerial).Post([sdk = m_sdk, id = item->nLoginId] { sdk.Logout(id); });
  item->szPassword.Wipe();
  if (wxTreeItemId root = TreeItemOf(item); root.IsOk()) m_wndTree->Delete(root);
  m_devices.erase(std::find_if(m_devices.begin(), m_devices.end(), [item](auto &d) { return d.get() == item; }));
}

void CDeviceWnd::RemoveAllDevices() {
  while (!m_devices.empty()) RemoveDevice(m_devices.front().get());
}

void CDeviceWnd::BeginExit() {
  m_exitStart = std::chrono::steady_clock::now();
  RemoveAllDevices();
}

bool CDeviceWnd::StartPreview(DEVICE_ITEM *item, uint32_t channel, int cellIndex) {
  if (Find(item) == nullptr || channel >= item->nChannelCount || cellIndex < 0 || cellIndex >= PLAY_CELL_COUNT)
    return false;
  bool embedded = item->nType == DEVICE_TYPE_EMBEDDED;
  if (embedded ? (!m_sdk.Bound() || !item->bOnline) : !m_client.Bound()) return false;
  if (ChannelPreviews(*item, channel)) StopPreview(item, channel);
  // Whatever the cell shows or waits for goes first: a file, or another
  // channel linked to it.
  PLAY_CELL &cell = m_model.Cell(cellIndex);
  if (cell.hPlayer.load() != nullptr || cell.pDevice != nullptr) m_frame.CloseCell(cellIndex);
  StartStream(item, channel, cellIndex, false);
  m_frame.SetCellText(PreviewLabel(embedded ? item->szName : item->szAddress, channel), cellIndex);
  cell.pDevice = item;
  cell.nChannel = static_cast<int>(channel);
  return true;
}

void CDeviceWnd::StartStream(DEVICE_ITEM *item, uint32_t channel, int cell, bool restart) {
  const bool embedded = item->nType == DEVICE_TYPE_EMBEDDED;
  auto feed = std::make_shared<LiveFeed>(embedded ? FeedKind::RealPlay : FeedKind::Client, cell, embedded,
                                         [](uint64_t feedSerial, FeedNews news) {
                                           Mailbox().Post([feedSerial, news](CDeviceWnd &pane) {
                                             pane.OnFeedNews(feedSerial, news);
                                           });
                                         });
  // The network client keeps the address it is given until it stops: the
  // feed holds the text as long as the stream may run.
  if (!embedded) feed->SetAddress(ToUtf8Field(item->szAddress, DEVICE_ADDRESS_BYTES));
  item->pFeeds[channel] = feed;
  item->pCells[channel] = &m_model.Cell(cell);
  WorkerOf(item->nSerial).Post([sdk = m_sdk, client = m_client, feed, serial = item->nSerial,
                                loginId = item->nLoginId, channel, restart] {
    uint32_t handle = 0;
    if (feed->Kind() == FeedKind::RealPlay) {
      REALPLAY_REQUEST request{};
      request.dwChannel = channel;
      handle = sdk.RealPlay(loginId, 0, &request);
      if (handle != 0) {
        feed->SetHandle(handle);
        // Linked before the data can flow, so the first buffer finds its feed.
        LiveChannels().Link(handle, feed);
        if (!sdk.SetRealDataCallBack(handle, &CDeviceWnd::OnRealData, SerialAsUser(feed->Serial()))) {
          LiveChannels().Unlink(*feed);
          sdk.StopRealPlay(handle);
          feed->SetHandle(handle = 0);
        }
      }
    } else {
      NET_CLIENT_PARAM param{};
      param.byChannel = static_cast<uint8_t>(channel);
      param.byOne = 1;
      param.pszAddress = feed->Address().c_str();
      int32_t started = client.ClientStart(&param, &CDeviceWnd::OnClientData);
      if (started >= 1) {
        handle = static_cast<uint32_t>(started);
        feed->SetHandle(handle);
        LiveChannels().Link(handle, feed);
        client.ClientStartCapture(started);
      }
    }
    // A stop asked for meanwhile is queued behind this job and ends it.
    Mailbox().Post([serial, channel, feed, handle, restart](CDeviceWnd &pane) {
      pane.StreamStarted(serial, channel, feed, handle, restart);
    });
  });
}

void CDeviceWnd::StreamStarted(uint64_t serial, uint32_t channel, const std::shared_ptr<LiveFeed> &feed,
                               uint32_t handle, bool restart) {
  DEVICE_ITEM *item = FindSerial(serial);
  if (item == nullptr || item->pFeeds[channel] != feed) return;  // stopped meanwhile
  if (handle == 0) {
    // A restart fails above all when the connection was lost again while
    // the restarts ran: the channel stays the user's, its cell keeps the
    // last picture, and the next reconnection starts it again.
    if (restart) return;
    item->pFeeds[channel] = nullptr;
    item->pCells[channel] = nullptr;
    ReleaseCell(item, channel, feed->Cell());
    return;
  }
  if (item->nType == DEVICE_TYPE_EMBEDDED)
    item->hRealPlay[channel] = handle;
  else
    item->hClient[channel] = static_cast<int32_t>(handle);
}

void CDeviceWnd::EndStream(DEVICE_ITEM *item, uint32_t channel, bool stop) {
  std::shared_ptr<LiveFeed> feed = std::exchange(item->pFeeds[channel], nullptr);
  item->hRealPlay[channel] = 0;
  item->hClient[channel] = 0;
  if (feed == nullptr) return;
  // From here on no data thread reaches a cell through this feed, whatever
  // the library's stop waits for.
  PLAY_HANDLE orphan = feed->Cancel();
  LiveChannels().Unlink(*feed);
  WorkerOf(item->nSerial).Post([sdk = m_sdk, client = m_client, feed, orphan, stop] {
    LiveChannels().Unlink(*feed);  // linked by a start that ran after the cancel
    if (uint32_t handle = feed->Handle(); handle != 0 && stop) {
      if (feed->Kind() == FeedKind::RealPlay)
        sdk.StopRealPlay(handle);
      else
        client.ClientStop(static_cast<int32_t>(handle));
    }
    if (orphan != nullptr) QV_PLAY2_Close(orphan);
  });
}

void CDeviceWnd::StopPreview(DEVICE_ITEM *target, uint32_t channel) {
  DEVICE_ITEM *item = Find(target);
  if (item == nullptr || channel >= item->nChannelCount) return;
  // The streams of a device that lost its connection ended with its login:
  // they are only forgotten, so a cell closed while the device is away is
  // not taken back later.
  const bool loginAlive = item->nType != DEVICE_TYPE_EMBEDDED || item->bOnline;
  EndStream(item, channel, loginAlive);
  PLAY_CELL *cell = std::exchange(item->pCells[channel], nullptr);
  if (cell != nullptr) ReleaseCell(item, channel, cell->nIndex);
}

void CDeviceWnd::ReleaseCell(DEVICE_ITEM *item, uint32_t channel, int cellIndex) {
  const PLAY_CELL &cell = m_model.Cell(cellIndex);
  if (cell.pDevice == item && cell.nChannel == static_cast<int>(channel)) m_frame.CloseCell(cellIndex);
}

void CDeviceWnd::TogglePreview() {
  if (!ToolState(ID_DEVICE_PREVIEW).enabled) return;
  int channel = -1;
  DEVICE_ITEM *item = DeviceOf(m_wndTree->GetSelection(), &channel);
  if (channel >= 0) {
    if (ChannelPreviews(*item, uint32_t(channel)))
      StopPreview(item, uint32_t(channel));
    else
      StartPreview(item, uint32_t(channel), m_frame.PreviewStartCell());
    return;
  }
  PreviewToggle plan = PlanDeviceToggle(*item, m_frame.PreviewStartCell());
  for (uint32_t c : plan.stop) StopPreview(item, c);
  for (auto [c, cell] : plan.start) StartPreview(item, c, cell);
}

void CDeviceWnd::SetReconnectInterval(int milliseconds) { m_reconnectTimer.Start(milliseconds); }

void CDeviceWnd::OnDeviceException(int loginId) {
  uint64_t now = TickCount();
  for (const auto &device : m_devices) {
    if (device->nType != DEVICE_TYPE_EMBEDDED || device->nLoginId != loginId) continue;
    if (!ExceptionTakesDeviceOffline(*device, loginId, now)) return;
    // The previews stay: their cells keep the last picture, saying over it
    // that it no longer moves, and get their channels back at the
    // reconnection.
    device->bOnline = false;
    SetDeviceImages(device.get(), false);
    for (uint32_t c = 0; c < device->nChannelCount; ++c)
      if (ChannelPreviews(*device, c))
        m_frame.SetCellBanner(device->pFeeds[c]->Cell(), m_frame.Text(kSection, u"IDS_DEVICE_CONNECTION_LOST"));
    // The lost login is given back now rather than at the reconnection: a
    // library that frees a lost login's id may hand it to the next login
    // of any device, which a late logout would end. An id another device
    // holds already is that device's now.
    device->nLoginId = 0;
    const bool reused = std::any_of(m_devices.begin(), m_devices.end(),
                                    [loginId](const auto &other) { return other->nLoginId == loginId; });
    if (!reused) WorkerOf(device->nSerial).Post([sdk = m_sdk, loginId] { sdk.Logout(loginId); });
    return;
  }
}

void CDeviceWnd::OnReconnect(wxTimerEvent &) {
  for (const auto &device : m_devices) {
    if (device->nType != DEVICE_TYPE_EMBEDDED || device->eAdding != DeviceAdding::Added || device->bOnline ||
        device->nLoginId < 0)
      continue;
    DEVICE_ITEM *item = device.get();
    item->nLoginId = -1;  // a reconnection is on its way
    item->dwLoginTick = 0;
    PostLogin(item, true);
  }
  // The workers of removed devices go once their last calls are done.
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if (FindSerial(it->first) == nullptr && !m_loginsUnderway.count(it->first) && !it->second->Busy())
      it = m_workers.erase(it);
    else
      ++it;
  }
}
CommandState CDeviceWnd::ToolState(int id) const {
  int channel = -1;
  const DEVICE_ITEM *item = DeviceOf(m_wndTree->GetSelection(), &channel);
  FrameFacts facts;
  facts.device = {.libraryBound = GetTypeMask() != 0,
                  .anyDevice = !m_devices.empty(),
                  .selected = item != nullptr,
                  .offline = item != nullptr && item->nType == DEVICE_TYPE_EMBEDDED && !item->bOnline,
                  .previews = item != nullptr && SelectionPreviews(*item, channel)};
  return CommandStateOf(id, facts);
}

void CDeviceWnd::OnUpdateCommand(wxUpdateUIEvent &event) {
  const CommandState state = ToolState(event.GetId());
  event.Enable(state.enabled);
  if (IsMarkedCommand(event.GetId())) event.Check(state.checked);
}

void CDeviceWnd::OnTooltip(wxTreeEvent &event) {
  int channel = -1;
  DEVICE_ITEM *item = DeviceOf(event.GetItem(), &channel);
  if (item == nullptr) return;
  if (channel >= 0) {
    event.SetToolTip(ToWx(BoardChannelName(uint32_t(channel))));
    return;
  }
  if (item->eAdding == DeviceAdding::LoggingIn) {
    event.SetToolTip(ToWx(item->szAddress) + wxS("\n") + m_frame.Text(kSection, u"IDS_DEVICE_LOGGING_IN"));
    return;
  }
  if (item->eAdding == DeviceAdding::LoginFailed) {
    event.SetToolTip(ToWx(item->szAddress) + wxS("\n") + m_frame.Text(kSection, u"IDS_DEVICE_LOGIN_REFUSED") +
                     wxS("\n") + m_frame.Text(kSection, u"IDS_DEVICE_LOGIN_RETRY"));
    return;
  }
  double kbps = 0;
  for (uint32_t c = 0; c < item->nChannelCount; ++c) {
    PLAY_CELL *cell = ChannelPreviews(*item, c) ? item->pCells[c] : nullptr;
    PLAY_HANDLE player = cell ? cell->hPlayer.load() : nullptr;
    if (player == nullptr) continue;
    float rate = 0;
    if (QV_PLAY2_GetVideoBitrate(player, &rate) >= 0) kbps += rate;
    if (QV_PLAY2_GetAudioBitrate(player, &rate) >= 0) kbps += rate;
  }
  event.SetToolTip(ToWx(DeviceTooltip(*item, kbps, TickCount())));
}

void CDeviceWnd::OnSelectionChanged(wxTreeEvent &event) {
  int channel = -1;
  DEVICE_ITEM *item = DeviceOf(event.GetItem(), &channel);
  if (item == nullptr || channel < 0 || !ChannelPreviews(*item, uint32_t(channel))) return;
  if (item->nType == DEVICE_TYPE_EMBEDDED && item->nLoginId <= 0) return;
  if (PLAY_CELL *cell = item->pCells[channel]) {
    int index = cell->nIndex;
    CallAfter([this, index] { m_model.SelectCell(index); });
  }
}

void CDeviceWnd::OnRightClick(wxTreeEvent &event) {
  if (event.GetItem().IsOk()) m_wndTree->SelectItem(event.GetItem());
}

void CDeviceWnd::OnFeedNews(uint64_t feedSerial, FeedNews news) {
  for (const auto &device : m_devices) {
    for (uint32_t c = 0; c < device->nChannelCount; ++c) {
      const std::shared_ptr<LiveFeed> &feed = device->pFeeds[c];
      if (feed == nullptr || feed->Serial() != feedSerial) continue;
      if (news == FeedNews::Unrecognised) {
        m_frame.SetCellNotice(feed->Cell(), m_frame.Text(kSection, u"IDS_DEVICE_STREAM_UNKNOWN"));
        return;
      }
      // The cell takes the player over; one it still held (the last picture
      // of a lost connection) is closed on the device's worker.
      if (PLAY_HANDLE player = feed->HandOver())
        if (PLAY_HANDLE old = m_frame.SetLivePlayer(feed->Cell(), player))
          WorkerOf(device->nSerial).Post([old] { QV_PLAY2_Close(old); });
      return;
    }
  }
  // News of a feed that was ended meanwhile: its player went with it.
}

int CDeviceWnd::OnDeviceMessage(int message, int loginId, char *, uint32_t) {
  if (message != DEVICE_MESSAGE_EXCEPTION) return 1;
  Mailbox().Post([loginId](CDeviceWnd &pane) { pane.OnDeviceException(loginId); });
  return 1;
}

void CDeviceWnd::OnRealData(uint32_t handle, int, uint8_t *data, uint32_t length, void *user) {
  // The user value names the feed the stream was started for: a late call
  // of a stopped stream whose handle was handed out again finds no feed.
  if (auto feed = LiveChannels().Find(FeedKind::RealPlay, handle, reinterpret_cast<uintptr_t>(user)))
    feed->Feed(data, length);
}

void CDeviceWnd::OnClientData(uint32_t handle, uint8_t *data, uint32_t length) {
  if (auto feed = LiveChannels().Find(FeedKind::Client, handle)) feed->Feed(data, length);
}
