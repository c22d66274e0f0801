#include "korvex/playmode/stream_mode.h"

#include <cstring>

#include "korvex/formats/demux.h"
#include "korvex/render/display_manager.h"
#include "korvex/render/sound_manager.h"
#include "platform/kernel/kernel.h"

namespace {

// How long a render refused while the display queue is full waits for the
// display to hand a picture back before a single step gives up with the busy
// answer.
constexpr ULONGLONG kBusyRenderLimitMs = 2000;

}  // namespace

CStreamMode::~CStreamMode() { CStreamMode::Close(); }

LONG CStreamMode::Open(const PLAY_CREATE_PARAM *param) {
  if (param->dwMode != PLAY_MODE_STREAM) return PLAY_E_UNSUPPORTED;
  STREAM_INPUT head{sizeof(STREAM_INPUT), param->dwSourceParam, static_cast<const BYTE *>(param->pSource), 0};
  CBaseStream *parser = nullptr;
  if (DemuxCreate(&head, &parser) < 0) return PLAY_E_UNSUPPORTED;
  m_pParser.reset(parser);
  InitAttributes();
  if (m_Attr.stInfo.dwVersion == STREAM_VERSION_ROOK) return PLAY_E_OTHER_FORMAT;
  InitModuleParams(param);
  return CBasePlayMode::Open(param);
}

void CStreamMode::InitAttributes() {
  CBasePlayMode::InitAttributes();
  m_Attr.dwMode = PLAY_MODE_STREAM;
}

void CStreamMode::InitModuleParams(const PLAY_CREATE_PARAM *param) {
  CBasePlayMode::InitModuleParams(param);
  // A live stream runs for days: its decoder is made afresh now and then.
  if (m_Attr.dwMode == PLAY_MODE_STREAM) {
    m_dwRefreshLimitMs = 1800000;
    m_dwRefreshLimitFrames = 1000000;
  }
}

LONG CStreamMode::Close() {
  {
    std::lock_guard<std::recursive_mutex> commands(m_CommandLock);
    Stop();
  }
  return CBasePlayMode::Close();
}

LONG CStreamMode::SetControl(DWORD id, const void *value, DWORD length) {
  if (id == PLAY_CONTROL_RESET_BUFFER) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      if (m_pParser != nullptr) m_pParser->Reset();
      ResetDecoders();
    }
    FlushDisplayIfAsked();
    return 0;
  }
  if (id == PLAY_CONTROL_STREAM_MODE) {
    if (length < sizeof(DWORD)) return PLAY_E_BAD_SIZE;
    if (EnableFlags() & PLAY_FLAG_PULL_MODE) return PLAY_E_UNSUPPORTED;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_StreamControl.SetMode(*static_cast<const DWORD *>(value));
  }
  if (id != PLAY_CONTROL_PLAY_STATE) return CBasePlayMode::SetControl(id, value, length);
  if (length < sizeof(DWORD)) return PLAY_E_BAD_SIZE;
  if (EnableFlags() & PLAY_FLAG_PULL_MODE) return PLAY_E_UNSUPPORTED;
  const DWORD command = *static_cast<const DWORD *>(value);
  const bool known = command == PLAY_COMMAND_STOP || command == PLAY_COMMAND_PAUSE || command == PLAY_COMMAND_PLAY;
  if (known && MustDeferControl()) return DeferCommand(command);
  std::lock_guard<std::recursive_mutex> commands(m_CommandLock);
  switch (command) {
    case PLAY_COMMAND_STOP:
      return Stop();
    case PLAY_COMMAND_PAUSE:
      return Pause();
    case PLAY_COMMAND_PLAY:
      return Play();
    case PLAY_COMMAND_PLAY_BACKWARD:
      return PLAY_E_OTHER_FORMAT;
    default:
      return PLAY_E_UNSUPPORTED;
  }
}

DWORD CStreamMode::QueuedFrames() {
  DWORD queued = 0;
  DemuxGetQueuedCount(m_pParser.get(), &queued);
  return queued;
}

LONG CStreamMode::InputData(const void *data, DWORD length) {
  if (m_pParser == nullptr) return PLAY_E_UNSUPPORTED;
  if (data == nullptr || length == 0) return PLAY_E_FAIL;
  STREAM_INPUT input{sizeof(STREAM_INPUT), length, static_cast<const BYTE *>(data), 0};
  const DWORD before = QueuedFrames();
  LONG result = DemuxInputData(m_pParser.get(), &input);
  if (result == DEMUX_E_QUEUE_FULL) {
    result = PLAY_E_INPUT_FULL;
  } else if (result < 0) {
    result = PLAY_E_FAIL;
  }
  const DWORD queued = QueuedFrames();
  m_Attr.dwBufferedFrames = queued;
  if (result < 0) return result;
  // The loop takes frames only while playing, and bytes that complete no
  // frame give it nothing new: a device that hands its data over a byte at a
  // time would otherwise start the loop once for nearly every byte (a live
  // queue is never empty). Play and seeks start the loop themselves; a queue
  // that did not grow had its frames taken by a loop under way, which goes
  // on to the next.
  if (queued <= before || State() != PLAY_STATE_PLAY) return 0;
  return SubmitPlayWork();
}

LONG CStreamMode::NotifyBufferAlmostEmpty(DWORD queued) {
  Raise<PFN_PLAY_BUFFER>(PLAY_CALLBACK_BUFFER_ALMOST_EMPTY, queued);
  return 0;
}

LONG CStreamMode::TakeParsedFrame(PLAY_DECODE_FRAME *frame, DWORD *queued) {
  LONG result = DemuxGetFrame(m_pParser.get(), &frame->pFrame);
  if (result < 0) {
    frame->pFrame = nullptr;
    return result == DEMUX_E_NO_FRAME ? PLAY_E_BUSY : result;
  }
  m_Attr.llPlayDataSize += ULONGLONG(frame->pFrame->nHeaderLen) + frame->pFrame->nPayloadLen;
  *queued = QueuedFrames();
  m_Attr.dwBufferedFrames = *queued;
  return 0;
}

void CStreamMode::ReportParsedFrame(PLAY_DECODE_FRAME *frame, DWORD queued) {
  NotifyStreamParse(frame);
  if (queued < CallbackSlot(PLAY_CALLBACK_BUFFER_ALMOST_EMPTY).dwParam) NotifyBufferAlmostEmpty(queued);
}

LONG CStreamMode::WaitForKeyFrame(PLAY_DECODE_FRAME *frame) {
  for (;;) {
    DWORD queued = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      ReleaseFrame(frame);
      if (TakeParsedFrame(frame, &queued) < 0) return PLAY_E_BUSY;
      if (frame->pFrame->dwFrameType == FRAME_TYPE_I) CopyFrameDesc(&m_FirstKey, frame->pFrame);
    }
    ReportParsedFrame(frame, queued);
    const DWORD type = frame->pFrame->dwFrameType;
    if (type == FRAME_TYPE_I) return 0;
    if (type == FRAME_TYPE_AUDIO) return 0;  // sound plays before the first picture
  }
}

STREAM_CONTROL_STATE CStreamMode::ControlState() const {
  return STREAM_CONTROL_STATE{m_pParser.get(), m_Attr.fPlayingFrameRate, m_Attr.fSpeed};
}

LONG CStreamMode::ReadFrame(PLAY_DECODE_FRAME *frame) {
  if (frame->pFrame != nullptr) return 0;
  if (!IsValidCodecId(m_FirstKey.dwCodec)) return WaitForKeyFrame(frame);
  BOOL late = 0;
  LONG result = 0;
  DWORD queued = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    result = m_StreamControl.Check(ControlState(), &late);
    if (result >= 0) result = TakeParsedFrame(frame, &queued);
  }
  if (result >= 0) ReportParsedFrame(frame, queued);
  if (result < 0 || !late) return result;
  // Too far behind: drop the frame and start again at the next key frame.
  ReleaseFrame(frame);
  ResetDecoders();
  FlushDisplayIfAsked();
  ClearMeasuredRate();
  return PLAY_E_NO_FRAME;
}

LONG CStreamMode::ComputeTiming(PLAY_DECODE_FRAME *frame) {
  const LONG result = CBasePlayMode::ComputeTiming(frame);
  if (result >= 0 && frame->dwInterval != 0 && frame->dwPaced == 0 &&
      m_StreamControl.AdjustInterval(ControlState(), frame)) {
    frame->dwPaced = 1;
  }
  return result;
}

LONG CStreamMode::PlayStep(PLAY_DECODE_FRAME *frame) {
  LONG result = ReadFrame(frame);
  if (result < 0) return result;
  DecodeFrame(frame);
  result = RenderFrame(frame);
  if (result >= 0) UpdateStatistics(frame);
  return result;
}

LONG CStreamMode::Pause() {
  switch (State()) {
    case PLAY_STATE_STOP:
    case PLAY_STATE_PAUSE:
      SetState(PLAY_STATE_PAUSE);
      return 0;
    case PLAY_STATE_PLAY: {
      SetState(PLAY_STATE_PAUSE);
      WaitForPlayOwner();
      {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_pSound != nullptr) SoundReset(m_pSound.get());
      }
      AskDisplayFlush();
      FlushDisplayIfAsked();
      return 0;
    }
    case PLAY_STATE_BUSY:
      return PLAY_E_BUSY;
    default:
      return PLAY_E_UNSUPPORTED;
  }
}

LONG CStreamMode::Stop() {
  const LONG paused = Pause();
  if (paused < 0) return paused;
  SetState(PLAY_STATE_STOP);
  LONG result = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_CurrentFrame.pFrame != nullptr) UpdateStatistics(&m_CurrentFrame);
    ReleaseFrame(&m_CurrentFrame);
    if (m_pParser != nullptr) m_pParser->Reset();
    result = ResetDecoders();
  }
  FlushDisplayIfAsked();
  return result;
}

LONG CStreamMode::Play() {
  switch (State()) {
    case PLAY_STATE_STOP:
    case PLAY_STATE_PAUSE:
    case PLAY_STATE_PLAY:
      SetState(PLAY_STATE_PLAY);
      return SubmitPlayWork();
    case PLAY_STATE_BUSY:
      return PLAY_E_BUSY;
    default:
      return PLAY_E_UNSUPPORTED;
  }
}

LONG CStreamMode::RenderWhileBusy(PLAY_DECODE_FRAME *frame) {
  const ULONGLONG end = GetTickCount64() + kBusyRenderLimitMs;
  for (;;) {
    const LONG rendered = RenderFrame(frame);
    if (rendered >= 0) {
      // A picture asked for is what the user wants to see now: it does not
      // wait out the time of the one showing (a paused picture at a slow
      // speed has many seconds left).
      if (CDisplayManager *display = Display()) display->ShowWaitingPictureNow();
      return rendered;
    }
    const ULONGLONG now = GetTickCount64();
    if (rendered != PLAY_E_BUSY || now >= end || !WaitForPictureRelease(DWORD(end - now))) return rendered;
  }
}

LONG CStreamMode::StepOneFrame() {
  PLAY_DECODE_FRAME frame{};
  for (;;) {
    const LONG read = ReadFrame(&frame);
    if (read < 0) return read;
    if (frame.pFrame->dwFrameType == FRAME_TYPE_AUDIO) {
      UpdateStatistics(&frame);
      ReleaseFrame(&frame);
      continue;
    }
    DecodeFrame(&frame);
    const LONG rendered = RenderWhileBusy(&frame);
    if (rendered >= 0) {
      UpdateStatistics(&frame);
      AfterCounted(&frame);
    }
    ReleaseFrame(&frame);
    if (rendered >= 0 || rendered == PLAY_E_BUSY) return rendered;
  }
}

bool CStreamMode::IsPullEnd() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pParser == nullptr || QueuedFrames() == 0;
}

LONG CStreamMode::ReadPulledFrame(PLAY_DECODE_FRAME *frame) {
  const LONG result = ReadFrame(frame);
  if (result >= 0) DecodeFrame(frame);
  return result;
}

LONG CStreamMode::GetDecodeFrame(DWORD format, PLAY_DECODE_FRAME **out) {
  if (!(EnableFlags() & PLAY_FLAG_PULL_MODE)) return PLAY_E_UNSUPPORTED;
  if (out == nullptr) return PLAY_E_NULL_POINTER;
  if (format != 0 && !IsDecodeFormatSupported(format)) return PLAY_E_BAD_FORMAT;
  if (IsPullEnd()) return PLAY_E_END;
  // The play loop stops after its step once pull mode is on: frames are
  // taken and decoded in order only once it has left, and a seek is not under
  // way meanwhile. Where that wait could never end (see MustDeferControl) the
  // pull goes on at once.
  std::unique_lock<std::recursive_mutex> commands(m_CommandLock, std::defer_lock);
  if (!MustDeferControl()) {
    commands.lock();
    WaitForPlayOwner();
  }
  PLAY_DECODE_FRAME frame{};
  for (;;) {
    LONG result = ReadPulledFrame(&frame);
    if (result >= 0) {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      if (frame.pFrame->dwFrameType != FRAME_TYPE_AUDIO) ComputeTiming(&frame);
      result = ConvertInPlace(&frame, format);
    }
    if (result >= 0) {
      {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        UpdateStatistics(&frame);
      }
      AfterCounted(&frame);
      return HandOutFrame(&frame, out);
    }
    ReleaseFrame(&frame);
    if (!PullCanRetry()) return result;
  }
}

LONG CStreamMode::Seek(DWORD type, const void *value, DWORD length) {
  if (MustDeferControl()) return DeferSeek(type, value, length);
  std::lock_guard<std::recursive_mutex> commands(m_CommandLock);
  const DWORD state = State();
  if (state == PLAY_STATE_BUSY) return PLAY_E_BUSY;
  if (state != PLAY_STATE_PAUSE && state != PLAY_STATE_PLAY) return PLAY_E_UNSUPPORTED;
  SetState(PLAY_STATE_BUSY);
  WaitForPlayOwner();
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_CurrentFrame.pFrame != nullptr) UpdateStatistics(&m_CurrentFrame);
    ReleaseFrame(&m_CurrentFrame);
  }
  // Only the frame right after the last one shown can be reached in a live
  // stream; every other target leaves the stream where it is.
  if (type == PLAY_SEEK_BY_INDEX && value != nullptr && length >= sizeof(DWORD) && IsValidCodecId(m_FirstKey.dwCodec) &&
      IsValidCodecId(m_LastShown.dwCodec) &&
      *static_cast<const DWORD *>(value) == m_LastShown.dwFrameNumber - m_FirstKey.dwFrameNumber + 1) {
    StepOneFrame();
  }
  SetState(state);
  return SubmitPlayWork();
}
