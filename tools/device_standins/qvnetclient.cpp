// The stand-in network client (libqvnetclient.so): capture-board servers of
// the configuration serve their recordings as live channels, one client per
// channel, from the start of capture.
#include <string>

#include "mirovue/devices/device_api.h"
#include "tools/device_standins/call_log.h"
#include "tools/device_standins/channel_table.h"
#include "tools/device_standins/library_state.h"

#define CLIENT_API extern "C" __attribute__((visibility("default")))

namespace {

using namespace standin;

struct Client {
  std::string address;
  CLIENT_DATA_CALLBACK callback;
};

// Never destroyed: a player may leave clients running when its process ends.
ChannelTable<Client> &Clients() {
  static auto *clients = new ChannelTable<Client>;
  return *clients;
}

// The recording a client of this channel serves, or null and why not.
std::shared_ptr<const RecordingFile> OpenChannel(const std::string &address, uint32_t channel, std::string *why) {
  if (TakeLoginFailure()) {
    *why = "refused";
    return nullptr;
  }
  const std::shared_ptr<const Config> config = CurrentConfig();
  const DeviceConfig *device = config != nullptr ? config->Find(address) : nullptr;
  if (config == nullptr)
    *why = "no configuration";
  else if (device == nullptr)
    *why = "unknown address";
  else if (device->type != DeviceType::kBoard)
    *why = "not a board device";
  else if (channel >= device->channels.size())
    *why = "no such channel";
  else
    return RecordingFile::Open(device->channels[channel].source, why);
  return nullptr;
}

}  // namespace

CLIENT_API int32_t QVNET_ClientStart(const NET_CLIENT_PARAM *param, CLIENT_DATA_CALLBACK callback) {
  const std::string address = param != nullptr ? FieldText(param->pszAddress, DEVICE_ADDRESS_BYTES) : "";
  const uint32_t channel = param != nullptr ? param->byChannel : 0;
  std::string why;
  uint32_t handle = 0;
  if (param == nullptr || param->pszAddress == nullptr || callback == nullptr)
    why = "missing argument";
  else if (auto file = OpenChannel(address, channel, &why))
    handle = Clients().Add(Client{address, callback}, std::move(file));
  LogCall("ClientStart " + address + " " + std::to_string(channel) + " -> " + std::to_string(handle) +
          (why.empty() ? "" : " (" + why + ")"));
  return int32_t(handle);
}

CLIENT_API int QVNET_ClientStartCapture(int32_t client) {
  Client owner;
  const std::shared_ptr<Delivery> delivery = client > 0 ? Clients().Find(uint32_t(client), &owner) : nullptr;
  const bool started = delivery != nullptr && delivery->Start([client, callback = owner.callback](
                                                                  DataType, uint8_t *data, uint32_t length) {
    callback(uint32_t(client), data, length);
  });
  LogCall("ClientStartCapture " + std::to_string(client) + " -> " + std::to_string(started ? 1 : 0));
  return started ? 1 : 0;
}

CLIENT_API int QVNET_ClientStop(int32_t client) {
  // Logged first: the stop waits for a data callback that is running.
  LogCall("ClientStop " + std::to_string(client));
  const uint32_t handle = uint32_t(client);
  return client > 0 && Clients().End([handle](uint32_t h, const Client &) { return h == handle; }) > 0 ? 1 : 0;
}

int standin::DropConnections(const std::string &address) {
  return int(Clients().End([&address](uint32_t, const Client &c) { return c.address == address; }, true));
}
