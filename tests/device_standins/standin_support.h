// What the stand-in device library tests share: both libraries loaded by
// absolute path as the player loads them, their calls and test controls
// found by name; a folder of recordings of every stream format with a
// configuration that serves them; and a receiver that feeds what a channel
// delivers into a stream player of the real library, as the device pane does.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/api/korvex.h"
#include "mirovue/core/devices/device_api.h"
#include "tests/common/test_sync.h"
#include "tools/device_standins/standin_control.h"

namespace standin_test {

namespace fs = std::filesystem;

// Longer than many chunk intervals of every sample channel: time enough for a
// callback that should not come, or a delivery that should have ended, to
// show itself. Only checks that nothing happens wait this long: a busy
// machine makes them weaker, never wrong.
inline constexpr std::chrono::milliseconds kQuiet{300};

// The test controls of one library.
struct Controls {
  StandinLoadConfig_t *LoadConfig;
  StandinDropConnection_t *DropConnection;
  StandinResumeConnection_t *ResumeConnection;
  StandinFailNextLogins_t *FailNextLogins;
  StandinGetCounters_t *GetCounters;
  StandinReadLog_t *ReadLog;
  StandinClearLog_t *ClearLog;
  StandinCountOpen_t *CountOpen;
  StandinReleaseHungLogins_t *ReleaseHungLogins;

  std::string Log() const;
  StandinCounters Counters(uint32_t handle) const;
  // Open logins and open real plays or clients.
  std::pair<uint32_t, uint32_t> Open() const;
};

struct DeviceSdk {
  QV_SDVR_Init_t Init;
  QV_SDVR_Cleanup_t Cleanup;
  QV_SDVR_SetDVRMessCallBack_EX_Nvs_t SetMessageCallback;
  QV_SDVR_Login_Ex_Nvs_t Login;
  QV_SDVR_Logout_t Logout;
  QV_SDVR_RealPlay_t RealPlay;
  QV_SDVR_SetRealDataCallBack_t SetRealDataCallBack;
  QV_SDVR_StopRealPlay_t StopRealPlay;
  Controls controls;

  // A login with the sample device's credentials to address (with its port).
  int LoginTo(const std::string &address, DEVICE_LOGIN_INFO *info = nullptr) const;
  uint32_t Play(int loginId, uint32_t channel) const;
};

struct NetClient {
  QVNET_ClientStart_t Start;
  QVNET_ClientStartCapture_t StartCapture;
  QVNET_ClientStop_t Stop;
  Controls controls;

  int32_t StartChannel(const char *address, uint8_t channel, CLIENT_DATA_CALLBACK callback) const;
};

// The library at path, loaded (RTLD_NOW | RTLD_LOCAL) and looked up; the
// test fails when a name is missing. Libraries stay loaded.
DeviceSdk LoadDeviceSdk(const std::string &path);
NetClient LoadNetClient(const std::string &path);
// The libraries of this build.
const DeviceSdk &Sdk();
const NetClient &Client();

// The sample device (embedded, 127.0.0.1:8101) and board (127.0.0.2).
constexpr char kEmbedded[] = "127.0.0.1";
constexpr uint32_t kPort = 8101;
constexpr char kUser[] = "admin";
constexpr char kPassword[] = "97531";
constexpr char kBoard[] = "127.0.0.2";
// An embedded device whose recording does not exist.
constexpr char kMissingRecording[] = "127.0.0.9";

// A recording of the sample folder and what a receiver should see of it.
struct SampleRecording {
  std::string file;
  uint32_t head;    // stream-head bytes
  size_t pictures;  // video frames in one pass
  std::vector<uint8_t> bytes;
};

// The folder of recordings (one per format, a second a pass) and its
// devices.conf, made once per process and removed at its end. Channel c + 1
// of the sample device serves Recordings()[c]; the board serves the first.
const fs::path &SampleFolder();
const std::vector<SampleRecording> &Recordings();
fs::path SampleConfig();
// A configuration file with text, in a folder of its own.
fs::path WriteConfig(const std::string &name, const std::string &text);

uint64_t Fnv1a(uint64_t hash, const uint8_t *data, size_t length);

// Both libraries of this build serving the sample configuration, the SDK
// initialised, the call logs empty; afterwards hung logins released, the SDK
// cleaned up, no refused logins left, and no client left open.
class StandinTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const DeviceSdk &sdk_ = Sdk();
  const NetClient &client_ = Client();
};

// Feeds what one channel delivers into a stream player of the library: the
// first buffer opens it, the rest are input; pictures are counted as they
// are decoded. Everything received is counted as the stand-in counts it.
class StreamReceiver {
 public:
  // balanced: the stream mode the device pane sets for the device SDK.
  explicit StreamReceiver(bool balanced);
  ~StreamReceiver();
  StreamReceiver(const StreamReceiver &) = delete;
  StreamReceiver &operator=(const StreamReceiver &) = delete;

  void Take(int type, const uint8_t *data, uint32_t length);
  // REAL_DATA_CALLBACK with the receiver as user value.
  static void OnRealData(uint32_t realPlay, int type, uint8_t *data, uint32_t length, void *user);
  // CLIENT_DATA_CALLBACK: the receiver registered for the client handle.
  static void OnClientData(uint32_t client, uint8_t *data, uint32_t length);
  void ReceiveClient(int32_t client);

  StandinCounters Received();
  std::vector<uint8_t> FirstBuffer();
  int FirstType();
  // Every byte after the first buffer, in order (the first few MiB).
  std::vector<uint8_t> Data();
  // Frame number and time stamp of each picture decoded, in order.
  std::vector<std::pair<uint32_t, uint32_t>> PictureClocks();
  testsync::Tally pictures;
  testsync::Tally buffers;

 private:
  static void OnDecode(PLAY_HANDLE, PLAY2_FRAME_INFO *frame, void *user);

  const bool balanced_;
  std::mutex lock_;
  PLAY_HANDLE player_ = nullptr;
  StandinCounters received_{0, 0, 0xcbf29ce484222325ull};
  std::vector<uint8_t> first_, data_;
  int firstType_ = 0;
  std::mutex clocksLock_;
  std::vector<std::pair<uint32_t, uint32_t>> clocks_;
  int32_t client_ = 0;
};

}  // namespace standin_test
