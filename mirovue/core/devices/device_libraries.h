// The two device libraries, bound from the program folder by absolute path,
// each all or nothing: a library that is missing or lacks one of its calls
// is not used, and only withholds its device type.
#pragma once

#include <string>

#include "mirovue/core/devices/device_api.h"

struct DeviceSdk {
  QV_SDVR_Init_t Init = nullptr;
  QV_SDVR_Cleanup_t Cleanup = nullptr;
  QV_SDVR_SetDVRMessCallBack_EX_Nvs_t SetDVRMessCallBack = nullptr;
  QV_SDVR_Login_Ex_Nvs_t Login = nullptr;
  QV_SDVR_Logout_t Logout = nullptr;
  QV_SDVR_SetRealDataCallBack_t SetRealDataCallBack = nullptr;
  QV_SDVR_RealPlay_t RealPlay = nullptr;
  QV_SDVR_StopRealPlay_t StopRealPlay = nullptr;
  bool Bound() const { return Init != nullptr; }
};

struct NetClient {
  QVNET_ClientStart_t ClientStart = nullptr;
  QVNET_ClientStop_t ClientStop = nullptr;
  QVNET_ClientStartCapture_t ClientStartCapture = nullptr;
  bool Bound() const { return ClientStart != nullptr; }
};

// Each binds the library in folder, or stays unbound. A bound library stays
// loaded until the process ends: its threads may outlive the roster.
DeviceSdk BindDeviceSdk(const std::string &folder);
NetClient BindNetClient(const std::string &folder);
