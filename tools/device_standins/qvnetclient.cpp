// The stand-in network client (libqvnetclient.so): capture-board servers of
// the configuration serve their recordings as live channels, one client per
// channel, from the start of capture.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "mirovue/core/devices/device_api.h"
#include "tools/device_standins/call_log.h"
#include "tools/device_standins/channel_table.h"
#include "tools/device_standins/library_state.h"
#include "tools/device_standins/timer.h"

#define CLIENT_API extern "C" __attribute__((visibility("default")))

namespace {

using namespace standin;

struct Client {
  std::string address;             // as given at the start
  const char *borrowed = nullptr;  // the caller's text, kept by devices that borrow the address
  CLIENT_DATA_CALLBACK callback = nullptr;
  DeviceModes modes;

  // The address as the client reads it now.
  std::string Address() const { return borrowed != nullptr ? FieldText(borrowed, DEVICE_ADDRESS_BYTES) : address; }
};

struct NetClient {
  ChannelTable<Client> clients;
  // Held while a reconnect reads a client's address; a stop passes it before
  // it returns, so that no reconnect reads the address of a stopped client.
  std::mutex reconnecting;
  Timer timer;
};

// Never destroyed: a player may leave clients running when its process ends.
NetClient &State() {
  static auto *state = new NetClient;
  return *state;
}

// The recording a client of this channel serves and its device's modes, or
// null and why not.
std::shared_ptr<const RecordingFile> OpenChannel(const std::string &address, uint32_t channel, DeviceModes *modes,
                                                 std::string *why) {
  if (TakeLoginFailure()) {
    *why = "refused";
    return nullptr;
  }
  const std::shared_ptr<const Config> config = CurrentConfig();
  const DeviceConfig *device = config != nullptr ? config->Find(address) : nullptr;
  if (config == nullptr) {
    *why = "no configuration";
  } else if (device == nullptr) {
    *why = "unknown address";
  } else if (device->type != DeviceType::kBoard) {
    *why = "not a board device";
  } else if (channel >= device->channels.size()) {
    *why = "no such channel";
  } else {
    *modes = device->modes;
    std::this_thread::sleep_for(std::chrono::milliseconds(modes->openDelayMs));
    return RecordingFile::Open(device->channels[channel].source, why);
  }
  return nullptr;
}

int Stop(uint32_t handle) {
  NetClient &state = State();
  const bool stopped =
      !state.clients.End([handle](uint32_t h, const Client &) { return h == handle; }, Ending::kStop).empty();
  std::lock_guard passed(state.reconnecting);
  return stopped ? 1 : 0;
}

// After a lost connection a client connects again by itself once the
// address it reads names its device, trying every reconnectMs; its delivery
// then starts again from the head.
void ReconnectLater(uint32_t handle, std::weak_ptr<Delivery> dropped, Client client) {
  const std::chrono::milliseconds delay(client.modes.reconnectMs);
  State().timer.After(delay, [handle, dropped = std::move(dropped), client = std::move(client)] {
    const std::shared_ptr<Delivery> delivery = dropped.lock();
    std::string text;
    {
      std::lock_guard hold(State().reconnecting);
      // Stopped, or connected again by an earlier try.
      if (delivery == nullptr || !delivery->Halted()) return;
      text = client.Address();
    }
    const bool same = text == client.address;
    LogCall("Reconnect " + std::to_string(handle) + " " + Printable(text) +
            (same ? " -> 1" : " -> 0 (address changed)"));
    if (same)
      delivery->Resume();
    else
      ReconnectLater(handle, dropped, client);
  });
}

}  // namespace

CLIENT_API int32_t QVNET_ClientStart(const NET_CLIENT_PARAM *param, CLIENT_DATA_CALLBACK callback) {
  const std::string address = param != nullptr ? FieldText(param->pszAddress, DEVICE_ADDRESS_BYTES) : "";
  const uint32_t channel = param != nullptr ? param->byChannel : 0;
  std::string why;
  uint32_t handle = 0;
  DeviceModes modes;
  if (param == nullptr || param->pszAddress == nullptr || callback == nullptr) {
    why = "missing argument";
  } else if (auto file = OpenChannel(address, channel, &modes, &why)) {
    const char *borrowed = modes.borrowAddress ? param->pszAddress : nullptr;
    handle = State().clients.Add(Client{address, borrowed, callback, modes}, std::move(file), modes);
  }
  LogCall("ClientStart " + address + " " + std::to_string(channel) + " -> " + std::to_string(handle) +
          (why.empty() ? "" : " (" + why + ")"));
  return int32_t(handle);
}

CLIENT_API int QVNET_ClientStartCapture(int32_t client) {
  Client owner;
  const std::shared_ptr<Delivery> delivery = client > 0 ? State().clients.Find(uint32_t(client), &owner) : nullptr;
  const bool started = delivery != nullptr && delivery->Start([client, callback = owner.callback](
                                                                  DataType, uint8_t *data, uint32_t length) {
    callback(uint32_t(client), data, length);
  });
  LogCall("ClientStartCapture " + std::to_string(client) + " -> " + std::to_string(started ? 1 : 0));
  return started ? 1 : 0;
}

CLIENT_API int QVNET_ClientStop(int32_t client) {
  const uint32_t handle = uint32_t(client);
  Client owner;
  if (client > 0 && State().clients.Find(handle, &owner) != nullptr && owner.borrowed != nullptr) {
    // A client that kept the caller's address looks its connection up by it.
    const std::string text = owner.Address();
    const std::string line = "ClientStop " + std::to_string(client) + " " + Printable(text) + " -> ";
    if (text != owner.address) {
      LogCall(line + "0 (address changed)");
      return 0;
    }
    const int stopped = Stop(handle);
    LogCall(line + std::to_string(stopped));
    return stopped;
  }
  // Logged first: the stop waits for a data callback that is running.
  LogCall("ClientStop " + std::to_string(client));
  return client > 0 ? Stop(handle) : 0;
}

int standin::DropConnections(const std::string &address) {
  ChannelTable<Client> &clients = State().clients;
  const auto dropped = clients.End([&address](uint32_t, const Client &c) { return c.address == address; },
                                   Ending::kSilence);
  for (const auto &[handle, delivery] : dropped) {
    Client client;
    if (clients.Find(handle, &client) == delivery && client.modes.reconnectMs > 0)
      ReconnectLater(handle, delivery, client);
  }
  return int(dropped.size());
}

int standin::ResumeConnections(const std::string &address) {
  int resumed = 0;
  for (const auto &[handle, delivery] :
       State().clients.Select([&address](uint32_t, const Client &c) { return c.address == address; })) {
    if (!delivery->Halted()) continue;
    delivery->Resume();
    ++resumed;
  }
  return resumed;
}

void standin::CountOpen(uint32_t *logins, uint32_t *streams) {
  *logins = 0;
  *streams = uint32_t(State().clients.Count());
}

void standin::AwaitLateCallbacks() { State().clients.AwaitStoppedAtOnce(Stalls::kWaitOut); }
