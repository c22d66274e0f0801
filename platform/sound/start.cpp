#include "platform/sound/start.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sound/dsound.h"

namespace platform::sound {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(2);

enum class Phase { kStopped, kStarting, kStarted };

struct AudioSubsystem {
  std::mutex lock;
  std::condition_variable changed;  // a start answered, or the hold was lifted
  Phase phase = Phase::kStopped;
  std::chrono::steady_clock::time_point deadline;  // of the start under way
  int users = 0;
  bool held = false;  // HoldSoundStart
};

AudioSubsystem &Audio() {
  static auto *audio = new AudioSubsystem;  // a start may outlive every user
  return *audio;
}

void Start() {
  AudioSubsystem &audio = Audio();
  {
    std::unique_lock guard(audio.lock);
    audio.changed.wait(guard, [&] { return !audio.held; });
  }
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  {
    std::lock_guard guard(audio.lock);
    audio.phase = started ? Phase::kStarted : Phase::kStopped;
    audio.changed.notify_all();
  }
  SDL_TLSCleanup();  // SDL did not make this thread: its thread-local blocks go with it
}

}  // namespace

bool AcquireAudio() {
  AudioSubsystem &audio = Audio();
  std::unique_lock guard(audio.lock);
  if (audio.phase == Phase::kStopped) {
    try {
      std::thread(Start).detach();
    } catch (const std::system_error &) {
      return false;
    }
    audio.phase = Phase::kStarting;
    audio.deadline = std::chrono::steady_clock::now() + kStartLimit;
  }
  audio.changed.wait_until(guard, audio.deadline, [&] { return audio.phase != Phase::kStarting; });
  if (audio.phase != Phase::kStarted) return false;
  ++audio.users;
  return true;
}

void ReleaseAudio() {
  AudioSubsystem &audio = Audio();
  std::lock_guard guard(audio.lock);
  if (--audio.users > 0) return;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio.phase = Phase::kStopped;
}

}  // namespace platform::sound

void platform::HoldSoundStart(bool hold) {
  sound::AudioSubsystem &audio = sound::Audio();
  std::lock_guard guard(audio.lock);
  audio.held = hold;
  audio.changed.notify_all();
}
