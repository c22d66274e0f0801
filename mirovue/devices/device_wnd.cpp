#include "mirovue/devices/device_wnd.h"

#include <wx/aui/auibar.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <string.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "mirovue/devices/login_dlg.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/commands.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/utf8.h"
#include "mirovue/frame/wx_text.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/toolbar_icons.h"
#include "mirovue/views/viewport_wnd.h"

namespace {

constexpr std::u16string_view kSection = u"Device Window";
const wxColour kBackground(0xBF, 0xDB, 0xFF);
constexpr int kReconnectMs = 15000;

enum TreeImage { kEmbeddedOnline, kDeviceOffline, kBoard, kChannel, kChannelOffline };

constexpr TOOL_BUTTON kTools[] = {
    {ID_DEVICE_ADD, u"IDS_DEVICE_ADD"},
    {ID_DEVICE_REMOVE, u"IDS_DEVICE_REMOVE"},
    {ID_DEVICE_REMOVE_ALL, u"IDS_DEVICE_REMOVE_ALL"},
    {0, {}},
    {ID_DEVICE_PREVIEW, u"IDS_DEVICE_PREVIEW"},
};
constexpr const char *kToolLabels[] = {"Add", "Remove", "Empty", "", "Preview"};

// The pane the SDK's message callback reaches; guarded, because the
// callback runs on an SDK thread while the pane may be going away.
std::mutex g_paneLock;
CDeviceWnd *g_pDeviceWnd = nullptr;
// The table the data callbacks read (the pane's own).
std::atomic<ChannelTable *> g_pChannelTable{nullptr};
std::atomic<CDeviceWnd *> g_pFeedPane{nullptr};

}  // namespace

// A device's root item holds its device; a channel item its index.
struct CDeviceWnd::ItemData : wxTreeItemData {
  ItemData(DEVICE_ITEM *d, int c) : device(d), channel(c) {}
  DEVICE_ITEM *device;
  int channel;  // -1 for the device itself
};

CDeviceWnd::CDeviceWnd(wxWindow *parent, CMainFrame &frame)
    : wxPanel(parent), m_frame(frame), m_reconnectTimer(this) {
  std::string folder = frame.GetModuleFolder().ToStdString();
  m_sdk = BindDeviceSdk(folder);
  m_client = BindNetClient(folder);
  g_pChannelTable = &m_table;
  g_pFeedPane = this;
  if (m_sdk.Bound()) {
    m_sdk.Init();
    m_sdk.SetDVRMessCallBack(&CDeviceWnd::OnDeviceMessage);
  }
  {
    std::lock_guard lock(g_paneLock);
    g_pDeviceWnd = this;
  }
  CreateToolBar();
  CreateTree();
  auto *sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_wndToolBar, 0, wxEXPAND);
  sizer->Add(m_wndTree, 1, wxEXPAND);
  SetSizer(sizer);
  Bind(wxEVT_TOOL, [this](wxCommandEvent &) {
    if (GetTypeMask() == 0) return;
    CLoginDlg dialog(this, GetTypeMask(), g_strDeviceAddress);
    if (dialog.ShowModal() != wxID_OK) return;
    AddDevice(dialog.m_nType, dialog.m_strAddress, dialog.m_nPort, dialog.m_strUser, dialog.m_strPassword,
              dialog.m_nChannelCount);
  }, ID_DEVICE_ADD);
  Bind(wxEVT_TOOL, [this](wxCommandEvent &) {
    if (DEVICE_ITEM *item = DeviceOf(m_wndTree->GetSelection())) RemoveDevice(item);
  }, ID_DEVICE_REMOVE);
  Bind(wxEVT_TOOL, [this](wxCommandEvent &) { RemoveAllDevices(); }, ID_DEVICE_REMOVE_ALL);
  Bind(wxEVT_TOOL, [this](wxCommandEvent &) { TogglePreview(); }, ID_DEVICE_PREVIEW);
  Bind(wxEVT_UPDATE_UI, &CDeviceWnd::OnUpdateCommand, this, ID_DEVICE_ADD, ID_DEVICE_REMOVE_ALL);
  Bind(wxEVT_UPDATE_UI, &CDeviceWnd::OnUpdateCommand, this, ID_DEVICE_PREVIEW);
  Bind(wxEVT_TIMER, &CDeviceWnd::OnReconnect, this);
  m_reconnectTimer.Start(kReconnectMs);
}

CDeviceWnd::~CDeviceWnd() {
  m_reconnectTimer.Stop();
  {
    std::lock_guard lock(g_paneLock);
    g_pDeviceWnd = nullptr;
  }
  // The frame has closed the cells already; what is left is the devices'
  // streams and logins.
  RemoveAllDevices();
  if (m_sdk.Bound()) {
    m_sdk.SetDVRMessCallBack(nullptr);
    // The logouts queued above run first: the worker ends after its jobs.
    m_worker.Post([sdk = m_sdk] { sdk.Cleanup(); });
  }
  g_pFeedPane = nullptr;
  g_pChannelTable = nullptr;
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
  m_wndTree->SetBackgroundColour(kBackground);
  auto *images = new wxImageList(16, 16, true, 5);
  for (int image = kEmbeddedOnline; image <= kChannelOffline; ++image) images->Add(DeviceTreeIcon(image));
  m_wndTree->AssignImageList(images);
  m_wndTree->AddRoot(wxEmptyString);
  m_wndTree->Bind(wxEVT_TREE_ITEM_GETTOOLTIP, &CDeviceWnd::OnTooltip, this);
  m_wndTree->Bind(wxEVT_TREE_SEL_CHANGED, &CDeviceWnd::OnSelectionChanged, this);
  m_wndTree->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &CDeviceWnd::OnRightClick, this);
  m_wndTree->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent &event) {
    m_wndTree->SelectItem(event.GetItem());
    CallAfter([this] { TogglePreview(); });
  });
}

int CDeviceWnd::GetTypeMask() const { return (m_sdk.Bound() ? 1 : 0) | (m_client.Bound() ? 2 : 0); }

DEVICE_ITEM *CDeviceWnd::Find(const DEVICE_ITEM *item) const {
  for (const auto &device : m_devices)
    if (device.get() == item) return device.get();
  return nullptr;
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
  for (const auto &device : m_devices)
    if (device->szAddress == typed) return;  // exact comparison: another case is another device
  auto item = std::make_unique<DEVICE_ITEM>();
  item->szAddress = typed;
  item->nType = type;
  if (type == DEVICE_TYPE_BOARD) {
    item->nChannelCount = static_cast<uint32_t>(std::clamp(channelCount, 0, DEVICE_MAX_CHANNELS));
    item->dwConnectTick = TickCount();
    DEVICE_ITEM *added = item.get();
    m_devices.push_back(std::move(item));
    AppendTreeItem(added);
    g_strDeviceAddress = address;
    return;
  }
  item->szUser = FromWx(user).substr(0, DEVICE_USER_BYTES - 1);
  item->szPassword.Assign(FromWx(password));
  item->wPort = static_cast<uint16_t>(port);
  DEVICE_ITEM *pending = item.get();
  pending->nLoginId = -1;  // a login is on its way: not a device to reconnect
  m_devices.push_back(std::move(item));
  // The login runs on the worker; the device shows once it succeeded.
  wxBeginBusyCursor();
  PostLogin(pending, 0, false);
  g_strDeviceAddress = address;
}

void CDeviceWnd::PostLogin(DEVICE_ITEM *item, int oldId, bool reconnect) {
  // The worker gets copies: the device may be removed while it logs in.
  std::string address = ToUtf8Field(item->szAddress, DEVICE_ADDRESS_BYTES);
  std::string user = ToUtf8Field(item->szUser, DEVICE_USER_BYTES);
  auto secret = std::make_shared<std::array<char, DEVICE_PASSWORD_BYTES>>();
  std::memcpy(secret->data(), item->szPassword.Bytes(), secret->size());
  m_worker.Post([this, sdk = m_sdk, item, oldId, reconnect, address, user, secret, port = item->wPort] {
    if (oldId > 0) sdk.Logout(oldId);
    DEVICE_LOGIN_INFO info{};
    int id = sdk.Login(address.c_str(), port, user.c_str(), secret->data(), &info);
    explicit_bzero(secret->data(), secret->size());
    CallAfter([this, item, id, info, reconnect] {
      if (!reconnect) wxEndBusyCursor();
      if (DEVICE_ITEM *still = Find(item); still && reconnect) still->nLoginId = 0;
      LoginFinished(item, id, info, reconnect);
    });
  });
}

void CDeviceWnd::LoginFinished(DEVICE_ITEM *pending, int loginId, const DEVICE_LOGIN_INFO &info, bool reconnect) {
  DEVICE_ITEM *item = Find(pending);
  if (item == nullptr) {
    // Removed while logging in: the login that succeeded is given back.
    if (loginId > 0) m_worker.Post([sdk = m_sdk, loginId] { sdk.Logout(loginId); });
    return;
  }
  if (loginId <= 0) {
    if (!reconnect)
      m_devices.erase(std::find_if(m_devices.begin(), m_devices.end(), [item](auto &d) { return d.get() == item; }));
    return;
  }
  item->nLoginId = loginId;
  item->bOnline = true;
  item->dwLoginTick = TickCount();
  if (!reconnect) {
    ApplyLoginInfo(*item, info);
    AppendTreeItem(item);
    return;
  }
  SetDeviceImages(item, true);
  // The previews that ran at the exception come back in their cells; a
  // cell closed meanwhile gave its channel up.
  for (uint32_t c = 0; c < item->nChannelCount; ++c)
    if (item->hRealPlay[c] != 0 && item->pCells[c] != nullptr) StartPreview(item, c, -1);
}

void CDeviceWnd::AppendTreeItem(DEVICE_ITEM *item) {
  bool embedded = item->nType == DEVICE_TYPE_EMBEDDED;
  wxTreeItemId root = m_wndTree->AppendItem(m_wndTree->GetRootItem(), ToWx(embedded ? item->szName : item->szAddress),
                                            embedded ? kEmbeddedOnline : kBoard, -1, new ItemData(item, -1));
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
    if (m_frame.GetCell(cell).pDevice == item) m_frame.CloseCell(cell);
  if (item->nType == DEVICE_TYPE_EMBEDDED && item->nLoginId > 0)
    m_worker.Post([sdk = m_sdk, id = item->nLoginId] { sdk.Logout(id); });
  item->szPassword.Wipe();
  if (wxTreeItemId root = TreeItemOf(item); root.IsOk()) m_wndTree->Delete(root);
  m_devices.erase(std::find_if(m_devices.begin(), m_devices.end(), [item](auto &d) { return d.get() == item; }));
}

void CDeviceWnd::RemoveAllDevices() {
  while (!m_devices.empty()) RemoveDevice(m_devices.front().get());
}

bool CDeviceWnd::StartPreview(DEVICE_ITEM *item, uint32_t channel, int cellIndex) {
  if (Find(item) == nullptr || channel >= item->nChannelCount) return false;
  bool embedded = item->nType == DEVICE_TYPE_EMBEDDED;
  if (!embedded && !m_client.Bound()) return false;
  if (cellIndex >= 0) item->pCells[channel] = &m_frame.GetCell(cellIndex);
  PLAY_CELL *cell = item->pCells[channel];
  if (cell == nullptr) return false;
  // Whatever the cell shows or waits for goes first: a file, or another
  // channel linked to it.
  if (cell->hPlayer.load() != nullptr || cell->pDevice != nullptr) m_frame.CloseCell(cell->nIndex);
  item->pCells[channel] = cell;  // closing may have stopped this very channel
  auto feed = std::make_shared<LiveFeed>(*cell, embedded);
  std::u16string label;
  if (embedded) {
    REALPLAY_REQUEST request{};
    request.dwChannel = channel;
    uint32_t handle = m_sdk.RealPlay(item->nLoginId, 0, &request);
    if (handle == 0) return false;
    item->hRealPlay[channel] = handle;
    // Linked before the data can flow, so the first buffer finds its cell.
    m_table.Link(FeedKind::RealPlay, handle, {item, channel, cell->nIndex, feed});
    if (!m_sdk.SetRealDataCallBack(handle, &CDeviceWnd::OnRealData, item)) {
      m_table.Unlink(FeedKind::RealPlay, handle);
      m_sdk.StopRealPlay(handle);
      item->hRealPlay[channel] = 0;
      return false;
    }
    label = PreviewLabel(item->szName, channel);
  } else {
    NET_CLIENT_PARAM param{};
    param.byChannel = static_cast<uint8_t>(channel);
    param.byOne = 1;
    std::string address = ToUtf8Field(item->szAddress, DEVICE_ADDRESS_BYTES);
    param.pszAddress = address.c_str();
    int32_t handle = m_client.ClientStart(&param, &CDeviceWnd::OnClientData);
    if (handle < 1) return false;
    m_clientAddresses[handle] = std::move(address);
    item->hClient[channel] = handle;
    m_table.Link(FeedKind::Client, static_cast<uint32_t>(handle), {item, channel, cell->nIndex, feed});
    m_client.ClientStartCapture(handle);
    label = PreviewLabel(item->szAddress, channel);
  }
  m_frame.SetCellText(label, cell->nIndex);
  cell->pDevice = item;
  cell->nChannel = static_cast<int>(channel);
  return true;
}

void CDeviceWnd::StopPreview(DEVICE_ITEM *target, uint32_t channel) {
  DEVICE_ITEM *item = Find(target);
  if (item == nullptr || channel >= item->nChannelCount) return;
  // Unlinked before the stop, which waits for a running data callback: after
  // it no data thread can reach the cell. Offline devices are stopped too,
  // so a cell closed while its device is away is not taken back later.
  if (item->nType == DEVICE_TYPE_EMBEDDED) {
    if (uint32_t handle = std::exchange(item->hRealPlay[channel], 0)) {
      m_table.Unlink(FeedKind::RealPlay, handle);
      m_sdk.StopRealPlay(handle);
    }
  } else if (int32_t handle = std::exchange(item->hClient[channel], 0)) {
    m_table.Unlink(FeedKind::Client, static_cast<uint32_t>(handle));
    m_client.ClientStop(handle);
    m_clientAddresses.erase(handle);
  }
  PLAY_CELL *cell = std::exchange(item->pCells[channel], nullptr);
  if (cell != nullptr && cell->pDevice == item && cell->nChannel == static_cast<int>(channel)) {
    cell->pDevice = nullptr;
    cell->nChannel = -1;
    m_frame.CloseCell(cell->nIndex);
  }
}

void CDeviceWnd::TogglePreview() {
  int channel = -1;
  DEVICE_ITEM *item = DeviceOf(m_wndTree->GetSelection(), &channel);
  if (item == nullptr) return;
  if (item->nType == DEVICE_TYPE_EMBEDDED && !item->bOnline) return;
  if (channel >= 0) {
    if (ChannelPreviews(*item, uint32_t(channel)))
      StopPreview(item, uint32_t(channel));
    else
      StartPreview(item, uint32_t(channel), m_frame.GetCurrentCell());
    return;
  }
  PreviewToggle plan = PlanDeviceToggle(*item, m_frame.GetCurrentCell());
  for (uint32_t c : plan.stop) StopPreview(item, c);
  for (auto [c, cell] : plan.start) StartPreview(item, c, cell);
}

void CDeviceWnd::SetReconnectInterval(int milliseconds) { m_reconnectTimer.Start(milliseconds); }

void CDeviceWnd::OnDeviceException(int loginId) {
  uint64_t now = TickCount();
  for (const auto &device : m_devices) {
    if (device->nType != DEVICE_TYPE_EMBEDDED || device->nLoginId != loginId) continue;
    if (!ExceptionTakesDeviceOffline(*device, loginId, now)) return;
    // The previews stay linked: their cells keep the last picture and get
    // their channels back at the reconnection.
    device->bOnline = false;
    SetDeviceImages(device.get(), false);
    return;
  }
}

void CDeviceWnd::OnReconnect(wxTimerEvent &) {
  for (const auto &device : m_devices) {
    if (device->nType != DEVICE_TYPE_EMBEDDED || device->bOnline || device->nLoginId < 0) continue;
    DEVICE_ITEM *item = device.get();
    int oldId = std::exchange(item->nLoginId, -1);  // -1: a reconnection is on its way
    item->dwLoginTick = 0;
    PostLogin(item, oldId, true);
  }
}

void CDeviceWnd::OnUpdateCommand(wxUpdateUIEvent &event) {
  int channel = -1;
  DEVICE_ITEM *item = DeviceOf(m_wndTree->GetSelection(), &channel);
  switch (event.GetId()) {
    case ID_DEVICE_ADD:
      event.Enable(GetTypeMask() != 0);
      break;
    case ID_DEVICE_REMOVE:
      event.Enable(item != nullptr);
      break;
    case ID_DEVICE_REMOVE_ALL:
      event.Enable(!m_devices.empty());
      break;
    case ID_DEVICE_PREVIEW: {
      bool usable = item != nullptr && !(item->nType == DEVICE_TYPE_EMBEDDED && !item->bOnline);
      event.Enable(usable);
      bool previews = false;
      if (item != nullptr && channel >= 0) previews = ChannelPreviews(*item, uint32_t(channel));
      for (uint32_t c = 0; item != nullptr && channel < 0 && c < item->nChannelCount; ++c)
        previews = previews || ChannelPreviews(*item, c);
      event.Check(previews);
      break;
    }
  }
}

void CDeviceWnd::OnTooltip(wxTreeEvent &event) {
  int channel = -1;
  DEVICE_ITEM *item = DeviceOf(event.GetItem(), &channel);
  if (item == nullptr) return;
  if (channel >= 0) {
    event.SetToolTip(ToWx(BoardChannelName(uint32_t(channel))));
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
    m_frame.CallAfter([frame = &m_frame, index] { frame->SelectCell(index); });
  }
}

void CDeviceWnd::OnRightClick(wxTreeEvent &event) {
  if (event.GetItem().IsOk()) m_wndTree->SelectItem(event.GetItem());
}

void CDeviceWnd::OnLivePlayer(int cell, PLAY_HANDLE player) {
  // The player may be gone again (the cell closed in between).
  if (m_frame.GetCell(cell).hPlayer.load() != player) return;
  if (CMultiVideoView *view = m_frame.GetView()) view->GetCellWindow(cell)->AddViewport();
  QV_PLAY2_Play(player);
  if (cell == m_frame.GetCurrentCell()) m_frame.SelectCell(cell);
}

int CDeviceWnd::OnDeviceMessage(int message, int loginId, char *, uint32_t) {
  if (message != DEVICE_MESSAGE_EXCEPTION) return 1;
  std::lock_guard lock(g_paneLock);
  if (CDeviceWnd *pane = g_pDeviceWnd) pane->CallAfter([pane, loginId] { pane->OnDeviceException(loginId); });
  return 1;
}

void CDeviceWnd::OnRealData(uint32_t handle, int, uint8_t *data, uint32_t length, void *) {
  Feed(FeedKind::RealPlay, handle, data, length);
}

void CDeviceWnd::OnClientData(uint32_t handle, uint8_t *data, uint32_t length) {
  Feed(FeedKind::Client, handle, data, length);
}

void CDeviceWnd::Feed(FeedKind kind, uint32_t handle, const uint8_t *data, uint32_t length) {
  ChannelTable *table = g_pChannelTable.load();
  std::shared_ptr<LiveFeed> feed = table ? table->Find(kind, handle) : nullptr;
  if (feed == nullptr) return;  // nobody waits for this handle's data
  feed->Feed(data, length, [](int cell, PLAY_HANDLE player) {
    CMainFrame *frame = g_pMainFrame.load();
    if (frame == nullptr) return;
    QV_PLAY2_RegisterDecodeCallback(player, 0, &CMainFrame::OnFirstPicture, &frame->GetCell(cell));
    // The pane outlives every feed: its streams stop before it goes.
    if (CDeviceWnd *pane = g_pFeedPane.load()) pane->CallAfter([pane, cell, player] { pane->OnLivePlayer(cell, player); });
  });
}
