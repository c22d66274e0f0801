// The stand-in libraries' answers as the device pane calls them: logins by
// address, port and credentials, the login record, real plays and clients of
// known and unknown handles, configurations that cannot be used, the
// configuration beside the library, refused logins and the call log.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "tests/device_standins/standin_support.h"

namespace standin_test {
namespace {

// Adds nothing to StandinTest, whose SetUp loads the sample configuration into both libraries,
// initialises the SDK and clears both logs, and whose TearDown cleans up and expects nothing left
// open.
class DeviceLibraries : public StandinTest {};

// Discards every buffer; used where a test only needs a client start to succeed or fail, since a
// null callback is itself refused.
void IgnoreClientData(uint32_t, uint8_t *, uint32_t) {}

TEST_F(DeviceLibraries, LoginsNeedTheExactAddressPortUserAndPassword) {
  // Each refused case changes one field from what the sample configuration gives the embedded
  // device, and why is the reason text the log must show.
  struct Case {
    const char *address;
    uint32_t port;
    const char *user, *password;
    const char *why;  // null: the login succeeds
  };
  const Case cases[] = {
      {kEmbedded, kPort, kUser, kPassword, nullptr},
      {kEmbedded, kPort, kUser, "97530", "wrong user or password"},
      {kEmbedded, kPort, kUser, "", "wrong user or password"},
      {kEmbedded, kPort, "Admin", kPassword, "wrong user or password"},
      {kEmbedded, 8102, kUser, kPassword, "wrong port"},
      {"127.0.0.10", kPort, kUser, kPassword, "unknown address"},
      {" 127.0.0.1", kPort, kUser, kPassword, "unknown address"},
      {kBoard, kPort, kUser, kPassword, "not an embedded device"},
  };
  // Starts at 0 because a refused login answers 0, so every successful id must be above the one
  // before it.
  int last = 0;
  for (const Case &c : cases) {
    // The trace shows address, port and user, but not the password, which the test later checks is
    // never logged.
    SCOPED_TRACE(std::string(c.address) + ":" + std::to_string(c.port) + " " + c.user);
    DEVICE_LOGIN_INFO info{};
    const int id = sdk_.Login(c.address, c.port, c.user, c.password, &info);
    // A successful login's log line ends with its id and a newline, a refused one with 0 and the
    // reason in brackets.
    const std::string line = "Login " + std::string(c.address) + ":" + std::to_string(c.port) + " " + c.user + " -> ";
    if (c.why == nullptr) {
      EXPECT_GT(id, last) << "ids count up";
      last = id;
      EXPECT_NE(sdk_.controls.Log().find(line + std::to_string(id) + "\n"), std::string::npos) << sdk_.controls.Log();
    } else {
      // info was value-initialised, so any nonzero channel count would have been written by the
      // refused call.
      EXPECT_EQ(id, 0);
      EXPECT_EQ(info.byChannelCount, 0) << "a refused login fills nothing";
      EXPECT_NE(sdk_.controls.Log().find(line + "0 (" + c.why + ")"), std::string::npos) << sdk_.controls.Log();
    }
  }
  // Refused logins take no id: the next successful login must follow the last one directly.
  const int next = sdk_.LoginTo(kEmbedded);
  EXPECT_EQ(next, last + 1);
  EXPECT_EQ(sdk_.controls.Log().find(kPassword), std::string::npos) << "passwords are never logged";
}

TEST_F(DeviceLibraries, LoginFillsTheCountAndNamesOnly) {
  DEVICE_LOGIN_INFO info{};
  // LoginTo supplies the configured port, user and password.
  ASSERT_GT(sdk_.LoginTo(kEmbedded, &info), 0);
  // The sample configuration sets channels to the number of recordings.
  EXPECT_EQ(info.byChannelCount, Recordings().size());
  // 30 bytes: the next character would reach past the field's NUL.
  EXPECT_STREQ(info.szDeviceName, "Recorder 北门北门北门北");
  // Only name.1 is configured; the other channels get "Channel N" with N counted from 1, hence c +
  // 1.
  EXPECT_STREQ(info.szChannelNames[0], "Gate");
  for (size_t c = 1; c < Recordings().size(); ++c)
    EXPECT_STREQ(info.szChannelNames[c], ("Channel " + std::to_string(c + 1)).c_str());
  // Every byte outside the count and the names of the device's channels is
  // left as the caller gave it.
  DEVICE_LOGIN_INFO expected{};
  // expected copies only the count, the device name and the names of the device's channels; since
  // info began all zero, the whole-struct memcmp catches a write anywhere else.
  expected.byChannelCount = info.byChannelCount;
  std::memcpy(expected.szDeviceName, info.szDeviceName, sizeof info.szDeviceName);
  std::memcpy(expected.szChannelNames, info.szChannelNames, Recordings().size() * DEVICE_NAME_BYTES);
  EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
}

TEST_F(DeviceLibraries, RealPlaysNeedALiveLoginAndAChannel) {
  const int id = sdk_.LoginTo(kEmbedded);
  ASSERT_GT(id, 0);
  // Play sends a request that is zero except for the channel.
  const uint32_t first = sdk_.Play(id, 0);
  EXPECT_GT(first, 0u);
  // Channel numbers here count from 0, so size() - 1 is the last channel and size() is past it.
  EXPECT_EQ(sdk_.Play(id, uint32_t(Recordings().size()) - 1), first + 1) << "handles count up";
  EXPECT_EQ(sdk_.Play(id, uint32_t(Recordings().size())), 0u) << "past the last channel";
  EXPECT_EQ(sdk_.Play(id + 1000, 0), 0u) << "unknown login";
  // A null request is refused.
  EXPECT_EQ(sdk_.RealPlay(id, 0, nullptr), 0u);
  // The missing-recording device points at missing.v30, which is never written, so its login
  // succeeds but its play fails and the log names the file.
  const int missing = sdk_.LoginTo(kMissingRecording);
  ASSERT_GT(missing, 0);
  EXPECT_EQ(sdk_.Play(missing, 0), 0u) << "the channel's recording does not exist";
  EXPECT_NE(sdk_.controls.Log().find("missing.v30 cannot be read)"), std::string::npos) << sdk_.controls.Log();

  // An unknown play handle is refused, and so is a null callback.
  EXPECT_EQ(sdk_.SetRealDataCallBack(first + 1000, &StreamReceiver::OnRealData, nullptr), 0);
  EXPECT_EQ(sdk_.SetRealDataCallBack(first, nullptr, nullptr), 0) << "no callback, no delivery";
  EXPECT_EQ(sdk_.StopRealPlay(first + 1000), 0);
  // A play stops once: 1 the first time, 0 after.
  EXPECT_EQ(sdk_.StopRealPlay(first), 1);
  EXPECT_EQ(sdk_.StopRealPlay(first), 0) << "stopped already";
  // Logout likewise answers 1 once; afterwards the login cannot play and its remaining play (first
  // + 1) is already gone.
  EXPECT_EQ(sdk_.Logout(id), 1);
  EXPECT_EQ(sdk_.Logout(id), 0);
  EXPECT_EQ(sdk_.Play(id, 0), 0u) << "logged out";
  EXPECT_EQ(sdk_.StopRealPlay(first + 1), 0) << "the logout ended the login's plays";
  EXPECT_EQ(sdk_.Logout(missing), 1);
}

TEST_F(DeviceLibraries, ClientsStartForBoardChannelsOnly) {
  // The sample board device has two channels, so channels 0 and 1 start with handles one apart and
  // 2 does not.
  const int32_t first = client_.StartChannel(kBoard, 0, &IgnoreClientData);
  EXPECT_GE(first, 1);
  const int32_t second = client_.StartChannel(kBoard, 1, &IgnoreClientData);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(client_.StartChannel(kBoard, 2, &IgnoreClientData), 0) << "past the last channel";
  // The embedded device's address is refused, as is an address with no section.
  EXPECT_EQ(client_.StartChannel(kEmbedded, 0, &IgnoreClientData), 0);
  EXPECT_EQ(client_.StartChannel("127.0.0.20", 0, &IgnoreClientData), 0);
  // A null callback, a null parameter block and a null address are each refused.
  EXPECT_EQ(client_.StartChannel(kBoard, 0, nullptr), 0);
  EXPECT_EQ(client_.Start(nullptr, &IgnoreClientData), 0);
  EXPECT_EQ(client_.StartChannel(nullptr, 0, &IgnoreClientData), 0);
  // An address that fills its 260 bytes without a NUL is none of the devices.
  std::string unterminated(DEVICE_ADDRESS_BYTES + 8, 'a');
  unterminated.replace(0, std::strlen(kBoard), kBoard);
  EXPECT_EQ(client_.StartChannel(unterminated.c_str(), 0, &IgnoreClientData), 0);

  // Unknown client handles are refused by StartCapture and Stop.
  EXPECT_EQ(client_.StartCapture(second + 1000), 0);
  EXPECT_EQ(client_.Stop(second + 1000), 0);
  // Stop answers 1 once per client; a stopped client cannot start capture.
  EXPECT_EQ(client_.Stop(first), 1);
  EXPECT_EQ(client_.Stop(first), 0);
  EXPECT_EQ(client_.StartCapture(first), 0) << "stopped";
  // Stopping the second client leaves none open for TearDown.
  EXPECT_EQ(client_.Stop(second), 1);
  // The log gives each start's address, channel and result, with the reason for each refusal.
  const std::string log = client_.controls.Log();
  for (const std::string &line : std::vector<std::string>{
           "ClientStart 127.0.0.2 0 -> " + std::to_string(first) + "\n", "ClientStart 127.0.0.2 2 -> 0 (no such channel)\n",
        "ClientStart 127.0.0.1 0 -> 0 (not a board device)\n", "ClientStart 127.0.0.20 0 -> 0 (unknown address)\n",
        "ClientStop " + std::to_string(first) + "\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "in\n" << log;
}

TEST_F(DeviceLibraries, RefusedLoginsAndStartsAreCountedOut) {
  // The next two logins are refused whatever their credentials, and the third succeeds.
  sdk_.controls.FailNextLogins(2);
  EXPECT_EQ(sdk_.LoginTo(kEmbedded), 0);
  EXPECT_EQ(sdk_.LoginTo(kEmbedded), 0);
  EXPECT_GT(sdk_.LoginTo(kEmbedded), 0);
  EXPECT_NE(sdk_.controls.Log().find("-> 0 (refused)"), std::string::npos);

  // The client library has its own refusal count, set through its own controls.
  client_.controls.FailNextLogins(1);
  EXPECT_EQ(client_.StartChannel(kBoard, 0, &IgnoreClientData), 0);
  const int32_t client = client_.StartChannel(kBoard, 0, &IgnoreClientData);
  EXPECT_GE(client, 1);
  // Stopped so TearDown finds no client open.
  EXPECT_EQ(client_.Stop(client), 1);
}

TEST_F(DeviceLibraries, TheSdkAnswersOnlyBetweenInitAndCleanup) {
  // SetUp already initialised the SDK, so this cleanup answers 1 and leaves it uninitialised.
  EXPECT_EQ(sdk_.Cleanup(), 1);
  EXPECT_EQ(sdk_.LoginTo(kEmbedded), 0);
  EXPECT_NE(sdk_.controls.Log().find("-> 0 (not initialised)"), std::string::npos);
  sdk_.Init();
  const int id = sdk_.LoginTo(kEmbedded);
  EXPECT_GT(id, 0);
  // The cleanup ends the login, so Logout no longer knows its id.
  sdk_.Cleanup();
  EXPECT_EQ(sdk_.Logout(id), 0) << "the cleanup ended the login";
  // Leaves the SDK initialised, as SetUp does, for TearDown's cleanup.
  sdk_.Init();
}

// A configuration that cannot be used leaves no device answering, and the
// log says why, with the line.
TEST_F(DeviceLibraries, UnusableConfigurationsAnswerNoDevice) {
  const std::string device = "[dvr]\ntype = embedded\nport = 1\nuser = u\npassword = 1\nchannels = 1\n";
  struct Case {
    std::string text, why;
  };
  // Each why must appear in the log; reasons about the whole section, such as a missing key, carry
  // no line number.
  const Case cases[] = {
      {device + "recording = h264.v30\nduration = 1\ncolour = red\n", "line 9: unknown key 'colour'"},
      {device + "recording = h264.v30\n", "has no 'duration'"},
      {device + "duration = 1\n", "[dvr] has no 'recording' for channel 1"},
      {device + "recording = h264.v30\nduration = 0\n", "line 8: 'duration' must be a number of seconds above 0"},
      {device + "recording = h264.v30\nduration = 1\nname.2 = Yard\n", "line 9: 'name.2' names no channel from 1 to 1"},
      {device + "recording = h264.v30\nduration = 1\nhead = 300000\n", "line 9: 'head' must be a whole number"},
      {device + "recording = h264.v30\nduration = 1\nreuse-handles = maybe\n", "line 9: 'reuse-handles' is yes or no"},
      {device + "recording = h264.v30\nduration = 1\nlogin-delay = -5\n",
       "line 9: 'login-delay' must be a whole number from 0 to 3600000"},
      {device + "recording = h264.v30\nduration = 1\nnames = latin-1\n", "line 9: 'names' is utf-8 or gbk"},
      {device + "recording = h264.v30\nduration = 1\nreconnect = 100\n", "line 9: an embedded device has no 'reconnect'"},
      {device + "recording = h264.v30\nduration = 1\npieces = 100\n", "line 9: 'pieces' is chunk or random"},
      {device + "recording = h264.v30\nduration = 1\nbursts = 2s\n",
       "line 9: 'bursts' must be a whole number from 0 to 3600000"},
      {device + "recording = h264.v30\nduration = 1\nstall = 60001\n",
       "line 9: 'stall' must be a whole number from 0 to 60000"},
      {device + "recording = h264.v30\nduration = 1\nstall-after.1 = soon\n",
       "line 9: 'stall-after' must be a whole number from 0 to 3600000"},
      {device + "recording = h264.v30\nduration = 1\nbursts.2 = 100\n",
       "line 9: 'bursts.2' names no channel from 1 to 1"},
      {"[dvr]\ntype = board\nlogin-hangs = yes\n", "line 3: a board device has no 'login-hangs'"},
      {"[dvr]\ntype = board\ndrop-at-play = 2\n", "line 3: a board device has no 'drop-at-play'"},
      {"[dvr]\ntype = embedded\nport = 1\nuser = u\npassword = 1234567890123456\n", "'password' must have 1 to 15 bytes"},
      {"[dvr]\ntype = embedded\nport = 65536\n", "line 3: 'port' must be a whole number from 1 to 65535"},
      {"[dvr]\ntype = camera\n", "line 2: 'type' is embedded or board"},
      {"[dvr]\ntype = board\nport = 8101\n", "line 3: a board device has no 'port'"},
      {"[dvr]\ntype = board\nchannels = 129\n", "'channels' must be a whole number from 1 to 128"},
      {"port = 1\n", "line 1: a key before the first [address]"},
      {"[dvr]\n[dvr]\n", "line 2: [dvr] is given twice (first at line 1)"},
      {"[dvr\n", "line 1: a section is a device address in brackets"},
      {"[dvr]\nport\n", "line 2: expected 'key = value'"},
      {"[dvr]\ntype = board\ntype = board\n", "line 3: 'type' is given twice"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path path = WriteConfig("unusable.conf", c.text);
    // Cleared so each case's messages are looked for alone.
    sdk_.controls.ClearLog();
    // A failed load answers 0 and leaves no configuration, not the earlier one: the login below is
    // refused for that reason.
    EXPECT_EQ(sdk_.controls.LoadConfig(path.c_str()), 0);
    EXPECT_NE(sdk_.controls.Log().find("Config " + path.string() + ": " ), std::string::npos) << sdk_.controls.Log();
    EXPECT_NE(sdk_.controls.Log().find(c.why), std::string::npos) << sdk_.controls.Log();
    EXPECT_EQ(sdk_.LoginTo(kEmbedded), 0);
    EXPECT_NE(sdk_.controls.Log().find("-> 0 (no configuration)"), std::string::npos) << sdk_.controls.Log();
  }
  // This file is never written, so the client library cannot read it; the next test's SetUp loads
  // the sample configuration again.
  const std::string missing = (SampleFolder() / "absent.conf").string();
  EXPECT_EQ(client_.controls.LoadConfig(missing.c_str()), 0);
  EXPECT_EQ(client_.StartChannel(kBoard, 0, &IgnoreClientData), 0);
  EXPECT_NE(client_.controls.Log().find("Config " + missing + ": cannot be read"), std::string::npos);
  EXPECT_NE(client_.controls.Log().find("ClientStart 127.0.0.2 0 -> 0 (no configuration)"), std::string::npos);
}

// Without a file named by the test controls, a library reads
// MIROVUE_DEVICES_CONFIG, else devices.conf in its own folder; with
// MIROVUE_DEVICES_LOG set it appends its calls to that file too. Each library
// is copied into a folder of its own, so that the copy starts afresh.
TEST(DeviceLibraryFiles, ConfigurationBesideTheLibraryAndLogFile) {
  // The copies sit one folder below the recordings, so ../h264.v30 names the recording written
  // there.
  const fs::path folder = SampleFolder() / "program";
  fs::create_directories(folder);
  for (const char *library : {DEVICE_SDK_PATH, NET_CLIENT_PATH})
    fs::copy_file(library, folder / fs::path(library).filename(), fs::copy_options::overwrite_existing);
  // Called only so that the recordings are written before the libraries read them.
  Recordings();  // made
  // One embedded and one board device, each with one channel of h264.v30.
  std::ofstream(folder / "devices.conf") << "[" << kEmbedded << "]\ntype = embedded\nport = " << kPort << "\nuser = "
                                          << kUser << "\npassword = " << kPassword
                                          << "\nchannels = 1\nrecording = ../h264.v30\nduration = 1\n\n[" << kBoard
                                          << "]\ntype = board\nchannels = 1\nrecording = ../h264.v30\nduration = 1\n";
  const fs::path log = folder / "calls.log";
  // With no file named by the controls and no environment value, the copies must find devices.conf
  // beside them.
  unsetenv("MIROVUE_DEVICES_CONFIG");
  // Set before either copy's first call, when the log file name is read.
  setenv("MIROVUE_DEVICES_LOG", log.c_str(), 1);

  // Loads the copies from the new folder, apart from the libraries Sdk() and Client() load.
  const DeviceSdk sdk = LoadDeviceSdk((folder / fs::path(DEVICE_SDK_PATH).filename()).string());
  const NetClient client = LoadNetClient((folder / fs::path(NET_CLIENT_PATH).filename()).string());
  sdk.Init();
  const int id = sdk.LoginTo(kEmbedded);
  EXPECT_GT(id, 0);
  const int32_t handle = client.StartChannel(kBoard, 0, &IgnoreClientData);
  EXPECT_GE(handle, 1) << client.controls.Log();
  EXPECT_EQ(client.Stop(handle), 1);
  // The copies keep writing to calls.log, having read it already; this only keeps the value from
  // lasting past the test.
  unsetenv("MIROVUE_DEVICES_LOG");  // read by each library at its first call

  // The file named by the environment wins once the configuration is read
  // again.
  const fs::path named = WriteConfig("named.conf", "[named]\ntype = board\nchannels = 1\nrecording = h264.v30\nduration = 1\n");
  // LoadConfig(nullptr) re-reads the configuration, this time from the file the environment names,
  // and answers 1.
  setenv("MIROVUE_DEVICES_CONFIG", named.c_str(), 1);
  EXPECT_EQ(client.controls.LoadConfig(nullptr), 1);
  unsetenv("MIROVUE_DEVICES_CONFIG");
  // The named file has no board section, so the board address is refused while the section name
  // "named" serves as an address.
  EXPECT_EQ(client.StartChannel(kBoard, 0, &IgnoreClientData), 0);
  const int32_t named_handle = client.StartChannel("named", 0, &IgnoreClientData);
  EXPECT_GE(named_handle, 1);
  EXPECT_EQ(client.Stop(named_handle), 1);
  // Cleaned up before the log is read, so its Cleanup line is written.
  sdk.Cleanup();

  std::ifstream in(log);
  // Reads the whole log file into one string.
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  for (const std::string &line : std::vector<std::string>{"Init\n", "Login 127.0.0.1:8101 admin -> " + std::to_string(id) + "\n",
                                 "ClientStart 127.0.0.2 0 -> " + std::to_string(handle) + "\n",
                                 "ClientStop " + std::to_string(handle) + "\n", "Cleanup\n"})
    EXPECT_NE(written.find(line), std::string::npos) << line << "in\n" << written;
  // The password appears in neither the file nor the in-memory log.
  EXPECT_EQ(written.find(kPassword), std::string::npos);
}

// The player's about box shows the device SDK's version.
TEST(DeviceLibraryFiles, TheSdkExportsItsFileVersion) {
  // Loads the SDK file itself and reads module_file_version as four unsigned shorts, expected to
  // be 1, 0, 0, 0.
  void *module = dlopen(DEVICE_SDK_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  const auto *version = static_cast<const unsigned short *>(dlsym(module, "module_file_version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::vector<unsigned short>(version, version + 4), (std::vector<unsigned short>{1, 0, 0, 0}));
  dlclose(module);
}

}  // namespace
}  // namespace standin_test
