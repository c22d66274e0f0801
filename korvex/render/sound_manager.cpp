/*
 * Plays PCM through a looping DirectSound buffer that is used as a ring. Open creates the device,
 * the ring, and an event signalled at each quarter of the ring, which a thread-pool wait turns
 * into NotificationCallback calls. Write copies each chunk at m_dwWritePos and starts playback
 * once the threshold is buffered. Write, GetStatus and the callback each rewind the ring when the
 * play cursor has run past the data. m_csPosition serialises the write position and buffer state
 * between Write, GetStatus, Reset and the callback. The Sound* functions check their arguments
 * before calling the manager, and SoundCreate must succeed before any of the others is used.
 */
#include "korvex/render/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// These flags allow frequency changes for SetRate, volume control, and position notifications for
// the quarter events. They keep the sound playing without focus, and give the more exact play
// cursor.
constexpr DWORD kRingFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY |
                             DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCDEFER;

using SectionLock = platform::CriticalSectionLock;

template <class F>
F Proc(HMODULE module, const char *name) {
  // Converts through a plain function pointer to the target type. The result is null when the
  // module is not loaded or the export is missing.
  return module ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

template <class T>
void ReleaseInterface(T *&object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

// If dsound.dll is absent, m_pfnCreate stays null and Open returns SOUND_E_NOT_SUPPORTED.
CSoundManager::CSoundManager() {
  InitializeCriticalSection(&m_csPosition);
  m_hSound = LoadLibraryW(u"dsound.dll");
  m_pfnCreate = Proc<LPDIRECTSOUNDCREATE8>(m_hSound, "DirectSoundCreate8");
}

CSoundManager::~CSoundManager() {
  Close();
  if (m_hSound) FreeLibrary(m_hSound);
  m_hSound = nullptr;
  m_pfnCreate = nullptr;
  DeleteCriticalSection(&m_csPosition);
}

LONG CSoundManager::Open(const SOUND_CREATE_PARAM &param) {
  if (m_pfnCreate == nullptr) return SOUND_E_NOT_SUPPORTED;
  m_wfx = param.wfx;
  // Whole frames only, so that chunks written one after another stay aligned
  // to frames when they wrap round the ring.
  uint64_t ring = uint64_t(param.dwBufferTime) * m_wfx.nAvgBytesPerSec / 1000;
  if (m_wfx.nBlockAlign > 1) ring -= ring % m_wfx.nBlockAlign;
  // A ring of at least 4 bytes keeps the quarter nonzero.
  m_dwRingSize = DWORD(std::clamp<uint64_t>(ring, 4, UINT32_MAX));
  m_dwQuarter = m_dwRingSize >> 2;
  // For example, a 200 ms threshold at 176400 bytes per second is 35280 bytes.
  m_dwThreshold = DWORD(uint64_t(m_wfx.nAvgBytesPerSec) * param.dwStartThreshold / 1000);

  // Failing HRESULTs are returned as they are. Whatever was created before the failure is released
  // by Close from the destructor.
  HRESULT result = m_pfnCreate(param.pDeviceGuid, &m_pDevice, nullptr);
  if (FAILED(result)) return result;
  // Focus is not followed here, so no window is needed for the level.
  result = m_pDevice->SetCooperativeLevel(nullptr, DSSCL_NORMAL);
  if (FAILED(result)) return result;
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kRingFlags, m_dwRingSize, 0, &m_wfx, {}};
  IDirectSoundBuffer *buffer = nullptr;
  result = m_pDevice->CreateSoundBuffer(&desc, &buffer, nullptr);
  if (FAILED(result)) return result;
  // The first interface is released after the query, and m_pBuffer holds its own reference.
  result = buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void **>(&m_pBuffer));
  buffer->Release();
  if (FAILED(result)) return result;
  result = m_pBuffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void **>(&m_pNotify));
  if (FAILED(result)) return result;

  LONG code = CreateNotification();
  if (code < 0) return code;
  // With an 88200-byte ring, the event fires at 0, 22050, 44100 and 66150.
  const DSBPOSITIONNOTIFY positions[4] = {
      {0, m_hEvent}, {m_dwQuarter, m_hEvent}, {2 * m_dwQuarter, m_hEvent}, {3 * m_dwQuarter, m_hEvent}};
  result = m_pNotify->SetNotificationPositions(4, positions);
  if (FAILED(result)) return result;

  m_dwWritePos = 0;
  m_dwVolume = 0;
  m_fRate = 1.0f;
  return m_pBuffer->SetVolume(DSBVOLUME_MIN);  // silent until the player sets the volume
}

// The registered wait comes from the kernel's thread pool, which is loaded by
// name like the other optional kernel functions.
LONG CSoundManager::CreateNotification() {
  // Auto-reset, so each signal wakes the callback once.
  m_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_hEvent == nullptr) return SOUND_E_FAILURE;
  m_hKernel = LoadLibraryW(u"kernel32.dll");
  m_pfnRegisterWait = Proc<RegisterWaitFn>(m_hKernel, "RegisterWaitForSingleObject");
  m_pfnUnregisterWait = Proc<UnregisterWaitFn>(m_hKernel, "UnregisterWaitEx");
  if (m_pfnRegisterWait == nullptr || m_pfnUnregisterWait == nullptr) return SOUND_E_FAILURE;
  // With an INFINITE timeout and no flags, the callback runs on every signal for as long as the
  // wait stays registered.
  if (!m_pfnRegisterWait(&m_hWait, m_hEvent, NotificationCallback, this, INFINITE, 0)) {
    m_hWait = nullptr;
    return SOUND_E_FAILURE;
  }
  return 0;
}

// The wait is unregistered before the event is closed and the interfaces released, and all fields
// go back to their empty values.
void CSoundManager::Close() {
  // Waits for a callback that is running, so the buffer outlives it.
  if (m_hWait) m_pfnUnregisterWait(m_hWait, INVALID_HANDLE_VALUE);
  m_hWait = nullptr;
  if (m_hEvent) CloseHandle(m_hEvent);
  m_hEvent = nullptr;
  ReleaseInterface(m_pNotify);
  ReleaseInterface(m_pBuffer);
  ReleaseInterface(m_pDevice);
  m_pfnRegisterWait = nullptr;
  m_pfnUnregisterWait = nullptr;
  if (m_hKernel) FreeLibrary(m_hKernel);
  m_hKernel = nullptr;
  m_wfx = WAVEFORMATEX{};
  m_dwRingSize = m_dwQuarter = m_dwThreshold = m_dwWritePos = 0;
  m_fRate = 1.0f;
  m_dwVolume = 0;
}

DWORD CSoundManager::Buffered(DWORD playCursor) const {
  // Gives the bytes between the play cursor and the write position, going round the ring. With a
  // 1000-byte ring, write position 200 and cursor 900 give 300, and equal positions give 0.
  return m_dwWritePos >= playCursor ? m_dwWritePos - playCursor : m_dwRingSize - playCursor + m_dwWritePos;
}

// Stops playback and puts both the play cursor and the write position at 0, so nothing is buffered
// afterwards. Callers hold m_csPosition.
void CSoundManager::Rewind() {
  m_pBuffer->Stop();
  m_dwWritePos = 0;
  m_pBuffer->SetCurrentPosition(0);
}

LONG CSoundManager::Write(const DATA_BUFFER *data) {
  // A null pData is accepted only with length 0.
  if (data == nullptr || (data->pData == nullptr && data->dwLength != 0)) return SOUND_E_NULL_POINTER;
  SectionLock lock(m_csPosition);
  DWORD status = 0;
  HRESULT result = m_pBuffer->GetStatus(&status);
  if (FAILED(result)) return result;
  // A restored buffer has lost its contents, so the ring restarts empty and is treated as stopped.
  if (status & DSBSTATUS_BUFFERLOST) {
    result = m_pBuffer->Restore();
    if (FAILED(result)) return result;
    Rewind();
    status = 0;
  }

  bool playing = (status & DSBSTATUS_PLAYING) != 0;
  DWORD playCursor = 0;
  if (playing && SUCCEEDED(m_pBuffer->GetCurrentPosition(&playCursor, nullptr))) {
    DWORD buffered = Buffered(playCursor);
    if (IsUnderrun(buffered)) {
      // The cursor ran past the data since the last quarter: what lies
      // between reads as nearly full but is stale, so restart now instead of
      // refusing every chunk until the next notification.
      Rewind();
      playing = false;
    } else if (uint64_t(data->dwLength) + m_dwQuarter >= m_dwRingSize - buffered) {
      return SOUND_E_BUFFER_FULL;
    }
  }

  if (data->dwLength > m_dwRingSize) return SOUND_E_BAD_VALUE;
  void *part1 = nullptr, *part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  // Lock splits the region at the end of the ring, and bytes2 is nonzero when the chunk wraps.
  result = m_pBuffer->Lock(m_dwWritePos, data->dwLength, &part1, &bytes1, &part2, &bytes2, 0);
  if (FAILED(result)) return result;
  std::memcpy(part1, data->pData, bytes1);
  if (bytes2) std::memcpy(part2, static_cast<const BYTE *>(data->pData) + bytes1, bytes2);
  m_pBuffer->Unlock(part1, bytes1, part2, bytes2);
  // For example, write position 80000 plus 10000 bytes in an 88200-byte ring gives 1800.
  m_dwWritePos = DWORD((uint64_t(m_dwWritePos) + data->dwLength) % m_dwRingSize);

  if (playing) return 0;
  result = m_pBuffer->GetCurrentPosition(&playCursor, nullptr);
  if (FAILED(result)) return result;
  // A stopped ring starts looping once the threshold is buffered, and a threshold of 0 starts it
  // on the first write.
  if (Buffered(playCursor) >= m_dwThreshold) return m_pBuffer->Play(0, 0, DSBPLAY_LOOPING);
  return 0;
}

// Runs on a thread-pool thread and acts only while the buffer is playing.
void CSoundManager::NotificationCallback(PVOID context, BOOLEAN timedOut) {
  auto *self = static_cast<CSoundManager *>(context);
  SectionLock lock(self->m_csPosition);
  DWORD status = 0;
  DWORD playCursor = 0;
  if (FAILED(self->m_pBuffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING)) return;
  if (FAILED(self->m_pBuffer->GetCurrentPosition(&playCursor, nullptr))) return;
  if (self->IsUnderrun(self->Buffered(playCursor))) self->Rewind();
}

LONG CSoundManager::GetStatus(SOUND_STATUS *status) {
  if (status == nullptr) return SOUND_E_NULL_POINTER;
  SectionLock lock(m_csPosition);
  DWORD bufferStatus = 0;
  status->dwPlaying = SUCCEEDED(m_pBuffer->GetStatus(&bufferStatus)) && (bufferStatus & DSBSTATUS_PLAYING) ? 1 : 0;
  DWORD playCursor = 0;
  HRESULT result = m_pBuffer->GetCurrentPosition(&playCursor, nullptr);
  if (FAILED(result)) return result;
  DWORD buffered = Buffered(playCursor);
  if (status->dwPlaying && IsUnderrun(buffered)) {
    Rewind();  // as the next notification would
    status->dwPlaying = 0;
    buffered = 0;
  }
  status->dwBufferedBytes = buffered;
  // Converts bytes to milliseconds: 35280 bytes at 176400 bytes per second is 200 ms.
  status->dwBufferedMs = DWORD(uint64_t(buffered) * 1000 / m_wfx.nAvgBytesPerSec);
  return 0;
}

// Maps linear volume 0 to 65535 onto hundredths of a decibel as 1000 × log10(v / 65535). For
// example, 65535 gives 0, 6554 about -1000, and 1 about -4816, and the result is clamped to the
// DirectSound range.
LONG SoundVolumeToAttenuation(DWORD volume) {
  if (volume == 0) return DSBVOLUME_MIN;
  LONG attenuation = LONG(1000.0 * std::log10(volume / 65535.0));
  return std::clamp<LONG>(attenuation, DSBVOLUME_MIN, DSBVOLUME_MAX);
}

LONG CSoundManager::SetVolume(DWORD volume) {
  // The volume is stored even when setting it on the buffer fails.
  m_dwVolume = volume;
  return m_pBuffer->SetVolume(SoundVolumeToAttenuation(volume));
}

// The buffer's frequency follows the speed, so the pitch does too.
LONG CSoundManager::SetRate(float factor) {
  DWORD frequency = DSBFREQUENCY_ORIGINAL;
  // A factor within 0.00001 of 1 restores the buffer's original frequency.
  if (!(std::fabs(1.0f - factor) < 0.00001f)) {
    DSCAPS caps{};
    caps.dwSize = sizeof(DSCAPS);
    HRESULT result = m_pDevice->GetCaps(&caps);
    if (FAILED(result)) return result;
    // For example, 44100 Hz at factor 1.5 gives 66150 Hz, which is then clamped to the device's
    // secondary-buffer range.
    frequency = DWORD(m_wfx.nSamplesPerSec * double(factor) + 0.5);
    frequency = std::clamp(frequency, caps.dwMinSecondarySampleRate, caps.dwMaxSecondarySampleRate);
  }
  HRESULT result = m_pBuffer->SetFrequency(frequency);
  // The rate is recorded only when the frequency was accepted.
  if (SUCCEEDED(result)) m_fRate = factor;
  return result;
}

LONG CSoundManager::Reset() {
  SectionLock lock(m_csPosition);
  Rewind();
  return 0;
}

LONG SoundCreate(const SOUND_CREATE_PARAM *param, CSoundManager **manager) {
  if (param == nullptr || manager == nullptr) return SOUND_E_RECORD_SIZE;
  // A record smaller than SOUND_CREATE_PARAM is refused before any later field is read.
  if (param->dwSize < sizeof(SOUND_CREATE_PARAM)) return SOUND_E_RECORD_TOO_SMALL;
  if (param->dwBufferTime < SOUND_BUFFER_TIME_MIN || param->dwBufferTime > SOUND_BUFFER_TIME_MAX ||
      param->dwStartThreshold > SOUND_START_THRESHOLD_MAX)
    return SOUND_E_BAD_VALUE;
  if (param->wfx.wFormatTag != WAVE_FORMAT_PCM) return SOUND_E_NOT_PCM;
  // A failed allocation returns SOUND_E_FAILURE. A failed Open deletes the object, whose
  // destructor releases whatever Open had created.
  auto *created = new (std::nothrow) CSoundManager;
  if (created == nullptr) return SOUND_E_FAILURE;
  LONG code = created->Open(*param);
  if (code < 0) {
    delete created;
    return code;
  }
  *manager = created;
  // *manager is written only on success.
  return code;
}

LONG SoundSetVolume(CSoundManager *manager, DWORD volume) {
  if (manager == nullptr) return SOUND_E_NULL_POINTER;
  // Volume ranges from 0 to 0xFFFF.
  if (volume > 0xFFFF) return SOUND_E_VOLUME;
  return manager->SetVolume(volume);
}

LONG SoundSetSpeed(CSoundManager *manager, float factor) {
  if (manager == nullptr) return SOUND_E_NULL_POINTER;
  if (!(factor >= 0.5f && factor <= 2.0f)) return SOUND_E_RATE;  // not a number is out of range too
  return manager->SetRate(factor);
}

LONG SoundReset(CSoundManager *manager) {
  if (manager == nullptr) return SOUND_E_NULL_POINTER;
  return manager->Reset();
}
