#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include "korvex/render/sound_manager.h"
#include "platform/kernel/modules.h"
#include "tests/support/disk_audio.h"
#include "tests/support/wait_until.h"

namespace {

using test_audio::DiskAudio;
using test_audio::Pcm;

constexpr DWORD kRing = 32000;     // 2000 ms of 8000 Hz mono 16-bit
constexpr DWORD kQuarter = 8000;
constexpr DWORD kThreshold = 6400;  // 400 ms

// What the player creates its sound output with.
SOUND_CREATE_PARAM PlayerParam() {
  SOUND_CREATE_PARAM param{};
  param.dwSize = sizeof param;
  param.dwBufferTime = 2000;
  param.dwStartThreshold = 400;
  param.wfx = Pcm(1, 8000, 16);
  return param;
}

struct ManagerDeleter {
  void operator()(CSoundManager *manager) const { delete manager; }
};
using Manager = std::unique_ptr<CSoundManager, ManagerDeleter>;

Manager Create(const SOUND_CREATE_PARAM &param = PlayerParam()) {
  CSoundManager *manager = nullptr;
  LONG code = SoundCreate(&param, &manager);
  EXPECT_EQ(code, 0);
  return Manager(manager);
}

LONG Write(CSoundManager *manager, const void *data, DWORD bytes) {
  DATA_BUFFER buffer{sizeof(DATA_BUFFER), bytes, const_cast<void *>(data), 0};
  return manager->Write(&buffer);
}

// Writes in the player's 640-byte audio frames.
void WriteAll(CSoundManager *manager, const std::vector<int16_t> &samples) {
  const auto *bytes = reinterpret_cast<const BYTE *>(samples.data());
  const DWORD total = DWORD(samples.size() * 2);
  for (DWORD at = 0; at < total; at += 640) ASSERT_EQ(Write(manager, bytes + at, std::min<DWORD>(640, total - at)), 0);
}

SOUND_STATUS Status(CSoundManager *manager) {
  SOUND_STATUS status{};
  status.dwSize = sizeof status;
  EXPECT_EQ(manager->GetStatus(&status), 0);
  return status;
}

// Waits until an underrun has stopped the output and rewound it: the device
// plays in real time at best, and slower on a busy machine.
void WaitForUnderrun(CSoundManager *manager) {
  SOUND_STATUS status = Status(manager);
  testsupport::WaitUntil([&] { return (status = Status(manager)).dwPlaying == 0; }, testsupport::kHangLimit,
                         std::chrono::milliseconds(10));
  EXPECT_EQ(status.dwPlaying, 0u) << "still playing";
  EXPECT_EQ(status.dwBufferedBytes, 0u);
}

// The device frames the disk driver of this test's DiskAudio has written so
// far: all of them were mixed by then (a few more may wait in its buffers).
size_t FramesPlayed() {
  const char *path = std::getenv("SDL_DISKAUDIOFILE");
  std::error_code error;
  const auto bytes = path != nullptr ? std::filesystem::file_size(path, error) : 0;
  return error ? 0 : size_t(bytes) / (sizeof(int16_t) * test_audio::kDeviceChannels);
}

// Lets the device play on for `ms` of its own time, however long the machine
// takes for it; answers the frames written by then.
size_t PlayOn(int ms) {
  const size_t until = FramesPlayed() + size_t(test_audio::kDeviceRate) * ms / 1000;
  size_t played = 0;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return (played = FramesPlayed()) >= until; })) << "the device stalled";
  return played;
}

class SoundModule : public ::testing::Test {
 protected:
  void TearDown() override { platform::ClearMissing(); }
};

TEST_F(SoundModule, CreateChecksRecordTimesAndFormat) {
  struct Case {
    const char *what;
    void (*change)(SOUND_CREATE_PARAM &);
    LONG expected;
  };
  const Case cases[] = {
      {"player's record", [](SOUND_CREATE_PARAM &) {}, 0},
      {"record one byte short", [](SOUND_CREATE_PARAM &p) { p.dwSize = sizeof p - 1; }, SOUND_E_RECORD_TOO_SMALL},
      {"record of 0 bytes", [](SOUND_CREATE_PARAM &p) { p.dwSize = 0; }, SOUND_E_RECORD_TOO_SMALL},
      {"shortest ring", [](SOUND_CREATE_PARAM &p) { p.dwBufferTime = 1500; }, 0},
      {"longest ring", [](SOUND_CREATE_PARAM &p) { p.dwBufferTime = 10000; }, 0},
      {"ring too short", [](SOUND_CREATE_PARAM &p) { p.dwBufferTime = 1499; }, SOUND_E_BAD_VALUE},
      {"ring too long", [](SOUND_CREATE_PARAM &p) { p.dwBufferTime = 10001; }, SOUND_E_BAD_VALUE},
      {"no threshold", [](SOUND_CREATE_PARAM &p) { p.dwStartThreshold = 0; }, 0},
      {"highest threshold", [](SOUND_CREATE_PARAM &p) { p.dwStartThreshold = 1000; }, 0},
      {"threshold too high", [](SOUND_CREATE_PARAM &p) { p.dwStartThreshold = 1001; }, SOUND_E_BAD_VALUE},
      {"not PCM", [](SOUND_CREATE_PARAM &p) { p.wfx.wFormatTag = 2; }, SOUND_E_NOT_PCM},
      {"8-bit stereo 22050 Hz", [](SOUND_CREATE_PARAM &p) { p.wfx = Pcm(2, 22050, 8); }, 0},
      {"PCM the device cannot play", [](SOUND_CREATE_PARAM &p) { p.wfx = Pcm(1, 8000, 12); }, DSERR_BADFORMAT},
  };
  for (const Case &c : cases) {
    SOUND_CREATE_PARAM param = PlayerParam();
    c.change(param);
    CSoundManager *manager = nullptr;
    EXPECT_EQ(SoundCreate(&param, &manager), c.expected) << c.what;
    EXPECT_EQ(manager != nullptr, c.expected == 0) << c.what;
    delete manager;
  }

  // A larger record is accepted.
  struct {
    SOUND_CREATE_PARAM param;
    BYTE extension[16];
  } larger{PlayerParam(), {}};
  larger.param.dwSize = sizeof larger;
  Manager manager = Create(larger.param);
  EXPECT_NE(manager, nullptr);

  CSoundManager *out = nullptr;
  SOUND_CREATE_PARAM param = PlayerParam();
  EXPECT_EQ(SoundCreate(nullptr, &out), SOUND_E_RECORD_SIZE);
  EXPECT_EQ(SoundCreate(&param, nullptr), SOUND_E_RECORD_SIZE);
}

TEST_F(SoundModule, CallsCheckManagerVolumeAndRate) {
  Manager manager = Create();
  struct Case {
    const char *what;
    LONG result;
    LONG expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"volume, no manager", SoundSetVolume(nullptr, 100), SOUND_E_NULL_POINTER},
      {"volume above 0xFFFF", SoundSetVolume(manager.get(), 0x10000), SOUND_E_VOLUME},
      {"full volume", SoundSetVolume(manager.get(), 0xFFFF), 0},
      {"silence", SoundSetVolume(manager.get(), 0), 0},
      {"speed, no manager", SoundSetSpeed(nullptr, 1.0f), SOUND_E_NULL_POINTER},
      {"speed below 0.5", SoundSetSpeed(manager.get(), 0.49f), SOUND_E_RATE},
      {"speed above 2", SoundSetSpeed(manager.get(), 2.01f), SOUND_E_RATE},
      {"speed not a number", SoundSetSpeed(manager.get(), nan), SOUND_E_RATE},
      {"half speed", SoundSetSpeed(manager.get(), 0.5f), 0},
      {"double speed", SoundSetSpeed(manager.get(), 2.0f), 0},
      {"nearly normal speed", SoundSetSpeed(manager.get(), 1.000001f), 0},
      {"reset, no manager", SoundReset(nullptr), SOUND_E_NULL_POINTER},
      {"reset", SoundReset(manager.get()), 0},
      {"status, no record", manager->GetStatus(nullptr), SOUND_E_NULL_POINTER},
      {"write, no data", manager->Write(nullptr), SOUND_E_NULL_POINTER},
  };
  for (const Case &c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST_F(SoundModule, FailsWithoutSoundLibraryDeviceOrRegisteredWaits) {
  struct Case {
    const char *what;
    void (*withhold)();
    LONG expected;
  };
  const Case cases[] = {
      {"no sound library", [] { platform::SetModuleMissing(u"dsound.dll", true); }, SOUND_E_NOT_SUPPORTED},
      {"no create function", [] { platform::SetProcMissing(u"dsound.dll", "DirectSoundCreate8", true); },
       SOUND_E_NOT_SUPPORTED},
      {"no audio driver", [] { setenv("SDL_AUDIODRIVER", "no-such-driver", 1); }, DSERR_NODRIVER},
      {"no registered waits",
       [] { platform::SetProcMissing(u"kernel32.dll", "RegisterWaitForSingleObject", true); }, SOUND_E_FAILURE},
  };
  const std::string driver = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
  for (const Case &c : cases) {
    c.withhold();
    SOUND_CREATE_PARAM param = PlayerParam();
    CSoundManager *manager = nullptr;
    EXPECT_EQ(SoundCreate(&param, &manager), c.expected) << c.what;
    EXPECT_EQ(manager, nullptr) << c.what;
    platform::ClearMissing();
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
  }
  EXPECT_NE(Create(), nullptr);  // everything back
}

TEST(SoundVolume, MapsToHundredthsOfADecibel) {
  const std::pair<DWORD, LONG> cases[] = {
      {65535, 0}, {32768, -301}, {16384, -602}, {655, -2000}, {1, -4816}, {0, -10000},
  };
  for (auto [volume, attenuation] : cases) EXPECT_EQ(SoundVolumeToAttenuation(volume), attenuation) << volume;
}

TEST(SoundOutput, StartsOnlyOnceTheThresholdIsBuffered) {
  DiskAudio disk;
  Manager manager = Create();
  ASSERT_EQ(SoundSetVolume(manager.get(), 0xFFFF), 0);
  std::vector<int16_t> tone = test_audio::Tone(kThreshold / 2, 500, 8000);
  const auto *bytes = reinterpret_cast<const BYTE *>(tone.data());
  ASSERT_EQ(Write(manager.get(), bytes, kThreshold - 2), 0);
  SOUND_STATUS status = Status(manager.get());
  EXPECT_EQ(status.dwPlaying, 0u);
  EXPECT_EQ(status.dwBufferedBytes, kThreshold - 2);
  EXPECT_EQ(status.dwBufferedMs, 399u);
  // Nothing may sound meanwhile: everything the device played before the
  // threshold was reached is silence.
  const size_t silent = PlayOn(300);
  ASSERT_EQ(Write(manager.get(), bytes + kThreshold - 2, 2), 0);
  status = Status(manager.get());
  EXPECT_EQ(status.dwPlaying, 1u);
  WaitForUnderrun(manager.get());
  manager.reset();

  auto played = disk.Channel(0);
  EXPECT_GE(test_audio::FirstSound(played), silent);
  tone.push_back(0);  // the ring after the written data is silent
  test_audio::ExpectSilence(played, test_audio::ExpectSound(played, 0, test_audio::Resampled(tone, 8000), 2));
}

TEST(SoundOutput, RefusesChunksThatWouldLeaveLessThanAQuarterFree) {
  Manager manager = Create();
  std::vector<BYTE> huge(40000);
  EXPECT_EQ(Write(manager.get(), huge.data(), 40000), SOUND_E_BAD_VALUE);  // longer than the ring

  std::vector<BYTE> chunk(640);
  LONG result = 0;
  int written = 0;
  auto tried = std::chrono::steady_clock::now();
  for (; written < 100; ++written) {
    tried = std::chrono::steady_clock::now();
    if ((result = Write(manager.get(), chunk.data(), 640)) != 0) break;
  }
  EXPECT_EQ(result, SOUND_E_BUFFER_FULL);
  // Refused once 640 + a quarter no longer fit: 23360 bytes or more were
  // buffered then. The cursor has moved on since, by a mix or so and no
  // faster than the sound plays (16000 bytes a second), however long that
  // took on a busy machine.
  SOUND_STATUS status = Status(manager.get());
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - tried).count();
  EXPECT_EQ(status.dwPlaying, 1u);
  EXPECT_GE(double(status.dwBufferedBytes), double(kRing - kQuarter - 640 - 1000) - 16000 * since);
  EXPECT_LT(status.dwBufferedBytes, kRing - kQuarter);
}

// A tone written in the player's chunks plays whole and in order, at the
// rate and volume set, and the output stops once the data has run out.
struct ToneCase {
  const char *what;
  float speed;
  DWORD volume;
  DWORD frequency;  // what the buffer plays at
  double gain;
};

class SoundTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(SoundTone, PlaysWholeAtRateAndVolume) {
  const ToneCase &c = GetParam();
  DiskAudio disk;
  Manager manager = Create();
  ASSERT_EQ(SoundSetVolume(manager.get(), c.volume), 0);
  ASSERT_EQ(SoundSetSpeed(manager.get(), c.speed), 0);
  std::vector<int16_t> tone = test_audio::Tone(7500, 500, 8000);  // ends short of a quarter
  WriteAll(manager.get(), tone);
  WaitForUnderrun(manager.get());
  manager.reset();

  tone.push_back(0);
  auto played = disk.Channel(0);
  test_audio::ExpectSilence(played,
                            test_audio::ExpectSound(played, 0, test_audio::Resampled(tone, c.frequency, c.gain), 2));
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundTone,
                         ::testing::Values(ToneCase{"normal", 1.0f, 65535, 8000, 1.0},
                                           ToneCase{"double_speed", 2.0f, 65535, 16000, 1.0},
                                           ToneCase{"half_speed", 0.5f, 65535, 4000, 1.0},
                                           ToneCase{"minus_6_dB_halves", 1.0f, 16384, 8000, 0.5}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(SoundOutput, UnderrunStopsAndPlaybackRestartsFromTheStart) {
  DiskAudio disk;
  Manager manager = Create();
  ASSERT_EQ(SoundSetVolume(manager.get(), 0xFFFF), 0);
  std::vector<int16_t> first = test_audio::Tone(7500, 500, 8000);
  std::vector<int16_t> second = test_audio::Tone(7500, 1000, 8000);
  WriteAll(manager.get(), first);
  WaitForUnderrun(manager.get());
  PlayOn(100);  // a pause, in the device's time
  WriteAll(manager.get(), second);
  WaitForUnderrun(manager.get());
  manager.reset();

  first.push_back(0);
  second.push_back(0);
  auto played = disk.Channel(0);
  size_t end = test_audio::ExpectSound(played, 0, test_audio::Resampled(first, 8000), 2);
  size_t next = test_audio::FirstSound(std::vector<int16_t>(played.begin() + std::min(end, played.size()), played.end()));
  EXPECT_GE(next, size_t(test_audio::kDeviceRate / 20));  // the pause between
  test_audio::ExpectSilence(played, test_audio::ExpectSound(played, end, test_audio::Resampled(second, 8000), 2));
}

TEST(SoundOutput, AStalledRingReadsEmptyAndTakesDataAtOnce) {
  DiskAudio disk;  // to see how far the device has played
  SOUND_CREATE_PARAM param = PlayerParam();
  param.dwStartThreshold = 0;  // any chunk starts playback
  Manager manager = Create(param);
  std::vector<BYTE> chunk(640);
  // 40 ms of data, then the cursor runs on past it; the next quarter lies
  // 500 ms on.
  ASSERT_EQ(Write(manager.get(), chunk.data(), 640), 0);
  PlayOn(200);
  EXPECT_EQ(Write(manager.get(), chunk.data(), 640), 0);  // not refused as full
  SOUND_STATUS status = Status(manager.get());
  EXPECT_LE(status.dwBufferedBytes, 640u);  // written at the start again

  // Played out, the output stops and reads empty.
  WaitForUnderrun(manager.get());
}

TEST(SoundOutput, ResetAndLossDropBufferedSound) {
  Manager manager = Create();
  std::vector<BYTE> chunk(kThreshold);
  ASSERT_EQ(Write(manager.get(), chunk.data(), kThreshold), 0);
  EXPECT_EQ(Status(manager.get()).dwPlaying, 1u);
  ASSERT_EQ(SoundReset(manager.get()), 0);
  SOUND_STATUS status = Status(manager.get());
  EXPECT_EQ(status.dwPlaying, 0u);
  EXPECT_EQ(status.dwBufferedBytes, 0u);

  ASSERT_EQ(Write(manager.get(), chunk.data(), 3200), 0);
  platform::LoseSoundBuffers();
  ASSERT_EQ(Write(manager.get(), chunk.data(), 640), 0);  // restores and starts over
  status = Status(manager.get());
  EXPECT_EQ(status.dwPlaying, 0u);
  EXPECT_EQ(status.dwBufferedBytes, 640u);
}

TEST(SoundOutput, SpeedIsClampedToTheDeviceRange) {
  for (auto [rate, speed] : {std::pair{150000u, 2.0f}, std::pair{150u, 0.5f}}) {
    SOUND_CREATE_PARAM param = PlayerParam();
    param.wfx = Pcm(1, rate, 16);
    Manager manager = Create(param);
    EXPECT_EQ(SoundSetSpeed(manager.get(), speed), 0) << rate;
  }
}

TEST(SoundOutput, DeletingWhilePlayingIsClean) {
  for (int round = 0; round < 3; ++round) {
    Manager manager = Create();
    std::vector<BYTE> chunk(kThreshold);
    ASSERT_EQ(Write(manager.get(), chunk.data(), kThreshold), 0);
    // Deleted at once, and 100 and 200 ms into playing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * round));
  }
}

}  // namespace
