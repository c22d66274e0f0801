// Sound devices and looping secondary buffers under their DirectSound 8
// names, played through SDL2 audio. The module "dsound.dll" exports
// DirectSoundCreate8.
#pragma once

#include <string_view>

#include "platform/kernel/com.h"
#include "platform/kernel/modules.h"
#include "platform/sound/wave.h"

// ---- results ----
#define DS_OK S_OK
#define DSERR_ALLOCATED ((HRESULT)0x8878000Au)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001Eu)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL ((HRESULT)0x88780032u)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED ((HRESULT)0x88780046u)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT ((HRESULT)0x88780064u)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER ((HRESULT)0x88780078u)
#define DSERR_BUFFERLOST ((HRESULT)0x88780096u)
#define DSERR_NOAGGREGATION CLASS_E_NOAGGREGATION

// ---- cooperative levels ----
#define DSSCL_NORMAL 1u
#define DSSCL_PRIORITY 2u
#define DSSCL_EXCLUSIVE 3u
#define DSSCL_WRITEPRIMARY 4u

// ---- buffer capabilities ----
#define DSBCAPS_PRIMARYBUFFER 0x00000001u
#define DSBCAPS_STATIC 0x00000002u
#define DSBCAPS_LOCHARDWARE 0x00000004u
#define DSBCAPS_LOCSOFTWARE 0x00000008u
#define DSBCAPS_CTRL3D 0x00000010u
#define DSBCAPS_CTRLFREQUENCY 0x00000020u
#define DSBCAPS_CTRLPAN 0x00000040u
#define DSBCAPS_CTRLVOLUME 0x00000080u
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100u
#define DSBCAPS_CTRLFX 0x00000200u
#define DSBCAPS_STICKYFOCUS 0x00004000u
#define DSBCAPS_GLOBALFOCUS 0x00008000u
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000u
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000u
#define DSBCAPS_LOCDEFER 0x00040000u

#define DSBSIZE_MIN 4u
#define DSBSIZE_MAX 0x0FFFFFFFu
#define DSBFREQUENCY_ORIGINAL 0u
#define DSBFREQUENCY_MIN 100u
#define DSBFREQUENCY_MAX 200000u
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0

#define DSBPLAY_LOOPING 0x00000001u
#define DSBSTATUS_PLAYING 0x00000001u
#define DSBSTATUS_BUFFERLOST 0x00000002u
#define DSBSTATUS_LOOPING 0x00000004u
#define DSBLOCK_FROMWRITECURSOR 0x00000001u
#define DSBLOCK_ENTIREBUFFER 0x00000002u
#define DSBPN_OFFSETSTOP 0xFFFFFFFFu

#define DSCAPS_PRIMARYMONO 0x00000001u
#define DSCAPS_PRIMARYSTEREO 0x00000002u
#define DSCAPS_PRIMARY8BIT 0x00000004u
#define DSCAPS_PRIMARY16BIT 0x00000008u
#define DSCAPS_CONTINUOUSRATE 0x00000010u
#define DSCAPS_SECONDARYMONO 0x00000100u
#define DSCAPS_SECONDARYSTEREO 0x00000200u
#define DSCAPS_SECONDARY8BIT 0x00000400u
#define DSCAPS_SECONDARY16BIT 0x00000800u

// ---- records ----
struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwHardwareDetails[19];  // hardware mixing and 3D counts: none here
};

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX *lpwfxFormat;
  GUID guid3DAlgorithm;
};

struct DSBPOSITIONNOTIFY {
  DWORD dwOffset;
  HANDLE hEventNotify;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DSCAPS) == 96, "DSCAPS layout");
static_assert(sizeof(DSBUFFERDESC) == 36, "DSBUFFERDESC layout");
#endif
static_assert(sizeof(DSCAPS) == 96, "DSCAPS has no pointers");

// ---- interfaces ----
extern const IID IID_IDirectSound8;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSoundBuffer8;
extern const IID IID_IDirectSoundNotify;

struct IDirectSoundBuffer : IUnknown {
  // The play cursor is the next byte the mixer takes; the write cursor equals
  // it, since nothing beyond it has been taken yet.
  virtual HRESULT GetCurrentPosition(DWORD *playCursor, DWORD *writeCursor) = 0;
  virtual HRESULT GetStatus(DWORD *status) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void **part1, DWORD *bytes1, void **part2, DWORD *bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void *part1, DWORD bytes1, void *part2, DWORD bytes2) = 0;
  virtual HRESULT Restore() = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};

struct IDirectSoundBuffer8 : IDirectSoundBuffer {
 protected:
  ~IDirectSoundBuffer8() = default;
};

struct IDirectSoundNotify : IUnknown {
  virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY *positions) = 0;

 protected:
  ~IDirectSoundNotify() = default;
};

struct IDirectSound8 : IUnknown {
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer, IUnknown *outer) = 0;
  virtual HRESULT GetCaps(DSCAPS *caps) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;

 protected:
  ~IDirectSound8() = default;
};

// A null or all-zero device id opens the default output device; any other id
// must be one that SoundDeviceGuid gives for a device SDL lists. Device
// objects of the same device, however many, play into its one mix. Without a
// usable output device the call fails with DSERR_NODRIVER.
HRESULT DirectSoundCreate8(const GUID *device, IDirectSound8 **sound, IUnknown *outer);
typedef HRESULT (*LPDIRECTSOUNDCREATE8)(const GUID *device, IDirectSound8 **sound, IUnknown *outer);

namespace platform {

// The 16-byte id that selects the output device of this name.
GUID SoundDeviceGuid(std::string_view deviceName);

// Marks every live sound buffer lost, as when the device is taken away: they
// stop, and Lock and Play fail with DSERR_BUFFERLOST until Restore.
void LoseSoundBuffers();

// While set, a start of the sound system (made by the first device object
// when none is open) does not answer, as when its driver waits on a server
// that never replies: DirectSoundCreate8 fails once it has waited its 2 s,
// and at once after that. Cleared, the start under way goes on.
void HoldSoundStart(bool hold);

}  // namespace platform
