// A secondary sound buffer: a ring of PCM bytes that the device's mixer
// plays from the play cursor, looping or once, at its own frequency and
// volume, signalling the notification events whose offsets it passes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound/device.h"

namespace platform::sound {

class SoundBuffer final : public IDirectSoundBuffer8, public IDirectSoundNotify {
 public:
  // The description has been checked by the device object; this checks the
  // format and the size.
  static HRESULT Create(std::shared_ptr<SoundDevice> device, const DSBUFFERDESC &desc, IDirectSoundBuffer **buffer);

  HRESULT QueryInterface(REFIID iid, void **object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetCurrentPosition(DWORD *playCursor, DWORD *writeCursor) override;
  HRESULT GetStatus(DWORD *status) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void **part1, DWORD *bytes1, void **part2, DWORD *bytes2,
               DWORD flags) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT Stop() override;
  HRESULT Unlock(void *part1, DWORD bytes1, void *part2, DWORD bytes2) override;
  HRESULT Restore() override;

  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY *positions) override;

  // The mixer, under the device lock: adds `frames` frames of this buffer's
  // sound to `mix` (interleaved in the device's format) and collects the
  // events of the offsets the play cursor reached.
  void MixInto(float *mix, int frames, const MixFormat &format, std::vector<HANDLE> &events);

  // Stops the buffer and drops its contents until Restore.
  void Lose();

 private:
  SoundBuffer(std::shared_ptr<SoundDevice> device, const DSBUFFERDESC &desc);
  ~SoundBuffer();

  // Stops playing (signalling the stop events outside the lock); a lost
  // buffer also drops its contents.
  void StopAndSignal(bool lose);
  float Sample(uint64_t frame, int channel) const;
  float FrameValue(uint64_t frame, uint32_t fraction, int deviceChannel, int deviceChannels) const;
  DWORD CursorBytes() const { return DWORD(position_ >> 32) * format_.nBlockAlign; }
  // The events of the offsets passed when the cursor moved `bytes` on from
  // `from` (a whole ring or more passes every offset).
  void CollectPassed(DWORD from, uint64_t bytes, std::vector<HANDLE> &events) const;
  void CollectStop(std::vector<HANDLE> &events) const;

  const std::shared_ptr<SoundDevice> device_;
  std::atomic<ULONG> references_{1};
  const DWORD flags_;
  const WAVEFORMATEX format_;
  const uint64_t frames_;

  // Under the device lock from here on.
  std::vector<uint8_t> ring_;
  bool playing_ = false;
  bool looping_ = false;
  bool lost_ = false;
  uint64_t position_ = 0;  // play cursor in frames, 32.32 fixed point
  DWORD frequency_ = DSBFREQUENCY_ORIGINAL;
  float gain_ = 1.0f;
  std::vector<DSBPOSITIONNOTIFY> notifications_;
  // Lock hands out a copy of the locked bytes and Unlock writes it back, so
  // the mixer never reads bytes that a caller is writing.
  std::vector<uint8_t> staging_;
  bool locked_ = false;
  DWORD lockOffset_ = 0;
  DWORD lockBytes1_ = 0;
  DWORD lockBytes2_ = 0;
};

}  // namespace platform::sound
