// Sound on a machine without a sound device and without a session bus, as a
// program that uses the library may run: the sound start launches no bus
// (it would fork this many-threaded program), a failed output is asked for
// again less and less often, its failure is said once, and the threads that
// tried leave nothing behind (the leak checker of the sanitizer build looks
// at the exit). A program of its own: SDL asks for the session bus once per
// process, and the environment it runs in (tests/playmode/CMakeLists.txt)
// gives it none.
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvex/playmode/sound_opener.h"
#include "korvex/render/sound_manager.h"
#include "tests/playmode/file_support.h"
#include "tests/support/wait_until.h"

namespace playmode_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kWithSound = kDecodeOnly | PLAY_FLAG_SOUND_PLAY;
constexpr char kNoSoundSaid[] = "korvex: no sound output";

// Every fork of the program, from before its first case on.
std::atomic<int> g_forks{0};
const int kForksCounted = pthread_atfork(nullptr, +[] { g_forks.fetch_add(1); }, nullptr);

// SDL's disk driver writes the device's sound to this file: /dev/null plays,
// a file in a folder that cannot exist is a device that does not open.
void SetDevicePresent(bool present) {
  setenv("SDL_DISKAUDIOFILE", present ? "/dev/null" : "/proc/korvex-no-such-folder/sound.raw", 1);
}

// The device goes away for the scope (after one output made with it, so that
// its failure is news), and comes back.
class DeviceGone {
 public:
  DeviceGone() { SetDevicePresent(false); }
  ~DeviceGone() { SetDevicePresent(true); }
  DeviceGone(const DeviceGone &) = delete;
  DeviceGone &operator=(const DeviceGone &) = delete;
};

// Failed outputs asked for again after `firstMs`, for the scope.
class FirstRetryWait {
 public:
  explicit FirstRetryWait(ULONGLONG firstMs) { CSoundOpener::SetFirstRetryWait(firstMs); }
  ~FirstRetryWait() { CSoundOpener::SetFirstRetryWait(2000); }
  FirstRetryWait(const FirstRetryWait &) = delete;
  FirstRetryWait &operator=(const FirstRetryWait &) = delete;
};

// The output a player asks for first: mono 16-bit PCM at 8 kHz.
SOUND_CREATE_PARAM Mono8k() {
  SOUND_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwBufferTime = 2000;
  param.dwStartThreshold = 400;
  param.wfx = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  return param;
}

// Whether an output opens on the device now (it is closed again).
bool AnOutputOpens() {
  const SOUND_CREATE_PARAM param = Mono8k();
  CSoundManager *sound = nullptr;
  const LONG result = SoundCreate(&param, &sound);
  delete sound;
  return result >= 0;
}

size_t TimesSaid(const std::string &output) {
  size_t count = 0;
  for (size_t at = output.find(kNoSoundSaid); at != std::string::npos; at = output.find(kNoSoundSaid, at + 1)) ++count;
  return count;
}

TEST(SoundUnavailable, TheSoundStartLaunchesNoSessionBus) {
  ASSERT_EQ(kForksCounted, 0);
  // libdbus launches a bus where it finds neither an address nor a socket in
  // the runtime folder, and only for a display.
  ASSERT_EQ(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  ASSERT_EQ(getenv("XDG_RUNTIME_DIR"), nullptr);
  ASSERT_NE(getenv("DISPLAY"), nullptr);
  char **const environment = environ;
  ASSERT_TRUE(AnOutputOpens());
  EXPECT_EQ(g_forks.load(), 0) << "the sound start forked this program (a session-bus launcher)";
  // The environment is the program's as it set it.
  EXPECT_EQ(environ, environment);
  EXPECT_EQ(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}

// The player's sound opener, asked as the play loop asks while it has no
// output: each failed try is followed by a wait at least twice as long as
// the one before (half of it is allowed for the clocks and the try itself),
// the failure is said once for all the tries, and once the device is there
// the next try makes the output.
TEST(SoundUnavailable, AFailedOutputIsAskedForAgainLessAndLessOftenAndSaidOnce) {
  constexpr ULONGLONG kFirstMs = 40;
  constexpr size_t kFailures = 6;
  const FirstRetryWait shortened(kFirstMs);
  ASSERT_TRUE(AnOutputOpens());
  struct Answers {
    std::mutex lock;
    std::vector<Clock::time_point> at;
  } answers;
  auto answered = [&] {
    std::lock_guard guard(answers.lock);
    return answers.at.size();
  };
  CSoundOpener opener(
      [](void *context) {
        auto *answers = static_cast<Answers *>(context);
        std::lock_guard guard(answers->lock);
        answers->at.push_back(Clock::now());
      },
      &answers);
  const SOUND_CREATE_PARAM param = Mono8k();
  CSoundManager *sound = nullptr;
  std::optional<LONG> other;  // an answer besides "being made" and "no device"
  testing::internal::CaptureStderr();
  {
    const DeviceGone gone;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
          const LONG result = opener.Take(param, &sound);
          if (result != PLAY_E_BUSY && result != DSERR_NODRIVER) other = result;
          return answered() >= kFailures;
        },
        testsupport::kHangLimit, std::chrono::milliseconds(1)));
  }
  EXPECT_FALSE(other.has_value()) << std::hex << other.value_or(0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return opener.Take(param, &sound) == 0; },
                                     testsupport::kHangLimit, std::chrono::milliseconds(1)))
      << "no output once the device is there";
  EXPECT_NE(sound, nullptr);
  delete sound;
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(TimesSaid(said), 1u) << said;
  std::lock_guard guard(answers.lock);
  ASSERT_GE(answers.at.size(), kFailures);
  for (size_t i = 1; i < kFailures; ++i) {
    const auto wait = std::chrono::milliseconds(kFirstMs << (i - 1));
    EXPECT_GE(answers.at[i] - answers.at[i - 1], wait / 2) << "try " << i + 1 << " came too soon";
  }
}

// Players that need sound, with no device to play it: each shows every
// picture of its recording unheard, trying for its output again and again
// meanwhile, and the failure is said once for them all.
TEST(SoundUnavailable, PlayersWithoutADeviceShowEveryPictureAndTheFailureIsSaidOnce) {
  const FirstRetryWait shortened(20);  // several tries while they play
  ASSERT_TRUE(AnOutputOpens());
  const FileSample sample = V30Sample(60);
  RecordingFile file("no-device", sample.bytes);
  std::array<FileEvents, 4> events;
  std::array<Player<CFileMode>, 4> players;
  testing::internal::CaptureStderr();
  {
    const DeviceGone gone;
    for (size_t i = 0; i < players.size(); ++i) {
      players[i] = OpenIndexed(file, &events[i], kWithSound);
      ASSERT_TRUE(players[i]);
    }
    for (auto &player : players) ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
    for (size_t i = 0; i < players.size(); ++i) {
      SCOPED_TRACE("player " + std::to_string(i));
      ASSERT_TRUE(events[i].WaitEnded());
      EXPECT_GE(events[i].Read([&] { return events[i].pictures.size(); }), sample.video.size());
      SOUND_STATUS status{};
      DWORD length = sizeof(status);
      EXPECT_EQ(players[i]->GetAttribute(PLAY_ATTR_SOUND_STATUS, &status, &length), 0);
      EXPECT_EQ(status.dwSize, 0u) << "an output without a device";
    }
    for (auto &player : players) player.reset();
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(TimesSaid(said), 1u) << said;
}

}  // namespace
}  // namespace playmode_test
