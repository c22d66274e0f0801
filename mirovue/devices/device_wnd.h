// The device pane: network devices and their channels in a tree, live
// previews of channels in the play cells. Embedded devices are reached
// through the device SDK (with a login), capture-board servers through the
// network client. Logins and logouts run on a worker thread; the libraries'
// data threads find their cell through the channel table only.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mirovue/devices/channel_table.h"
#include "mirovue/devices/device_item.h"
#include "mirovue/devices/device_libraries.h"
#include "mirovue/devices/device_worker.h"

class CMainFrame;
class wxAuiToolBar;

class CDeviceWnd : public wxPanel {
 public:
  CDeviceWnd(wxWindow *parent, CMainFrame &frame);
  ~CDeviceWnd() override;

  // Bit 0: embedded devices can be added; bit 1: board devices.
  int GetTypeMask() const;
  wxTreeCtrl *GetTree() const { return m_wndTree; }
  wxAuiToolBar *GetToolBar() const { return m_wndToolBar; }
  const std::vector<std::unique_ptr<DEVICE_ITEM>> &GetDevices() const { return m_devices; }
  const ChannelTable &GetChannelTable() const { return m_table; }
  // True while a login or logout is still on its way.
  bool IsBusy() const { return m_worker.Busy(); }

  // Adds a device as the login dialog describes it; an embedded device
  // appears once its login succeeded.
  void AddDevice(int type, const wxString &address, int port, const wxString &user, const wxString &password,
                 int channelCount);
  void RemoveDevice(DEVICE_ITEM *item);
  void RemoveAllDevices();
  bool StartPreview(DEVICE_ITEM *item, uint32_t channel, int cell);
  // Stops a channel's stream and, when the cell still shows it, closes the
  // cell. The main frame calls it for a cell it closes itself.
  void StopPreview(DEVICE_ITEM *item, uint32_t channel);
  // The reconnection period (15 s unless a test shortens it).
  void SetReconnectInterval(int milliseconds);

 private:
  struct ItemData;
  void CreateToolBar();
  void CreateTree();
  DEVICE_ITEM *Find(const DEVICE_ITEM *item) const;
  DEVICE_ITEM *DeviceOf(const wxTreeItemId &id, int *channel = nullptr) const;
  wxTreeItemId TreeItemOf(const DEVICE_ITEM *item) const;
  void AppendTreeItem(DEVICE_ITEM *item);
  void SetDeviceImages(DEVICE_ITEM *item, bool online);
  // Logs the device in on the worker (after logging out oldId, when above
  // 0) and hands the answer to LoginFinished.
  void PostLogin(DEVICE_ITEM *item, int oldId, bool reconnect);
  void LoginFinished(DEVICE_ITEM *item, int loginId, const DEVICE_LOGIN_INFO &info, bool reconnect);
  void Unlink(DEVICE_ITEM *item, uint32_t channel, bool closeCell);
  void TogglePreview();
  void OnDeviceException(int loginId);
  void OnReconnect(wxTimerEvent &event);
  void OnLivePlayer(int cell, PLAY_HANDLE player);
  void OnUpdateCommand(wxUpdateUIEvent &event);
  void OnTooltip(wxTreeEvent &event);
  void OnSelectionChanged(wxTreeEvent &event);
  void OnRightClick(wxTreeEvent &event);

  static int OnDeviceMessage(int message, int loginId, char *buffer, uint32_t length);
  static void OnRealData(uint32_t handle, int type, uint8_t *data, uint32_t length, void *user);
  static void OnClientData(uint32_t handle, uint8_t *data, uint32_t length);
  static void Feed(FeedKind kind, uint32_t handle, const uint8_t *data, uint32_t length);

  CMainFrame &m_frame;
  DeviceSdk m_sdk;
  NetClient m_client;
  wxAuiToolBar *m_wndToolBar = nullptr;
  wxTreeCtrl *m_wndTree = nullptr;
  wxTimer m_reconnectTimer;
  std::vector<std::unique_ptr<DEVICE_ITEM>> m_devices;
  // Address texts handed to the network client, alive until its stop.
  std::map<int32_t, std::string> m_clientAddresses;
  ChannelTable m_table;
  DeviceWorker m_worker;
};
