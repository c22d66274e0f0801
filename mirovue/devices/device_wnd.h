// The device pane: network devices and their channels in a tree, with the
// toolbar, the tool tips and the login dialog. The devices' sessions (logins,
// reconnection, streams and feeds) are the roster's (core/devices/device_roster.h),
// which the player's core holds; the pane asks it for what the user asks,
// runs its timers and shows its news of the devices. What the feeds do the
// cells show, from the cell model's news.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <memory>
#include <string>
#include <vector>

#include "mirovue/core/devices/device_roster.h"
#include "mirovue/core/rules/command_rules.h"

class CellModel;
class FrameServices;
class PlayerCore;
class wxAuiToolBar;

class CDeviceWnd : public wxPanel, private DeviceRoster::Listener {
 public:
  CDeviceWnd(wxWindow *parent, FrameServices &frame, PlayerCore &core);
  ~CDeviceWnd() override;

  // Bit 0: embedded devices can be added; bit 1: board devices.
  int GetTypeMask() const { return m_roster.TypeMask(); }
  wxTreeCtrl *GetTree() const { return m_wndTree; }
  // The pane's focus is its tree's.
  void SetFocus() override;
  wxAuiToolBar *GetToolBar() const { return m_wndToolBar; }
  const std::vector<std::unique_ptr<DEVICE_ITEM>> &GetDevices() const { return m_roster.Devices(); }
  const ChannelTable &GetChannelTable() const { return LiveChannels(); }
  // True while a login, or any other call into a device library, is still
  // on its way.
  bool IsBusy() const { return m_roster.IsBusy(); }

  // Adds a device as the login dialog describes it (see
  // DeviceRoster::AddDevice). An address whose login is under way is not
  // added again: the user is told so.
  void AddDevice(int type, const wxString &address, int port, const wxString &user, const wxString &password,
                 int channelCount);
  void RemoveDevice(const DEVICE_ITEM *item) { m_roster.RemoveDevice(item); }
  void RemoveAllDevices() { m_roster.RemoveAllDevices(); }
  // The reconnection period (15 s unless a test shortens it).
  void SetReconnectInterval(int milliseconds);

 private:
  struct ItemData;
  void CreateToolBar();
  void CreateTree();
  const DEVICE_ITEM *DeviceOf(const wxTreeItemId &id, int *channel = nullptr) const;
  wxTreeItemId TreeItemOf(const DEVICE_ITEM *item) const;
  // The device's own line as its adding stands: text, image, and its
  // channels once it is added.
  void ShowDeviceItem(const DEVICE_ITEM *item, const wxTreeItemId &root);
  // The login dialog, filled with what was typed for a device whose login
  // failed (which gives way to the new try); empty but for the last address
  // without one.
  void AskForDevice(const DEVICE_ITEM *failed);
  // The device's and its channels' pictures from their state.
  void ShowDeviceState(const DEVICE_ITEM *item);

  // The roster's news.
  void OnDeviceAdded(const DEVICE_ITEM &device) override;
  void OnDeviceStateChanged(const DEVICE_ITEM &device, DeviceRoster::DeviceState state) override;
  void OnDeviceRemoved(const DEVICE_ITEM &device) override;
  void OnLoginFailed(const DEVICE_ITEM &device, int answer) override;

  void TogglePreview();
  void OnReconnect(wxTimerEvent &event);
  void OnWatchSilence(wxTimerEvent &event);
  // A toolbar command's state by the command rules, for the tree's selection.
  CommandState ToolState(int id) const;
  void OnUpdateCommand(wxUpdateUIEvent &event);
  void OnTooltip(wxTreeEvent &event);
  void OnSelectionChanged(wxTreeEvent &event);
  void OnRightClick(wxTreeEvent &event);

  FrameServices &m_frame;
  PlayerCore &m_core;
  CellModel &m_model;
  DeviceRoster &m_roster;
  wxAuiToolBar *m_wndToolBar = nullptr;
  wxTreeCtrl *m_wndTree = nullptr;
  wxTimer m_reconnectTimer;
  wxTimer m_silenceTimer;  // the roster's watch for channels whose data stopped
};
