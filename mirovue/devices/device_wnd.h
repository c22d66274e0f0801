// The device pane: network devices and their channels in a tree, live
// previews of channels in the play cells. Embedded devices are reached
// through the device SDK (with a login), capture-board servers through the
// network client. Every call into a device library that can take long
// (login, logout, starting and stopping streams) runs on that device's own
// worker; the window only receives the results, which name their device by
// its serial. The libraries' data threads find their feed through the
// channel table only.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mirovue/devices/channel_table.h"
#include "mirovue/devices/device_item.h"
#include "mirovue/devices/device_libraries.h"
#include "mirovue/core/serial_worker.h"
#include "mirovue/frame/command_rules.h"

class CellModel;
class FrameServices;
class wxAuiToolBar;

class CDeviceWnd : public wxPanel {
 public:
  CDeviceWnd(wxWindow *parent, FrameServices &frame, CellModel &model);
  ~CDeviceWnd() override;

  // Bit 0: embedded devices can be added; bit 1: board devices.
  int GetTypeMask() const;
  wxTreeCtrl *GetTree() const { return m_wndTree; }
  // The pane's focus is its tree's.
  void SetFocus() override;
  wxAuiToolBar *GetToolBar() const { return m_wndToolBar; }
  const std::vector<std::unique_ptr<DEVICE_ITEM>> &GetDevices() const { return m_devices; }
  const ChannelTable &GetChannelTable() const { return LiveChannels(); }
  // True while a login, or any other call into a device library, is still
  // on its way.
  bool IsBusy() const;

  // Adds a device as the login dialog describes it. An embedded device
  // shows at once, logging in, and its channels once its login succeeded;
  // a login that fails leaves it in the tree saying so, with what was typed
  // kept for another try. An address whose login is under way is not added
  // again: the user is told so. One whose login failed is tried anew.
  void AddDevice(int type, const wxString &address, int port, const wxString &user, const wxString &password,
                 int channelCount);
  void RemoveDevice(DEVICE_ITEM *item);
  void RemoveAllDevices();
  // The program's exit begins: every device goes, and the exit's wait for
  // the devices' workers counts from now, alongside the frame's own closing.
  void BeginExit();
  // Links the channel to the cell (closing what the cell showed) and starts
  // its stream on the device's worker; false when nothing was started.
  bool StartPreview(DEVICE_ITEM *item, uint32_t channel, int cell);
  // Cuts a channel from its cell at once and stops its stream on the
  // device's worker; when the cell still shows it, the cell is closed. The
  // main frame calls it for a cell it closes itself.
  void StopPreview(DEVICE_ITEM *item, uint32_t channel);
  // The reconnection period (15 s unless a test shortens it).
  void SetReconnectInterval(int milliseconds);

 private:
  struct ItemData;
  void CreateToolBar();
  void CreateTree();
  DEVICE_ITEM *Find(const DEVICE_ITEM *item) const;
  DEVICE_ITEM *FindSerial(uint64_t serial) const;
  // The worker of a device (made when missing: a device removed while its
  // work goes on keeps its worker until the work is done).
  SerialWorker &WorkerOf(uint64_t serial);
  DEVICE_ITEM *DeviceOf(const wxTreeItemId &id, int *channel = nullptr) const;
  wxTreeItemId TreeItemOf(const DEVICE_ITEM *item) const;
  void AppendTreeItem(DEVICE_ITEM *item);
  // The device's own line as its adding stands: text, image, and its
  // channels once it is added.
  void ShowDeviceItem(DEVICE_ITEM *item, const wxTreeItemId &root);
  // The login dialog, filled with what was typed for a device whose login
  // failed (which gives way to the new try); empty but for the last address
  // without one.
  void AskForDevice(DEVICE_ITEM *failed);
  void SetDeviceImages(DEVICE_ITEM *item, bool online);
  // Logs the device in on its worker and hands the answer to LoginFinished.
  void PostLogin(DEVICE_ITEM *item, bool reconnect);
  void LoginFinished(uint64_t serial, int loginId, const DEVICE_LOGIN_INFO &info, bool reconnect);
  // After a reconnection: the streams of the lost login are forgotten, then
  // every channel still previewing is started again into its cell.
  void RestartPreviews(DEVICE_ITEM *item);
  // A new feed of the channel into cell, its stream started on the worker.
  // A restart that fails keeps the channel for the next reconnection; a
  // first start that fails gives it up.
  void StartStream(DEVICE_ITEM *item, uint32_t channel, int cell, bool restart);
  void StreamStarted(uint64_t serial, uint32_t channel, const std::shared_ptr<LiveFeed> &feed, uint32_t handle,
                     bool restart);
  // Takes the channel's feed off it: cancelled and unlinked at once, its
  // stream stopped on the worker when stop (a stream of a login that ended
  // is only forgotten: its handle may belong to another stream by now).
  void EndStream(DEVICE_ITEM *item, uint32_t channel, bool stop);
  // Cuts the cell's link to the channel, if it still has it, and closes it.
  void ReleaseCell(DEVICE_ITEM *item, uint32_t channel, int cell);
  void OnFeedNews(uint64_t feedSerial, FeedNews news);
  void TogglePreview();
  void OnDeviceException(int loginId);
  void OnReconnect(wxTimerEvent &event);
  // A toolbar command's state by the command rules, for the tree's selection.
  CommandState ToolState(int id) const;
  void OnUpdateCommand(wxUpdateUIEvent &event);
  void OnTooltip(wxTreeEvent &event);
  void OnSelectionChanged(wxTreeEvent &event);
  void OnRightClick(wxTreeEvent &event);

  static int OnDeviceMessage(int message, int loginId, char *buffer, uint32_t length);
  static void OnRealData(uint32_t handle, int type, uint8_t *data, uint32_t length, void *user);
  static void OnClientData(uint32_t handle, uint8_t *data, uint32_t length);

  FrameServices &m_frame;
  CellModel &m_model;
  DeviceSdk m_sdk;
  NetClient m_client;
  wxAuiToolBar *m_wndToolBar = nullptr;
  wxTreeCtrl *m_wndTree = nullptr;
  wxTimer m_reconnectTimer;
  std::vector<std::unique_ptr<DEVICE_ITEM>> m_devices;
  std::map<uint64_t, std::unique_ptr<SerialWorker>> m_workers;  // by device serial
  std::set<uint64_t> m_loginsUnderway;  // devices whose login answer is awaited
  std::optional<std::chrono::steady_clock::time_point> m_exitStart;
};
