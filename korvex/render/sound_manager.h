// The sound output: plays one player's decoded PCM through a looping sound
// buffer used as a ring. Playback starts once a threshold is buffered; four
// notifications at the ring's quarters let a wait thread notice that the
// play cursor ran past the written data, and stop and rewind the ring.
#pragma once

#include "korvex/render/convert_types.h"
#include "korvex/render/sound_types.h"
#include "platform/kernel/kernel.h"
#include "platform/sound/dsound.h"

class CSoundManager {
 public:
  CSoundManager();
  virtual ~CSoundManager();
  CSoundManager(const CSoundManager &) = delete;
  CSoundManager &operator=(const CSoundManager &) = delete;

  LONG Open(const SOUND_CREATE_PARAM &param);
  // Writes one chunk at the write position, refusing it while the ring
  // cannot keep a quarter free beside it, and starts playback at the
  // threshold.
  LONG Write(const DATA_BUFFER *data);
  LONG GetStatus(SOUND_STATUS *status);
  LONG SetVolume(DWORD volume);
  LONG SetRate(float factor);
  // Stops, rewinds and drops whatever was buffered.
  LONG Reset();
  void Close();

 private:
  typedef BOOL (*RegisterWaitFn)(HANDLE *, HANDLE, void (*)(PVOID, BOOLEAN), PVOID, ULONG, ULONG);
  typedef BOOL (*UnregisterWaitFn)(HANDLE, HANDLE);

  LONG CreateNotification();
  static void NotificationCallback(PVOID context, BOOLEAN timedOut);
  // Under m_csPosition: bytes between the play cursor and the write position.
  DWORD Buffered(DWORD playCursor) const;
  // Under m_csPosition: true when the play cursor has run past the written
  // data (real data never fills more than three quarters of the ring).
  bool IsUnderrun(DWORD buffered) const { return buffered > 3 * m_dwQuarter; }
  // Under m_csPosition: stops and puts both the play cursor and the write
  // position back to the ring's start.
  void Rewind();

  HMODULE m_hSound = nullptr;
  LPDIRECTSOUNDCREATE8 m_pfnCreate = nullptr;
  HMODULE m_hKernel = nullptr;
  RegisterWaitFn m_pfnRegisterWait = nullptr;
  UnregisterWaitFn m_pfnUnregisterWait = nullptr;
  WAVEFORMATEX m_wfx{};
  IDirectSound8 *m_pDevice = nullptr;
  IDirectSoundBuffer8 *m_pBuffer = nullptr;
  IDirectSoundNotify *m_pNotify = nullptr;
  HANDLE m_hEvent = nullptr;
  HANDLE m_hWait = nullptr;
  DWORD m_dwRingSize = 0;
  DWORD m_dwQuarter = 0;
  DWORD m_dwThreshold = 0;
  DWORD m_dwWritePos = 0;
  float m_fRate = 1.0f;
  DWORD m_dwVolume = 0;
  // The write position is moved by the player's threads and rewound by the
  // notification callback on a wait thread; both hold this.
  CRITICAL_SECTION m_csPosition;
};

// Hundredths of a decibel for a volume of 0..65535: 0 and anything at or
// below -10000 give -10000 (silence).
LONG SoundVolumeToAttenuation(DWORD volume);

LONG SoundCreate(const SOUND_CREATE_PARAM *param, CSoundManager **manager);
LONG SoundSetVolume(CSoundManager *manager, DWORD volume);
LONG SoundSetSpeed(CSoundManager *manager, float factor);
LONG SoundReset(CSoundManager *manager);
