#include "platform/sound/start.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
  std::string failure;                             // SDL's word on the last start that failed
  int users = 0;
  bool held = false;  // HoldSoundStart
};

AudioSubsystem &Audio() {
  static auto *audio = new AudioSubsystem;  // a start may outlive every user
  return *audio;
}

// SDL frees the thread-local blocks (its error text among them) of the
// threads it made only. The threads that call into it here (the start's, and
// those that take a use of the subsystem or give one back, around every
// device call) free theirs when they end.
void FreeSdlBlocksAtThreadEnd() {
  struct SdlBlocks {
    ~SdlBlocks() { SDL_TLSCleanup(); }
  };
  thread_local SdlBlocks blocks;
}

constexpr char kBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";

// libdbus finds the session bus by its address in the environment, then by
// the socket in the user's runtime folder; with neither it launches a bus by
// forking the process it runs in. The child, a copy of a many-threaded
// program, may hang in its first allocation on a lock another thread held,
// and stay for good; and the caller never asked for a bus.
bool SessionBusFound() {
  if (std::getenv(kBusVariable) != nullptr) return true;
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat bus {};
  return runtime != nullptr && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) &&
         bus.st_uid == getuid();
}

// SDL asks for the session bus at its first start in a process, whatever it
// starts, and not again once that failed. Where the caller's environment
// leads to no bus, SDL asks (starting nothing) while the process's
// environment is a copy of the caller's with an address of a kind that is
// refused at once: no bus is launched and SDL does without one. The copy is
// put in and the caller's list put back by swapping the list pointer, not
// with setenv: no variable of the caller's is set, changed or freed, and a
// thread that reads the environment meanwhile reads one whole list or the
// other (the copy is kept for it). Should another thread add a variable in
// that instant, the C library adds it to a new list copied from the copy:
// that list stays, without the address.
void AskForTheSessionBusWithoutLaunchingOne() {
  if (SessionBusFound()) return;
  static char refused[] = "DBUS_SESSION_BUS_ADDRESS=disabled:";
  static auto *const copy = new std::vector<char *>;
  char **const callers = environ;
  for (char **entry = callers; entry != nullptr && *entry != nullptr; ++entry) copy->push_back(*entry);
  copy->push_back(refused);
  copy->push_back(nullptr);
  environ = copy->data();
  SDL_InitSubSystem(0);
  if (environ == copy->data()) {
    environ = callers;
  } else if (std::getenv(kBusVariable) == refused + sizeof kBusVariable) {
    unsetenv(kBusVariable);
  }
}

void Start() {
  FreeSdlBlocksAtThreadEnd();
  AudioSubsystem &audio = Audio();
  {
    std::unique_lock guard(audio.lock);
    audio.changed.wait(guard, [&] { return !audio.held; });
  }
  static std::once_flag busAsked;
  std::call_once(busAsked, AskForTheSessionBusWithoutLaunchingOne);
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  {
    std::lock_guard guard(audio.lock);
    audio.phase = started ? Phase::kStarted : Phase::kStopped;
    if (!started) audio.failure = SDL_GetError();
    audio.changed.notify_all();
  }
}

}  // namespace

bool AcquireAudio(std::string &failure) {
  FreeSdlBlocksAtThreadEnd();
  AudioSubsystem &audio = Audio();
  std::unique_lock guard(audio.lock);
  if (audio.phase == Phase::kStopped) {
    try {
      std::thread(Start).detach();
    } catch (const std::system_error &) {
      failure = "no thread for the sound system's start";
      return false;
    }
    audio.phase = Phase::kStarting;
    audio.deadline = std::chrono::steady_clock::now() + kStartLimit;
  }
  audio.changed.wait_until(guard, audio.deadline, [&] { return audio.phase != Phase::kStarting; });
  if (audio.phase != Phase::kStarted) {
    failure = audio.phase == Phase::kStarting ? "the sound system's start has not answered" : audio.failure;
    return false;
  }
  ++audio.users;
  return true;
}

void ReleaseAudio() {
  FreeSdlBlocksAtThreadEnd();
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
