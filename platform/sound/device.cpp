#include "platform/sound/device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/sound/buffer.h"
#include "platform/sound/start.h"

namespace platform::sound {
namespace {

// Serialises opening and closing devices. Never held while SDL's audio
// subsystem starts: that may not answer.
std::mutex g_sdlLock;

// The open devices by SDL name, under g_sdlLock. A device whose last user let
// go stays listed until it has closed, which is then signalled: opening it
// again before that would be refused by a driver that opens a device once
// only.
struct OpenDevices {
  std::map<std::string, std::weak_ptr<SoundDevice>> byName;
  std::condition_variable closed;
};

OpenDevices &Devices() {
  static auto *devices = new OpenDevices;
  return *devices;
}

// Why there is no sound is said once, not at every try of every caller:
// again only once a device has opened since.
std::atomic<bool> g_noSoundSaid{false};

void SayNoSound(const std::string &why) {
  if (!g_noSoundSaid.exchange(true)) std::fprintf(stderr, "korvex: no sound output: %s\n", why.c_str());
}

bool IsDefault(const GUID *id) { return id == nullptr || *id == GUID{}; }

// The SDL name of the output device with this id, or false.
bool FindDeviceName(const GUID &id, std::string &name) {
  int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char *candidate = SDL_GetAudioDeviceName(i, 0);
    if (candidate != nullptr && SoundDeviceGuid(candidate) == id) {
      name = candidate;
      return true;
    }
  }
  return false;
}

// What the device is asked for: a common mixing format; SDL may change the
// rate and channel count, and the mixer follows what it gets.
constexpr int kMixRate = 48000;
constexpr int kMixChannels = 2;
constexpr int kMixFrames = 512;

}  // namespace

HRESULT SoundDevice::Open(const GUID *id, std::shared_ptr<SoundDevice> &device) {
  std::string failure;
  if (!AcquireAudio(failure)) {
    SayNoSound(failure);
    return DSERR_NODRIVER;
  }
  std::unique_lock guard(g_sdlLock);
  std::string name;
  if (!IsDefault(id) && !FindDeviceName(*id, name)) {
    ReleaseAudio();
    return DSERR_NODRIVER;
  }
  OpenDevices &devices = Devices();
  for (auto open = devices.byName.find(name); open != devices.byName.end(); open = devices.byName.find(name)) {
    if (std::shared_ptr<SoundDevice> shared = open->second.lock()) {
      ReleaseAudio();  // the open device holds SDL already
      device = std::move(shared);
      g_noSoundSaid.store(false);
      return DS_OK;
    }
    devices.closed.wait(guard);
  }
  std::shared_ptr<SoundDevice> opened(new SoundDevice);
  SDL_AudioSpec wanted{};
  wanted.freq = kMixRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = kMixChannels;
  wanted.samples = kMixFrames;
  wanted.callback = Callback;
  wanted.userdata = opened.get();
  SDL_AudioSpec got{};
  opened->id_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &wanted, &got,
                                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (opened->id_ == 0) {
    SayNoSound(SDL_GetError());
    ReleaseAudio();
    return DSERR_NODRIVER;
  }
  opened->name_ = name;
  opened->format_ = {got.freq, got.channels};
  opened->mix_.resize(size_t(got.samples) * got.channels);
  SDL_PauseAudioDevice(opened->id_, 0);
  devices.byName[name] = opened;
  device = std::move(opened);
  g_noSoundSaid.store(false);
  return DS_OK;
}

SoundDevice::~SoundDevice() {
  if (id_ == 0) return;  // never opened
  std::lock_guard guard(g_sdlLock);
  SDL_CloseAudioDevice(id_);  // returns once the callback has finished
  ReleaseAudio();
  Devices().byName.erase(name_);
  Devices().closed.notify_all();
}

void SoundDevice::Attach(SoundBuffer *buffer) { buffers_.push_back(buffer); }

void SoundDevice::Detach(SoundBuffer *buffer) { std::erase(buffers_, buffer); }

void SDLCALL SoundDevice::Callback(void *self, Uint8 *stream, int length) {
  auto *device = static_cast<SoundDevice *>(self);
  int frames = length / int(sizeof(Sint16) * device->format_.channels);
  device->Mix(reinterpret_cast<Sint16 *>(stream), frames);
}

void SoundDevice::Mix(Sint16 *out, int frames) {
  size_t samples = size_t(frames) * format_.channels;
  {
    std::lock_guard guard(mutex_);
    if (mix_.size() < samples) mix_.resize(samples);
    std::fill_n(mix_.begin(), samples, 0.0f);
    for (SoundBuffer *buffer : buffers_) buffer->MixInto(mix_.data(), frames, format_, events_);
  }
  for (size_t i = 0; i < samples; ++i)
    out[i] = Sint16(std::clamp(std::lrint(mix_[i] * 32768.0f), -32768L, 32767L));
  // Signalled outside the mixer lock, so that a woken thread's next call on
  // its buffer does not wait for this callback.
  for (HANDLE event : events_) SetEvent(event);
  events_.clear();
}

}  // namespace platform::sound
