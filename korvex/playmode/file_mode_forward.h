// The forward player of a recording file: the file is opened by path, its
// format recognised from the first 256 KiB, its frame rate measured, a
// key-frame index built on a thread of its own, and the file read in 256 KiB
// blocks while it plays. Seeks go by ratio of the file size, by time or by
// frame number. Backward play is added by the class that is created.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "korvex/playmode/gop_replay.h"
#include "korvex/playmode/held_frames.h"
#include "korvex/playmode/stream_mode.h"

// Where the key-frame index stands (FileIndexState).
enum FILE_INDEX_STATE : DWORD {
  FILE_INDEX_NONE = 0,      // not built: the player was made without one
  FILE_INDEX_BUILDING = 1,
  FILE_INDEX_COMPLETE = 2,  // attribute 10 reads 1
  FILE_INDEX_FAILED = 3,    // the builder could not read the file through or was stopped
};

class CFileModeForward : public CStreamMode {
 public:
  ~CFileModeForward() override;

  LONG Open(const PLAY_CREATE_PARAM *param) override;
  LONG Close() override;
  LONG SetControl(DWORD id, const void *value, DWORD length) override;
  LONG InputData(const void *data, DWORD length) override;
  LONG Seek(DWORD type, const void *value, DWORD length) override;
  LONG RegisterCallback(DWORD id, const PLAY_CALLBACK_DESC *desc, DWORD length) override;
  LONG Stop() override;

  virtual LONG PlayBackward() = 0;
  DWORD FileIndexState() const { return m_dwIndexState.load(); }

  // The index builder, run once on the index manager's thread.
  static void FileIndexWorkCallback(CTpManager *manager, void *player, DWORD parameter);

 protected:
  static constexpr DWORD kReadBlockSize = 0x40000;
  static constexpr size_t kMaxIndexEntries = 0x5555554;
  static constexpr ULONGLONG kNoPosition = ~0ull;  // LoadGop without a position to restore

  // How a GOP is gathered into the pending list, frame by frame.
  struct GOP_LOAD {
    bool bInside = false;  // the GOP's key frame was taken
    bool bDone = false;    // the next key frame was met
    bool bStopped = false; // a frame-number gap ended it early
    FRAME_DESC stPrevious{};
  };

  // Opens the file, reads its first block, makes the parser for its format
  // and sets the attributes.
  LONG OpenFile(const PLAY_CREATE_PARAM *param);
  void InitAttributes() override;
  LONG PlayStep(PLAY_DECODE_FRAME *frame) override;
  // The next frame in the file's order: first those continuous play read
  // ahead (each with its picture by now), then the file's.
  LONG ReadFrame(PLAY_DECODE_FRAME *frame) override;
  // Continuous forward play of the file and forward pulls: the places where
  // a decoder may hold pictures back.
  bool MayHoldPictures() const override;
  // Pulled forward, frames are read and decoded ahead as continuous play
  // reads them, each handed out with its own picture.
  LONG ReadPulledFrame(PLAY_DECODE_FRAME *frame) override;
  FRAME_DESC PrecedingVideoFrame() const override;
  void HandOverHeldPictures() override;
  bool IsPullEnd() override;
  bool PullCanRetry() override;
  void AfterCounted(PLAY_DECODE_FRAME *frame) override;
  // A key frame of the complete index is as far into play as the stamps
  // before it cover; other frames measure by their stamps.
  DWORD PlayTimeAt(const STREAM_FRAME *frame) override;

  virtual LONG NotifyFileIndexCompleted();
  virtual LONG NotifyFileEnded();
  virtual LONG IndexChunk(CBaseStream *parser, const BYTE *data, DWORD length);
  virtual LONG CompleteIndex();
  // The next frame of the file (object lock held). PLAY_E_END when the file
  // has no more bytes: the caller then runs CheckFileEnd without a frame,
  // once the lock is left.
  virtual LONG ReadFileFrame(PLAY_DECODE_FRAME *frame);
  // Raises the file-ended callback: never called with the object lock held.
  virtual LONG CheckFileEnd(PLAY_DECODE_FRAME *frame);
  // True for a video frame at or past the last one of the complete index.
  bool ReachesIndexEnd(const STREAM_FRAME *frame) const;
  virtual LONG SeekToBytePosition(PLAY_DECODE_FRAME *frame, ULONGLONG position);
  virtual LONG FlushPendingFrames();
  virtual LONG LoadGop(ULONGLONG position, ULONGLONG restore);
  virtual LONG SeekByRatio(float ratio);
  virtual LONG SeekByTime(DWORD ms);
  virtual LONG SeekByIndex(DWORD frame);

  // The index once it is complete; null before.
  const std::vector<FRAME_DESC> *CompletedIndex() const;
  // The entry whose successor lies beyond `target`, measured by `key` from
  // the first entry; the last entry when none does.
  template <class Key>
  size_t ChooseEntry(const std::vector<FRAME_DESC> &index, DWORD target, Key key) const;
  // Index of the entry at `position`; the index's size when none is.
  static size_t FindEntry(const std::vector<FRAME_DESC> &index, ULONGLONG position);

  // The parser's next frame with its position in the file (the parser counts
  // from where it was last reset).
  LONG TakeFileFrame(STREAM_FRAME **frame);
  static ULONGLONG FrameBytes(const STREAM_FRAME *frame) {
    return ULONGLONG(frame->nHeaderLen) + frame->nPayloadLen;
  }
  // Whether the frame just taken ends the reading step (object lock held).
  // While skipping, only a key frame does; a frame that breaks the run of
  // frame numbers starts skipping.
  bool AcceptFileFrame(STREAM_FRAME *frame, bool *skipping);
  // Adds the frame to the GOP being gathered, or releases it.
  void AddToGop(STREAM_FRAME *frame, GOP_LOAD *load);
  // Takes the queued frames up to the first key frame, which goes into the
  // record; PLAY_E_NO_FRAME when none is queued.
  LONG TakeFirstKeyFrame(PLAY_DECODE_FRAME *frame);
  // Moves the file pointer and restarts the parser there.
  bool RestartAt(ULONGLONG position);
  LONG ReadBlock(DWORD *read);
  LONG ReleaseStreamFrame(STREAM_FRAME *frame);
  // The next frame of the file, parse callback raised; PLAY_E_END when there
  // is none: the end of the file is then marked, unless frames read ahead
  // are still to be played (EndAfterHeldFrames).
  LONG ReadNextFrame(PLAY_DECODE_FRAME *frame);
  // At the end of the file: the decoder hands out the pictures it still
  // holds. True while frames read ahead wait to be played: they go first,
  // in the play loop's own steps (a full display queue lets it leave until
  // a picture comes back), and the end is marked once they are out; nothing
  // more is read meanwhile. Object lock held.
  bool EndAfterHeldFrames();
  // Marks the end of the file: attributes and callback. Answers PLAY_E_END.
  LONG EndOfFile();

  // ---- reading ahead (file_mode_ahead.cpp) ----
  // The next frame of continuous play, its video decoded: frames are read
  // and decoded ahead until the oldest has its picture.
  LONG ReadAhead(PLAY_DECODE_FRAME *frame);
  // Decodes a frame read ahead and keeps it with the held frames; the
  // picture that comes out goes to the oldest frame waiting for one.
  void HoldFrame(const PLAY_DECODE_FRAME &frame);
  // The oldest held frame when it is complete, its decode callback raised
  // (sound is decoded by the caller); a video frame that got no picture is
  // counted and passed over.
  bool TakeHeldFrame(PLAY_DECODE_FRAME *frame);
  // The decoder hands out what it holds: every waiting frame gets its
  // picture, or none. Object lock held.
  void DrainHeldPictures();
  // Before a frame must come out at once (a single step, a pull): the held
  // frames get their pictures, and a decoder that answers at once takes
  // over where the one that held pictures back stood.
  void AnswerAtOnce();
  // A fresh decoder that answers at once takes the place of the one there
  // when `open`, else none does and nothing is kept to give it. Object lock
  // held.
  void ReopenAtOnce(bool open);
  // The decoder is given the GOP kept so far. Object lock held.
  void ReplayKeptGop();
  void ReleaseHeldFrames();
  // The seek's walk: the next frame taken from the loaded GOP; the oldest
  // held frame when it is complete, its decode callback raised; the oldest
  // held frame waiting for a picture given the decoder's next, or with none
  // left every held frame complete (false when none is held).
  bool TakePendingFrame(PLAY_DECODE_FRAME *frame);
  bool TakeSoughtFrame(PLAY_DECODE_FRAME *frame);
  bool DrainHeld();
  // After a seek that waits: a decoder that handed out what it held cannot
  // go on inside the GOP. Should the GOP go on, one that answers at once
  // takes its place and is given what the other was given, once a frame of
  // the GOP is decoded next; where the GOP ends, the next key frame makes one.
  void SettleDrainedDecoder();
  // Counts and releases the play loop's frame (loop stopped).
  void DropCurrentFrame();
  // The part of a seek after the entry was chosen: one GOP loaded, walked up
  // to the target, which is shown. `key` measures a frame against `target`.
  // The walk decodes several pictures at once as play does; where play or
  // pulls go on, the frames read past the target stay held for them.
  template <class Key>
  LONG SeekInGop(const std::vector<FRAME_DESC> &index, size_t entry, DWORD target, Key key, bool report);
  void StopIndexBuilder();

  std::u16string m_Path;
  HANDLE m_hFile = nullptr;
  BYTE *m_pReadBuffer = nullptr;
  DWORD m_dwReadBufferSize = 0;
  ULONGLONG m_llParserBase = 0;  // file position the parser was last restarted at
  bool m_bRewind = true;          // the next read starts again at the first key frame
  std::deque<STREAM_FRAME *> m_Pending;
  FRAME_DESC m_LastIndexed{};
  CHeldFrames m_Held;    // read ahead by continuous play, under the object lock
  bool m_bEndAfterHeld = false;  // the file's end was met with m_Held not empty (object lock)
  CGopReplay m_Replay;   // what the decoder that holds pictures was given
  bool m_bReplayDue = false;  // m_Replay goes into the decoder before the GOP's next frame (object lock)
  std::atomic<DWORD> m_dwPuller{0};  // the thread inside a pull, 0 when none is
  std::atomic<DWORD> m_dwSeeker{0};  // the thread walking a seek's GOP, 0 when none is
  bool m_bSeekReadsOn = false;       // play or pulls go on from the seek under way (command lock)

 private:
  void RunIndexBuilder();
  LONG StartIndexBuilder();

  CTpManager *m_pIndexManager = nullptr;
  std::atomic<DWORD> m_dwIndexStop{0};
  std::atomic<DWORD> m_dwIndexState{FILE_INDEX_NONE};
  std::vector<FRAME_DESC> m_Index;  // written by the builder only until complete
  std::mutex m_IndexNotifyLock;     // one completion call per registration
  // The video stamps the builder has read from the first key frame on, and
  // the play time they cover (damaged stamps left out): the file duration
  // once complete. Each entry's play time beside the index.
  CStampSpan m_IndexSpan;
  DWORD m_dwIndexedPlayTime = 0;
  std::vector<DWORD> m_IndexPlayTimes;
};

template <class Key>
size_t CFileModeForward::ChooseEntry(const std::vector<FRAME_DESC> &index, DWORD target, Key key) const {
  for (size_t i = 0; i + 1 < index.size(); ++i) {
    if (key(index[i + 1]) - key(index[0]) > target) return i;
  }
  return index.size() - 1;
}
