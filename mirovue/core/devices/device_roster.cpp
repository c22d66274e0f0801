#include "mirovue/core/devices/device_roster.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "mirovue/core/text/utf8.h"
#include "mirovue/core/threads/routed_mailbox.h"

namespace {

// The longest the program's exit waits for the device libraries once the
// cells are closed. Their logouts began with the exit and ran while the
// cells closed, which on a slow machine takes longer than this wait: a
// device that answers has logged out by then or well within it, and a login
// that never answers holds the exit up no longer than this.
constexpr auto kExitWait = std::chrono::milliseconds(1200);

std::atomic<uint64_t> g_nextDeviceSerial{1};

// The way back to the roster for the device libraries' threads and the
// devices' workers.
RoutedMailbox<DeviceRoster> &Mailbox() { return RoutedMailbox<DeviceRoster>::Instance(); }

// The password on its way to a login, wiped however the job ends.
struct LoginSecret {
  std::array<char, DEVICE_PASSWORD_BYTES> bytes{};
  ~LoginSecret() { explicit_bzero(bytes.data(), bytes.size()); }
};

void *SerialAsUser(uint64_t serial) { return reinterpret_cast<void *>(static_cast<uintptr_t>(serial)); }

// The login of a device that lost its connection ended with it, and with
// it the device's streams.
bool LoginAlive(const DEVICE_ITEM &item) { return item.nType != DEVICE_TYPE_EMBEDDED || item.bOnline; }

}  // namespace

DeviceRoster::DeviceRoster(CellModel &model, CellPlayers &cells, ToUiThread toUiThread, const std::string &folder,
                           Listener *listener)
    : m_model(model), m_cells(cells), m_listener(listener) {
  m_sdk = BindDeviceSdk(folder);
  m_client = BindNetClient(folder);
  Mailbox().Open(this, std::move(toUiThread));
  if (m_sdk.Bound()) {
    m_sdk.Init();
    m_sdk.SetDVRMessCallBack(&DeviceRoster::OnDeviceMessage);
  }
  m_cellClosed = m_model.OnCellClosed([this](int cell, ChannelLink link) { OnCellClosed(cell, link); });
}

DeviceRoster::~DeviceRoster() {
  m_listener = nullptr;
  // From here on nothing reaches the roster: a login that answers later
  // logs itself out.
  Mailbox().Close(this);
  // The cells are closed already when the program ends; what is left is
  // the devices' streams and logins, stopped and logged out on their
  // workers.
  RemoveAllDevices();
  m_cellClosed.Reset();
  // Exit waits a little for them, not for a device that does not answer.
  const auto deadline = std::chrono::steady_clock::now() + kExitWait;
  bool allEnded = true;
  for (auto &[serial, worker] : m_workers) allEnded = worker->Finish(deadline) && allEnded;
  if (m_sdk.Bound()) {
    m_sdk.SetDVRMessCallBack(nullptr);
    // Not under a call that is still inside the library.
    if (allEnded) m_sdk.Cleanup();
  }
}

int DeviceRoster::TypeMask() const { return (m_sdk.Bound() ? 1 : 0) | (m_client.Bound() ? 2 : 0); }

DEVICE_ITEM *DeviceRoster::Find(const DEVICE_ITEM *item) const {
  for (const auto &device : m_devices)
    if (device.get() == item) return device.get();
  return nullptr;
}

DEVICE_ITEM *DeviceRoster::FindSerial(uint64_t serial) const {
  for (const auto &device : m_devices)
    if (device->nSerial == serial) return device.get();
  return nullptr;
}

SerialWorker &DeviceRoster::WorkerOf(uint64_t serial) {
  std::unique_ptr<SerialWorker> &worker = m_workers[serial];
  if (worker == nullptr) worker = std::make_unique<SerialWorker>();
  return *worker;
}

bool DeviceRoster::IsBusy() const {
  if (!m_loginsUnderway.empty()) return true;
  for (const auto &[serial, worker] : m_workers)
    if (worker->Busy()) return true;
  return false;
}

DeviceRoster::Adding DeviceRoster::AddDevice(int type, const std::u16string &address, int port,
                                             const std::u16string &user, std::u16string_view password,
                                             int channelCount) {
  if ((type == DEVICE_TYPE_EMBEDDED && !m_sdk.Bound()) || (type == DEVICE_TYPE_BOARD && !m_client.Bound()))
    return Adding::Unavailable;
  std::u16string typed = address.substr(0, DEVICE_ADDRESS_BYTES - 1);
  // Exact comparison: another case is another device.
  if (DEVICE_ITEM *known = [&]() -> DEVICE_ITEM * {
        for (const auto &device : m_devices)
          if (device->szAddress == typed) return device.get();
        return nullptr;
      }()) {
    if (known->eAdding == DeviceAdding::LoggingIn) return Adding::AlreadyAdding;
    if (known->eAdding != DeviceAdding::LoginFailed) return Adding::Known;
    RemoveDevice(known);  // a new try takes the place of the failed one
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
    if (m_listener) m_listener->OnDeviceAdded(*added);
    m_model.SetDeviceAddress(address);
    return Adding::Started;
  }
  item->szUser = user.substr(0, DEVICE_USER_BYTES - 1);
  item->szPassword.Assign(password);
  item->wPort = static_cast<uint16_t>(port);
  DEVICE_ITEM *pending = item.get();
  pending->nLoginId = -1;  // a login is on its way: not a device to reconnect
  pending->eAdding = DeviceAdding::LoggingIn;
  m_devices.push_back(std::move(item));
  // The login runs on the device's worker; the device shows meanwhile as
  // logging in. Only an address that logged in is remembered.
  if (m_listener) m_listener->OnDeviceAdded(*pending);
  PostLogin(pending, false);
  return Adding::Started;
}

void DeviceRoster::PostLogin(DEVICE_ITEM *item, bool reconnect) {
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
    bool delivered = Mailbox().Post([serial, id, info, reconnect](DeviceRoster &roster) {
      roster.LoginFinished(serial, id, *info, reconnect);
    });
    // Nobody waits for this login any more (the program is ending).
    if (!delivered && id > 0) sdk.Logout(id);
  });
}

void DeviceRoster::LoginFinished(uint64_t serial, int loginId, const DEVICE_LOGIN_INFO &info, bool reconnect) {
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
    // stays, saying so, with what was typed for another try, and is not
    // tried again unless the user asks.
    m_workers.erase(serial);
    item->nLoginId = 0;
    item->nLoginAnswer = loginId;
    item->eAdding = DeviceAdding::LoginFailed;
    if (m_listener) m_listener->OnLoginFailed(*item, loginId);
    return;
  }
  item->nLoginId = loginId;
  item->bOnline = true;
  item->dwLoginTick = TickCount();
  if (!reconnect) {
    ApplyLoginInfo(*item, info);
    item->eAdding = DeviceAdding::Added;
    if (m_listener) m_listener->OnDeviceStateChanged(*item, DeviceState::Added);
    m_model.SetDeviceAddress(item->szAddress);
    return;
  }
  if (m_listener) m_listener->OnDeviceStateChanged(*item, DeviceState::Online);
  RestartPreviews(item);
}

void DeviceRoster::RestartPreviews(DEVICE_ITEM *item) {
  // The previews that ran at the exception, or whose restart at an earlier
  // reconnection failed, come back in their cells; a cell closed meanwhile
  // gave its channel up. Every handle of the lost login goes before any new
  // stream starts: the library may hand the same numbers out again.
  std::vector<std::pair<uint32_t, int>> restart;
  for (uint32_t c = 0; c < item->nChannelCount; ++c) {
    if (item->pFeeds[c] == nullptr) continue;
    restart.emplace_back(c, EndStream(item, c, false));
  }
  for (auto [c, cell] : restart) StartStream(item, c, cell, true);
}

void DeviceRoster::RemoveDevice(const DEVICE_ITEM *target) {
  DEVICE_ITEM *item = Find(target);
  if (item == nullptr) return;
  // Online or not, every cell the device feeds is stopped and let go, so no
  // cell keeps a link to a device that is gone. At the program's exit an
  // embedded device's streams end with its logout, which waits for their
  // data callbacks all at once: a recorder of a hundred channels stopped one
  // stream at a time outlasts the exit's wait on a busy machine, and what
  // is not stopped by then is left open. So the logout goes first on the
  // device's worker, and the feeds are let go after it, when no data thread
  // holds them any more.
  const bool loggedIn = item->nType == DEVICE_TYPE_EMBEDDED && item->nLoginId > 0;
  const bool endedByLogout = m_exiting && loggedIn;
  const auto logout = [&] { WorkerOf(item->nSerial).Post([sdk = m_sdk, id = item->nLoginId] { sdk.Logout(id); }); };
  if (endedByLogout) logout();
  for (uint32_t c = 0; c < item->nChannelCount; ++c) {
    if (!endedByLogout) {
      StopPreview(item, c);
    } else if (const int cell = EndStream(item, c, false); cell >= 0) {
      ReleaseCell(item, c, cell);
    }
  }
  for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell)
    if (m_model.Cell(cell).link.device == item->nSerial) m_cells.CloseCell(cell);
  // Otherwise after its streams' stops, on the same worker.
  if (loggedIn && !endedByLogout) logout();
  item->szPassword.Wipe();
  m_exceptionsPassedOver.erase(item->nSerial);
  if (m_listener) m_listener->OnDeviceRemoved(*item);
  m_devices.erase(std::find_if(m_devices.begin(), m_devices.end(), [item](auto &d) { return d.get() == item; }));
}

void DeviceRoster::RemoveAllDevices() {
  while (!m_devices.empty()) RemoveDevice(m_devices.front().get());
}

void DeviceRoster::BeginExit() {
  m_exiting = true;
  RemoveAllDevices();
}

bool DeviceRoster::StartPreview(const DEVICE_ITEM *target, uint32_t channel, int cellIndex) {
  DEVICE_ITEM *item = Find(target);
  if (item == nullptr || channel >= item->nChannelCount || !CellModel::IsCell(cellIndex)) return false;
  bool embedded = item->nType == DEVICE_TYPE_EMBEDDED;
  if (embedded ? (!m_sdk.Bound() || !item->bOnline) : !m_client.Bound()) return false;
  if (ChannelPreviews(*item, channel)) StopPreview(item, channel);
  // Whatever the cell shows or waits for goes first: a file, another
  // channel linked to it, or a file still opening into it (closing an empty
  // cell tells nothing, but overtakes that open, which would otherwise put
  // its player in and end this stream once it answers).
  PLAY_CELL &cell = m_model.Cell(cellIndex);
  m_cells.CloseCell(cellIndex);
  StartStream(item, channel, cellIndex, false);
  m_model.SetCurrentFile(cellIndex, PreviewLabel(embedded ? item->szName : item->szAddress, channel));
  m_model.TellFeedEvent(cellIndex, CellModel::FeedEvent::Started);
  cell.link = {item->nSerial, static_cast<int>(channel)};
  return true;
}

void DeviceRoster::StartStream(DEVICE_ITEM *item, uint32_t channel, int cell, bool restart) {
  const bool embedded = item->nType == DEVICE_TYPE_EMBEDDED;
  auto feed = std::make_shared<LiveFeed>(embedded ? FeedKind::RealPlay : FeedKind::Client, cell, embedded,
                                         [](uint64_t feedSerial, FeedNews news) {
                                           Mailbox().Post([feedSerial, news](DeviceRoster &roster) {
                                             roster.OnFeedNews(feedSerial, news);
                                           });
                                         });
  // The network client keeps the address it is given until it stops: the
  // feed holds the text as long as the stream may run.
  if (!embedded) feed->SetAddress(ToUtf8Field(item->szAddress, DEVICE_ADDRESS_BYTES));
  item->pFeeds[channel] = feed;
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
        if (!sdk.SetRealDataCallBack(handle, &DeviceRoster::OnRealData, SerialAsUser(feed->Serial()))) {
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
      int32_t started = client.ClientStart(&param, &DeviceRoster::OnClientData);
      if (started >= 1) {
        handle = static_cast<uint32_t>(started);
        feed->SetHandle(handle);
        LiveChannels().Link(handle, feed);
        client.ClientStartCapture(started);
      }
    }
    // A stop asked for meanwhile is queued behind this job and ends it.
    Mailbox().Post([serial, channel, feed, handle, restart](DeviceRoster &roster) {
      roster.StreamStarted(serial, channel, feed, handle, restart);
    });
  });
}

void DeviceRoster::StreamStarted(uint64_t serial, uint32_t channel, const std::shared_ptr<LiveFeed> &feed,
                                 uint32_t handle, bool restart) {
  DEVICE_ITEM *item = FindSerial(serial);
  if (item == nullptr || item->pFeeds[channel] != feed) return;  // stopped meanwhile
  if (handle == 0) {
    // A restart fails above all when the connection was lost again while
    // the restarts ran: the channel stays the user's, its cell keeps the
    // last picture, and the next reconnection starts it again.
    if (restart) return;
    item->pFeeds[channel] = nullptr;
    ReleaseCell(item, channel, feed->Cell());
    return;
  }
  if (item->nType == DEVICE_TYPE_EMBEDDED)
    item->hRealPlay[channel] = handle;
  else
    item->hClient[channel] = static_cast<int32_t>(handle);
}

int DeviceRoster::EndStream(DEVICE_ITEM *item, uint32_t channel, bool stop) {
  std::shared_ptr<LiveFeed> feed = std::exchange(item->pFeeds[channel], nullptr);
  item->hRealPlay[channel] = 0;
  item->hClient[channel] = 0;
  if (feed == nullptr) return -1;
  // From here on no data thread reaches a cell through this feed, whatever
  // the library's stop waits for. A data thread may be inside the library
  // for this feed even now: what waits for it (the stop, the feed's
  // retirement) waits on the device's worker. So does the unlinking, which
  // waits for every channel's data thread that is looking its feed up.
  feed->Cancel();
  WorkerOf(item->nSerial).Post([sdk = m_sdk, client = m_client, feed, stop] {
    LiveChannels().Unlink(*feed);
    if (uint32_t handle = feed->Handle(); handle != 0 && stop) {
      if (feed->Kind() == FeedKind::RealPlay)
        sdk.StopRealPlay(handle);
      else
        client.ClientStop(static_cast<int32_t>(handle));
    }
    if (PLAY_HANDLE orphan = feed->Retire()) QV_PLAY2_Close(orphan);
  });
  return feed->Cell();
}

void DeviceRoster::StopPreview(const DEVICE_ITEM *target, uint32_t channel) {
  DEVICE_ITEM *item = Find(target);
  if (item == nullptr || channel >= item->nChannelCount) return;
  // The streams of a device that lost its connection ended with its login:
  // they are only forgotten, so a cell closed while the device is away is
  // not taken back later.
  const int cell = EndStream(item, channel, LoginAlive(*item));
  if (cell >= 0) ReleaseCell(item, channel, cell);
}

void DeviceRoster::ReleaseCell(const DEVICE_ITEM *item, uint32_t channel, int cell) {
  // The stream is ended by now: the close's news finds nothing to stop.
  if (m_model.Cell(cell).link == ChannelLink{item->nSerial, static_cast<int>(channel)}) m_cells.CloseCell(cell);
}

void DeviceRoster::OnCellClosed(int cell, ChannelLink link) {
  DEVICE_ITEM *item = FindSerial(link.device);
  if (item == nullptr || link.channel < 0 || uint32_t(link.channel) >= item->nChannelCount) return;
  const uint32_t channel = static_cast<uint32_t>(link.channel);
  if (PreviewCell(*item, channel) != cell) return;
  EndStream(item, channel, LoginAlive(*item));
}

void DeviceRoster::OnDeviceException(int loginId) {
  uint64_t now = TickCount();
  for (const auto &device : m_devices) {
    if (device->nType != DEVICE_TYPE_EMBEDDED || device->nLoginId != loginId) continue;
    if (ExceptionTakesDeviceOffline(*device, loginId, now)) {
      TakeOffline(device.get(), loginId);
    } else if (device->bOnline) {
      // In the login's first second an exception may be one the library
      // still had for an earlier login: passed over, unless the device's
      // data stops too (WatchSilence).
      m_exceptionsPassedOver[device->nSerial] = loginId;
    }
    return;
  }
}

void DeviceRoster::TakeOffline(DEVICE_ITEM *device, int loginId) {
  m_exceptionsPassedOver.erase(device->nSerial);
  // The previews stay: their cells keep the last picture, saying over it
  // that it no longer moves, and get their channels back at the
  // reconnection.
  device->bOnline = false;
  if (m_listener) m_listener->OnDeviceStateChanged(*device, DeviceState::Offline);
  for (uint32_t c = 0; c < device->nChannelCount; ++c)
    if (ChannelPreviews(*device, c)) m_model.TellFeedEvent(device->pFeeds[c]->Cell(), CellModel::FeedEvent::Lost);
  // The lost login is given back now rather than at the reconnection: a
  // library that frees a lost login's id may hand it to the next login
  // of any device, which a late logout would end. An id another device
  // holds already is that device's now.
  device->nLoginId = 0;
  const bool reused = std::any_of(m_devices.begin(), m_devices.end(),
                                  [loginId](const auto &other) { return other->nLoginId == loginId; });
  if (!reused) WorkerOf(device->nSerial).Post([sdk = m_sdk, loginId] { sdk.Logout(loginId); });
}

void DeviceRoster::Reconnect() {
  for (const auto &device : m_devices) {
    DEVICE_ITEM *item = device.get();
    if (item->nType == DEVICE_TYPE_BOARD) {
      // A board's server that went says nothing, and its client may never
      // connect again by itself: a silent channel gets a new client, its
      // cell keeping the last picture until the new one shows. One whose
      // start fails falls silent again and is tried at the next tick.
      for (uint32_t c = 0; c < item->nChannelCount; ++c)
        if (item->pFeeds[c] != nullptr && item->pFeeds[c]->Silent())
          StartStream(item, c, EndStream(item, c, true), true);
      continue;
    }
    if (item->eAdding != DeviceAdding::Added || item->bOnline || item->nLoginId < 0) continue;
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

void DeviceRoster::WatchSilence(std::chrono::steady_clock::time_point now) {
  for (const auto &device : m_devices) {
    // The streams of a lost login ended with it, and their cells say so.
    if (!LoginAlive(*device)) continue;
    bool silent = false;
    for (uint32_t c = 0; c < device->nChannelCount; ++c) {
      const std::shared_ptr<LiveFeed> &feed = device->pFeeds[c];
      if (feed != nullptr && feed->FindSilent(now, kSilenceLimit))
        m_model.TellFeedEvent(feed->Cell(), CellModel::FeedEvent::Silent);
      silent = silent || (feed != nullptr && feed->Silent());
    }
    const auto passedOver = m_exceptionsPassedOver.find(device->nSerial);
    if (passedOver == m_exceptionsPassedOver.end()) continue;
    if (passedOver->second != device->nLoginId)
      m_exceptionsPassedOver.erase(passedOver);  // of a login that went since
    else if (silent)
      TakeOffline(device.get(), device->nLoginId);  // the exception was this login's
  }
}

void DeviceRoster::OnFeedNews(uint64_t feedSerial, FeedNews news) {
  for (const auto &device : m_devices) {
    for (uint32_t c = 0; c < device->nChannelCount; ++c) {
      const std::shared_ptr<LiveFeed> &feed = device->pFeeds[c];
      if (feed == nullptr || feed->Serial() != feedSerial) continue;
      if (news == FeedNews::Unrecognised) {
        m_model.TellFeedEvent(feed->Cell(), CellModel::FeedEvent::Unrecognised);
        return;
      }
      if (news == FeedNews::Resumed) {
        // Late data of a login that was lost since brings nothing back.
        if (LoginAlive(*device)) m_model.TellFeedEvent(feed->Cell(), CellModel::FeedEvent::Back);
        return;
      }
      // The cell takes the player over; one it still held (the last picture
      // of a lost connection) is closed on the device's worker.
      if (PLAY_HANDLE player = feed->HandOver())
        if (PLAY_HANDLE old = m_cells.SetLivePlayer(feed->Cell(), player))
          WorkerOf(device->nSerial).Post([old] { QV_PLAY2_Close(old); });
      return;
    }
  }
  // News of a feed that was ended meanwhile: its player went with it.
}

int DeviceRoster::OnDeviceMessage(int message, int loginId, char *, uint32_t) {
  if (message != DEVICE_MESSAGE_EXCEPTION) return 1;
  Mailbox().Post([loginId](DeviceRoster &roster) { roster.OnDeviceException(loginId); });
  return 1;
}

void DeviceRoster::OnRealData(uint32_t handle, int, uint8_t *data, uint32_t length, void *user) {
  // The user value names the feed the stream was started for: a late call
  // of a stopped stream whose handle was handed out again finds no feed.
  if (auto feed = LiveChannels().Find(FeedKind::RealPlay, handle, reinterpret_cast<uintptr_t>(user)))
    feed->Feed(data, length);
}

void DeviceRoster::OnClientData(uint32_t handle, uint8_t *data, uint32_t length) {
  if (auto feed = LiveChannels().Find(FeedKind::Client, handle)) feed->Feed(data, length);
}
