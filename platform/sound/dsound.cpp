// The device object and the module's entry point.
#include <atomic>

#include "platform/sound/buffer.h"
#include "platform/sound/device.h"

const IID IID_IDirectSound8 = {0x6B1C2E40, 0x51D3, 0x4A77, {0x9E, 0x02, 0x3C, 0x41, 0x8A, 0x5D, 0x10, 0x01}};
const IID IID_IDirectSoundBuffer = {0x6B1C2E40, 0x51D3, 0x4A77, {0x9E, 0x02, 0x3C, 0x41, 0x8A, 0x5D, 0x10, 0x02}};
const IID IID_IDirectSoundBuffer8 = {0x6B1C2E40, 0x51D3, 0x4A77, {0x9E, 0x02, 0x3C, 0x41, 0x8A, 0x5D, 0x10, 0x03}};
const IID IID_IDirectSoundNotify = {0x6B1C2E40, 0x51D3, 0x4A77, {0x9E, 0x02, 0x3C, 0x41, 0x8A, 0x5D, 0x10, 0x04}};

namespace platform::sound {
namespace {

// Each device object holds a share of one open output device, and every buffer it creates gets
// that same share, so the device stays open while any device object or buffer of it is alive.
class DirectSound final : public IDirectSound8 {
 public:
  explicit DirectSound(std::shared_ptr<SoundDevice> device) : device_(std::move(device)) {}

  HRESULT QueryInterface(REFIID iid, void **object) override {
    if (object == nullptr) return E_POINTER;
    // Only IUnknown and IDirectSound8 are answered, both with the same pointer; any other id nulls
    // `*object`.
    if (!(iid == IID_IUnknown || iid == IID_IDirectSound8)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IDirectSound8 *>(this);
    return S_OK;
  }

  ULONG AddRef() override { return ++references_; }

  ULONG Release() override {
    ULONG left = --references_;
    // Deleting drops this object's share of the device; the last share closes the SDL device.
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer, IUnknown *outer) override {
    if (desc == nullptr || buffer == nullptr || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    // `level_` starts at 0, so buffers can be made only after SetCooperativeLevel has accepted a
    // level, DSSCL_NORMAL included.
    if (level_ == 0) return DSERR_PRIOLEVELNEEDED;
    // Only secondary buffers: the device's own mix is not exposed.
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) return DSERR_UNSUPPORTED;
    // Only the record's size and the primary flag are checked here; the format and byte count are
    // left to SoundBuffer::Create.
    return SoundBuffer::Create(device_, *desc, buffer);
  }

  HRESULT GetCaps(DSCAPS *caps) override {
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    *caps = DSCAPS{};
    caps->dwSize = sizeof(DSCAPS);
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                    DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
  }

  // The window only matters to focus handling, which the mixer does not do:
  // every buffer plays whichever window is active.
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
    // Any level from 1 to 4 is taken as is; the window is not kept.
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    level_ = level;
    return DS_OK;
  }

 private:
  ~DirectSound() = default;

  const std::shared_ptr<SoundDevice> device_;
  std::atomic<ULONG> references_{1};
  std::atomic<DWORD> level_{0};
};

// FNV-1a over the name, with two starting values for the two halves.
uint64_t HashName(std::string_view name, uint64_t basis) {
  uint64_t hash = basis;
  for (unsigned char c : name) {
    hash ^= c;
    // The 64-bit FNV prime; run from two different bases, the same name gives two different 64-bit
    // hashes.
    hash *= 0x100000001B3ull;
  }
  return hash;
}

}  // namespace
}  // namespace platform::sound

HRESULT DirectSoundCreate8(const GUID *device, IDirectSound8 **sound, IUnknown *outer) {
  if (sound == nullptr) return DSERR_INVALIDPARAM;
  *sound = nullptr;
  if (outer != nullptr) return DSERR_NOAGGREGATION;
  std::shared_ptr<platform::sound::SoundDevice> opened;
  HRESULT result = platform::sound::SoundDevice::Open(device, opened);
  // On failure `*sound` stays null, and Open has already given back any use of SDL it took.
  if (FAILED(result)) return result;
  *sound = new platform::sound::DirectSound(std::move(opened));
  return DS_OK;
}

namespace platform {

GUID SoundDeviceGuid(std::string_view deviceName) {
  uint64_t high = sound::HashName(deviceName, 0xCBF29CE484222325ull);
  uint64_t low = sound::HashName(deviceName, 0x84222325CBF29CE4ull);
  // Data1 takes bits 32 to 63 of `high`, Data2 bits 16 to 31 and Data3 bits 0 to 15. Data4 takes
  // the bytes of `low`, least significant first. One name always gives the same id, which is what
  // FindDeviceName compares against.
  GUID id{};
  id.Data1 = DWORD(high >> 32);
  id.Data2 = WORD(high >> 16);
  id.Data3 = WORD(high);
  for (int i = 0; i < 8; ++i) id.Data4[i] = BYTE(low >> (8 * i));
  return id;
}

std::span<const ProcEntry> DsoundExports() {
  // The table is static, so the span returned stays valid for the life of the program.
  static const ProcEntry kExports[] = {
      {"DirectSoundCreate8", AsProc(DirectSoundCreate8)},
  };
  return kExports;
}

}  // namespace platform
