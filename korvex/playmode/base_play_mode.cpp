/*
 * Implements the core of a player object: its attributes, enable flags, module objects (parser,
 * decoders, sound, OSD, display) and a thread-pool manager whose work callback runs the play loop.
 * The manager's timer and the display's picture-release callback both post play work, and a flag
 * keeps at most one run queued. Controls change state under the recursive object lock, but
 * controls issued from the thread that owns the play loop or from inside a DC render callback are
 * queued. They run at the start of the next work run, before the loop resumes. Plain attributes
 * are read without the object lock. Close takes the manager out first so that nothing running
 * later can reach it.
 */
#include "korvex/playmode/base_play_mode.h"

#include <cmath>
#include <cstring>

#include "korvex/foundation/tp_manager.h"
#include "korvex/playmode/play_handle.h"
#include "korvex/decoders/base_audio_codec.h"
#include "korvex/decoders/base_video_codec.h"
#include "korvex/render/display_manager.h"
#include "korvex/render/osd.h"
#include "korvex/render/sound_manager.h"
#include "korvex/render/swscale.h"
#include "platform/kernel/kernel.h"
#include "platform/window/window.h"

namespace {

// Per-thread chain of callback scopes, innermost first. Each scope keeps the one that was
// innermost when it was made, so nested callbacks unwind in reverse order.
thread_local const CCallbackScope *t_pInnermostScope = nullptr;

// Speeds are clamped to [1/64, 64]. NaN or 0 becomes 1/64, and 100 becomes 64.
constexpr float kMinSpeed = 1.0f / 64.0f;
constexpr float kMaxSpeed = 64.0f;
constexpr DWORD kMaxVolume = 0xFFFF;
constexpr DWORD kMaxColor = 127;
// Display back-ends. While display is on, at least one of them is kept set.
constexpr DWORD kBackEndFlags = PLAY_FLAG_DISPLAY_D3D9 | PLAY_FLAG_DISPLAY_DDRAW7 | PLAY_FLAG_DISPLAY_DRAWDIB;
// Flags that mean something only with video decoding. All of them are cleared when
// PLAY_FLAG_VIDEO_DECODE is off.
constexpr DWORD kVideoDependentFlags = PLAY_FLAG_MULTI_DECODE | PLAY_FLAG_HARDWARE_DECODE | PLAY_FLAG_QUALITY_DECODE |
                                       PLAY_FLAG_CONTINUOUS_DECODE | PLAY_FLAG_DISPLAY;

// How each single-value attribute is read out of the attribute block.
struct ATTRIBUTE_ENTRY {
  DWORD dwId;
  DWORD dwSize;
  void (*pfnRead)(const PLAY_ATTRIBUTES &attributes, void *value);
};
// The size comes from the type Load returns: a float attribute takes 4 bytes and the LONGLONG
// sizes take 8. The value is copied byte by byte, so the caller's buffer needs no alignment.
#define KORVEX_ATTR(id, field)                                                   \
  {id, sizeof(decltype(PLAY_ATTRIBUTES::field.Load())),                          \
   [](const PLAY_ATTRIBUTES &attributes, void *value) {                          \
     const auto read = attributes.field.Load();                                  \
     std::memcpy(value, &read, sizeof(read));                                    \
   }}
// GetAttribute searches this table from start to end without stopping, so if an id appeared twice
// the later entry would answer.
const ATTRIBUTE_ENTRY kAttributeTable[] = {
    KORVEX_ATTR(PLAY_ATTR_MODE, dwMode),
    KORVEX_ATTR(PLAY_ATTR_PLAY_BACKWARD, dwBackward),
    KORVEX_ATTR(PLAY_ATTR_SPEED, fSpeed),
    KORVEX_ATTR(PLAY_ATTR_VOLUME, dwVolume),
    KORVEX_ATTR(PLAY_ATTR_FILE_INDEX_COMPLETED, dwIndexCompleted),
    KORVEX_ATTR(PLAY_ATTR_FILE_ENDED, dwFileEnded),
    KORVEX_ATTR(PLAY_ATTR_PICTURE_WIDTH, dwPictureWidth),
    KORVEX_ATTR(PLAY_ATTR_PICTURE_HEIGHT, dwPictureHeight),
    KORVEX_ATTR(PLAY_ATTR_BUFFERED_FRAME_COUNT, dwBufferedFrames),
    KORVEX_ATTR(PLAY_ATTR_FILE_SIZE, llFileSize),
    KORVEX_ATTR(PLAY_ATTR_PLAY_DATA_SIZE, llPlayDataSize),
    KORVEX_ATTR(PLAY_ATTR_FILE_DURATION, dwFileDuration),
    KORVEX_ATTR(PLAY_ATTR_PLAY_DURATION, dwPlayDuration),
    KORVEX_ATTR(PLAY_ATTR_FILE_VIDEO_FRAME_COUNT, dwFileVideoFrames),
    KORVEX_ATTR(PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX, dwPlayVideoFrameIndex),
    KORVEX_ATTR(PLAY_ATTR_KEY_FRAME_DISTANCE, dwKeyFrameDistance),
    KORVEX_ATTR(PLAY_ATTR_KEY_FRAME_INTERVAL, dwKeyFrameInterval),
    KORVEX_ATTR(PLAY_ATTR_VIDEO_FRAME_RATE, fVideoFrameRate),
    KORVEX_ATTR(PLAY_ATTR_VIDEO_BITRATE, fVideoBitRate),
    KORVEX_ATTR(PLAY_ATTR_AUDIO_FRAME_RATE, fAudioFrameRate),
    KORVEX_ATTR(PLAY_ATTR_AUDIO_BITRATE, fAudioBitRate),
};
#undef KORVEX_ATTR

// Sizes of the module status records (attributes 29 to 35).
constexpr DWORD kStatusSizes[] = {48, 32, 24, 48, 24, 24, 24};

// Only an upper bound is applied. For example, Clamp(70000, 0xFFFF) gives 65535.
DWORD Clamp(DWORD value, DWORD limit) { return value > limit ? limit : value; }

}  // namespace

// Codec ids 1 through 9 are valid; 0 and anything above 9 are not.
bool IsValidCodecId(DWORD codec) { return codec >= 1 && codec <= 9; }

bool IsSuccessorFrame(const FRAME_DESC &earlier, const FRAME_DESC &later) {
  // The sum is unsigned, so a frame number 0xFFFFFFFF followed by 0 also counts as a successor.
  return IsValidCodecId(earlier.dwCodec) && IsValidCodecId(later.dwCodec) &&
         later.dwFrameNumber == earlier.dwFrameNumber + 1;
}

void CopyFrameDesc(FRAME_DESC *desc, const STREAM_FRAME *frame) {
  // This copies sizeof(FRAME_DESC) bytes starting at dwCodec. It needs STREAM_FRAME to hold
  // FRAME_DESC's fields contiguously from dwCodec, in the same order.
  std::memcpy(desc, &frame->dwCodec, sizeof(FRAME_DESC));
}

bool IsDecodeFormatSupported(DWORD format) {
  switch (format) {
    case 0:
    case PIXEL_FORMAT_RGB24:
    case PIXEL_FORMAT_BGR24:
    case FOURCC_I420:
    case FOURCC_NV21:
    case FOURCC_NV12:
    case FOURCC_YV12:
    case FOURCC_YUY2:
    case FOURCC_UYVY:
      return true;
    default:
      return false;
  }
}

// Worked example: PULL_MODE|DISPLAY|VIDEO_DECODE loses DISPLAY and gains QUALITY_DECODE. With
// display now off, every back-end flag goes, and with D3D9 absent so does PRESENT_IMMEDIATE. By
// contrast, DISPLAY|VIDEO_DECODE with no back-end gains defaultBackEnd.
DWORD NormalizeEnableFlags(DWORD flags, DWORD defaultBackEnd) {
  if (flags & PLAY_FLAG_PULL_MODE) {
    flags &= ~(PLAY_FLAG_DISPLAY | PLAY_FLAG_SOUND_PLAY);
    flags |= PLAY_FLAG_QUALITY_DECODE;
  }
  // This comes after the pull-mode rule on purpose: pull mode without video
  // decoding keeps no decoder flags, quality included.
  if (!(flags & PLAY_FLAG_VIDEO_DECODE)) flags &= ~kVideoDependentFlags;
  if (!(flags & PLAY_FLAG_AUDIO_DECODE)) flags &= ~PLAY_FLAG_SOUND_PLAY;
  if (!(flags & PLAY_FLAG_DISPLAY)) {
    flags &= ~kBackEndFlags;
  } else if (!(flags & kBackEndFlags)) {
    flags |= defaultBackEnd;
  }
  // Presenting immediately and sound priority each depend on a flag that an earlier step may have
  // cleared, so these two come last.
  if (!(flags & PLAY_FLAG_DISPLAY_D3D9)) flags &= ~PLAY_FLAG_PRESENT_IMMEDIATE;
  if (!(flags & PLAY_FLAG_SOUND_PLAY)) flags &= ~PLAY_FLAG_SOUND_PRIORITY;
  return flags;
}

// The new scope becomes the thread's innermost one. Scopes must end in reverse order on the thread
// that made them, which holds when they are locals.
CCallbackScope::CCallbackScope(const CBasePlayMode *player, DWORD id)
    : m_pPlayer(player), m_dwId(id), m_pOuter(t_pInnermostScope) {
  t_pInnermostScope = this;
}

CCallbackScope::~CCallbackScope() { t_pInnermostScope = m_pOuter; }

// An id of 0 matches any callback of that player.
bool CCallbackScope::IsInside(const CBasePlayMode *player, DWORD id) {
  for (const CCallbackScope *scope = t_pInnermostScope; scope != nullptr; scope = scope->m_pOuter) {
    if (scope->m_pPlayer == player && (id == 0 || scope->m_dwId == id)) return true;
  }
  return false;
}

// Given this player back, the opener's function posts a play run.
CBasePlayMode::CBasePlayMode()
    : m_SoundOpener([](void *player) { static_cast<CBasePlayMode *>(player)->SubmitPlayWork(); }, this) {
  // Both copies must match for HasValidSignature. The destructor zeroes them, so a stale pointer
  // to a freed player fails the check.
  std::memcpy(m_dwSignature1, kSignature, sizeof(kSignature));
  std::memcpy(m_dwSignature2, kSignature, sizeof(kSignature));
  RundownInit(&m_Rundown);
  m_hHandle = PlayHandleRegister(this);
}

void CBasePlayMode::ConverterDeleter::operator()(CSwScale *converter) const { DestroyPictureConverter(converter); }

CBasePlayMode::~CBasePlayMode() {
  // Abandoning the opener before anything else is torn down keeps its function from calling
  // SubmitPlayWork on a half-destroyed player.
  m_SoundOpener.Abandon();  // no call back into a player going away
  if (m_hPictureReleased != nullptr) CloseHandle(m_hPictureReleased);
  PlayHandleUnregister(m_hHandle);
  std::memset(m_dwSignature1, 0, sizeof(m_dwSignature1));
  std::memset(m_dwSignature2, 0, sizeof(m_dwSignature2));
  RundownCloseEvent(&m_Rundown);
}

bool CBasePlayMode::HasValidSignature() const {
  return std::memcmp(m_dwSignature1, kSignature, sizeof(kSignature)) == 0 &&
         std::memcmp(m_dwSignature2, kSignature, sizeof(kSignature)) == 0;
}

bool CBasePlayMode::InOwnCallback() const { return CCallbackScope::IsInside(this); }

// If GetVersionExW fails, D3D9 is chosen. A major version of 5, for example, chooses DirectDraw 7.
DWORD CBasePlayMode::GetDefaultDisplayFlag() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (GetVersionExW(&version) && version.dwMajorVersion < 6) return PLAY_FLAG_DISPLAY_DDRAW7;
  return PLAY_FLAG_DISPLAY_D3D9;
}

void CBasePlayMode::InitAttributes() {
  m_Attr = PLAY_ATTRIBUTES{};
  m_dwFlags.store(PLAY_FLAG_DEFAULT | GetDefaultDisplayFlag());
  SetState(PLAY_STATE_STOP);
  m_Attr.fSpeed = 1.0f;
  m_Attr.stColor = COLOR_ADJUST{sizeof(COLOR_ADJUST), 64, 64, 64, 64, 0};
  m_Attr.dwCpuLimit = 100;
  m_Attr.stInfo.dwSize = sizeof(STREAM_INFO);
  // Stream information is filled in only when a parser already exists; otherwise only its size
  // field is set.
  if (m_pParser != nullptr) m_pParser->GetInfo(&m_Attr.stInfo);
}

void CBasePlayMode::InitModuleParams(const PLAY_CREATE_PARAM *param) {
  m_VdecParam = VDEC_CREATE_PARAM{sizeof(VDEC_CREATE_PARAM), 0, 0, 0, VDEC_FLAG_MULTI_THREAD | VDEC_FLAG_HARDWARE, 0};
  m_dwRefreshLimitMs = 0xFFFFFFFF;
  m_dwRefreshLimitFrames = 0xFFFFFFFF;
  m_OsdParam = OSD_CREATE_PARAM{};
  m_OsdParam.dwSize = sizeof(OSD_CREATE_PARAM);
  m_dwAudioCodec = 0;
  m_SoundDevice = GUID{};
  // The GUID is copied into a member and pDeviceGuid points at that copy, so the caller's GUID
  // need not outlive this call.
  if (param->pSoundDevice != nullptr) std::memcpy(&m_SoundDevice, param->pSoundDevice, sizeof(m_SoundDevice));
  m_SoundParam = SOUND_CREATE_PARAM{};
  m_SoundParam.dwSize = sizeof(SOUND_CREATE_PARAM);
  m_SoundParam.dwBufferTime = 2000;
  m_SoundParam.dwStartThreshold = 400;
  m_SoundParam.pDeviceGuid = param->pSoundDevice != nullptr ? &m_SoundDevice : nullptr;
  // Mono PCM at 8000 Hz and 16 bits: a block align of 2 bytes gives 8000 × 2 = 16000 bytes per
  // second.
  m_SoundParam.wfx = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
}

LONG CBasePlayMode::Open(const PLAY_CREATE_PARAM *param) {
  if (param->dwExtensionSize != 0) {
    // The extension block comes from the buffer pool and is zeroed. Close returns it with the size
    // recorded here.
    m_pExtension = BufferPoolAlloc(param->dwExtensionSize);
    if (m_pExtension == nullptr) return PLAY_E_NO_MEMORY;
    std::memset(m_pExtension, 0, param->dwExtensionSize);
    m_dwExtensionSize = param->dwExtensionSize;
  }
  m_StreamControl.SetMode(BUFFER_MODE_NONE);
  // An auto-reset event: each set wakes one waiting render.
  m_hPictureReleased = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_hPictureReleased == nullptr) return PLAY_E_NO_MEMORY;
  TP_CREATE_PARAM tp{};
  tp.dwSize = sizeof(tp);
  tp.pfnWork = &CBasePlayMode::PlayWorkCallback;
  tp.pWorkContext = this;
  tp.pfnTimer = &CBasePlayMode::PlayTimerCallback;
  tp.pTimerContext = this;
  CTpManager *manager = nullptr;
  const LONG created = TpManagerCreate(&tp, &manager);
  // On failure the extension block stays; Close frees it, and the destructor closes the event.
  if (created < 0) return created;
  {
    std::lock_guard<std::mutex> lock(m_TpLock);
    m_pTpManager.reset(manager);
  }
  const LONGLONG firstDue = -10000000;  // 1 s from now, in 100-ns units
  // Each firing of the timer only posts play work through PlayTimerCallback, so a loop that left
  // is taken up again even without any other trigger.
  return manager->SetTimer(&firstDue, 300, 10);
}

LONG CBasePlayMode::Close() {
  // The manager leaves the player before it goes, so nothing that runs
  // later (a picture leaving the display queue) can reach a deleted manager.
  std::unique_ptr<CTpManager> manager;
  {
    std::lock_guard<std::mutex> lock(m_TpLock);
    manager = std::move(m_pTpManager);
  }
  manager.reset();  // waits for a running play loop or timer callback
  // A sound output still being made is left to its thread.
  m_SoundOpener.Abandon();
  if (m_pExtension != nullptr) BufferPoolFree(m_pExtension, m_dwExtensionSize);
  m_pExtension = nullptr;
  m_dwExtensionSize = 0;
  m_dwPlayOwner.store(0);
  m_playWorkDue.store(false);  // a run queued when the manager closed was dropped
  // Deleting the display hands its queued pictures back through the release
  // callback, which finds no manager to restart the loop with.
  delete m_pDisplay.exchange(nullptr);
  {
    // The current frame, the handed-out frames and the modules are released under the object lock,
    // so no control or status read sees a half-freed module.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    ReleaseFrame(&m_CurrentFrame);
    for (PLAY_DECODE_FRAME *frame : m_HandedOut) {
      ReleaseFrame(frame);
      // Each handed-out frame record came from the buffer pool and goes back with the size of
      // PLAY_DECODE_FRAME.
      BufferPoolFree(frame, sizeof(PLAY_DECODE_FRAME));
    }
    m_HandedOut.clear();
    m_pConverter.reset();
    m_pSound.reset();
    m_pAudioDecoder.reset();
    m_pOsd.reset();
    m_pVideoDecoder.reset();
    m_pParser.reset();
  }
  m_Attr = PLAY_ATTRIBUTES{};
  m_Window = PLAY_STAT_WINDOW{};
  m_FirstKey = FRAME_DESC{};
  m_LastShown = FRAME_DESC{};
  // The slots are cleared under the callback lock, so CallbackSlot never copies a half-cleared
  // record.
  std::lock_guard<std::mutex> lock(m_CallbackLock);
  std::memset(m_Callbacks, 0, sizeof(m_Callbacks));
  return 0;
}

LONG CBasePlayMode::GetExtension(void **out) {
  if (m_pExtension == nullptr) return PLAY_E_UNSUPPORTED;
  *out = m_pExtension;
  return 0;
}

LONG CBasePlayMode::SetEnableFlags(DWORD flags) {
  // The lock is recursive because SetControlLocked calls this while already holding it.
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  const DWORD before = m_dwFlags.load();
  const DWORD after = NormalizeEnableFlags(flags, GetDefaultDisplayFlag());
  if (after & PLAY_FLAG_PULL_MODE) m_StreamControl.SetMode(BUFFER_MODE_NONE);
  // When video decoding goes from off to on, the last shown frame and the statistics window are
  // cleared, so figures from before the gap are not mixed in.
  if (!(before & PLAY_FLAG_VIDEO_DECODE) && (after & PLAY_FLAG_VIDEO_DECODE)) {
    m_LastShown = FRAME_DESC{};
    ClearStatisticsWindow();
  }
  // Other back-end flags may name a display that opens.
  if (after != before) m_bDisplayUnavailable.store(false);
  m_dwFlags.store(after);
  return 0;
}

LONG CBasePlayMode::SetControl(DWORD id, const void *value, DWORD length) {
  // Resetting the buffer takes no value at all.
  if (id != PLAY_CONTROL_RESET_BUFFER && length < (id == PLAY_CONTROL_VIDEO_COLOR ? 24u : 4u)) return PLAY_E_BAD_SIZE;
  const LONG result = SetControlLocked(id, value);
  // A flush asked for while the control was applied (the speed control asks for one) is done here,
  // after SetControlLocked has released the object lock.
  FlushDisplayIfAsked();
  return result;
}

LONG CBasePlayMode::SetControlLocked(DWORD id, const void *value) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  switch (id) {
    case PLAY_CONTROL_ENABLE_FLAGS:
      return SetEnableFlags(*static_cast<const DWORD *>(value));
    case PLAY_CONTROL_PLAY_STATE:
      return PLAY_E_OTHER_FORMAT;
    case PLAY_CONTROL_SPEED: {
      float speed = *static_cast<const float *>(value);
      if (std::isnan(speed) || speed <= kMinSpeed) speed = kMinSpeed;
      if (speed >= kMaxSpeed) speed = kMaxSpeed;
      m_Attr.fSpeed = speed;
      AskDisplayFlush();
      // Sound keeps up only between half and double speed.
      if (m_pSound != nullptr) {
        if (speed >= 0.5f && speed <= 2.0f) {
          SoundSetSpeed(m_pSound.get(), speed);
        } else {
          SoundReset(m_pSound.get());
        }
      }
      ClearStatisticsWindow();
      ClearMeasuredRate();
      return 0;
    }
    case PLAY_CONTROL_VOLUME:
      m_Attr.dwVolume = Clamp(*static_cast<const DWORD *>(value), kMaxVolume);
      return m_pSound != nullptr ? SoundSetVolume(m_pSound.get(), m_Attr.dwVolume) : 0;
    case PLAY_CONTROL_VIDEO_COLOR: {
      const auto *color = static_cast<const COLOR_ADJUST *>(value);
      {
        // Brightness, contrast, saturation and hue change under the colour lock, so GetAttribute,
        // which reads the colour without the object lock, always gets all four from one control.
        std::lock_guard<std::mutex> colorLock(m_ColorLock);
        m_Attr.stColor.dwBrightness = Clamp(color->dwBrightness, kMaxColor);
        m_Attr.stColor.dwContrast = Clamp(color->dwContrast, kMaxColor);
        m_Attr.stColor.dwSaturation = Clamp(color->dwSaturation, kMaxColor);
        m_Attr.stColor.dwHue = Clamp(color->dwHue, kMaxColor);
      }
      // Every writer of the colour holds the object lock too, so the decoder
      // may read it under that lock alone.
      return m_pVideoDecoder != nullptr ? VdecSetColor(m_pVideoDecoder.get(), &m_Attr.stColor) : 0;
    }
    default:
      return PLAY_E_UNSUPPORTED;
  }
}

LONG CBasePlayMode::ReadStatus(DWORD id, void *value) {
  if (id == PLAY_ATTR_DISPLAY_STATUS) {
    // The display is reached through its atomic pointer without the object lock. No display yet
    // reads as the zeros GetAttribute already wrote.
    CDisplayManager *display = Display();
    if (display == nullptr) return 0;
    auto *status = static_cast<DISPLAY_STATUS *>(value);
    status->dwSize = sizeof(DISPLAY_STATUS);
    return DisplayGetStatus(display, status);
  }
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (id == PLAY_ATTR_DEMUX_STATUS && m_pParser != nullptr) {
    auto *status = static_cast<DEMUX_STATUS *>(value);
    status->dwSize = sizeof(DEMUX_STATUS);
    return m_pParser->GetStatus(status);
  }
  if (id == PLAY_ATTR_CONVERT_STATUS && m_pConverter != nullptr) {
    auto *status = static_cast<CONVERT_STATUS *>(value);
    status->dwSize = sizeof(CONVERT_STATUS);
    return GetConverterStatus(m_pConverter.get(), status);
  }
  if (id == PLAY_ATTR_VDEC_STATUS && m_pVideoDecoder != nullptr) {
    auto *status = static_cast<VDEC_STATUS *>(value);
    status->dwSize = sizeof(VDEC_STATUS);
    return VdecGetStatus(m_pVideoDecoder.get(), status);
  }
  if (id == PLAY_ATTR_OSD_STATUS && m_pOsd != nullptr) {
    auto *status = static_cast<OSD_STATUS *>(value);
    status->dwSize = sizeof(OSD_STATUS);
    return OsdGetStatus(m_pOsd.get(), status);
  }
  if (id == PLAY_ATTR_ADEC_STATUS && m_pAudioDecoder != nullptr) {
    auto *status = static_cast<ADEC_STATUS *>(value);
    status->dwSize = sizeof(ADEC_STATUS);
    return m_pAudioDecoder->GetStatus(status);
  }
  if (id == PLAY_ATTR_SOUND_STATUS && m_pSound != nullptr) {
    auto *status = static_cast<SOUND_STATUS *>(value);
    status->dwSize = sizeof(SOUND_STATUS);
    return m_pSound->GetStatus(status);
  }
  // The other modules are made on first need; one not made yet reads as zeros.
  return 0;
}

LONG CBasePlayMode::GetAttribute(DWORD id, void *value, DWORD *length) {
  if (value == nullptr || length == nullptr) return PLAY_E_NULL_POINTER;
  // Status ids index kStatusSizes from PLAY_ATTR_DEMUX_STATUS: the demux status takes 48 bytes,
  // and a shorter length gives PLAY_E_BAD_SIZE without touching *length. The record is zeroed
  // first, so a module not made yet reads as zeros.
  if (id >= PLAY_ATTR_DEMUX_STATUS && id <= PLAY_ATTR_CONVERT_STATUS) {
    const DWORD size = kStatusSizes[id - PLAY_ATTR_DEMUX_STATUS];
    if (*length < size) return PLAY_E_BAD_SIZE;
    std::memset(value, 0, size);
    *length = size;
    return ReadStatus(id, value);
  }
  // Plain values are read without the object lock: decoding holds it for
  // long, and a window polling its player's position must not wait for a
  // whole group of pictures to be decoded.
  DWORD word = 0;
  const void *source = &word;
  DWORD size = sizeof(DWORD);
  COLOR_ADJUST color;
  switch (id) {
    case PLAY_ATTR_STREAM_MODE:
      word = m_StreamControl.Mode();
      break;
    case PLAY_ATTR_ENABLE_FLAGS:
      word = m_dwFlags.load();
      break;
    case PLAY_ATTR_STATE:
      word = m_dwState.load();
      break;
    case PLAY_ATTR_CPU_LIMIT:
      // The CPU limit is kept but never handed out: a long enough buffer gets PLAY_E_UNSUPPORTED.
      return *length < size ? PLAY_E_BAD_SIZE : PLAY_E_UNSUPPORTED;
    case PLAY_ATTR_STREAM_BUFFERING:
      word = m_StreamControl.Buffering();
      break;
    case PLAY_ATTR_VIDEO_COLOR: {
      std::lock_guard<std::mutex> lock(m_ColorLock);
      color = m_Attr.stColor;
      source = &color;
      size = sizeof(color);
      break;
    }
    case PLAY_ATTR_DEMUX_PROPERTY:
      // Set when the player was opened and unchanged since.
      source = &m_Attr.stInfo;
      size = sizeof(m_Attr.stInfo);
      break;
    default: {
      const ATTRIBUTE_ENTRY *entry = nullptr;
      for (const ATTRIBUTE_ENTRY &candidate : kAttributeTable) {
        if (candidate.dwId == id) entry = &candidate;
      }
      // Unknown ids return before *length is checked or changed.
      if (entry == nullptr) return PLAY_E_UNSUPPORTED;
      if (*length < entry->dwSize) return PLAY_E_BAD_SIZE;
      entry->pfnRead(m_Attr, value);
      *length = entry->dwSize;
      return 0;
    }
  }
  // *length changes only on success. On BAD_SIZE it still holds the caller's capacity, not the
  // size needed.
  if (*length < size) return PLAY_E_BAD_SIZE;
  std::memcpy(value, source, size);
  *length = size;
  return 0;
}

LONG CBasePlayMode::RegisterCallback(DWORD id, const PLAY_CALLBACK_DESC *desc, DWORD length) {
  // Callback ids are 1-based: id 1 uses slot 0. A null descriptor clears the slot whatever the
  // length.
  if (id < 1 || id > PLAY_CALLBACK_COUNT) return PLAY_E_UNSUPPORTED;
  std::lock_guard<std::mutex> lock(m_CallbackLock);
  PLAY_CALLBACK_DESC &slot = m_Callbacks[id - 1];
  if (desc == nullptr) {
    slot = PLAY_CALLBACK_DESC{};
    return 0;
  }
  if (length < sizeof(PLAY_CALLBACK_DESC)) return PLAY_E_BAD_SIZE;
  if (id == PLAY_CALLBACK_BUFFER_ALMOST_EMPTY && desc->dwParam > PLAY_BUFFER_THRESHOLD_MAX) return PLAY_E_INVALID_ARG;
  if (id == PLAY_CALLBACK_DECODE && !IsDecodeFormatSupported(desc->dwParam)) return PLAY_E_BAD_FORMAT;
  slot = *desc;
  return 0;
}

// A copy is returned, so the caller can invoke the callback without holding the lock. The id is
// not checked here and must lie in 1..PLAY_CALLBACK_COUNT.
PLAY_CALLBACK_DESC CBasePlayMode::CallbackSlot(DWORD id) {
  std::lock_guard<std::mutex> lock(m_CallbackLock);
  return m_Callbacks[id - 1];
}

LONG CBasePlayMode::SubmitPlayWork() {
  // A live feed may hand its bytes over one at a time: posting a run for
  // each would queue callbacks by the million on the pool that every player
  // shares, nearly all of them finding nothing to do.
  if (m_playWorkDue.exchange(true, std::memory_order_acq_rel)) return 0;
  // With the manager gone (after Close) the result is TP_E_HANDLE and the due flag is cleared
  // below.
  LONG result = TP_E_HANDLE;
  {
    std::lock_guard<std::mutex> lock(m_TpLock);
    if (m_pTpManager != nullptr) result = m_pTpManager->SubmitWork();
  }
  // No run is queued after all: the next trigger posts again.
  if (result < 0) m_playWorkDue.store(false);
  return result;
}

void CBasePlayMode::WaitForPlayOwner() {
  std::unique_lock<std::mutex> lock(m_OwnerLock);
  // PlayLoop clears the owner under m_OwnerLock before notifying, so the change cannot slip
  // between this predicate check and the wait.
  m_OwnerLeft.wait(lock, [this] { return m_dwPlayOwner.load() == 0; });
}

bool CBasePlayMode::WaitForPictureRelease(DWORD ms) {
  return WaitForSingleObject(m_hPictureReleased, ms) == WAIT_OBJECT_0;
}

bool CBasePlayMode::OnPlayOwnerThread() const { return m_dwPlayOwner.load() == GetCurrentThreadId(); }

void CBasePlayMode::PlayWorkCallback(CTpManager *, void *player, DWORD) {
  auto *self = static_cast<CBasePlayMode *>(player);
  // The due flag is cleared before the run starts, so a trigger that arrives during this run
  // queues another one instead of being lost.
  self->m_playWorkDue.exchange(false, std::memory_order_acq_rel);
  // Queued controls are carried out before the loop takes over, and the loop leaves whenever new
  // ones are queued, so they wait at most one step.
  self->RunDeferredControls();
  self->PlayLoop();
}

void CBasePlayMode::PlayTimerCallback(CTpManager *, void *player) {
  static_cast<CBasePlayMode *>(player)->SubmitPlayWork();
}

void CBasePlayMode::PlayLoop() {
  // The owner may already have found no frame and be on its way out: it
  // looks at m_loopAgain once it has left and takes the loop up again.
  m_loopAgain.store(true);
  while (m_loopAgain.load()) {
    DWORD idle = 0;
    // Only one thread owns the loop. A thread that loses the exchange leaves, having set
    // m_loopAgain, so the owner goes round once more after letting go.
    if (!m_dwPlayOwner.compare_exchange_strong(idle, GetCurrentThreadId())) return;
    m_loopAgain.exchange(false);  // sees what the run that set it was started for
    while (State() == PLAY_STATE_PLAY && !(EnableFlags() & PLAY_FLAG_PULL_MODE) && !HasDeferredControls()) {
      const LONG result = PlayStep(&m_CurrentFrame);
      // BUSY and END leave the current frame for the next run. Every other result releases it
      // before the next step.
      if (result == PLAY_E_BUSY || result == PLAY_E_END) break;
      ReleaseFrame(&m_CurrentFrame);
    }
    {
      std::lock_guard<std::mutex> lock(m_OwnerLock);
      m_dwPlayOwner.store(0);
    }
    m_OwnerLeft.notify_all();
  }
}

bool CBasePlayMode::MustDeferControl() const {
  // Deferring is needed on the loop's own thread and inside this player's DC render callback.
  return OnPlayOwnerThread() || CCallbackScope::IsInside(this, PLAY_CALLBACK_DC_RENDER);
}

LONG CBasePlayMode::DeferCommand(DWORD command) { return Defer(DEFERRED_CONTROL{false, 0, command}); }

LONG CBasePlayMode::DeferSeek(DWORD type, const void *value, DWORD length) {
  if (value == nullptr) return PLAY_E_NULL_POINTER;
  if (length < sizeof(DWORD)) return PLAY_E_BAD_SIZE;
  DWORD bytes = 0;
  // Only the first four bytes of the value are kept with the queued seek.
  std::memcpy(&bytes, value, sizeof(bytes));
  return Defer(DEFERRED_CONTROL{true, type, bytes});
}

LONG CBasePlayMode::Defer(const DEFERRED_CONTROL &control) {
  {
    std::lock_guard<std::mutex> lock(m_DeferredLock);
    // With nothing else waiting to change it, the state the control will
    // find is the present one: what it refuses is answered now.
    if (m_Deferred.empty()) {
      const DWORD state = State();
      if (state == PLAY_STATE_BUSY) return PLAY_E_BUSY;
      if (control.bSeek && state != PLAY_STATE_PAUSE && state != PLAY_STATE_PLAY) return PLAY_E_UNSUPPORTED;
    }
    // The flag is set under the same lock as the push, so RunDeferredControls, which clears it
    // under that lock when the list is empty, never hides a control.
    m_Deferred.push_back(control);
    m_bDeferred.store(true);
  }
  SubmitPlayWork();
  return 0;
}

void CBasePlayMode::RunDeferredControls() {
  // After the run lock is released, the list is checked again: a control pushed while this thread
  // held the lock may have seen another caller give up on try_lock.
  while (HasDeferredControls()) {
    // One thread at a time carries them out, in order; another finds the
    // list taken care of.
    std::unique_lock<std::mutex> running(m_DeferredRunLock, std::try_to_lock);
    if (!running.owns_lock()) return;
    for (;;) {
      DEFERRED_CONTROL control{};
      {
        std::lock_guard<std::mutex> lock(m_DeferredLock);
        if (m_Deferred.empty()) {
          m_bDeferred.store(false);
          break;
        }
        control = m_Deferred.front();
        m_Deferred.pop_front();
      }
      // Once the player is being run down, the remaining controls are dropped rather than carried
      // out.
      if (!RundownAcquire(&m_Rundown)) {
        std::lock_guard<std::mutex> lock(m_DeferredLock);
        m_Deferred.clear();
        m_bDeferred.store(false);
        return;
      }
      if (control.bSeek) {
        Seek(control.dwId, &control.dwValue, sizeof(control.dwValue));
      } else {
        SetControl(PLAY_CONTROL_PLAY_STATE, &control.dwValue, sizeof(control.dwValue));
      }
      RundownRelease(&m_Rundown);
    }
  }
}

CDisplayManager *CBasePlayMode::Display() { return m_pDisplay.load(); }

LONG CBasePlayMode::MakeDisplay(CDisplayManager **display) {
  // The object lock keeps two callers from both creating a display.
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_pDisplay.load() == nullptr) {
    const DWORD flags = EnableFlags();
    DWORD displayFlags = 0;
    if (flags & PLAY_FLAG_PRESENT_IMMEDIATE) displayFlags |= DISPLAY_FLAG_PRESENT_IMMEDIATE;
    if (flags & PLAY_FLAG_DISPLAY_D3D9) displayFlags |= DISPLAY_FLAG_D3D9;
    if (flags & PLAY_FLAG_DISPLAY_DDRAW7) displayFlags |= DISPLAY_FLAG_DDRAW7;
    if (flags & PLAY_FLAG_DISPLAY_DRAWDIB) displayFlags |= DISPLAY_FLAG_DRAWDIB;
    CDisplayManager *created = nullptr;
    const LONG result = DisplayCreate(displayFlags, &created);
    if (result < 0) return result;
    m_pDisplay.store(created);
  }
  *display = m_pDisplay;
  return 0;
}

void CBasePlayMode::FlushDisplayIfAsked() {
  if (!m_bFlushDisplay.exchange(false)) return;
  if (CDisplayManager *display = Display()) display->FlushQueue();
}

LONG CBasePlayMode::AddViewport(const VIEWPORT_INFO *viewport) {
  if (!(EnableFlags() & PLAY_FLAG_DISPLAY)) return PLAY_E_UNSUPPORTED;
  CDisplayManager *display = nullptr;
  const LONG made = MakeDisplay(&display);
  if (made < 0) return made;
  // The display is made before the viewport is checked, so even a rejected viewport leaves a
  // display in place.
  if (viewport == nullptr) return DISPLAY_E_NULL_POINTER;
  if (viewport->dwSize != sizeof(VIEWPORT_INFO)) return DISPLAY_E_RECORD_SIZE;
  if (!IsWindow(viewport->hWnd)) return DISPLAY_E_NOT_A_WINDOW;
  return display->AddViewport(viewport);
}

LONG CBasePlayMode::RemoveViewport(DWORD id) {
  CDisplayManager *display = Display();
  if (!(EnableFlags() & PLAY_FLAG_DISPLAY) || display == nullptr) return PLAY_E_UNSUPPORTED;
  // Every display failure is reported as PLAY_E_FAIL.
  return display->RemoveViewport(id) < 0 ? PLAY_E_FAIL : 0;
}

LONG CBasePlayMode::GetViewport(VIEWPORT_INFO *viewports, DWORD *count) {
  CDisplayManager *display = Display();
  if (!(EnableFlags() & PLAY_FLAG_DISPLAY) || display == nullptr) return PLAY_E_UNSUPPORTED;
  if (count == nullptr) return PLAY_E_FAIL;
  return display->GetViewports(viewports, count) < 0 ? PLAY_E_FAIL : 0;
}

LONG CBasePlayMode::SnapPicture(VIDEO_PICTURE *picture) {
  CDisplayManager *display = Display();
  if (display == nullptr) return PLAY_E_UNSUPPORTED;
  const LONG result = display->GetCurrentPicture(picture);
  // Too small a buffer is the one display failure passed on with its own meaning.
  if (result == DISPLAY_E_BUFFER_SMALL) return PLAY_E_BUFFER_TOO_SMALL;
  return result < 0 ? PLAY_E_FAIL : result;
}

void CBasePlayMode::DisplayReleaseCallback(CDisplayManager *, const VIDEO_PICTURE *picture, void *player) {
  // The picture's buffer came from the buffer pool and goes back with its recorded size. An empty
  // picture frees nothing.
  if (picture->pBuffer != nullptr && picture->dwBufferSize != 0) BufferPoolFree(picture->pBuffer, picture->dwBufferSize);
  // Room in the display queue: a render waiting on a caller's thread tries
  // again, and the play loop, which left when the queue was full, runs on.
  auto *self = static_cast<CBasePlayMode *>(player);
  SetEvent(self->m_hPictureReleased);
  self->SubmitPlayWork();
}

void CBasePlayMode::DcRenderCallback(CDisplayManager *, const DC_DRAW_INFO *info, void *player) {
  // The display's drawing information is forwarded to the slot registered under
  // PLAY_CALLBACK_DC_RENDER.
  static_cast<CBasePlayMode *>(player)->Raise<PFN_PLAY_DC_RENDER>(PLAY_CALLBACK_DC_RENDER, info);
}
