/*
 * The device tree mirrors the roster's devices. The roster's listener calls add, rebuild, repaint
 * or delete a device's root item, and each tree item carries an ItemData pointing back at its
 * DEVICE_ITEM and channel. Toolbar clicks and tree activation read the selection through DeviceOf
 * and pass the request to the roster, while ToolState judges every command from that selection by
 * the command rules. Two timers drive the roster: one reconnects, and the other watches for silent
 * channels and then repaints every device's pictures. The DEVICE_ITEM pointers belong to the
 * roster's device list; the tree only looks them up.
 */
#include "mirovue/devices/device_wnd.h"

#include <wx/aui/auibar.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/imaglist.h>

#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/core/player/player_core.h"
#include "mirovue/core/text/wipe_text.h"
#include "mirovue/devices/login_dlg.h"
#include "mirovue/services/frame_services.h"
#include "mirovue/widgets/pane_background.h"
#include "mirovue/widgets/pane_layout.h"
#include "mirovue/widgets/toolbar_icons.h"
#include "mirovue/widgets/wx_text.h"

namespace {

constexpr std::u16string_view kSection = u"Device Window";
// The reconnection period in milliseconds, 15 s, which SetReconnectInterval can replace.
constexpr int kReconnectMs = 15000;
// Often enough that a silent channel is told within a second of the roster's
// limit.
constexpr int kSilenceCheckMs = 1000;
// Separate ids let the two wxEVT_TIMER bindings in the constructor tell the timers apart.
enum TimerId { kReconnectTimer = 1, kSilenceTimer };

// CreateTree adds the icons in this order, so each value is also that picture's index in the
// tree's image list.
enum TreeImage { kEmbeddedOnline, kDeviceOffline, kBoard, kChannel, kChannelOffline };

// An id of 0 stands for a separator. kToolLabels is read at the same index, so both arrays must
// keep the same length and order.
constexpr TOOL_BUTTON kTools[] = {
    {ID_DEVICE_ADD, u"IDS_DEVICE_ADD"},
    {ID_DEVICE_REMOVE, u"IDS_DEVICE_REMOVE"},
    {ID_DEVICE_REMOVE_ALL, u"IDS_DEVICE_REMOVE_ALL"},
    {0, {}},
    {ID_DEVICE_PREVIEW, u"IDS_DEVICE_PREVIEW"},
};
// The label for each kTools entry, matched by index; the separator's label is never read.
constexpr const char *kToolLabels[] = {"Add", "Remove", "Empty", "", "Preview"};

// The language key of what a device not yet added says under its address.
std::u16string_view AddingTextKey(const DEVICE_ITEM &item) {
  // Only called for devices not yet added, so any state other than LoggingIn shows the failure
  // text.
  return item.eAdding == DeviceAdding::LoggingIn ? u"IDS_DEVICE_LOGGING_IN" : u"IDS_DEVICE_LOGIN_FAILED";
}

}  // namespace

// A device's root item, and the line under it that tells how its first
// login stands, hold the device; a channel item its index.
struct CDeviceWnd::ItemData : wxTreeItemData {
  ItemData(const DEVICE_ITEM *d, int c) : device(d), channel(c) {}
  const DEVICE_ITEM *device;
  // A device's own line, and the adding-state line under it, keep -1, so both act as the device.
  int channel;  // -1 for the device itself
};

CDeviceWnd::CDeviceWnd(wxWindow *parent, FrameServices &frame, PlayerCore &core)
    : wxPanel(parent),
      m_frame(frame),
      m_core(core),
      m_model(core.Model()),
      m_roster(core.Roster()),
      m_reconnectTimer(this, kReconnectTimer),
      m_silenceTimer(this, kSilenceTimer) {
  m_roster.SetListener(this);
  CreateToolBar();
  CreateTree();
  KeepPaneLayout(this, m_wndToolBar, m_wndTree);
  // Each handler checks the rules again at the moment of the click, because the tool's enabled
  // look is only refreshed by update-UI events.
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
  // A range binding covers every id from ID_DEVICE_ADD to ID_DEVICE_REMOVE_ALL.
  Bind(wxEVT_UPDATE_UI, &CDeviceWnd::OnUpdateCommand, this, ID_DEVICE_ADD, ID_DEVICE_REMOVE_ALL);
  Bind(wxEVT_UPDATE_UI, &CDeviceWnd::OnUpdateCommand, this, ID_DEVICE_PREVIEW);
  Bind(wxEVT_TIMER, &CDeviceWnd::OnReconnect, this, kReconnectTimer);
  Bind(wxEVT_TIMER, &CDeviceWnd::OnWatchSilence, this, kSilenceTimer);
  m_reconnectTimer.Start(kReconnectMs);
  m_silenceTimer.Start(kSilenceCheckMs);
}

CDeviceWnd::~CDeviceWnd() {
  // The timers stop first, so no timer handler runs on a pane that is being destroyed.
  m_reconnectTimer.Stop();
  m_silenceTimer.Stop();
  // The roster ends with the player's exit, before the frame's windows go
  // (PlayerCore::Finish); one that stays hears of the devices no more.
  if (!m_core.Finished()) m_roster.SetListener(nullptr);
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
    // The preview tool is a check item, so OnUpdateCommand can mark it while the selection
    // previews.
    m_wndToolBar->AddTool(kTools[i].id, kToolLabels[i], ToolIcon(kTools[i].id),
                          m_frame.Text(kSection, kTools[i].tipKey),
                          kTools[i].id == ID_DEVICE_PREVIEW ? wxITEM_CHECK : wxITEM_NORMAL);
  }
  m_wndToolBar->Realize();
}

void CDeviceWnd::CreateTree() {
  // With a hidden root, every device is a top-level child of the invisible root item.
  m_wndTree = new wxTreeCtrl(this, COMMAND_ID(32833), wxDefaultPosition, wxDefaultSize,
                             wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_NONE);
  m_wndTree->SetBackgroundColour(kPaneBackground);
  m_wndTree->SetMinSize(ScrollBarsRoom(m_wndTree));
  auto *images = new wxImageList(16, 16, true, 5);
  for (int image = kEmbeddedOnline; image <= kChannelOffline; ++image) images->Add(DeviceTreeIcon(image));
  // Assigning hands the image list to the tree, which then deletes it.
  m_wndTree->AssignImageList(images);
  m_wndTree->AddRoot(wxEmptyString);
  m_wndTree->Bind(wxEVT_TREE_ITEM_GETTOOLTIP, &CDeviceWnd::OnTooltip, this);
  m_wndTree->Bind(wxEVT_TREE_SEL_CHANGED, &CDeviceWnd::OnSelectionChanged, this);
  m_wndTree->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &CDeviceWnd::OnRightClick, this);
  m_wndTree->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent &event) {
    m_wndTree->SelectItem(event.GetItem());
    // A device whose login failed opens the login dialog again, with what
    // was typed for it.
    const DEVICE_ITEM *item = DeviceOf(event.GetItem());
    if (item != nullptr && item->eAdding == DeviceAdding::LoginFailed)
      CallAfter([this, serial = item->nSerial] {
        if (const DEVICE_ITEM *failed = m_roster.FindSerial(serial)) AskForDevice(failed);
      });
    else
      CallAfter([this] { TogglePreview(); });
  });
}

void CDeviceWnd::SetFocus() { m_wndTree->SetFocus(); }

const DEVICE_ITEM *CDeviceWnd::DeviceOf(const wxTreeItemId &id, int *channel) const {
  // An invalid id, or an item without data such as the root, gives null and leaves *channel
  // unchanged, so callers set it to -1 first.
  if (!id.IsOk()) return nullptr;
  auto *data = static_cast<ItemData *>(m_wndTree->GetItemData(id));
  if (data == nullptr) return nullptr;
  if (channel) *channel = data->channel;
  return data->device;
}

// Scans the root's children one by one and returns an invalid id when the device has no item;
// callers check IsOk.
wxTreeItemId CDeviceWnd::TreeItemOf(const DEVICE_ITEM *item) const {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId id = m_wndTree->GetFirstChild(m_wndTree->GetRootItem(), cookie); id.IsOk();
       id = m_wndTree->GetNextChild(m_wndTree->GetRootItem(), cookie))
    if (DeviceOf(id) == item) return id;
  return {};
}

void CDeviceWnd::AddDevice(int type, const wxString &address, int port, const wxString &user,
                           const wxString &password, int channelCount) {
  // A copy of the password that the code owns, so it can be wiped as soon as the roster has it.
  std::u16string secret = FromWx(password);
  const DeviceRoster::Adding adding =
      m_roster.AddDevice(type, FromWx(address), port, FromWx(user), secret, channelCount);
  WipeText(secret);
  // Only an address whose login is already under way needs more: its existing line is selected and
  // the user is told.
  if (adding != DeviceRoster::Adding::AlreadyAdding) return;
  // Truncated to the length the device's address field keeps, so the comparison with szAddress can
  // match.
  const std::u16string typed = FromWx(address).substr(0, DEVICE_ADDRESS_BYTES - 1);
  for (const auto &device : GetDevices())
    if (device->szAddress == typed) m_wndTree->SelectItem(TreeItemOf(device.get()));
  // The generic kind runs the toolkit's modal loop, which a signal to end
  // the program can end.
  wxGenericMessageDialog message(this, m_frame.Text(kSection, u"IDS_DEVICE_ALREADY_ADDING"),
                                 m_frame.Text(kSection, u"IDS_DEVICE_ADD"), wxOK | wxICON_INFORMATION);
  message.ShowModal();
}

void CDeviceWnd::AskForDevice(const DEVICE_ITEM *failed) {
  // A failed device's address fills the dialog; otherwise the model's last device address does.
  CLoginDlg dialog(this, m_frame, GetTypeMask(), ToWx(failed ? failed->szAddress : m_model.DeviceAddress()));
  if (failed != nullptr)
    dialog.Prefill(failed->wPort, ToWx(failed->szUser), failed->szPassword,
                   m_frame.Text(kSection, u"IDS_DEVICE_LOGIN_REFUSED"));
  // The serial is taken before the modal loop, because the device behind failed may be removed
  // while the dialog runs.
  const uint64_t serial = failed ? failed->nSerial : 0;
  if (dialog.ShowModal() != wxID_OK) return;
  // What was corrected replaces what failed, whatever its address now (if
  // it is still there: the dialog's loop runs the program's events).
  if (serial != 0) RemoveDevice(m_roster.FindSerial(serial));
  AddDevice(dialog.m_nType, dialog.m_strAddress, dialog.m_nPort, dialog.m_strUser, dialog.m_strPassword,
            dialog.m_nChannelCount);
}

void CDeviceWnd::OnDeviceAdded(const DEVICE_ITEM &device) {
  // A new device gets an item with channel -1, and ShowDeviceItem then fills in its text and
  // lines.
  ShowDeviceItem(&device,
                 m_wndTree->AppendItem(m_wndTree->GetRootItem(), wxEmptyString, -1, -1, new ItemData(&device, -1)));
}

void CDeviceWnd::OnDeviceStateChanged(const DEVICE_ITEM &device, DeviceRoster::DeviceState state) {
  // Reaching Added rebuilds the whole item with its channels; any other state only repaints the
  // pictures.
  if (state == DeviceRoster::DeviceState::Added)
    ShowDeviceItem(&device, TreeItemOf(&device));
  else
    ShowDeviceState(&device);
}

void CDeviceWnd::OnLoginFailed(const DEVICE_ITEM &device, int) { ShowDeviceItem(&device, TreeItemOf(&device)); }

void CDeviceWnd::OnDeviceRemoved(const DEVICE_ITEM &device) {
  if (wxTreeItemId root = TreeItemOf(&device); root.IsOk()) m_wndTree->Delete(root);
}

// Children are deleted first, so a rebuild never leaves an adding-state line behind or duplicates
// channel lines.
void CDeviceWnd::ShowDeviceItem(const DEVICE_ITEM *item, const wxTreeItemId &root) {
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
  // An embedded device shows its name and a board its address.
  m_wndTree->SetItemText(root, ToWx(embedded ? item->szName : item->szAddress));
  m_wndTree->SetItemImage(root, embedded ? kEmbeddedOnline : kBoard);
  // The channel lines are built in index order, and ShowDeviceState relies on this when it counts
  // children as channels.
  for (uint32_t c = 0; c < item->nChannelCount; ++c)
    m_wndTree->AppendItem(root, ToWx(embedded ? item->szChannelNames[c] : BoardChannelName(c)), kChannel, -1,
                          new ItemData(item, int(c)));
  m_wndTree->Expand(root);
}

void CDeviceWnd::ShowDeviceState(const DEVICE_ITEM *item) {
  wxTreeItemId root = TreeItemOf(item);
  // A device not yet added has no channel lines, and its picture was already set by
  // ShowDeviceItem.
  if (!root.IsOk() || item->eAdding != DeviceAdding::Added) return;
  // A picture is set only when it changes: the watch comes every second.
  auto show = [this](const wxTreeItemId &id, TreeImage image) {
    if (m_wndTree->GetItemImage(id) != image) m_wndTree->SetItemImage(id, image);
  };
  const bool embedded = item->nType == DEVICE_TYPE_EMBEDDED;
  // A board has no online flag here, so it always counts as online.
  const bool online = !embedded || item->bOnline;
  show(root, !embedded ? kBoard : online ? kEmbeddedOnline : kDeviceOffline);
  // A channel is grey while its device is away, and while it previews with
  // no data flowing (a board says nothing when its server goes).
  wxTreeItemIdValue cookie;
  uint32_t channel = 0;
  // The counter moves with each child, so the third child is channel 2.
  for (wxTreeItemId id = m_wndTree->GetFirstChild(root, cookie); id.IsOk();
       id = m_wndTree->GetNextChild(root, cookie), ++channel)
    show(id, online && !ChannelAwaitsData(*item, channel) ? kChannel : kChannelOffline);
}

void CDeviceWnd::TogglePreview() {
  if (!ToolState(ID_DEVICE_PREVIEW).enabled) return;
  int channel = -1;
  const DEVICE_ITEM *item = DeviceOf(m_wndTree->GetSelection(), &channel);
  // A channel line toggles only that channel. A device line (channel -1) follows PlanDeviceToggle,
  // which decides which channels stop and which start in which cells.
  if (channel >= 0) {
    if (ChannelPreviews(*item, uint32_t(channel)))
      m_roster.StopPreview(item, uint32_t(channel));
    else
      m_roster.StartPreview(item, uint32_t(channel), m_core.PreviewStartCell());
    return;
  }
  PreviewToggle plan = PlanDeviceToggle(*item, m_core.PreviewStartCell());
  for (uint32_t c : plan.stop) m_roster.StopPreview(item, c);
  for (auto [c, cell] : plan.start) m_roster.StartPreview(item, c, cell);
}

// Start with a new period restarts the timer, so the next attempt comes one full interval later.
void CDeviceWnd::SetReconnectInterval(int milliseconds) { m_reconnectTimer.Start(milliseconds); }

void CDeviceWnd::OnReconnect(wxTimerEvent &) { m_roster.Reconnect(); }

void CDeviceWnd::OnWatchSilence(wxTimerEvent &) {
  m_roster.WatchSilence(std::chrono::steady_clock::now());
  // Repainting right after the watch turns a silent channel grey within one tick of the check.
  for (const auto &device : GetDevices()) ShowDeviceState(device.get());
}

CommandState CDeviceWnd::ToolState(int id) const {
  int channel = -1;
  const DEVICE_ITEM *item = DeviceOf(m_wndTree->GetSelection(), &channel);
  FrameFacts facts;
  // Only an embedded device can count as offline, since a board carries no online state here.
  facts.device = {.libraryBound = GetTypeMask() != 0,
                  .anyDevice = !GetDevices().empty(),
                  .selected = item != nullptr,
                  .offline = item != nullptr && item->nType == DEVICE_TYPE_EMBEDDED && !item->bOnline,
                  .previews = item != nullptr && SelectionPreviews(*item, channel)};
  return CommandStateOf(id, facts);
}

void CDeviceWnd::OnUpdateCommand(wxUpdateUIEvent &event) {
  const CommandState state = ToolState(event.GetId());
  event.Enable(state.enabled);
  // Only marked commands, such as the preview toggle, carry a checked state.
  if (IsMarkedCommand(event.GetId())) event.Check(state.checked);
}

void CDeviceWnd::OnTooltip(wxTreeEvent &event) {
  int channel = -1;
  const DEVICE_ITEM *item = DeviceOf(event.GetItem(), &channel);
  if (item == nullptr) return;
  if (channel >= 0) {
    // Any channel line, embedded or board, shows the board channel name for its index.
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
  // The device's rate is the sum of the video and audio bitrates of every channel whose preview
  // cell has an open player; a failed query adds nothing.
  double kbps = 0;
  for (uint32_t c = 0; c < item->nChannelCount; ++c) {
    const int cell = PreviewCell(*item, c);
    PLAY_HANDLE player = cell >= 0 ? m_model.Cell(cell).hPlayer.load() : nullptr;
    if (player == nullptr) continue;
    float rate = 0;
    if (QV_PLAY2_GetVideoBitrate(player, &rate) >= 0) kbps += rate;
    if (QV_PLAY2_GetAudioBitrate(player, &rate) >= 0) kbps += rate;
  }
  event.SetToolTip(ToWx(DeviceTooltip(*item, kbps, TickCount())));
}

void CDeviceWnd::OnSelectionChanged(wxTreeEvent &event) {
  int channel = -1;
  const DEVICE_ITEM *item = DeviceOf(event.GetItem(), &channel);
  if (item == nullptr || channel < 0 || !ChannelPreviews(*item, uint32_t(channel))) return;
  // An embedded device that is not logged in (nLoginId <= 0) leaves the cell selection alone.
  if (item->nType == DEVICE_TYPE_EMBEDDED && item->nLoginId <= 0) return;
  if (const int cell = PreviewCell(*item, uint32_t(channel)); cell >= 0)
    CallAfter([this, cell] { m_model.SelectCell(cell); });
}

void CDeviceWnd::OnRightClick(wxTreeEvent &event) {
  // Right-click moves the selection to the item, so the toolbar's states follow what was clicked.
  if (event.GetItem().IsOk()) m_wndTree->SelectItem(event.GetItem());
}
