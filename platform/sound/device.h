// One open SDL output device and the mixer that its audio callback runs:
// every playing buffer of the device is mixed into the device's format. All
// device objects of one output device share it, as they share the device's
// mix: some drivers (the dummy driver and others with only a default device)
// let a device be opened once only.
#pragma once

#include <SDL.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/dsound.h"

namespace platform::sound {

class SoundBuffer;

struct MixFormat {
  int rate;
  int channels;
};

class SoundDevice {
 public:
  // Opens the device `id` names (null or all zero: the default device), or
  // answers the one already open.
  static HRESULT Open(const GUID *id, std::shared_ptr<SoundDevice> &device);
  ~SoundDevice();

  // Guards the state of every buffer of this device; the audio callback
  // holds it only while it mixes, and never anything else.
  std::mutex &Mutex() { return mutex_; }
  MixFormat Format() const { return format_; }

  // Under Mutex().
  void Attach(SoundBuffer *buffer);
  void Detach(SoundBuffer *buffer);

 private:
  SoundDevice() = default;
  static void SDLCALL Callback(void *self, Uint8 *stream, int length);
  void Mix(Sint16 *out, int frames);

  SDL_AudioDeviceID id_ = 0;
  std::string name_;  // SDL's name of the device, empty for the default one
  MixFormat format_{};
  std::mutex mutex_;
  std::vector<SoundBuffer *> buffers_;
  std::vector<float> mix_;
  std::vector<HANDLE> events_;
};

}  // namespace platform::sound
