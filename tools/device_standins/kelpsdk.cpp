// The stand-in device SDK (libkelpsdk.so): embedded recorders and cameras of
// the configuration log in with their credentials and serve their
// recordings as live channels.
#include <string.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "mirovue/core/devices/device_api.h"
#include "tools/device_standins/call_log.h"
#include "tools/device_standins/channel_table.h"
#include "tools/device_standins/device_names.h"
#include "tools/device_standins/library_state.h"
#include "tools/device_standins/message_pump.h"

#define SDK_API extern "C" __attribute__((visibility("default")))

// The version the player's about box shows.
SDK_API const unsigned short module_file_version[4] = {1, 0, 0, 0};

namespace {

using namespace standin;

struct Login {
  std::string address;
  std::shared_ptr<const Config> config;  // keeps device alive
  const DeviceConfig *device;
  // Owns the login's plays: unlike its id, never handed out again, so that
  // ending a login cannot end the plays of a later login with the same id.
  uint64_t serial;
  uint32_t plays = 0;  // real plays asked for under this login
};

struct Sdk {
  std::mutex lock;  // guards what follows; taken before the play table's own lock
  bool initialised = false;
  HandleCounter<int> loginIds;
  uint64_t loginSerials = 0;
  std::map<int, Login> logins;
  ChannelTable<uint64_t> plays;  // owner: the login's serial
  MessagePump messages;
};

// Never destroyed: a player may leave previews running when its process ends.
Sdk &State() {
  static Sdk *sdk = new Sdk;
  return *sdk;
}

void FillInfo(const DeviceConfig &device, DEVICE_LOGIN_INFO *info) {
  info->byChannelCount = uint8_t(device.channels.size());
  WriteName(info->szDeviceName, device.name, device.modes.names);
  for (size_t c = 0; c < device.channels.size(); ++c)
    WriteName(info->szChannelNames[c], device.channels[c].name, device.modes.names);
}

// Waits, holding no lock, as long as the device takes to answer a login;
// false when it hung until released.
bool AwaitLoginAnswer(const DeviceModes &modes) {
  std::this_thread::sleep_for(std::chrono::milliseconds(modes.loginDelayMs));
  if (!modes.loginHangs) return true;
  HangUntilReleased();
  return false;
}

// How long the device of a login takes to open a channel.
std::chrono::milliseconds OpenDelay(Sdk &sdk, int loginId) {
  std::lock_guard hold(sdk.lock);
  const auto login = sdk.logins.find(loginId);
  return std::chrono::milliseconds(login != sdk.logins.end() ? login->second.device->modes.openDelayMs : 0);
}

// Why the device at address does not take this login, or empty when it does.
std::string Refusal(const Sdk &sdk, const DeviceConfig *device, uint32_t port, const std::string &user,
                    const char *password) {
  if (!sdk.initialised) return "not initialised";
  if (TakeLoginFailure()) return "refused";
  if (device == nullptr) return "unknown address";
  if (device->type != DeviceType::kEmbedded) return "not an embedded device";
  if (port != device->port) return "wrong port";
  // The password is read where the caller keeps it: a copy in this frame
  // would stay on the caller's stack.
  if (user != device->user ||
      PasswordDigest(std::string_view(password, strnlen(password, DEVICE_PASSWORD_BYTES))) != device->passwordDigest)
    return "wrong user or password";
  return {};
}

std::string Result(long value, const std::string &why) {
  return " -> " + std::to_string(value) + (why.empty() ? "" : " (" + why + ")");
}

}  // namespace

SDK_API int QV_SDVR_Init() {
  Sdk &sdk = State();
  {
    std::lock_guard hold(sdk.lock);
    sdk.initialised = true;
  }
  sdk.messages.Start();
  LogCall("Init");
  return 1;
}

SDK_API int QV_SDVR_Cleanup() {
  LogCall("Cleanup");
  Sdk &sdk = State();
  {
    std::lock_guard hold(sdk.lock);
    sdk.initialised = false;
    sdk.logins.clear();
  }
  sdk.plays.End([](uint32_t, uint64_t) { return true; }, Ending::kEnd);
  sdk.plays.AwaitStoppedAtOnce(Stalls::kCut);
  sdk.messages.Stop();
  sdk.messages.SetCallback(nullptr);
  return 1;
}

SDK_API int QV_SDVR_SetDVRMessCallBack_EX_Nvs(DEVICE_MESSAGE_CALLBACK callback) {
  LogCall(std::string("SetDVRMessCallBack_EX_Nvs ") + (callback != nullptr ? "on" : "off"));
  State().messages.SetCallback(callback);
  return 1;
}

SDK_API int QV_SDVR_Login_Ex_Nvs(const char *address, uint32_t port, const char *user, const char *password,
                                 DEVICE_LOGIN_INFO *info) {
  const std::string where = FieldText(address, DEVICE_ADDRESS_BYTES), who = FieldText(user, DEVICE_USER_BYTES);
  Sdk &sdk = State();
  std::string why;
  int id = 0;
  if (address == nullptr || user == nullptr || password == nullptr || info == nullptr) {
    why = "missing argument";
  } else {
    std::shared_ptr<const Config> config = CurrentConfig();
    const DeviceConfig *device = config != nullptr ? config->Find(where) : nullptr;
    if (device != nullptr && !AwaitLoginAnswer(device->modes)) {
      why = "released while hung";
    } else {
      std::lock_guard hold(sdk.lock);
      why = config == nullptr ? "no configuration" : Refusal(sdk, device, port, who, password);
      if (why.empty()) {
        id = sdk.loginIds.Next(sdk.logins, device->modes.reuseHandles);
        sdk.logins.emplace(id, Login{where, config, device, ++sdk.loginSerials});
        FillInfo(*device, info);
      }
    }
  }
  LogCall("Login " + where + ":" + std::to_string(port) + " " + who + Result(id, why));
  return id;
}

SDK_API int QV_SDVR_Logout(int loginId) {
  Sdk &sdk = State();
  std::optional<uint64_t> ended;
  {
    std::lock_guard hold(sdk.lock);
    if (const auto login = sdk.logins.find(loginId); login != sdk.logins.end()) {
      ended = login->second.serial;
      sdk.logins.erase(login);
    }
  }
  const bool known = ended.has_value();
  if (known) sdk.plays.End([ended](uint32_t, uint64_t owner) { return owner == *ended; }, Ending::kStop);
  LogCall("Logout " + std::to_string(loginId) + Result(known ? 1 : 0, known ? "" : "unknown login"));
  return known ? 1 : 0;
}

SDK_API uint32_t QV_SDVR_RealPlay(int loginId, int reserved, const REALPLAY_REQUEST *request) {
  Sdk &sdk = State();
  std::string why;
  uint32_t handle = 0;
  const uint32_t channel = request != nullptr ? request->dwChannel : 0;
  std::this_thread::sleep_for(OpenDelay(sdk, loginId));
  std::string dropped;  // the address whose connection this play drops
  {
    std::lock_guard hold(sdk.lock);
    const auto login = sdk.logins.find(loginId);
    if (login == sdk.logins.end()) {
      why = "unknown login";
    } else if (++login->second.plays == login->second.device->modes.dropAtPlay) {
      dropped = login->second.address;
      why = "connection dropped";
    } else if (request == nullptr || channel >= login->second.device->channels.size()) {
      why = "no such channel";
    } else if (auto file = RecordingFile::Open(login->second.device->channels[channel].source, &why)) {
      handle = sdk.plays.Add(login->second.serial, std::move(file), login->second.device->modes);
    }
  }
  if (!dropped.empty()) DropConnections(dropped);
  LogCall("RealPlay " + std::to_string(loginId) + " " + std::to_string(channel) + Result(handle, why));
  return handle;
}

SDK_API int QV_SDVR_SetRealDataCallBack(uint32_t realPlay, REAL_DATA_CALLBACK callback, void *user) {
  const std::shared_ptr<Delivery> delivery = State().plays.Find(realPlay);
  const bool started = delivery != nullptr && callback != nullptr &&
                       delivery->Start([realPlay, callback, user](DataType type, uint8_t *data, uint32_t length) {
                         callback(realPlay, type, data, length, user);
                       });
  LogCall("SetRealDataCallBack " + std::to_string(realPlay) + Result(started ? 1 : 0, ""));
  return started ? 1 : 0;
}

SDK_API int QV_SDVR_StopRealPlay(uint32_t realPlay) {
  // Logged first: the stop waits for a data callback that is running.
  LogCall("StopRealPlay " + std::to_string(realPlay));
  const auto matches = [realPlay](uint32_t handle, uint64_t) { return handle == realPlay; };
  return State().plays.End(matches, Ending::kStop).empty() ? 0 : 1;
}

int standin::DropConnections(const std::string &address) {
  Sdk &sdk = State();
  std::vector<std::pair<int, uint64_t>> dropped;  // id and serial
  {
    std::lock_guard hold(sdk.lock);
    for (auto login = sdk.logins.begin(); login != sdk.logins.end();) {
      if (login->second.address != address) {
        ++login;
        continue;
      }
      dropped.emplace_back(login->first, login->second.serial);
      login = sdk.logins.erase(login);
    }
  }
  for (const auto &[id, serial] : dropped) {
    sdk.plays.End([serial = serial](uint32_t, uint64_t owner) { return owner == serial; }, Ending::kEnd);
    sdk.messages.Post(DEVICE_MESSAGE_EXCEPTION, id);
  }
  return int(dropped.size());
}

// A dropped login is gone for good: its device comes back by a new login.
int standin::ResumeConnections(const std::string &) { return 0; }

void standin::CountOpen(uint32_t *logins, uint32_t *streams) {
  Sdk &sdk = State();
  std::lock_guard hold(sdk.lock);
  *logins = uint32_t(sdk.logins.size());
  *streams = uint32_t(sdk.plays.Count());
}

void standin::AwaitLateCallbacks() { State().plays.AwaitStoppedAtOnce(Stalls::kWaitOut); }
