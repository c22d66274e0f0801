// The network devices the player knows and their sessions: the device list,
// each device's worker, its logins (under way, failed with the library's
// answer, online), reconnection, the streams of previewing channels with
// their feeds, and the device libraries' callbacks. Embedded devices are
// reached through the device SDK (with a login), capture-board servers
// through the network client. The SDK tells of a lost connection; the
// network client says nothing when its server goes, so every previewing
// channel is also watched for data that stops coming. Every call into a
// device library that can take long runs on that device's own worker;
// results come back to the UI thread naming their device by its serial.
// The libraries' data threads find their feed through the channel table
// only.
//
// A cell and a channel are linked by a record of values on the cell
// ({device serial, channel}), which only the roster writes. When a cell
// closes, the roster hears it from the cell model and ends the channel's
// stream; it never closes a cell on that news, so a close cannot come back
// to itself. The roster closes a cell only for a stream it ended first.
//
// Used on the UI thread; one at a time in a process (the SDK's message
// callback names no device, only a login, and goes to the one there is).
// What it does to its devices is told to its listener, which shows it; what
// a cell's feed does is told through the cell model.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "korvex/korvex.h"
#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/cells/cell_players.h"
#include "mirovue/core/devices/channel_table.h"
#include "mirovue/core/devices/device_item.h"
#include "mirovue/core/devices/device_libraries.h"
#include "mirovue/core/threads/serial_worker.h"

class DeviceRoster {
 public:
  // Runs a call on the UI thread later; callable from any thread.
  using ToUiThread = std::function<void(std::function<void()>)>;

  // How a device's session changed.
  enum class DeviceState {
    Added,    // its first login succeeded: its name and channels are known
    Offline,  // its connection was lost; its previews wait for it
    Online,   // it logged in again after a lost connection
  };

  // The roster's news of its devices, on the UI thread. What a cell's feed
  // does (a preview started, its connection lost, silence and data again, a
  // stream not recognised) is the cell's news: the roster tells it through
  // the cell model (CellModel::FeedEvent), a preview's label as the cell's
  // current file.
  // Its calls are named On...: Xlib's input extension defines DeviceAdded
  // and DeviceRemoved as macros in files that include both.
  class Listener {
   public:
    // Shown at once: an embedded device logging in, a board device added.
    virtual void OnDeviceAdded(const DEVICE_ITEM &device) = 0;
    virtual void OnDeviceStateChanged(const DEVICE_ITEM &device, DeviceState state) = 0;
    // The device's record is gone after this.
    virtual void OnDeviceRemoved(const DEVICE_ITEM &device) = 0;
    // The first login failed: the device stays, with what was typed, and
    // answer is what the library answered (0 or below).
    virtual void OnLoginFailed(const DEVICE_ITEM &device, int answer) = 0;

   protected:
    ~Listener() = default;
  };

  // How long a previewing channel may go without data before its cell is
  // told so: far past the gaps between a live stream's buffers, even on a
  // busy machine, and well within a reconnection period.
  static constexpr std::chrono::seconds kSilenceLimit{5};

  // What AddDevice did.
  enum class Adding {
    Started,        // the device shows, logging in or added
    AlreadyAdding,  // a login of that address is under way: nothing added
    Known,          // the address is a device added already
    Unavailable,    // no library serves the type
  };

  // Binds the device libraries in folder. Answers reach the UI thread
  // through toUiThread. The cells' players are the ones the roster closes
  // cells with and gives live players to; news of the devices goes to
  // listener, if any (see SetListener).
  DeviceRoster(CellModel &model, CellPlayers &cells, ToUiThread toUiThread, const std::string &folder,
               Listener *listener = nullptr);
  // Every device goes, without news; the devices' workers are waited for a
  // little, not for a device that does not answer.
  ~DeviceRoster();
  DeviceRoster(const DeviceRoster &) = delete;
  DeviceRoster &operator=(const DeviceRoster &) = delete;

  // Who hears of the devices from now on; null for nobody.
  void SetListener(Listener *listener) { m_listener = listener; }

  // Bit 0: embedded devices can be added; bit 1: board devices.
  int TypeMask() const;
  const std::vector<std::unique_ptr<DEVICE_ITEM>> &Devices() const { return m_devices; }
  DEVICE_ITEM *Find(const DEVICE_ITEM *item) const;
  DEVICE_ITEM *FindSerial(uint64_t serial) const;
  // True while a login, or any other call into a device library, is still
  // on its way.
  bool IsBusy() const;

  // Adds a device. An embedded device shows at once, logging in, and its
  // channels once its login succeeded; a login that fails leaves it saying
  // so, with what was typed kept for another try. An address whose login
  // is under way is not added again. One whose login failed is tried anew.
  Adding AddDevice(int type, const std::u16string &address, int port, const std::u16string &user,
                   std::u16string_view password, int channelCount);
  // Stops every stream of the device, closes the cells it feeds and logs it
  // out; a login under way finds nothing when it answers.
  void RemoveDevice(const DEVICE_ITEM *item);
  void RemoveAllDevices();
  // The program's exit begins: every device goes, its logout first, so that
  // the devices end their streams while the cells close.
  void BeginExit();
  // Links the channel to the cell (closing what the cell showed, and
  // overtaking a file's open into it still under way) and starts its stream
  // on the device's worker; false when nothing was started.
  bool StartPreview(const DEVICE_ITEM *item, uint32_t channel, int cell);
  // Ends the channel's stream at once (stopped on the device's worker) and
  // closes the cell it fed, if the cell still shows it.
  void StopPreview(const DEVICE_ITEM *item, uint32_t channel);
  // A reconnection tick: every embedded device that lost its connection
  // logs in again, every board channel found silent is started anew into
  // its cell; workers of removed devices go once idle.
  void Reconnect();
  // A watchdog tick at now: each channel whose device is not known to be
  // lost and whose feed has been silent for kSilenceLimit is told silent,
  // once until its data comes again. An embedded device whose connection
  // exception came in its login's first second (and was passed over) is
  // taken for lost once one of its channels is found silent.
  void WatchSilence(std::chrono::steady_clock::time_point now);

 private:
  SerialWorker &WorkerOf(uint64_t serial);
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
  // Answers the cell the feed fed, or -1.
  int EndStream(DEVICE_ITEM *item, uint32_t channel, bool stop);
  // Closes the cell if it is still linked to the channel.
  void ReleaseCell(const DEVICE_ITEM *item, uint32_t channel, int cell);
  // A cell closed: the channel linked to it stops streaming.
  void OnCellClosed(int cell, ChannelLink link);
  void OnFeedNews(uint64_t feedSerial, FeedNews news);
  void OnDeviceException(int loginId);
  // The device's login is lost: offline, its cells told, the login given
  // back; the next reconnection tick logs in again.
  void TakeOffline(DEVICE_ITEM *device, int loginId);

  static int OnDeviceMessage(int message, int loginId, char *buffer, uint32_t length);
  static void OnRealData(uint32_t handle, int type, uint8_t *data, uint32_t length, void *user);
  static void OnClientData(uint32_t handle, uint8_t *data, uint32_t length);

  CellModel &m_model;
  CellPlayers &m_cells;
  Listener *m_listener;  // null while the roster goes
  DeviceSdk m_sdk;
  NetClient m_client;
  std::vector<std::unique_ptr<DEVICE_ITEM>> m_devices;
  std::map<uint64_t, std::unique_ptr<SerialWorker>> m_workers;  // by device serial
  std::set<uint64_t> m_loginsUnderway;  // devices whose login answer is awaited
  // Embedded devices (by serial) whose connection exception came in their
  // login's first second, with that login: lost if their data stops.
  std::map<uint64_t, int> m_exceptionsPassedOver;
  bool m_exiting = false;
  CellModel::Subscription m_cellClosed;
};
