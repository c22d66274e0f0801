#include "tests/device_standins/standin_support.h"

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tools/fixtures/short_recordings.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace standin_test {
namespace {

// Throws with dlerror's text, so a test fails at load instead of calling through a null pointer.
void *Open(const std::string &path) {
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
  return module;
}

// Casts the found symbol to the type of out; a missing export throws rather than leaving a null
// pointer behind.
template <class Pointer>
void Find(void *module, const char *name, Pointer &out) {
  void *symbol = dlsym(module, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  out = reinterpret_cast<Pointer>(symbol);
}

// The control exports both libraries share.
Controls FindControls(void *module) {
  Controls c{};
  Find(module, "StandinLoadConfig", c.LoadConfig);
  Find(module, "StandinDropConnection", c.DropConnection);
  Find(module, "StandinResumeConnection", c.ResumeConnection);
  Find(module, "StandinFailNextLogins", c.FailNextLogins);
  Find(module, "StandinGetCounters", c.GetCounters);
  Find(module, "StandinReadLog", c.ReadLog);
  Find(module, "StandinClearLog", c.ClearLog);
  Find(module, "StandinCountOpen", c.CountOpen);
  Find(module, "StandinReleaseHungLogins", c.ReleaseHungLogins);
  return c;
}

constexpr int kPassPictures = 25;  // one second at 25 pictures a second

// A group of 5 gives the 25 pictures five groups.
fixtures::VideoRecipe PassVideo(fixtures::VideoCodec codec = fixtures::VideoCodec::kH264) {
  fixtures::VideoRecipe video;
  video.codec = codec;
  video.frames = kPassPictures;
  video.gop = 5;
  return video;
}

// V30 recordings use a head of 64; SampleConfig writes a head.N line only for recordings whose
// head differs from 64.
SampleRecording V30(const std::string &file, fixtures::VideoCodec codec, bool sound) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video = PassVideo(codec);
  if (sound) recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, kPassPictures};
  return {file, 64, kPassPictures, fixtures::v30::MakeRecording(recipe).bytes};
}

SampleRecording Short(const std::string &file, const std::string &format, uint32_t head) {
  return {file, head, kPassPictures, fixtures::ShortRecording(format, PassVideo()).bytes};
}

// Binary, so the bytes are written unchanged; a failed write throws.
void WriteFile(const fs::path &path, const void *data, size_t length) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char *>(data), std::streamsize(length));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The folder and everything in it, removed when the process ends.
struct Folder {
  // The process id keeps test processes running at once in separate folders.
  fs::path path = fs::temp_directory_path() / ("device_standins_" + std::to_string(getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(path, ignored);
  }
};

// Take stops appending to data_ once it holds this much; the check comes before the append, so the
// last buffer may carry it past the limit.
constexpr size_t kKeptData = 4 << 20;

// Client callbacks carry only the client handle, so receivers are found here by handle.
std::mutex gClientsLock;
std::map<uint32_t, StreamReceiver *> gClients;

}  // namespace

// The first ReadLog call, with no buffer, gives the log's length; the second gets size + 1 bytes
// so the library can write its NUL into the string's own terminator.
std::string Controls::Log() const {
  std::string text(ReadLog(nullptr, 0), '\0');
  ReadLog(text.data(), uint32_t(text.size() + 1));
  return text;
}

// Throws unless GetCounters answers 1 for the handle.
StandinCounters Controls::Counters(uint32_t handle) const {
  StandinCounters counters{};
  if (GetCounters(handle, &counters) != 1) throw std::runtime_error("no counters of handle " + std::to_string(handle));
  return counters;
}

std::pair<uint32_t, uint32_t> Controls::Open() const {
  std::pair<uint32_t, uint32_t> open;
  CountOpen(&open.first, &open.second);
  return open;
}

// Login always gets a record: the caller's, or a zeroed local one.
int DeviceSdk::LoginTo(const std::string &address, DEVICE_LOGIN_INFO *info) const {
  DEVICE_LOGIN_INFO own{};
  return Login(address.c_str(), kPort, kUser, kPassword, info != nullptr ? info : &own);
}

// RealPlay's second argument is 0 and the request is zero except for the channel.
uint32_t DeviceSdk::Play(int loginId, uint32_t channel) const {
  REALPLAY_REQUEST request{};
  request.dwChannel = channel;
  return RealPlay(loginId, 0, &request);
}

// param is zero except channel, byOne and the address, which is passed as the caller's pointer.
int32_t NetClient::StartChannel(const char *address, uint8_t channel, CLIENT_DATA_CALLBACK callback) const {
  NET_CLIENT_PARAM param{};
  param.byChannel = channel;
  param.byOne = 1;
  param.pszAddress = address;
  return Start(&param, callback);
}

// Both loaders throw on a missing file or export, and never close the module, so the pointers stay
// valid.
DeviceSdk LoadDeviceSdk(const std::string &path) {
  void *module = Open(path);
  DeviceSdk sdk{};
  Find(module, "QV_SDVR_Init", sdk.Init);
  Find(module, "QV_SDVR_Cleanup", sdk.Cleanup);
  Find(module, "QV_SDVR_SetDVRMessCallBack_EX_Nvs", sdk.SetMessageCallback);
  Find(module, "QV_SDVR_Login_Ex_Nvs", sdk.Login);
  Find(module, "QV_SDVR_Logout", sdk.Logout);
  Find(module, "QV_SDVR_RealPlay", sdk.RealPlay);
  Find(module, "QV_SDVR_SetRealDataCallBack", sdk.SetRealDataCallBack);
  Find(module, "QV_SDVR_StopRealPlay", sdk.StopRealPlay);
  sdk.controls = FindControls(module);
  return sdk;
}

NetClient LoadNetClient(const std::string &path) {
  void *module = Open(path);
  NetClient client{};
  Find(module, "QVNET_ClientStart", client.Start);
  Find(module, "QVNET_ClientStartCapture", client.StartCapture);
  Find(module, "QVNET_ClientStop", client.Stop);
  client.controls = FindControls(module);
  return client;
}

// Loaded once on first use and shared by every fixture test.
const DeviceSdk &Sdk() {
  static const DeviceSdk sdk = LoadDeviceSdk(DEVICE_SDK_PATH);
  return sdk;
}

const NetClient &Client() {
  static const NetClient client = LoadNetClient(NET_CLIENT_PATH);
  return client;
}

// The static Folder removes the folder and its files when the process ends.
const fs::path &SampleFolder() {
  static const Folder folder;
  return folder.path;
}

// Built and written once; their order fixes the channels in SampleConfig, so h264.v30 is channel
// 1.
const std::vector<SampleRecording> &Recordings() {
  static const std::vector<SampleRecording> recordings = [] {
    std::vector<SampleRecording> made = {
        V30("h264.v30", fixtures::VideoCodec::kH264, true), V30("mpeg4.v30", fixtures::VideoCodec::kMpeg4, false),
        Short("camera.v20", "v20", 8),   Short("recorder.rz", "rz", 8),
        Short("camera.v10", "v10", 64),  Short("camera.s15", "stream15", 64)};
    for (const SampleRecording &r : made) WriteFile(SampleFolder() / r.file, r.bytes.data(), r.bytes.size());
    return made;
  }();
  return recordings;
}

// Overwrites any file of the same name, as the unusable-configuration test does for each case.
fs::path WriteConfig(const std::string &name, const std::string &text) {
  const fs::path path = SampleFolder() / name;
  WriteFile(path, text.data(), text.size());
  return path;
}

// Built once: the embedded device with one channel per recording and head.N only where the head is
// not 64 (camera.v20, channel 3, gets "head.3 = 8"), the board with two channels of the first
// recording, and a device whose recording is never written.
fs::path SampleConfig() {
  static const fs::path path = [] {
    std::ostringstream text;
    text << "# The devices of the stand-in library tests\n"
         << "[" << kEmbedded << "]\ntype = embedded\nport = " << kPort << "\nuser = " << kUser
         << "\npassword = " << kPassword
         << "\n; cut to its field at a character boundary\nname = Recorder 北门北门北门北门北门北门\n"
         << "channels = " << Recordings().size() << "\nduration = 1\nchunk = 2048\nname.1 = Gate\n";
    for (size_t c = 0; c < Recordings().size(); ++c) {
      text << "recording." << c + 1 << " = " << Recordings()[c].file << "\n";
      if (Recordings()[c].head != 64) text << "head." << c + 1 << " = " << Recordings()[c].head << "\n";
    }
    text << "\n[" << kBoard << "]\ntype = board\nchannels = 2\nrecording = " << Recordings()[0].file
         << "\nduration = 1\n\n[" << kMissingRecording << "]\ntype = embedded\nport = " << kPort
         << "\nuser = " << kUser << "\npassword = " << kPassword
         << "\nchannels = 1\nrecording = missing.v30\nduration = 1\n";
    return WriteConfig("devices.conf", text.str());
  }();
  return path;
}

// One FNV-1a step per byte, XOR then multiply by the 64-bit prime; the caller passes the hash so
// far, so buffers hashed one after another chain into one value.
uint64_t Fnv1a(uint64_t hash, const uint8_t *data, size_t length) {
  for (size_t i = 0; i < length; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

// ASSERT stops the test if either configuration fails to load; the logs are cleared after Init so
// each test sees only its own calls.
void StandinTest::SetUp() {
  ASSERT_EQ(sdk_.controls.LoadConfig(SampleConfig().c_str()), 1);
  ASSERT_EQ(client_.controls.LoadConfig(SampleConfig().c_str()), 1);
  sdk_.Init();
  sdk_.controls.ClearLog();
  client_.controls.ClearLog();
}

void StandinTest::TearDown() {
  // Hung logins are released before the cleanup, and the refusal counts are reset so a test's
  // unused refusals do not reach the next test.
  sdk_.controls.ReleaseHungLogins();
  sdk_.Cleanup();
  EXPECT_EQ(sdk_.controls.Open(), std::make_pair(0u, 0u)) << "open after the cleanup";
  EXPECT_EQ(client_.controls.Open(), std::make_pair(0u, 0u)) << "clients left open";
  sdk_.controls.FailNextLogins(0);
  client_.controls.FailNextLogins(0);
}

StreamReceiver::StreamReceiver(bool balanced) : balanced_(balanced) {}

// Unregisters first, so later client callbacks no longer find this receiver, then closes the
// player.
StreamReceiver::~StreamReceiver() {
  if (client_ != 0) {
    std::lock_guard hold(gClientsLock);
    gClients.erase(uint32_t(client_));
  }
  if (player_ != nullptr) QV_PLAY2_Close(player_);
}

// Under lock_: counts and hashes every buffer, keeps the first with its type apart from data_,
// which holds only later buffers, and feeds each buffer to the player; buffers.Add() runs after
// lock_ is released.
void StreamReceiver::Take(int type, const uint8_t *data, uint32_t length) {
  {
    std::lock_guard hold(lock_);
    ++received_.buffers;
    received_.bytes += length;
    received_.hash = Fnv1a(received_.hash, data, length);
    if (received_.buffers == 1) {
      first_.assign(data, data + length);
      firstType_ = type;
    } else if (data_.size() < kKeptData) {
      data_.insert(data_.end(), data, data + length);
    }
    if (player_ != nullptr) {
      QV_PLAY2_InputData(player_, data, length);  // refused input is dropped, as the device pane drops it
    } else if (QV_PLAY2_OpenStream(&player_, data, length) >= 0) {
      QV_PLAY2_RegisterDecodeCallback(player_, 0, &StreamReceiver::OnDecode, this);
      QV_PLAY2_Play(player_);
      if (balanced_) QV_PLAY2_SetStreamMode(player_, BUFFER_MODE_BALANCED);
    } else {
      // Reset in case the failed open wrote to player_.
      player_ = nullptr;
    }
  }
  buffers.Add();
}

// user is the receiver given to SetRealDataCallBack.
void StreamReceiver::OnRealData(uint32_t, int type, uint8_t *data, uint32_t length, void *user) {
  static_cast<StreamReceiver *>(user)->Take(type, data, length);
}

// The receiver is found under gClientsLock but fed outside it; data for an unregistered client is
// dropped, and client buffers are taken with type 0.
void StreamReceiver::OnClientData(uint32_t client, uint8_t *data, uint32_t length) {
  StreamReceiver *receiver;
  {
    std::lock_guard hold(gClientsLock);
    const auto found = gClients.find(client);
    if (found == gClients.end()) return;
    receiver = found->second;
  }
  receiver->Take(0, data, length);
}

// Called with the handle Start returned, so OnClientData can route that client's buffers here.
void StreamReceiver::ReceiveClient(int32_t client) {
  client_ = client;
  std::lock_guard hold(gClientsLock);
  gClients[uint32_t(client)] = this;
}

// Only frame types from FRAME_TYPE_I to FRAME_TYPE_E are recorded, each as its frame number and
// timestamp.
void StreamReceiver::OnDecode(PLAY_HANDLE, PLAY2_FRAME_INFO *frame, void *user) {
  if (frame->dwFrameType < FRAME_TYPE_I || frame->dwFrameType > FRAME_TYPE_E) return;
  auto *receiver = static_cast<StreamReceiver *>(user);
  {
    std::lock_guard hold(receiver->clocksLock_);
    receiver->clocks_.emplace_back(frame->video.dwFrameNumber, frame->video.dwTimeStamp);
  }
  receiver->pictures.Add();
}

// Each accessor returns a copy taken under its lock, while callbacks may go on adding.
std::vector<uint8_t> StreamReceiver::Data() {
  std::lock_guard hold(lock_);
  return data_;
}

std::vector<std::pair<uint32_t, uint32_t>> StreamReceiver::PictureClocks() {
  std::lock_guard hold(clocksLock_);
  return clocks_;
}

StandinCounters StreamReceiver::Received() {
  std::lock_guard hold(lock_);
  return received_;
}

std::vector<uint8_t> StreamReceiver::FirstBuffer() {
  std::lock_guard hold(lock_);
  return first_;
}

int StreamReceiver::FirstType() {
  std::lock_guard hold(lock_);
  return firstType_;
}

}  // namespace standin_test
