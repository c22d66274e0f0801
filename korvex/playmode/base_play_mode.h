// The player object behind every player handle: play state, enable flags,
// controls and attributes, the six engine callbacks, the sub-modules made on
// first need, the statistics and the play loop driven by its own thread-pool
// manager. Each play mode derives from it and says how frames are read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "korvex/foundation/buffer_pool.h"
#include "korvex/foundation/rundown.h"
#include "korvex/formats/base_stream.h"
#include "korvex/formats/frame_kind.h"
#include "korvex/playmode/play_types.h"
#include "korvex/playmode/sound_opener.h"
#include "korvex/playmode/stamp_span.h"
#include "korvex/playmode/stream_control.h"
#include "korvex/render/display_types.h"
#include "korvex/render/osd_types.h"
#include "korvex/render/sound_types.h"

class CBaseAudioCodec;
class CBaseVideoCodec;
class CDisplayManager;
class COsdObject;
class CSoundManager;
class CSwScale;
class CTpManager;

// One value of the attribute block. Callers' threads read attributes
// without the object lock, which decoding holds for long, while the play
// loop, the index builder and controls write them: every load and store is
// atomic, so a read never sees half a value, and a value written before
// another (a file's frame count before its index-complete flag) is seen
// before it.
template <class T>
class CAttrValue {
 public:
  CAttrValue() = default;
  CAttrValue(const CAttrValue &other) : m_value(other.Load()) {}
  CAttrValue &operator=(const CAttrValue &other) {
    Store(other.Load());
    return *this;
  }
  CAttrValue &operator=(T value) {
    Store(value);
    return *this;
  }
  operator T() const { return Load(); }
  T Load() const { return m_value.load(); }
  void Store(T value) { m_value.store(value); }
  CAttrValue &operator+=(T value) {
    m_value.fetch_add(value);
    return *this;
  }
  CAttrValue &operator-=(T value) {
    m_value.fetch_sub(value);
    return *this;
  }

 private:
  std::atomic<T> m_value{};
};

// The values callers read back through GetAttribute. The two records are
// not single values: the stream description is set once at open, the colour
// changes under the player's colour lock.
struct PLAY_ATTRIBUTES {
  CAttrValue<DWORD> dwMode;
  CAttrValue<DWORD> dwBackward;
  CAttrValue<float> fSpeed;
  CAttrValue<DWORD> dwVolume;
  COLOR_ADJUST stColor;
  CAttrValue<DWORD> dwCpuLimit;
  CAttrValue<DWORD> dwIndexCompleted;
  CAttrValue<DWORD> dwFileEnded;
  CAttrValue<DWORD> dwPictureWidth;
  CAttrValue<DWORD> dwPictureHeight;
  CAttrValue<DWORD> dwBufferedFrames;
  CAttrValue<ULONGLONG> llFileSize;
  CAttrValue<ULONGLONG> llPlayDataSize;
  CAttrValue<DWORD> dwFileDuration;
  CAttrValue<DWORD> dwPlayDuration;
  CAttrValue<DWORD> dwFileVideoFrames;
  CAttrValue<DWORD> dwPlayVideoFrameIndex;
  CAttrValue<DWORD> dwKeyFrameDistance;
  CAttrValue<DWORD> dwKeyFrameInterval;
  CAttrValue<float> fVideoFrameRate;
  CAttrValue<float> fPlayingFrameRate;  // video frame rate x speed; no attribute of its own
  CAttrValue<float> fVideoBitRate;
  CAttrValue<float> fAudioFrameRate;
  CAttrValue<float> fAudioBitRate;
  STREAM_INFO stInfo;
};

// Frames and bytes counted since the last time the rates were measured.
struct PLAY_STAT_WINDOW {
  DWORD dwDurationSum;  // ms of video
  DWORD dwFrames[4];    // I, P, B, E
  DWORD dwVideoBytes;
  DWORD dwAudioFrames;
  DWORD dwAudioBytes;
};

bool IsValidCodecId(DWORD codec);
bool IsSuccessorFrame(const FRAME_DESC &earlier, const FRAME_DESC &later);
void CopyFrameDesc(FRAME_DESC *desc, const STREAM_FRAME *frame);
bool IsDecodeFormatSupported(DWORD format);
// The enable flags as the ordered rules leave them; defaultBackEnd is added
// when display is on and no back-end is chosen.
DWORD NormalizeEnableFlags(DWORD flags, DWORD defaultBackEnd);

class CBasePlayMode {
 public:
  CBasePlayMode();
  virtual ~CBasePlayMode();
  CBasePlayMode(const CBasePlayMode &) = delete;
  CBasePlayMode &operator=(const CBasePlayMode &) = delete;

  virtual LONG Open(const PLAY_CREATE_PARAM *param);
  virtual LONG Close();
  virtual LONG GetExtension(void **out);
  virtual LONG SetControl(DWORD id, const void *value, DWORD length);
  virtual LONG GetAttribute(DWORD id, void *value, DWORD *length);
  virtual LONG InputData(const void *data, DWORD length) = 0;
  virtual LONG GetDecodeFrame(DWORD format, PLAY_DECODE_FRAME **out) = 0;
  virtual LONG FreeDecodeFrame(PLAY_DECODE_FRAME *frame);
  virtual LONG Seek(DWORD type, const void *value, DWORD length) = 0;
  virtual LONG RegisterCallback(DWORD id, const PLAY_CALLBACK_DESC *desc, DWORD length);
  virtual LONG SetEnableFlags(DWORD flags);
  virtual LONG AddViewport(const VIEWPORT_INFO *viewport);
  virtual LONG RemoveViewport(DWORD id);
  virtual LONG GetViewport(VIEWPORT_INFO *viewports, DWORD *count);
  virtual LONG SnapPicture(VIDEO_PICTURE *picture);

  // The handle guard's view of the object.
  PLAY_HANDLE Handle() const { return m_hHandle; }
  bool HasValidSignature() const;
  RUNDOWN_REF *Rundown() { return &m_Rundown; }
  // True on a thread that is inside one of this player's callbacks.
  bool InOwnCallback() const;

  // The play thread-pool manager's callbacks.
  static void PlayWorkCallback(CTpManager *manager, void *player, DWORD parameter);
  static void PlayTimerCallback(CTpManager *manager, void *player);
  void PlayLoop();
  // The display manager's callbacks: a picture left its queue; a viewport
  // was drawn.
  static void DisplayReleaseCallback(CDisplayManager *manager, const VIDEO_PICTURE *picture, void *player);
  static void DcRenderCallback(CDisplayManager *manager, const DC_DRAW_INFO *info, void *player);

 protected:
  virtual void InitAttributes();
  virtual void InitModuleParams(const PLAY_CREATE_PARAM *param);
  virtual DWORD GetDefaultDisplayFlag();
  virtual LONG NotifyStreamParse(PLAY_DECODE_FRAME *frame);
  virtual LONG PlayStep(PLAY_DECODE_FRAME *frame) = 0;
  virtual LONG ReadFrame(PLAY_DECODE_FRAME *frame) = 0;
  // The frame's decoded picture in `format` (0: as decoded): a copy of its
  // record, with a new pool block when a conversion was made.
  virtual LONG ConvertToOutputFormat(VIDEO_PICTURE *out, PLAY_DECODE_FRAME *frame, DWORD format);
  virtual LONG NotifyDecode(PLAY_DECODE_FRAME *frame);
  virtual LONG DecodeFrame(PLAY_DECODE_FRAME *frame);
  virtual LONG DecodeAudio(PLAY_DECODE_FRAME *frame);
  virtual LONG DecodeVideo(PLAY_DECODE_FRAME *frame);
  virtual LONG RenderFrame(PLAY_DECODE_FRAME *frame);
  virtual LONG PlaySound(PLAY_DECODE_FRAME *frame);
  virtual LONG ComputeTiming(PLAY_DECODE_FRAME *frame);
  virtual LONG DisplayPicture(PLAY_DECODE_FRAME *frame);
  virtual LONG ReleaseFrame(PLAY_DECODE_FRAME *frame);
  virtual LONG UpdateStatistics(PLAY_DECODE_FRAME *frame);
  virtual LONG ResetDecoders();
  // The play time of a video frame counted with nothing shown before it
  // (the first after opening, a seek or a reset): its time stamp's distance
  // from the first key frame's.
  virtual DWORD PlayTimeAt(const STREAM_FRAME *frame);

  // Raises callback `id` (a copy of its slot, taken under the slot lock) with
  // the handle first and the context last; marks the thread as inside a
  // callback of this player meanwhile.
  template <class Fn, class... Args>
  void Raise(DWORD id, Args... args);
  PLAY_CALLBACK_DESC CallbackSlot(DWORD id);

  // The display manager calls back into the player from its own threads
  // while holding its lock, so the player never calls it while holding the
  // object lock. Flushes asked for under the object lock (decoder resets) are
  // done by FlushDisplayIfAsked once the lock is left.
  CDisplayManager *Display();
  LONG MakeDisplay(CDisplayManager **display);
  void AskDisplayFlush() { m_bFlushDisplay.store(true); }
  void FlushDisplayIfAsked();
  // Asks for a run of the play work (deferred controls, then the loop).
  // Runs are coalesced: while one is queued and has not started, callers
  // post nothing more, since that run sees what they brought. TP_E_HANDLE
  // once the manager is gone.
  LONG SubmitPlayWork();
  // Waits until no thread runs the play loop (woken when the loop leaves).
  void WaitForPlayOwner();
  // Waits up to `ms` for the display to hand a picture back, which makes
  // room in its queue; false when none came back meanwhile. A picture handed
  // back before the call may end the wait at once.
  bool WaitForPictureRelease(DWORD ms);
  bool OnPlayOwnerThread() const;

  // Play commands and seeks wait for the play loop to leave. Where that wait
  // could never end, they are deferred instead: on the loop's own thread (a
  // callback the loop raised) and inside a DC-render callback, whose thread
  // holds the display lock that the loop needs to hand over its picture. A
  // deferred control is answered 0 at once (or with the refusal its state
  // already makes certain) and carried out, in the order asked, on a thread
  // of the play manager before the loop runs again; the loop stops after
  // its current step meanwhile.
  bool MustDeferControl() const;
  // A PLAY_CONTROL_PLAY_STATE command; a seek of a 4-byte value.
  LONG DeferCommand(DWORD command);
  LONG DeferSeek(DWORD type, const void *value, DWORD length);
  bool HasDeferredControls() const { return m_bDeferred.load(); }

  // Pull mode: puts the picture in `format` into the record (the decoded
  // buffer goes back when a conversion was made), then hands a copy of the
  // record out to the caller.
  LONG ConvertInPlace(PLAY_DECODE_FRAME *frame, DWORD format);
  LONG HandOutFrame(PLAY_DECODE_FRAME *frame, PLAY_DECODE_FRAME **out);

  // Whether the frame carries its decoded picture or PCM.
  static bool HasOutput(const PLAY_DECODE_FRAME *frame);
  // Whether a video decoder made now may hand pictures out only with later
  // frames (several decoded at once): only where frames wait for their
  // pictures. Everywhere else a decoder answers for the frame just handed in.
  virtual bool MayHoldPictures() const { return false; }
  // The video frame the next one must follow for continuous decoding: the
  // last one decoded.
  virtual FRAME_DESC PrecedingVideoFrame() const { return m_LastShown; }
  // Runs before the video decoder is replaced in the middle of the stream:
  // pictures it still holds must not be lost with it. Object lock held.
  virtual void HandOverHeldPictures() {}
  LONG CreateVideoDecoder(const STREAM_FRAME *frame);
  // Makes the video decoder of `param` and gives it the player's colour.
  LONG OpenVideoDecoder(const VDEC_CREATE_PARAM &param);
  // Decodes the frame's video into `picture` (a pool block), making or
  // replacing the decoder first where the frame asks for it. Object lock held.
  LONG DecodeVideoPicture(const STREAM_FRAME *frame, VIDEO_PICTURE *picture);
  // Draws the frame's on-screen items into its picture and notes the
  // picture's size; the picture goes back to the pool on failure.
  LONG DressPicture(PLAY_DECODE_FRAME *frame);
  // Decodes a frame only to bring the video decoder up to it: the picture is
  // not kept. Object lock held.
  void DecodeAndDrop(const BYTE *data, DWORD length);
  // The next picture still held inside the video decoder once its input has
  // ended, into the frame's picture record (a pool block); VDEC_E_NO_PICTURE
  // when none is left or no decoder exists. Object lock held.
  LONG DrainVideoPicture(PLAY_DECODE_FRAME *frame);
  bool MustReplaceVideoDecoder(const STREAM_FRAME *frame, LONG *failure);
  // Takes the sound output for PCM at `sampleRate` once it is made, with the
  // player's volume and speed; PLAY_E_BUSY while it is being made (the play
  // loop is called back then), another failure while there is none to be had.
  // Object lock held.
  LONG TakeSound(DWORD sampleRate);
  void ClearStatisticsWindow() { m_Window = PLAY_STAT_WINDOW{}; }
  void ClearMeasuredRate() {
    m_Attr.fVideoFrameRate = 0.0f;
    m_Attr.fPlayingFrameRate = 0.0f;
  }
  DWORD EnableFlags() const { return m_dwFlags.load(); }
  DWORD State() const { return m_dwState.load(); }
  void SetState(DWORD state) { m_dwState.store(state); }

  std::recursive_mutex m_Lock;  // the object lock
  // Held by play commands, seeks and pulls made on callers' threads (never
  // by deferred ones on the loop's own thread): each sets the state, waits
  // for the play loop to leave and then works on the frame the loop left,
  // which a command of another thread made meanwhile would start the loop on
  // again. Re-entered by a command made from a callback that one of them
  // raises on its own thread. Taken before the object lock.
  std::recursive_mutex m_CommandLock;
  // The player's modules, made on first need and gone at close (Close
  // resets them one by one, in the order their users need).
  std::unique_ptr<CBaseStream> m_pParser;
  VDEC_CREATE_PARAM m_VdecParam{};
  DWORD m_dwRefreshLimitMs = 0xFFFFFFFF;  // decode time after which a key frame gets a fresh decoder
  DWORD m_dwRefreshLimitFrames = 0xFFFFFFFF;
  OSD_CREATE_PARAM m_OsdParam{};
  DWORD m_dwAudioCodec = 0;
  std::unique_ptr<CBaseVideoCodec> m_pVideoDecoder;
  std::unique_ptr<COsdObject> m_pOsd;
  std::unique_ptr<CBaseAudioCodec> m_pAudioDecoder;
  struct ConverterDeleter {
    void operator()(CSwScale *converter) const;
  };
  std::unique_ptr<CSwScale, ConverterDeleter> m_pConverter;
  std::unique_ptr<CSoundManager> m_pSound;
  CSoundOpener m_SoundOpener;  // makes m_pSound off the play loop
  // Made once under the object lock, gone at close; read without the lock,
  // so it is an atomic pointer that Close deletes rather than an owner.
  std::atomic<CDisplayManager *> m_pDisplay{nullptr};
  std::atomic<bool> m_bFlushDisplay{false};
  // Set when pictures found no display to open; they are not shown, and the
  // display is not tried again for each one (AddViewport, or enable flags
  // that change, try again).
  std::atomic<bool> m_bDisplayUnavailable{false};
  GUID m_SoundDevice{};
  SOUND_CREATE_PARAM m_SoundParam{};
  PLAY_DECODE_FRAME m_CurrentFrame{};
  PLAY_ATTRIBUTES m_Attr{};
  std::mutex m_ColorLock;  // a leaf lock over m_Attr.stColor, never held across a call
  PLAY_STAT_WINDOW m_Window{};
  FRAME_DESC m_FirstKey{};
  FRAME_DESC m_LastShown{};
  CStreamControl m_StreamControl;

 private:
  // The play duration with `frame` counted: on from the last shown frame by
  // the time its stamp adds (damaged stamps left out), or PlayTimeAt.
  DWORD PlayedTime(const STREAM_FRAME *frame);

  CStampSpan m_PlaySpan;  // the stamps of the frames counted since the last shown one was cleared
  static constexpr DWORD kSignature[4] = {0x4B52564Bu, 0x504C4159u, 0x4F424A31u, 0x53494721u};

  LONG SetControlLocked(DWORD id, const void *value);
  LONG ReadStatus(DWORD id, void *value);

  struct DEFERRED_CONTROL {
    bool bSeek;
    DWORD dwId;     // seek type, or unused for a command
    DWORD dwValue;  // the command, or the seek's 4-byte value
  };
  LONG Defer(const DEFERRED_CONTROL &control);
  // Carries out the deferred controls (on the play manager's work thread),
  // each under a run-down reference of the handle: once the handle closes,
  // those still waiting are dropped.
  void RunDeferredControls();

  DWORD m_dwSignature1[4];
  RUNDOWN_REF m_Rundown{};
  BufferPoolUser m_PoolUser;
  PLAY_HANDLE m_hHandle = nullptr;
  void *m_pExtension = nullptr;
  DWORD m_dwExtensionSize = 0;
  std::mutex m_TpLock;  // guards the manager pointer only, never held across a call out
  std::unique_ptr<CTpManager> m_pTpManager;
  HANDLE m_hPictureReleased = nullptr;  // auto-reset: set by each picture the display hands back
  // Set while a run of the play work is queued and has not started yet. A
  // run clears it before it looks at anything, so a trigger that comes
  // after the clear posts a run of its own.
  std::atomic<bool> m_playWorkDue{false};
  std::atomic<DWORD> m_dwPlayOwner{0};
  // Set by a run that finds the loop taken: the owner goes round once more
  // before it leaves, so what that run came for does not wait for the next
  // trigger.
  std::atomic<bool> m_loopAgain{false};
  std::mutex m_OwnerLock;
  std::condition_variable m_OwnerLeft;
  std::atomic<DWORD> m_dwState{PLAY_STATE_STOP};
  std::atomic<DWORD> m_dwFlags{0};
  std::mutex m_CallbackLock;  // a leaf lock: guards the slots, never held across a call
  std::mutex m_DeferredLock;  // a leaf lock over the deferred list
  std::deque<DEFERRED_CONTROL> m_Deferred;
  std::atomic<bool> m_bDeferred{false};  // the list is not empty, or its last one runs
  std::mutex m_DeferredRunLock;          // held by the one thread carrying them out
  PLAY_CALLBACK_DESC m_Callbacks[PLAY_CALLBACK_COUNT]{};
  std::unordered_set<PLAY_DECODE_FRAME *> m_HandedOut;  // pull-mode records, under m_Lock
  DWORD m_dwSignature2[4];
};

// Marks the calling thread as inside callback `id` of `player` while alive.
class CCallbackScope {
 public:
  CCallbackScope(const CBasePlayMode *player, DWORD id);
  ~CCallbackScope();
  CCallbackScope(const CCallbackScope &) = delete;
  CCallbackScope &operator=(const CCallbackScope &) = delete;
  // Inside any callback of the player; with an id, inside that one.
  static bool IsInside(const CBasePlayMode *player, DWORD id = 0);

 private:
  const CBasePlayMode *m_pPlayer;
  DWORD m_dwId;
  const CCallbackScope *m_pOuter;  // callbacks nest when a callback drives another player
};

template <class Fn, class... Args>
void CBasePlayMode::Raise(DWORD id, Args... args) {
  const PLAY_CALLBACK_DESC slot = CallbackSlot(id);
  if (slot.pfnCallback == nullptr) return;
  CCallbackScope scope(this, id);
  reinterpret_cast<Fn>(slot.pfnCallback)(m_hHandle, args..., slot.pContext);
}
