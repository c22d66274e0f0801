#include "mirovue/core/devices/device_libraries.h"

#include <dlfcn.h>

#include "mirovue/core/system/input_file.h"

namespace {

void *Open(const std::string &folder, const char *name) {
  // Only the program folder: a bare name would let the loader's search path
  // pick whatever library of that name it finds first. Only a regular file:
  // the loader would wait for ever on a FIFO of that name.
  const std::string path = folder + "/" + name;
  return IsRegularFile(path) ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
}

// Looks every symbol up; false (and nothing changed) when one is missing.
template <typename... Slots>
bool LookUpAll(void *library, std::pair<Slots *, const char *>... slots) {
  bool all = ((dlsym(library, slots.second) != nullptr) && ...);
  if (all) ((*slots.first = reinterpret_cast<Slots>(dlsym(library, slots.second))), ...);
  return all;
}

}  // namespace

DeviceSdk BindDeviceSdk(const std::string &folder) {
  DeviceSdk sdk;
  void *library = Open(folder, DEVICE_SDK_LIBRARY);
  if (library == nullptr) return sdk;
  if (!LookUpAll(library, std::pair{&sdk.Init, "QV_SDVR_Init"}, std::pair{&sdk.Cleanup, "QV_SDVR_Cleanup"},
                 std::pair{&sdk.SetDVRMessCallBack, "QV_SDVR_SetDVRMessCallBack_EX_Nvs"},
                 std::pair{&sdk.Login, "QV_SDVR_Login_Ex_Nvs"}, std::pair{&sdk.Logout, "QV_SDVR_Logout"},
                 std::pair{&sdk.SetRealDataCallBack, "QV_SDVR_SetRealDataCallBack"},
                 std::pair{&sdk.RealPlay, "QV_SDVR_RealPlay"},
                 std::pair{&sdk.StopRealPlay, "QV_SDVR_StopRealPlay"})) {
    dlclose(library);
    return DeviceSdk{};
  }
  return sdk;
}

NetClient BindNetClient(const std::string &folder) {
  NetClient client;
  void *library = Open(folder, NET_CLIENT_LIBRARY);
  if (library == nullptr) return client;
  if (!LookUpAll(library, std::pair{&client.ClientStart, "QVNET_ClientStart"},
                 std::pair{&client.ClientStop, "QVNET_ClientStop"},
                 std::pair{&client.ClientStartCapture, "QVNET_ClientStartCapture"})) {
    dlclose(library);
    return NetClient{};
  }
  return client;
}
