/*
 * Plays a recording file forward: opening it, reading it block by block through the demuxer, and
 * seeking by ratio, time or frame index. Frames come from m_Pending, a GOP loaded by a seek,
 * before more is read from the file. ReadFileFrame drops frames until a key frame after a rewind
 * or a gap in frame numbers. Every seek restarts the parser at a file position through RestartAt,
 * which keeps m_llParserBase so that frame positions stay absolute. Time and index seeks need the
 * completed key-frame index and decode their GOP through the held-frame path up to the target.
 * m_bRewind makes the next read start over from byte 0.
 */
#include "korvex/playmode/file_mode_forward.h"

#include <cmath>
#include <cstring>

#include "korvex/formats/demux.h"
#include "korvex/foundation/tp_manager.h"
#include "platform/kernel/kernel.h"

namespace {

// A measured rate is clamped to 1..60 frames per second and is measured only over at least a
// second of stamps.
constexpr float kMinMeasuredRate = 1.0f;
constexpr float kMaxMeasuredRate = 60.0f;
constexpr DWORD kMinMeasureSpanMs = 1000;

}  // namespace

CFileModeForward::~CFileModeForward() { CFileModeForward::Close(); }

LONG CFileModeForward::OpenFile(const PLAY_CREATE_PARAM *param) {
  if (param->dwMode != PLAY_MODE_FILE) return PLAY_E_UNSUPPORTED;
  const auto *path = static_cast<const WCHAR *>(param->pSource);
  m_hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open can come back as either value; both leave the handle null for Close.
  if (m_hFile == INVALID_HANDLE_VALUE || m_hFile == nullptr) {
    m_hFile = nullptr;
    return PLAY_E_OPEN_FAILED;
  }
  m_pReadBuffer = static_cast<BYTE *>(BufferPoolAlloc(kReadBlockSize));
  if (m_pReadBuffer == nullptr) return PLAY_E_NO_MEMORY;
  m_dwReadBufferSize = kReadBlockSize;
  DWORD read = 0;
  // The first block is the probe from which the demuxer recognises the format.
  if (ReadBlock(&read) < 0) return PLAY_E_FAIL;
  const STREAM_INPUT probe{sizeof(STREAM_INPUT), read, m_pReadBuffer, 0};
  CBaseStream *parser = nullptr;
  if (DemuxCreate(&probe, &parser) < 0) return PLAY_E_UNSUPPORTED;
  m_pParser.reset(parser);
  // The path is kept so the index builder can open its own handle.
  m_Path.assign(reinterpret_cast<const char16_t *>(path));
  InitAttributes();
  return 0;
}

LONG CFileModeForward::Open(const PLAY_CREATE_PARAM *param) {
  const LONG opened = OpenFile(param);
  if (opened < 0) return opened;
  // Files of the STREAM_VERSION_ROOK kind are refused with PLAY_E_OTHER_FORMAT after opening.
  if (m_Attr.stInfo.dwVersion == STREAM_VERSION_ROOK) return PLAY_E_OTHER_FORMAT;
  InitModuleParams(param);
  // A zero source parameter starts the index builder. Otherwise no index is ever built, so time
  // and index seeks and backward play answer PLAY_E_INDEX_NOT_READY.
  if (param->dwSourceParam == 0) {
    const LONG started = StartIndexBuilder();
    if (started < 0) return started;
  }
  return CBasePlayMode::Open(param);
}

void CFileModeForward::InitAttributes() {
  CBasePlayMode::InitAttributes();
  m_Attr.dwMode = PLAY_MODE_FILE;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(m_hFile, &size)) m_Attr.llFileSize = ULONGLONG(size.QuadPart);
  // The rate from the first key frame and the first one past the middle.
  PLAY_DECODE_FRAME first{}, middle{};
  const bool firstFound = SeekToBytePosition(&first, 0) >= 0;
  // The first key frame of the file is the reference of the frame index and
  // play-duration attributes from the start, whether play begins there or
  // at a seek, and whether or not an index is ever built.
  if (firstFound) CopyFrameDesc(&m_FirstKey, first.pFrame);
  if (firstFound && SeekToBytePosition(&middle, m_Attr.llFileSize / 2) >= 0) {
    const STREAM_FRAME &a = *first.pFrame;
    const STREAM_FRAME &b = *middle.pFrame;
    // With key frames numbered 1 and 301 and stamped 0 and 12000 ms, the rate is 300 * 1000 /
    // 12000 = 25 frames per second. Less than a second apart, the rate is not measured.
    if (b.dwTimeStamp >= a.dwTimeStamp + kMinMeasureSpanMs) {
      float rate = float(double(DWORD(b.dwFrameNumber - a.dwFrameNumber)) * 1000.0 /
                         double(DWORD(b.dwTimeStamp - a.dwTimeStamp)));
      if (!(rate > kMinMeasuredRate)) rate = kMinMeasuredRate;
      if (rate >= kMaxMeasuredRate) rate = kMaxMeasuredRate;
      m_Attr.fVideoFrameRate = rate;
      // The playing rate follows the current speed.
      m_Attr.fPlayingFrameRate = rate * m_Attr.fSpeed;
    }
  }
  ReleaseFrame(&first);
  ReleaseFrame(&middle);
  // The probes moved the parser and the file. The reset, the zero bytes played and m_bRewind make
  // the first read start again at byte 0.
  if (m_pParser != nullptr) m_pParser->Reset();
  m_Attr.llPlayDataSize = 0;
  m_bRewind = true;
}

void CFileModeForward::StopIndexBuilder() {
  // The stop flag is set first, so a builder's read loop leaves at its next block.
  m_dwIndexStop.store(1);
  delete m_pIndexManager;  // waits for a builder under way, drops one not yet begun
  m_pIndexManager = nullptr;
  DWORD building = FILE_INDEX_BUILDING;
  // Only a build still marked building becomes failed; a complete or failed state stays as it is.
  m_dwIndexState.compare_exchange_strong(building, FILE_INDEX_FAILED);
}

LONG CFileModeForward::Close() {
  // The builder writes the index and the player's index attributes: it is
  // gone before any of that is cleared.
  StopIndexBuilder();
  // Held and pending frames go back to the parser before the base Close ends it.
  FlushPendingFrames();
  const LONG result = CStreamMode::Close();
  m_Index.clear();
  m_LastIndexed = FRAME_DESC{};
  m_IndexPlayTimes.clear();
  m_IndexSpan.Clear();
  m_dwIndexedPlayTime = 0;
  m_Path.clear();
  // The handle and the read buffer are freed last; m_bRewind makes a later open read from the
  // start.
  if (m_hFile != nullptr) CloseHandle(m_hFile);
  m_hFile = nullptr;
  if (m_pReadBuffer != nullptr) BufferPoolFree(m_pReadBuffer, m_dwReadBufferSize);
  m_pReadBuffer = nullptr;
  m_dwReadBufferSize = 0;
  m_llParserBase = 0;
  m_bRewind = true;
  return result;
}

LONG CFileModeForward::SetControl(DWORD id, const void *value, DWORD length) {
  // Stream-only controls have no meaning for a file.
  if (id == PLAY_CONTROL_STREAM_MODE || id == PLAY_CONTROL_RESET_BUFFER) return PLAY_E_UNSUPPORTED;
  if (id == PLAY_CONTROL_PLAY_STATE && length >= sizeof(DWORD) && value != nullptr &&
      *static_cast<const DWORD *>(value) == PLAY_COMMAND_PLAY_BACKWARD) {
    // Backward play is refused while frames are pulled.
    if (EnableFlags() & PLAY_FLAG_PULL_MODE) return PLAY_E_UNSUPPORTED;
    // On a thread that must not run the command now, it is deferred.
    if (MustDeferControl()) return DeferCommand(PLAY_COMMAND_PLAY_BACKWARD);
    std::lock_guard<std::recursive_mutex> commands(m_CommandLock);
    return PlayBackward();
  }
  if (id == PLAY_CONTROL_PLAY_STATE && length >= sizeof(DWORD) && value != nullptr &&
      *static_cast<const DWORD *>(value) == PLAY_COMMAND_PAUSE && !MustDeferControl()) {
    // A paused player keeps no pictures in idle decoder threads: they come
    // out to their frames, and a decoder that answers at once waits for the
    // steps. The loop has left by then, and no other command comes between.
    std::lock_guard<std::recursive_mutex> commands(m_CommandLock);
    const LONG result = CStreamMode::SetControl(id, value, length);
    // Only after the pause took effect do held pictures come out and a decoder that answers at
    // once take over.
    if (result >= 0 && State() == PLAY_STATE_PAUSE) AnswerAtOnce();
    return result;
  }
  return CStreamMode::SetControl(id, value, length);
}

// A file player reads its data itself, so outside data is refused.
LONG CFileModeForward::InputData(const void *, DWORD) { return PLAY_E_UNSUPPORTED; }

LONG CFileModeForward::ReadBlock(DWORD *read) {
  *read = 0;
  // Always asks for a whole block. At the end of the file the call succeeds with zero bytes read.
  return ReadFile(m_hFile, m_pReadBuffer, kReadBlockSize, read, nullptr) ? 0 : PLAY_E_FAIL;
}

// The parser is reset and the base is set even if the move fails; callers treat false as failure.
bool CFileModeForward::RestartAt(ULONGLONG position) {
  LARGE_INTEGER distance{};
  distance.QuadPart = LONGLONG(position);
  const bool moved = SetFilePointerEx(m_hFile, distance, nullptr, FILE_BEGIN);
  if (m_pParser != nullptr) m_pParser->Reset();
  m_llParserBase = position;
  return moved;
}

LONG CFileModeForward::TakeFileFrame(STREAM_FRAME **frame) {
  const LONG taken = DemuxGetFrame(m_pParser.get(), frame);
  // A parser that keeps its frames (the whole-file format) hands the same
  // frame out again after a seek, while a puller may still read it: such a
  // parser never restarts, and its frames are written only where a restart
  // moved them.
  if (taken >= 0 && m_llParserBase != 0) (*frame)->llPosition += m_llParserBase;
  return taken;
}

LONG CFileModeForward::ReleaseStreamFrame(STREAM_FRAME *frame) { return DemuxReleaseFrame(m_pParser.get(), frame); }

// Decides whether a frame plays. *skipping lasts across calls within one read: frames are dropped
// until a key frame. A rejected frame is released and false is returned.
bool CFileModeForward::AcceptFileFrame(STREAM_FRAME *frame, bool *skipping) {
  const DWORD type = frame->dwFrameType;
  if (type == FRAME_TYPE_I) {
    *skipping = false;
    // A file that held no key frame when it was opened (one still being
    // written) takes the first one read from its start as the reference;
    // the first one met after a seek is not the file's first.
    if (!IsValidCodecId(m_FirstKey.dwCodec) && m_llParserBase == 0) CopyFrameDesc(&m_FirstKey, frame);
    return true;
  }
  if (!*skipping) {
    // Audio plays only once a key frame was met.
    if (type == FRAME_TYPE_AUDIO) return true;
    if (IsVideoFrameType(type)) {
      FRAME_DESC desc;
      CopyFrameDesc(&desc, frame);
      // Frame numbers are checked for gaps only with continuous decoding.
      if (!(EnableFlags() & PLAY_FLAG_CONTINUOUS_DECODE) || IsSuccessorFrame(PrecedingVideoFrame(), desc)) return true;
      // A gap in the frame numbers: on from the next key frame.
      m_LastShown = FRAME_DESC{};
      ClearStatisticsWindow();
      *skipping = true;
    }
  }
  // Reached by every frame skipped after a gap or before a key frame, and by frames that are
  // neither audio nor video.
  ReleaseStreamFrame(frame);
  return false;
}

LONG CFileModeForward::ReadFileFrame(PLAY_DECODE_FRAME *frame) {
  bool skipping = false;
  // After a rewind, play starts again from byte 0 and at a key frame.
  if (m_bRewind) {
    m_Attr.llPlayDataSize = 0;
    if (!RestartAt(0)) return PLAY_E_FAIL;
    m_bRewind = false;
    skipping = true;
  }
  for (;;) {
    STREAM_FRAME *taken = nullptr;
    while (TakeFileFrame(&taken) >= 0) {
      // Bytes are counted for every frame taken, kept or dropped.
      m_Attr.llPlayDataSize += FrameBytes(taken);
      if (AcceptFileFrame(taken, &skipping)) {
        frame->pFrame = taken;
        return 0;
      }
    }
    DWORD read = 0;
    if (ReadBlock(&read) < 0) return PLAY_E_FAIL;
    // Nothing more in the file ends the read.
    if (read == 0) return PLAY_E_END;
    const STREAM_INPUT input{sizeof(STREAM_INPUT), read, m_pReadBuffer, 0};
    const LONG parsed = DemuxInputData(m_pParser.get(), &input);
    if (parsed < 0) return parsed;
  }
}

LONG CFileModeForward::ReadFrame(PLAY_DECODE_FRAME *frame) {
  // A frame still kept for display is shown first.
  if (frame->pFrame != nullptr) return 0;
  // Frames read here come out one at a time, so a decoder holding pictures hands them out and one
  // that answers at once takes over.
  AnswerAtOnce();
  if (TakeHeldFrame(frame)) return 0;
  return ReadNextFrame(frame);
}

LONG CFileModeForward::ReadNextFrame(PLAY_DECODE_FRAME *frame) {
  LONG result = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The end was already met with frames held, so nothing more is read.
    if (m_bEndAfterHeld) {
      result = PLAY_E_END;
    } else if (!m_Pending.empty()) {
      frame->pFrame = m_Pending.front();
      m_Pending.pop_front();
      m_Attr.llPlayDataSize += FrameBytes(frame->pFrame);
    } else {
      result = ReadFileFrame(frame);
    }
    DWORD queued = 0;
    DemuxGetQueuedCount(m_pParser.get(), &queued);
    m_Attr.dwBufferedFrames = queued + DWORD(m_Pending.size());
    // At the end with frames still held, the end is put off: m_bEndAfterHeld is set and PLAY_E_END
    // returns without the end notice.
    if (result == PLAY_E_END && EndAfterHeldFrames()) return result;
  }
  // A true end goes through CheckFileEnd, which sets the end attributes and notifies.
  if (result == PLAY_E_END) return CheckFileEnd(nullptr);
  if (result >= 0) NotifyStreamParse(frame);
  return result;
}

LONG CFileModeForward::PlayStep(PLAY_DECODE_FRAME *frame) {
  // After the end, steps answer PLAY_E_END until a seek, stop or rewind clears it.
  if (m_Attr.dwFileEnded) return PLAY_E_END;
  // A frame kept by a full display queue is shown before the next is read.
  if (frame->pFrame == nullptr) {
    // Read through the held-frame path: the frame comes with its picture when decoders hold
    // pictures back.
    const LONG read = ReadAhead(frame);
    if (read < 0) return read;
    DecodeFrame(frame);  // the sound; the picture came with the frame
  }
  const LONG result = RenderFrame(frame);
  if (result < 0) return result;
  UpdateStatistics(frame);
  return CheckFileEnd(frame);
}

void CFileModeForward::AfterCounted(PLAY_DECODE_FRAME *frame) { CheckFileEnd(frame); }

// A key frame of the completed index gets the play time the builder summed up to it, found by
// position. Other frames get the stream mode's time.
DWORD CFileModeForward::PlayTimeAt(const STREAM_FRAME *frame) {
  const std::vector<FRAME_DESC> *index = CompletedIndex();
  if (index != nullptr && frame->dwFrameType == FRAME_TYPE_I) {
    const size_t at = FindEntry(*index, frame->llPosition);
    // Bounded by the play-time list, which the builder fills entry for entry with the index.
    if (at < m_IndexPlayTimes.size()) return m_IndexPlayTimes[at];
  }
  return CStreamMode::PlayTimeAt(frame);
}

bool CFileModeForward::IsPullEnd() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // Pulls end only when the file ended and no held frame waits.
  return m_Attr.dwFileEnded != 0 && m_Held.Empty();
}

bool CFileModeForward::PullCanRetry() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  DWORD queued = 0;
  DemuxGetQueuedCount(m_pParser.get(), &queued);
  // Held frames can always be taken. Otherwise a retry helps while the file has not ended and
  // frames are parsed or pending.
  return !m_Held.Empty() || (m_Attr.dwFileEnded == 0 && (queued != 0 || !m_Pending.empty()));
}

bool CFileModeForward::ReachesIndexEnd(const STREAM_FRAME *frame) const {
  // The end is the index's last video frame by number, and only once the index is complete.
  return CompletedIndex() != nullptr && frame != nullptr && IsVideoFrameType(frame->dwFrameType) &&
         frame->dwFrameNumber >= m_LastIndexed.dwFrameNumber;
}

LONG CFileModeForward::CheckFileEnd(PLAY_DECODE_FRAME *frame) {
  // A null frame means reading found nothing more. A frame ends play only when it reaches the
  // index's end.
  if (frame != nullptr && !ReachesIndexEnd(frame->pFrame)) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Frames still held put off the end until they are taken.
    if (EndAfterHeldFrames()) return 0;
  }
  return EndOfFile();
}

bool CFileModeForward::EndAfterHeldFrames() {
  // Pictures come out of the decoder first; any frame still held after that postpones the end.
  DrainHeldPictures();
  m_bEndAfterHeld = !m_Held.Empty();
  return m_bEndAfterHeld;
}

LONG CFileModeForward::EndOfFile() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Attr.dwPlayDuration = m_Attr.dwFileDuration;
    m_Attr.dwFileEnded = 1;
    m_Attr.llPlayDataSize = m_Attr.llFileSize;
    // The frame index is the file's last frame: 250 frames give 249, and an unknown count gives 0.
    m_Attr.dwPlayVideoFrameIndex = m_Attr.dwFileVideoFrames != 0 ? m_Attr.dwFileVideoFrames - 1 : 0;
    m_LastShown = FRAME_DESC{};
    // The next play starts over from byte 0.
    m_bRewind = true;
  }
  NotifyFileEnded();
  return PLAY_E_END;
}

LONG CFileModeForward::NotifyFileEnded() {
  // Raised only while the ended flag is set.
  if (m_Attr.dwFileEnded) Raise<PFN_PLAY_NOTIFY>(PLAY_CALLBACK_FILE_ENDED);
  return 0;
}

LONG CFileModeForward::Stop() {
  const LONG result = CStreamMode::Stop();
  if (result < 0) return result;
  // The frames waiting are released after the base stop, and the attributes read as the file's
  // start.
  FlushPendingFrames();
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_Attr.llPlayDataSize = 0;
  m_Attr.dwPlayDuration = 0;
  m_Attr.dwPlayVideoFrameIndex = 0;
  m_Attr.dwFileEnded = 0;
  m_bRewind = true;
  return result;
}

LONG CFileModeForward::FlushPendingFrames() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  ReleaseHeldFrames();
  for (STREAM_FRAME *frame : m_Pending) {
    // Frames go back to the parser only while it exists and when their size field matches
    // STREAM_FRAME.
    if (m_pParser != nullptr && frame->dwSize == sizeof(STREAM_FRAME)) ReleaseStreamFrame(frame);
  }
  m_Pending.clear();
  return 0;
}

LONG CFileModeForward::TakeFirstKeyFrame(PLAY_DECODE_FRAME *frame) {
  STREAM_FRAME *taken = nullptr;
  // Non-key frames are counted and released. PLAY_E_NO_FRAME means the parser ran dry, so the
  // caller feeds it more.
  while (TakeFileFrame(&taken) >= 0) {
    m_Attr.llPlayDataSize += FrameBytes(taken);
    if (taken->dwFrameType == FRAME_TYPE_I) {
      frame->pFrame = taken;
      return 0;
    }
    ReleaseStreamFrame(taken);
  }
  return PLAY_E_NO_FRAME;
}

LONG CFileModeForward::SeekToBytePosition(PLAY_DECODE_FRAME *frame, ULONGLONG position) {
  // A position at or past the file size has no frame to find.
  if (position >= m_Attr.llFileSize) return PLAY_E_INVALID_ARG;
  if (m_pParser == nullptr) return DEMUX_E_BAD_OBJECT;
  // Bytes played start at the requested position; TakeFirstKeyFrame adds what it skips.
  m_Attr.llPlayDataSize = position;
  if (!RestartAt(position)) return PLAY_E_FAIL;
  for (;;) {
    DWORD read = 0;
    if (ReadBlock(&read) < 0) return PLAY_E_FAIL;
    // The file ended with no key frame after the position.
    if (read == 0) return PLAY_E_NO_FRAME;
    const STREAM_INPUT input{sizeof(STREAM_INPUT), read, m_pReadBuffer, 0};
    const LONG parsed = DemuxInputData(m_pParser.get(), &input);
    if (parsed < 0) return parsed;
    const LONG found = TakeFirstKeyFrame(frame);
    if (found != PLAY_E_NO_FRAME) return found;
  }
}

// Before the GOP's key frame, every frame is dropped; that key frame opens the GOP. Inside it,
// audio is kept and the next key frame closes the GOP and is released. Video is kept while its
// number follows the previous one under continuous decoding, and a gap stops the load.
void CFileModeForward::AddToGop(STREAM_FRAME *frame, GOP_LOAD *load) {
  const DWORD type = frame->dwFrameType;
  if (!load->bInside) {
    if (type == FRAME_TYPE_I) {
      m_Pending.push_back(frame);
      CopyFrameDesc(&load->stPrevious, frame);
      load->bInside = true;
      return;
    }
  } else if (type == FRAME_TYPE_AUDIO) {
    m_Pending.push_back(frame);
    return;
  } else if (type == FRAME_TYPE_I) {
    load->bDone = true;
  } else if (IsVideoFrameType(type)) {
    FRAME_DESC desc;
    CopyFrameDesc(&desc, frame);
    if (!(EnableFlags() & PLAY_FLAG_CONTINUOUS_DECODE) || IsSuccessorFrame(load->stPrevious, desc)) {
      m_Pending.push_back(frame);
      load->stPrevious = desc;
      return;
    }
    load->bStopped = true;
    ClearStatisticsWindow();
  }
  ReleaseStreamFrame(frame);
}

LONG CFileModeForward::LoadGop(ULONGLONG position, ULONGLONG restore) {
  // A position past the file has no GOP to load.
  if (position >= m_Attr.llFileSize) return PLAY_E_FAIL;
  if (!RestartAt(position)) return PLAY_E_FAIL;
  GOP_LOAD load;
  LONG result = 0;
  // Reading ends with the GOP: the next key frame closes it.
  while (!load.bDone && !load.bStopped) {
    DWORD read = 0;
    if (ReadBlock(&read) < 0) {
      result = PLAY_E_FAIL;
      break;
    }
    // The end of the file closes the last GOP.
    if (read == 0) break;
    const STREAM_INPUT input{sizeof(STREAM_INPUT), read, m_pReadBuffer, 0};
    result = DemuxInputData(m_pParser.get(), &input);
    if (result < 0) break;
    STREAM_FRAME *taken = nullptr;
    while (!load.bDone && !load.bStopped && TakeFileFrame(&taken) >= 0) AddToGop(taken, &load);
  }
  // The file goes back to the restore position, such as the next entry's key frame in SeekInGop,
  // so that forward reading goes on after the GOP.
  if (restore != kNoPosition && restore < m_Attr.llFileSize && !RestartAt(restore)) result = PLAY_E_FAIL;
  // No key frame was found from the position.
  if (result >= 0 && !load.bInside) result = PLAY_E_NO_FRAME;
  return result;
}

void CFileModeForward::DropCurrentFrame() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // A kept frame is counted before it is released.
  if (m_CurrentFrame.pFrame != nullptr) UpdateStatistics(&m_CurrentFrame);
  ReleaseFrame(&m_CurrentFrame);
}

LONG CFileModeForward::Seek(DWORD type, const void *value, DWORD length) {
  // On a thread that must not seek now, the seek is deferred.
  if (MustDeferControl()) return DeferSeek(type, value, length);
  std::lock_guard<std::recursive_mutex> commands(m_CommandLock);
  const DWORD state = State();
  if (state == PLAY_STATE_BUSY) return PLAY_E_BUSY;
  if (state != PLAY_STATE_PAUSE && state != PLAY_STATE_PLAY) return PLAY_E_UNSUPPORTED;
  if (value == nullptr) return PLAY_E_NULL_POINTER;
  if (length < sizeof(DWORD)) return PLAY_E_BAD_SIZE;
  // Busy during the seek: the play owner is waited for, and Play and PlayBackward answer
  // PLAY_E_BUSY meanwhile.
  SetState(PLAY_STATE_BUSY);
  WaitForPlayOwner();
  DropCurrentFrame();
  DWORD ended = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The ended flag is cleared so the seek's frames play; it is kept for a failed seek.
    ended = m_Attr.dwFileEnded;
    m_Attr.dwFileEnded = 0;
  }
  // Play and pulls go on from the frame shown; a paused player waits.
  m_bSeekReadsOn = state == PLAY_STATE_PLAY || (EnableFlags() & PLAY_FLAG_PULL_MODE) != 0;
  LONG result = PLAY_E_UNSUPPORTED;
  switch (type) {
    case PLAY_SEEK_BY_RATIO:
      result = SeekByRatio(*static_cast<const float *>(value));
      break;
    case PLAY_SEEK_BY_TIME:
      result = SeekByTime(*static_cast<const DWORD *>(value));
      break;
    case PLAY_SEEK_BY_INDEX:
      result = SeekByIndex(*static_cast<const DWORD *>(value));
      break;
    default:
      break;
  }
  // A seek that failed leaves the end where it was; one that landed on the
  // last frame has just set it again.
  if (result < 0) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Attr.dwFileEnded = ended;
  }
  // The state from before the seek comes back, and play work is submitted again.
  SetState(state);
  FlushDisplayIfAsked();
  SubmitPlayWork();
  return result;
}

LONG CFileModeForward::SeekByRatio(float ratio) {
  PLAY_DECODE_FRAME found{};
  LONG result = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // 0.25 of an 8000000-byte file seeks to byte 2000000 and shows the first key frame at or after
    // it.
    result = SeekToBytePosition(&found, ULONGLONG(double(m_Attr.llFileSize) * double(ratio)));
    // Play goes on from here, not from byte 0.
    m_bRewind = false;
  }
  if (result < 0) return result;
  FlushPendingFrames();
  ResetDecoders();
  FlushDisplayIfAsked();
  // The sound first; the render here waits while the player is busy.
  DecodeFrame(&found);
  result = RenderWhileBusy(&found);
  if (result >= 0) {
    UpdateStatistics(&found);
    CheckFileEnd(&found);
  }
  ReleaseFrame(&found);
  return result;
}

template <class Key>
LONG CFileModeForward::SeekInGop(const std::vector<FRAME_DESC> &index, size_t entry, DWORD target, Key key,
                                 bool report) {
  FlushPendingFrames();
  // The next entry's position is where the file goes back to after the load; the last GOP has
  // none.
  const ULONGLONG next = entry + 1 < index.size() ? index[entry + 1].llPosition : kNoPosition;
  LONG result = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    result = LoadGop(index[entry].llPosition, next);
    m_Attr.llPlayDataSize = index[entry].llPosition;
    m_bRewind = false;
  }
  ResetDecoders();
  FlushDisplayIfAsked();
  if (result < 0) return result;
  const DWORD origin = key(index.front());
  const auto atTarget = [&](const STREAM_FRAME *parsed) {
    FRAME_DESC desc;
    CopyFrameDesc(&desc, parsed);
    // Relative key at or past the target: with first key frame number 1 and target 99, frame
    // number 100 is the first at the target.
    return key(desc) - origin >= target;
  };
  // The GOP is decoded as continuous play decodes it, several pictures at
  // once. Once the frame to show went in, the decoder reads on where play or
  // pulls go on from it; otherwise it hands out what it holds.
  m_dwSeeker.store(GetCurrentThreadId());
  bool fed = false;
  result = PLAY_E_NO_FRAME;  // until a frame at the target is shown
  for (;;) {
    PLAY_DECODE_FRAME frame{};
    if (!TakeSoughtFrame(&frame)) {
      PLAY_DECODE_FRAME ahead{};
      // Until the frame at the target has gone into the decoder, the loaded GOP feeds it.
      if (!fed && TakePendingFrame(&ahead)) {
        fed = IsVideoFrameType(ahead.pFrame->dwFrameType) && atTarget(ahead.pFrame);
        HoldFrame(ahead);
        continue;
      }
      // After that, reading goes on into the file only where play or pulls continue from the frame
      // shown.
      if (fed && m_bSeekReadsOn && ReadNextFrame(&ahead) >= 0) {
        HoldFrame(ahead);
        continue;
      }
      // Nothing held, nothing to feed: the loop ends, and the result stays PLAY_E_NO_FRAME unless
      // a frame was shown.
      if (!DrainHeld()) break;
      continue;
    }
    // Audio met during the seek is counted and dropped unplayed.
    if (frame.pFrame->dwFrameType == FRAME_TYPE_AUDIO) {
      UpdateStatistics(&frame);
      ReleaseFrame(&frame);
      continue;
    }
    const bool before = !atTarget(frame.pFrame);
    LONG rendered = 0;
    // Frames before the target are timed and counted, not shown.
    if (before) {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      ComputeTiming(&frame);
    } else {
      rendered = RenderWhileBusy(&frame);
    }
    UpdateStatistics(&frame);
    CheckFileEnd(&frame);
    // Only time seeks report each frame as parsed.
    if (report) NotifyStreamParse(&frame);
    ReleaseFrame(&frame);
    if (!before) {
      result = rendered;
      if (rendered >= 0) break;
    }
  }
  m_dwSeeker.store(0);
  // A paused player gets a decoder that answers at once, and the GOP again if needed.
  if (!m_bSeekReadsOn) SettleDrainedDecoder();
  return result;
}

LONG CFileModeForward::SeekByTime(DWORD ms) {
  const std::vector<FRAME_DESC> *index = CompletedIndex();
  if (index == nullptr) return PLAY_E_INDEX_NOT_READY;
  if (index->empty()) return PLAY_E_NO_FRAME;
  const auto stamp = [](const FRAME_DESC &desc) { return desc.dwTimeStamp; };
  // The entry comes from ChooseEntry, and keys are timestamps relative to the first index entry.
  return SeekInGop(*index, ChooseEntry(*index, ms, stamp), ms, stamp, true);
}

LONG CFileModeForward::SeekByIndex(DWORD frame) {
  // The frame right after the one shown is a single step. With key number 1 and shown number 101,
  // frame 101 is a step.
  if (IsValidCodecId(m_FirstKey.dwCodec) && IsValidCodecId(m_LastShown.dwCodec) &&
      frame == m_LastShown.dwFrameNumber - m_FirstKey.dwFrameNumber + 1) {
    return StepOneFrame();
  }
  const std::vector<FRAME_DESC> *index = CompletedIndex();
  if (index == nullptr) return PLAY_E_INDEX_NOT_READY;
  if (index->empty()) return PLAY_E_NO_FRAME;
  const auto number = [](const FRAME_DESC &desc) { return desc.dwFrameNumber; };
  return SeekInGop(*index, ChooseEntry(*index, frame, number), frame, number, false);
}
