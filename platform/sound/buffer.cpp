/*
 * Emulates a DirectSound secondary buffer over a PCM ring held in memory. Each buffer enters a
 * process-wide registry, which LoseSoundBuffers walks, and attaches to its SoundDevice, whose
 * mutex guards all of the buffer's state. Lock hands out a staging copy of ring bytes, which
 * Unlock writes back. MixInto resamples the ring into a float mix at 32.32 fixed point, advances
 * the position and gathers the events for notification positions it passed and for stopping.
 * StopAndSignal sets the events it gathers only after releasing the device mutex.
 */
#include "platform/sound/buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>

#include "platform/kernel/kernel.h"

namespace platform::sound {
namespace {

// Every live buffer, so that a test can make them all lost at once.
struct Registry {
  std::mutex lock;
  std::set<SoundBuffer *> buffers;
};

Registry &Buffers() {
  // Never deleted, so the registry stays usable however late a buffer is destroyed.
  static auto *registry = new Registry;
  return *registry;
}

// Example: stereo 16-bit at 44100 Hz passes only with nBlockAlign 4 and nAvgBytesPerSec 176400.
bool IsPlayablePcm(const WAVEFORMATEX &format) {
  return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels >= 1 && format.nChannels <= 8 &&
         (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
         format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8 &&
         format.nSamplesPerSec >= DSBFREQUENCY_MIN && format.nSamplesPerSec <= DSBFREQUENCY_MAX &&
         format.nAvgBytesPerSec == format.nSamplesPerSec * format.nBlockAlign;
}

void SignalAll(const std::vector<HANDLE> &events) {
  for (HANDLE event : events) SetEvent(event);
}

}  // namespace

HRESULT SoundBuffer::Create(std::shared_ptr<SoundDevice> device, const DSBUFFERDESC &desc,
                            IDirectSoundBuffer **buffer) {
  if (desc.lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
  if (!IsPlayablePcm(*desc.lpwfxFormat)) return DSERR_BADFORMAT;
  // Whole frames only: with 4-byte frames, 1000 bytes pass and 1002 fail.
  if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX ||
      desc.dwBufferBytes % desc.lpwfxFormat->nBlockAlign != 0)
    return DSERR_INVALIDPARAM;
  try {
    *buffer = new SoundBuffer(std::move(device), desc);
  } catch (const std::bad_alloc &) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

SoundBuffer::SoundBuffer(std::shared_ptr<SoundDevice> device, const DSBUFFERDESC &desc)
    : device_(std::move(device)),
      flags_(desc.dwFlags),
      format_(*desc.lpwfxFormat),
      frames_(desc.dwBufferBytes / desc.lpwfxFormat->nBlockAlign),
      ring_(desc.dwBufferBytes, format_.wBitsPerSample == 8 ? 0x80 : 0) {
  {
    // The registry lock is dropped before the device mutex is taken, so this constructor never
    // holds both at once.
    auto &registry = Buffers();
    std::lock_guard guard(registry.lock);
    registry.buffers.insert(this);
  }
  std::lock_guard guard(device_->Mutex());
  device_->Attach(this);
}

SoundBuffer::~SoundBuffer() {
  {
    // Erasing waits for a running LoseSoundBuffers, which holds this lock across its Lose calls,
    // so no Lose reaches a buffer being destroyed.
    auto &registry = Buffers();
    std::lock_guard guard(registry.lock);
    registry.buffers.erase(this);
  }
  std::lock_guard guard(device_->Mutex());
  device_->Detach(this);
}

HRESULT SoundBuffer::QueryInterface(REFIID iid, void **object) {
  if (object == nullptr) return E_POINTER;
  // The notify interface is offered only to buffers created with DSBCAPS_CTRLPOSITIONNOTIFY.
  if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8) {
    *object = static_cast<IDirectSoundBuffer8 *>(this);
  } else if (iid == IID_IDirectSoundNotify && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) {
    *object = static_cast<IDirectSoundNotify *>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG SoundBuffer::AddRef() { return ++references_; }

ULONG SoundBuffer::Release() {
  // The count reaching zero deletes the buffer; left is returned because no member can be read
  // afterwards.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT SoundBuffer::GetCurrentPosition(DWORD *playCursor, DWORD *writeCursor) {
  if (playCursor == nullptr && writeCursor == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard guard(device_->Mutex());
  DWORD cursor = CursorBytes();
  // Both cursors get the same value, so no distance is kept between play and write.
  if (playCursor) *playCursor = cursor;
  if (writeCursor) *writeCursor = cursor;
  return DS_OK;
}

HRESULT SoundBuffer::GetStatus(DWORD *status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard guard(device_->Mutex());
  *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0) |
            (lost_ ? DSBSTATUS_BUFFERLOST : 0);
  return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, void **part1, DWORD *bytes1, void **part2, DWORD *bytes2,
                          DWORD flags) {
  // part2 and bytes2 are optional; without both, the lock ends at the ring's end.
  if (part1 == nullptr || bytes1 == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard guard(device_->Mutex());
  if (lost_) return DSERR_BUFFERLOST;
  if (locked_) return DSERR_INVALIDCALL;
  const DWORD size = DWORD(ring_.size());
  if (flags & DSBLOCK_FROMWRITECURSOR) offset = CursorBytes();
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  // Example: ring 1000, offset 800, bytes 500 gives 200 bytes at 800 and 300 wrapped to 0; without
  // part2, only the 200.
  DWORD first = std::min(bytes, size - offset);
  DWORD second = (part2 != nullptr && bytes2 != nullptr) ? bytes - first : 0;
  // The caller writes into a staging copy, so mixing keeps reading the old ring bytes until Unlock
  // copies the new ones in.
  staging_.assign(ring_.begin() + offset, ring_.begin() + offset + first);
  staging_.insert(staging_.end(), ring_.begin(), ring_.begin() + second);
  *part1 = staging_.data();
  *bytes1 = first;
  if (part2) *part2 = second ? staging_.data() + first : nullptr;
  if (bytes2) *bytes2 = second;
  locked_ = true;
  lockOffset_ = offset;
  lockBytes1_ = first;
  lockBytes2_ = second;
  return DS_OK;
}

HRESULT SoundBuffer::Unlock(void *part1, DWORD bytes1, void *part2, DWORD bytes2) {
  std::lock_guard guard(device_->Mutex());
  // The pointers must be the ones Lock gave; smaller counts write back only the start of each
  // part.
  if (!locked_ || part1 != staging_.data() || bytes1 > lockBytes1_ || bytes2 > lockBytes2_ ||
      (bytes2 != 0 && part2 != staging_.data() + lockBytes1_))
    return DSERR_INVALIDPARAM;
  std::memcpy(ring_.data() + lockOffset_, staging_.data(), bytes1);
  std::memcpy(ring_.data(), staging_.data() + lockBytes1_, bytes2);
  locked_ = false;
  return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
  if (reserved != 0) return DSERR_INVALIDPARAM;
  std::lock_guard guard(device_->Mutex());
  // Play does not rewind: it resumes from the current position.
  if (lost_) return DSERR_BUFFERLOST;
  playing_ = true;
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT SoundBuffer::Stop() {
  StopAndSignal(false);
  return DS_OK;
}

void SoundBuffer::Lose() { StopAndSignal(true); }

void SoundBuffer::StopAndSignal(bool lose) {
  std::vector<HANDLE> events;
  {
    std::lock_guard guard(device_->Mutex());
    // Stop events fire only for a buffer that was playing, and are set after the mutex is
    // released.
    if (playing_) CollectStop(events);
    playing_ = false;
    if (lose) {
      lost_ = true;
      // Losing also replaces the contents with silence; Restore clears the lost flag but brings no
      // data back.
      std::fill(ring_.begin(), ring_.end(), format_.wBitsPerSample == 8 ? 0x80 : 0);
    }
  }
  SignalAll(events);
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD position) {
  std::lock_guard guard(device_->Mutex());
  if (position >= ring_.size()) return DSERR_INVALIDPARAM;
  // Rounded down to a whole frame and kept as 32.32 fixed point: with 4-byte frames, 1002 becomes
  // frame 250, fraction 0.
  position_ = uint64_t(position / format_.nBlockAlign) << 32;
  return DS_OK;
}

// Example: -2000 gives a gain of 0.1, 0 gives 1, and DSBVOLUME_MIN gives silence.
HRESULT SoundBuffer::SetVolume(LONG volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  // Hundredths of a decibel of amplitude; the floor is silence.
  float gain = volume == DSBVOLUME_MIN ? 0.0f : std::pow(10.0f, float(volume) / 2000.0f);
  std::lock_guard guard(device_->Mutex());
  gain_ = gain;
  return DS_OK;
}

HRESULT SoundBuffer::SetFrequency(DWORD frequency) {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
    return DSERR_INVALIDPARAM;
  std::lock_guard guard(device_->Mutex());
  frequency_ = frequency;
  return DS_OK;
}

HRESULT SoundBuffer::Restore() {
  std::lock_guard guard(device_->Mutex());
  lost_ = false;
  return DS_OK;
}

HRESULT SoundBuffer::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY *positions) {
  if (count > 0 && positions == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard guard(device_->Mutex());
  // Positions may change only while stopped; a valid list replaces the old one, and a count of 0
  // clears it.
  if (playing_) return DSERR_INVALIDCALL;
  for (DWORD i = 0; i < count; ++i)
    if ((positions[i].dwOffset >= ring_.size() && positions[i].dwOffset != DSBPN_OFFSETSTOP) ||
        positions[i].hEventNotify == nullptr)
      return DSERR_INVALIDPARAM;
  notifications_.assign(positions, positions + count);
  return DS_OK;
}

// 8-bit samples are unsigned around 128 and 16-bit samples are signed, read by memcpy without
// alignment needs; both are scaled to about -1 to 1.
float SoundBuffer::Sample(uint64_t frame, int channel) const {
  const uint8_t *at = ring_.data() + frame * format_.nBlockAlign;
  if (format_.wBitsPerSample == 8) return float(int(at[channel]) - 128) / 128.0f;
  int16_t value;
  std::memcpy(&value, at + 2 * channel, sizeof value);
  return float(value) / 32768.0f;
}

// One device channel of the buffer's sound at a fractional frame: linear
// between this frame and the next; mono feeds every channel, and a mono
// device hears the mean of all channels.
float SoundBuffer::FrameValue(uint64_t frame, uint32_t fraction, int deviceChannel, int deviceChannels) const {
  // At the last frame, a looping buffer blends toward frame 0, while a single play blends with
  // itself, so nothing past the ring is read.
  uint64_t next = frame + 1 < frames_ ? frame + 1 : (looping_ ? 0 : frame);
  auto at = [&](uint64_t f) {
    if (deviceChannels == 1 && format_.nChannels > 1) {
      float sum = 0;
      for (int c = 0; c < format_.nChannels; ++c) sum += Sample(f, c);
      return sum / float(format_.nChannels);
    }
    // Device channels beyond the buffer's own use its last channel: a stereo buffer on six device
    // channels feeds the right channel to channels 2 to 5.
    return Sample(f, std::min(deviceChannel, format_.nChannels - 1));
  };
  float here = at(frame);
  if (fraction == 0) return here;
  return here + (at(next) - here) * float(double(fraction) / 4294967296.0);
}

void SoundBuffer::MixInto(float *mix, int frames, const MixFormat &format, std::vector<HANDLE> &events) {
  if (!playing_) return;
  const uint32_t rate = frequency_ != DSBFREQUENCY_ORIGINAL ? frequency_ : format_.nSamplesPerSec;
  // Source frames per device frame, in 32.32: 22050 into 44100 gives 0x80000000, half a frame per
  // output frame.
  const uint64_t step = (uint64_t(rate) << 32) / uint64_t(format.rate);
  const uint64_t end = frames_ << 32;
  // The cursor before mixing, from which passed notification offsets are measured.
  const DWORD from = CursorBytes();
  const uint64_t start = position_;
  uint64_t travelled = 0;
  bool ended = false;
  for (int f = 0; f < frames && !ended; ++f) {
    const uint64_t frame = position_ >> 32;
    const uint32_t fraction = uint32_t(position_);
    for (int c = 0; c < format.channels; ++c)
      mix[size_t(f) * format.channels + c] += FrameValue(frame, fraction, c, format.channels) * gain_;
    position_ += step;
    travelled += step;
    if (position_ >= end) {
      if (looping_) {
        position_ %= end;
      } else {
        // Example: with end 100.0 and position 101.5, 1.5 frames of travel are trimmed, so only
        // the bytes up to the ring's end count as passed.
        travelled -= position_ - end;  // a single play ends at the ring's end
        position_ = 0;
        ended = true;
      }
    }
  }
  // Whole frames crossed, counted by frame index: start 10.5 plus 2.0 travelled passes frames 11
  // and 12, so 2.
  const uint64_t passedFrames = ((start + travelled) >> 32) - (start >> 32);
  CollectPassed(from, passedFrames * format_.nBlockAlign, events);
  if (ended) {
    playing_ = false;
    CollectStop(events);
  }
}

void SoundBuffer::CollectPassed(DWORD from, uint64_t bytes, std::vector<HANDLE> &events) const {
  if (bytes == 0) return;
  const uint64_t size = ring_.size();
  for (const DSBPOSITIONNOTIFY &notification : notifications_) {
    if (notification.dwOffset == DSBPN_OFFSETSTOP) continue;
    // Forward distance from the old cursor: ring 1000, cursor 900 and offset 100 give 200, so 250
    // bytes passed fire it. An offset at the cursor needs a full lap.
    uint64_t distance = (notification.dwOffset + size - from) % size;
    if (distance == 0) distance = size;
    if (distance <= bytes) events.push_back(notification.hEventNotify);
  }
}

void SoundBuffer::CollectStop(std::vector<HANDLE> &events) const {
  for (const DSBPOSITIONNOTIFY &notification : notifications_)
    if (notification.dwOffset == DSBPN_OFFSETSTOP) events.push_back(notification.hEventNotify);
}

}  // namespace platform::sound

// Lose runs with the registry lock held, so no buffer can join or leave midway.
void platform::LoseSoundBuffers() {
  auto &registry = sound::Buffers();
  std::lock_guard guard(registry.lock);
  for (sound::SoundBuffer *buffer : registry.buffers) buffer->Lose();
}
