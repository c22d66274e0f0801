/*
 * Plays, steps, pulls and seeks a recording file backward on top of the forward player, using its
 * completed key-frame index. The GOP of the index entry in m_BackwardGop is loaded into the
 * pending list and decoded frame by frame into m_Gop. FinishGop then pairs the pictures with their
 * frames and moves them into m_Backward latest first, where PopBackwardFrame takes them. After
 * each load m_BackwardGop steps to the index entry before, found by position, until CheckFileEnd
 * meets the file's first key frame. The three lists and m_BackwardGop are written under m_Lock.
 */
#include "korvex/playmode/file_mode.h"

#include <vector>

#include "korvex/decoders/base_video_codec.h"
#include "korvex/formats/demux.h"

CFileMode::~CFileMode() { Close(); }

// Two ways in. Already backward, only a stop or a reached start needs a restart from the index's
// last GOP. Forward, the player pauses, turns backward and seeks to the frame shown, so backward
// play starts there.
LONG CFileMode::PlayBackward() {
  const std::vector<FRAME_DESC> *index = CompletedIndex();
  if (index == nullptr) return PLAY_E_INDEX_NOT_READY;
  const DWORD state = State();
  if (state == PLAY_STATE_BUSY) return PLAY_E_BUSY;
  // Only a stopped, paused or playing player turns backward; busy has its own error.
  if (state != PLAY_STATE_STOP && state != PLAY_STATE_PAUSE && state != PLAY_STATE_PLAY) return PLAY_E_UNSUPPORTED;
  if (Backward()) {
    // Nothing on screen (the start was reached, or a stop): again from the end.
    bool shown = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);  // the play loop writes it
      shown = IsValidCodecId(m_LastShown.dwCodec);
    }
    if (!shown && !index->empty()) {
      const LONG paused = Pause();
      if (paused < 0) return paused;
      // The frame kept for display is counted and released before the backward lists start again.
      DropCurrentFrame();
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      // The index's last key frame: the next ReadBackwardFrame loads its GOP first.
      m_BackwardGop = index->back();
      // Cleared, or PlayStep would answer PLAY_E_END at once.
      m_Attr.dwFileEnded = 0;
    }
  } else {
    const LONG paused = Pause();
    if (paused < 0) return paused;
    // Set before the seek, so that Seek's SeekByIndex takes the backward path.
    m_Attr.dwBackward = 1;
    DropCurrentFrame();
    DWORD target = m_Attr.dwPlayVideoFrameIndex;
    // Frame 0 means nothing was played yet, so the seek goes to the file's last frame: 250 frames
    // give target 249.
    if (target == 0 && m_Attr.dwFileVideoFrames != 0) target = m_Attr.dwFileVideoFrames - 1;
    const LONG sought = Seek(PLAY_SEEK_BY_INDEX, &target, sizeof(target));
    if (sought < 0) {
      // Not positioned: the player stays forward and paused.
      m_Attr.dwBackward = 0;
      return sought;
    }
  }
  SetState(PLAY_STATE_PLAY);
  SubmitPlayWork();
  return 0;
}

LONG CFileMode::Play() {
  const DWORD state = State();
  if (state == PLAY_STATE_BUSY) return PLAY_E_BUSY;
  if (state != PLAY_STATE_STOP && state != PLAY_STATE_PAUSE && state != PLAY_STATE_PLAY) return PLAY_E_UNSUPPORTED;
  // From backward the player turns forward at the frame shown. If that was the file's last frame
  // (index 249 of 250), forward play starts over from frame 0.
  if (Backward()) {
    const LONG paused = Pause();
    if (paused < 0) return paused;
    // Cleared before the seek, so that it takes the forward path.
    m_Attr.dwBackward = 0;
    DropCurrentFrame();
    DWORD target = m_Attr.dwPlayVideoFrameIndex;
    if (m_Attr.dwFileVideoFrames == target + 1) target = 0;
    const LONG sought = Seek(PLAY_SEEK_BY_INDEX, &target, sizeof(target));
    if (sought < 0) {
      m_Attr.dwBackward = 1;
      return sought;
    }
  }
  SetState(PLAY_STATE_PLAY);
  return SubmitPlayWork();
}

LONG CFileMode::Stop() {
  const LONG result = CFileModeForward::Stop();
  if (result < 0) return result;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // With no backward entry left, the next backward start or pull begins again from the index's
  // end.
  m_BackwardGop = FRAME_DESC{};
  return result;
}

void CFileMode::ReleaseRecords(std::deque<PLAY_DECODE_FRAME> *records) {
  for (PLAY_DECODE_FRAME &record : *records) ReleaseFrame(&record);
  records->clear();
}

// Besides the forward lists, the decoded backward frames and the GOP under way are released with
// their pictures.
LONG CFileMode::FlushPendingFrames() {
  CFileModeForward::FlushPendingFrames();
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  ReleaseRecords(&m_Backward);
  ReleaseRecords(&m_Gop);
  return 0;
}

LONG CFileMode::ReadBackwardFrame(PLAY_DECODE_FRAME *frame) {
  const std::vector<FRAME_DESC> *index = CompletedIndex();
  // A new GOP is loaded only when the previous one was taken whole (nothing pending) and an entry
  // is left.
  if (m_Pending.empty() && IsValidCodecId(m_BackwardGop.dwCodec) && index != nullptr) {
    LoadGop(m_BackwardGop.llPosition, kNoPosition);
    // Found by position: the builder may have changed the entry's number or
    // stamp, never its position.
    const size_t at = FindEntry(*index, m_BackwardGop.llPosition);
    if (at < index->size()) {
      // The bytes played start at the next GOP's position (the file size for the last GOP), and
      // takePending subtracts each frame's bytes, so the figure falls as play moves back. With
      // entries at 0, 4000 and 9000 and this GOP at 4000, it starts at 9000.
      m_Attr.llPlayDataSize = at + 1 < index->size() ? (*index)[at + 1].llPosition : m_Attr.llFileSize;
      // Steps one entry back. At the first entry the empty descriptor stops further loads.
      m_BackwardGop = at > 0 ? (*index)[at - 1] : FRAME_DESC{};
    } else {
      m_BackwardGop = FRAME_DESC{};
    }
  }
  const auto takePending = [this] {
    STREAM_FRAME *taken = m_Pending.front();
    m_Pending.pop_front();
    const ULONGLONG bytes = FrameBytes(taken);
    // Clamped, so the unsigned count stops at zero instead of wrapping.
    m_Attr.llPlayDataSize -= std::min<ULONGLONG>(bytes, m_Attr.llPlayDataSize);
    return taken;
  };
  while (!m_Pending.empty()) {
    STREAM_FRAME *taken = takePending();
    // Audio is released unplayed: backward play has no sound.
    if (taken->dwFrameType == FRAME_TYPE_AUDIO) {
      ReleaseStreamFrame(taken);
      continue;
    }
    frame->pFrame = taken;
    // Sound after the GOP's last picture is of no use backward; dropping it
    // now lets an empty pending list mean the GOP was taken whole.
    while (!m_Pending.empty() && m_Pending.front()->dwFrameType == FRAME_TYPE_AUDIO) ReleaseStreamFrame(takePending());
    return 0;
  }
  return PLAY_E_FAIL;
}

LONG CFileMode::ReadFrame(PLAY_DECODE_FRAME *frame) {
  if (!Backward()) return CFileModeForward::ReadFrame(frame);
  // A frame still kept for display is not replaced.
  if (frame->pFrame != nullptr) return 0;
  LONG result = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    result = ReadBackwardFrame(frame);
    DWORD queued = 0;
    DemuxGetQueuedCount(m_pParser.get(), &queued);
    // Frames buffered count those in the parser and those pending.
    m_Attr.dwBufferedFrames = queued + DWORD(m_Pending.size());
  }
  if (result >= 0) NotifyStreamParse(frame);
  return result;
}

void CFileMode::DecodeIntoGop(PLAY_DECODE_FRAME *frame) {
  bool keep = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Decoded under the object lock, since the GOP list and the decoder are shared with FinishGop.
    const LONG decoded = DecodeVideo(frame);
    // A threaded decoder holds pictures back: the frame gets its picture
    // when the GOP is finished. Any other failure costs the frame. Without
    // video decoding frames pass without pictures.
    keep = decoded >= 0 || decoded == VDEC_E_NO_PICTURE;
    if (keep) m_Gop.push_back(*frame);
  }
  FlushDisplayIfAsked();
  // A frame that failed to decode is released outside the lock.
  if (!keep) ReleaseFrame(frame);
}

void CFileMode::FinishGop() {
  // First the pictures already on frames, in decoding order, then those the decoder still holds.
  std::vector<VIDEO_PICTURE> pictures;
  for (PLAY_DECODE_FRAME &record : m_Gop) {
    if (HasOutput(&record)) pictures.push_back(record.stPicture);
    record.stPicture = VIDEO_PICTURE{};
  }
  PLAY_DECODE_FRAME drained{};
  while (DrainVideoPicture(&drained) >= 0) pictures.push_back(drained.stPicture);
  size_t next = 0;
  for (PLAY_DECODE_FRAME &record : m_Gop) {
    // The nth picture goes to the nth frame in decoding order. A GOP of 5 frames with 2 pictures
    // attached and 3 drained has a picture on every frame.
    if (next < pictures.size()) record.stPicture = pictures[next++];
  }
  // Pictures beyond the frames have no frame to go with and are freed.
  for (; next < pictures.size(); ++next) BufferPoolFree(pictures[next].pBuffer, pictures[next].dwBufferSize);
  const bool decoding = (EnableFlags() & PLAY_FLAG_VIDEO_DECODE) != 0;
  // Walked from the end and appended, so the latest frame comes out of m_Backward first.
  for (auto record = m_Gop.rbegin(); record != m_Gop.rend(); ++record) {
    if (HasOutput(&*record) || !decoding) {
      m_Backward.push_back(*record);
    } else {
      ReleaseFrame(&*record);  // never decoded: not shown
    }
  }
  m_Gop.clear();
  // The next GOP back starts at its own key frame with a fresh decoder.
  m_pVideoDecoder.reset();
}

LONG CFileMode::FillBackward(bool anyState) {
  // With a key-frame distance of 50, decoding goes on until at least one frame is ready and more
  // than 50 are decoded or under way. Without a known distance, 25 is used.
  const DWORD ahead = m_Attr.dwKeyFrameDistance != 0 ? m_Attr.dwKeyFrameDistance : kDefaultGopFrames;
  LONG result = 0;
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      if (!m_Backward.empty() && m_Backward.size() + m_Gop.size() > ahead) break;
    }
    const DWORD state = State();
    // The play loop leaves as soon as pull mode is on: the puller takes over.
    if (!anyState && ((state != PLAY_STATE_PLAY && state != PLAY_STATE_BUSY) || HasDeferredControls() ||
                      (EnableFlags() & PLAY_FLAG_PULL_MODE))) {
      break;
    }
    PLAY_DECODE_FRAME frame{};
    result = ReadFrame(&frame);
    if (result >= 0) DecodeIntoGop(&frame);
    {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      // An empty pending list means the GOP was taken whole, so it is finished here. This also
      // runs after a failed read, before the loop leaves.
      if (m_Pending.empty()) FinishGop();
    }
    // A failed read (no earlier GOP to load) ends the filling.
    if (result < 0) break;
  }
  return result;
}

// Decodes only in the play or busy state; FillBackward(true) is used where any state must decode.
LONG CFileMode::DecodeGopBackward() { return FillBackward(false); }

LONG CFileMode::PopBackwardFrame(PLAY_DECODE_FRAME *frame) {
  // A frame kept by a full display queue is shown before the next.
  if (frame->pFrame != nullptr && HasOutput(frame)) return 0;
  // The frame shown before is released, then the next latest one is taken.
  ReleaseFrame(frame);
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Nothing decoded is left: callers treat this as the start of the file passed.
    if (m_Backward.empty()) return PLAY_E_END;
    *frame = m_Backward.front();
    m_Backward.pop_front();
  }
  NotifyDecode(frame);
  return 0;
}

LONG CFileMode::ReadPulledFrame(PLAY_DECODE_FRAME *frame) {
  if (!Backward()) return CFileModeForward::ReadPulledFrame(frame);
  const std::vector<FRAME_DESC> *index = CompletedIndex();
  if (index != nullptr && !index->empty()) {
    // Nothing on screen and nothing under way (a stop): again from the end,
    // as backward play does.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Only when nothing at all is under way; otherwise pulls go on from where backward play
    // stands.
    if (!IsValidCodecId(m_LastShown.dwCodec) && m_Backward.empty() && m_Gop.empty() && m_Pending.empty() &&
        !IsValidCodecId(m_BackwardGop.dwCodec)) {
      m_BackwardGop = index->back();
    }
  }
  // Decoding happens on the puller's thread, whatever the play state.
  FillBackward(true);
  const LONG popped = PopBackwardFrame(frame);
  // Nothing decoded is left: the start of the file is passed, and it stays
  // the end of every later pull.
  return popped == PLAY_E_END ? CheckFileEnd(nullptr) : popped;
}

bool CFileMode::PullCanRetry() {
  if (!Backward()) return CFileModeForward::PullCanRetry();
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // A retry helps while the start is not passed and any frame, or a GOP to load, remains.
  return m_Attr.dwFileEnded == 0 &&
         (!m_Backward.empty() || !m_Gop.empty() || !m_Pending.empty() || IsValidCodecId(m_BackwardGop.dwCodec));
}

LONG CFileMode::PlayStep(PLAY_DECODE_FRAME *frame) {
  if (!Backward()) return CFileModeForward::PlayStep(frame);
  // After the start was passed, play stays ended until something restarts it.
  if (m_Attr.dwFileEnded) return PLAY_E_END;
  DecodeGopBackward();
  LONG result = PopBackwardFrame(frame);
  if (result < 0) return result;
  result = RenderFrame(frame);
  if (result < 0) return result;
  UpdateStatistics(frame);
  return CheckFileEnd(frame);
}

LONG CFileMode::CheckFileEnd(PLAY_DECODE_FRAME *frame) {
  if (!Backward()) return CFileModeForward::CheckFileEnd(frame);
  // Backward, the end is the file's first key frame, so any frame numbered above it goes on. A
  // null frame (nothing left to pop) ends at once.
  if (frame != nullptr && frame->pFrame != nullptr && frame->pFrame->dwFrameNumber > m_FirstKey.dwFrameNumber) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The attributes read as the file's start. Clearing the shown frame and the GOP entry makes
    // the next backward start or pull begin from the index's end.
    m_Attr.dwFileEnded = 1;
    m_Attr.llPlayDataSize = 0;
    m_Attr.dwPlayDuration = 0;
    m_Attr.dwPlayVideoFrameIndex = 0;
    m_LastShown = FRAME_DESC{};
    m_BackwardGop = FRAME_DESC{};
  }
  NotifyFileEnded();
  return PLAY_E_END;
}

LONG CFileMode::StepOneFrame() {
  if (!Backward()) return CFileModeForward::StepOneFrame();
  // A frame whose rendering fails with anything but busy is counted, released and skipped. The
  // loop ends when one is shown, busy is reported or no frame is left.
  for (;;) {
    FillBackward(true);
    PLAY_DECODE_FRAME frame{};
    LONG result = PopBackwardFrame(&frame);
    if (result < 0) return result;
    result = RenderWhileBusy(&frame);
    if (result >= 0) {
      UpdateStatistics(&frame);
      CheckFileEnd(&frame);
    }
    ReleaseFrame(&frame);
    if (result >= 0 || result == PLAY_E_BUSY) return result;
  }
}

template <class Key>
LONG CFileMode::SeekBackward(DWORD target, Key key) {
  const std::vector<FRAME_DESC> *index = CompletedIndex();
  if (index == nullptr) return PLAY_E_INDEX_NOT_READY;
  if (index->empty()) return PLAY_E_NO_FRAME;
  const size_t entry = ChooseEntry(*index, target, key);
  FlushPendingFrames();
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_BackwardGop = (*index)[entry];
    // Bytes played start at the chosen key frame's position.
    m_Attr.llPlayDataSize = m_BackwardGop.llPosition;
  }
  ResetDecoders();
  FlushDisplayIfAsked();
  // Keys count from the first index entry, so targets are relative to the file's start.
  const DWORD origin = key(index->front());
  // Frames come latest first: those past the target are counted unseen.
  for (;;) {
    FillBackward(true);
    PLAY_DECODE_FRAME frame{};
    LONG result = PopBackwardFrame(&frame);
    if (result < 0) return result;
    FRAME_DESC desc;
    CopyFrameDesc(&desc, frame.pFrame);
    // Relative key above the target: with origin stamp 1000, target 5000 ms and a frame stamped
    // 6200, 5200 > 5000, so the frame is only timed. The first frame at or below the target is
    // rendered.
    const bool after = key(desc) - origin > target;
    if (after) {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      ComputeTiming(&frame);
    } else {
      result = RenderWhileBusy(&frame);
    }
    UpdateStatistics(&frame);
    CheckFileEnd(&frame);
    ReleaseFrame(&frame);
    // A failed render goes on with the next earlier frame.
    if (!after && result >= 0) return result;
  }
}

LONG CFileMode::SeekByRatio(float ratio) {
  if (!Backward()) return CFileModeForward::SeekByRatio(ratio);
  // Backward, a ratio becomes a time within the file's duration: 0.5 of 120000 ms seeks to 60000
  // ms.
  return SeekByTime(DWORD(ratio * float(m_Attr.dwFileDuration)));
}

LONG CFileMode::SeekByTime(DWORD ms) {
  if (!Backward()) return CFileModeForward::SeekByTime(ms);
  return SeekBackward(ms, [](const FRAME_DESC &desc) { return desc.dwTimeStamp; });
}

LONG CFileMode::SeekByIndex(DWORD frame) {
  if (!Backward()) return CFileModeForward::SeekByIndex(frame);
  // The frame just before the one shown is a single backward step. With key number 1 and shown
  // number 101 the difference is 100, so frame 99 is a step.
  if (IsValidCodecId(m_FirstKey.dwCodec) && IsValidCodecId(m_LastShown.dwCodec) &&
      m_LastShown.dwFrameNumber - m_FirstKey.dwFrameNumber == frame + 1) {
    return StepOneFrame();
  }
  return SeekBackward(frame, [](const FRAME_DESC &desc) { return desc.dwFrameNumber; });
}
