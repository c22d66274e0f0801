// The base of every stream parser: the input buffer, the scan that finds
// frames, the frame queue, frame allocation from the buffer pool, the
// on-screen item list and the statistics. Each format supplies recognition and
// its four frame operations.
#pragma once

#include <atomic>
#include <deque>
#include <vector>

#include "korvex/formats/stream_types.h"
#include "korvex/foundation/buffer_pool.h"
#include "platform/kernel/kernel.h"

constexpr DWORD kStreamInputBufferSize = 0x100000;   // 1 MiB
constexpr DWORD kStreamMaxInputLength = 0x1000000;   // 16 MiB a chunk
constexpr DWORD kStreamMaxQueuedFrames = 300;
constexpr DWORD kStreamMinProbeLength = 64;

// Holds a critical section for the life of a scope.
using SectionLock = platform::CriticalSectionLock;

class CBaseStream {
 public:
  CBaseStream();
  virtual ~CBaseStream();
  CBaseStream(const CBaseStream &) = delete;
  CBaseStream &operator=(const CBaseStream &) = delete;

  virtual LONG Open(const BYTE *data, DWORD length);
  virtual LONG Close();
  virtual LONG Reset();
  virtual LONG GetInfo(STREAM_INFO *info);
  virtual LONG InputData(const STREAM_INPUT *input);
  virtual LONG GetFrame(STREAM_FRAME **out);
  virtual LONG ReleaseFrame(STREAM_FRAME *frame);
  virtual LONG Seek(ULONGLONG position);
  virtual LONG GetQueuedCount(DWORD *video, DWORD *audio);
  virtual LONG PackFrame(const STREAM_FRAME *frame, BYTE **header, DWORD *size);
  virtual LONG FreeBuffer(void *block, DWORD size);
  virtual LONG GetStatus(DEMUX_STATUS *status);
  // For a caller that reads only frame fields and positions (the key-frame
  // index): frames are then handed out as descriptions, their lengths without
  // their bytes (pBuffer and pPayload null) and without on-screen items, so
  // nothing is copied per frame. Only before the first input; DEMUX_E_FAIL
  // after it.
  virtual LONG EnableScanMode();

 protected:
  virtual STREAM_FRAME *AllocFrame();
  virtual void FreeFrame(STREAM_FRAME *frame);
  virtual const BYTE *FindText(const char *text, const BYTE *data, DWORD length);
  virtual const BYTE *FindWord(DWORD value, const BYTE *data, DWORD length);
  virtual DWORD Parse(const BYTE *data, DWORD length, ULONGLONG position);
  virtual BOOL IsVideoFrame(const BYTE *data, DWORD length) = 0;
  virtual STREAM_FRAME *ParseVideoFrame(const BYTE *data, DWORD length, ULONGLONG position) = 0;
  virtual BOOL IsAudioFrame(const BYTE *data, DWORD length) = 0;
  virtual STREAM_FRAME *ParseAudioFrame(const BYTE *data, DWORD length) = 0;
  virtual void UpdateStatistics(const STREAM_FRAME *frame);
  virtual LONG PackAudioFrame(const STREAM_FRAME *frame, BYTE **header, DWORD *size);
  virtual LONG PackVideoFrame(const STREAM_FRAME *frame, BYTE **header, DWORD *size);

  // How many leading bytes of `data` cannot start a frame whatever bytes
  // follow them, so the scan can pass over them at once; 0 when the format
  // cannot tell.
  virtual DWORD SkipNonFrameBytes(const BYTE *data, DWORD length);
  // Asked of a place where neither frame test passed with the `length` bytes
  // at `data`: 0 when no frame can start there whatever bytes follow; else
  // how many bytes from `data` the tests need before they can tell (more than
  // `length`: a frame under way, or the start of a header). The scan keeps
  // such places and tests them again only once that many bytes are there;
  // every other place it tests once, so a stream fed in small pieces is
  // scanned no more than one fed whole. The base answers length + 1.
  virtual DWORD UndecidedLength(const BYTE *data, DWORD length);
  // The largest frame the format can describe; the input buffer never grows
  // beyond it.
  virtual DWORD MaxFrameLength() const;
  // A SkipNonFrameBytes answer for formats whose frames begin with one of
  // `count` (at most 2) little-endian words: the offset of the first such
  // word, or of a start of one cut off by the end of the data; `length` when
  // there is neither. Passes over other bytes at memchr speed.
  static DWORD SkipToWords(const BYTE *data, DWORD length, const DWORD *words, size_t count);
  // An UndecidedLength answer for a place whose tests need `needed` bytes
  // (0: none will do): 0 when `length` bytes were enough to tell, or when no
  // input could ever hold that many.
  static DWORD NeededBeyond(ULONGLONG needed, DWORD length);

  // A frame record with a pool block of header + payload copied from `data`
  // (in scan mode the lengths only); null (nothing kept) when the pool has no
  // block.
  STREAM_FRAME *CopyFrame(const BYTE *data, DWORD headerLength, DWORD payloadLength);
  // Copies of the current on-screen items for a video frame (none in scan
  // mode).
  void AttachOsdItems(STREAM_FRAME *frame);
  // Fills the STREAM_INFO of a recognised format with its version and head
  // (`length` bytes of it, at most the 64 of the record).
  void SetInfo(DWORD version, const void *head, size_t length);
  // The performance counter now, and the microseconds since `started` added
  // to the time spent parsing.
  static LONGLONG PerformanceCounter();
  void AddParseTime(LONGLONG started);
  // A zeroed on-screen item from the pool, or null.
  static OSD_ITEM *AllocOsdItem();
  static void FreeOsdItem(OSD_ITEM *item);
  // Every item of the on-screen list back to the pool; input lock held.
  void ClearOsdItems();

  STREAM_INFO m_info{};
  DEMUX_STATUS m_status{};
  DWORD m_dwLastVideoTimeStamp = 0;
  // Written under the queue lock, read without it (GetQueuedCount).
  std::atomic<DWORD> m_dwQueuedVideo{0};
  std::atomic<DWORD> m_dwQueuedAudio{0};

  std::deque<STREAM_FRAME *> m_frames;
  CRITICAL_SECTION m_queueLock;

  BYTE *m_pInput = nullptr;
  DWORD m_dwInputSize = 0;
  DWORD m_dwReadOffset = 0;
  DWORD m_dwUnparsed = 0;
  ULONGLONG m_llInputPosition = 0;

  std::vector<OSD_ITEM *> m_osdItems;
  CRITICAL_SECTION m_inputLock;

 private:
  // A place the scan could not decide yet, as an offset in the unparsed
  // bytes, and the number of bytes from it that decides it.
  struct UNDECIDED_PLACE {
    DWORD dwOffset;
    DWORD dwNeeded;
  };
  // More places than this in the unparsed bytes (only damaged or hostile
  // streams have them) stop the scan's progress at the first one left out;
  // the bytes from there are scanned again with the next input.
  static constexpr DWORD kMaxUndecidedPlaces = 32;
  enum class PlaceResult { kFrame, kNoFrame, kNoBlock };

  // Video frames include type 0 (a type code the format does not define), so
  // what the queue counts in it counts out again.
  static bool IsVideoType(DWORD frameType) { return frameType != FRAME_TYPE_AUDIO; }
  void QueueFrame(STREAM_FRAME *frame);
  // The three steps of InputData, input lock held. ParseInPlace scans the
  // caller's bytes where they are while nothing is buffered (the stream
  // position moves past the frames taken) and answers the bytes consumed.
  // KeepTail copies what the buffer can take of the rest behind the unparsed
  // bytes (moving those to the start when they would not fit) and answers
  // how many it took. ParseBuffered scans the buffer and drops what it
  // consumed, or the whole buffer when it is full and holds no frame that
  // can still complete.
  DWORD ParseInPlace(const BYTE *data, DWORD length);
  DWORD KeepTail(const BYTE *data, DWORD length);
  void ParseBuffered();
  // Tests the place at `offset` of the data; a complete frame there is built,
  // counted and queued, and *end is the offset just past it.
  PlaceResult ScanPlace(const BYTE *data, DWORD length, DWORD offset, ULONGLONG position, DWORD *end);
  // The scan's record when the first `count` unparsed bytes leave the
  // buffer, or (ClipScan) when only the first `count` bytes of data scanned
  // in place stay.
  void DropScanned(DWORD count);
  void ClipScan(DWORD count);
  void ForgetScan();
  // The first undecided place whose frame may still complete (it needs more
  // bytes than are there and at most `limit`): its offset and the bytes it
  // needs. False when there is none.
  bool PendingFrame(DWORD limit, DWORD *start, DWORD *needed) const;
  // With a full input buffer that holds no complete frame: keeps the frame
  // under way, dropping the bytes before it and growing the buffer when the
  // frame is larger. False when there is no such frame to keep.
  bool KeepPendingFrame();
  // Grows the input buffer to hold at least `needed` bytes, the unparsed
  // bytes moved to its start. False when the pool has no such block.
  bool GrowInput(DWORD needed);

  // What the scan knows of the unparsed bytes, kept between inputs: every
  // place before the frontier was tested, and of those only the undecided
  // places may still start a frame. Input lock.
  static constexpr ULONGLONG kNothingDecides = ~0ULL;
  DWORD m_dwScanFrontier = 0;
  DWORD m_dwUndecided = 0;
  UNDECIDED_PLACE m_undecided[kMaxUndecidedPlaces] = {};
  // At most the number of unparsed bytes that decides one of the places:
  // fewer bytes decide none, and they are not tested again.
  ULONGLONG m_llScanDecides = kNothingDecides;

  BufferPoolUser m_poolUser;
  bool m_bFed = false;       // input was given since Open
  bool m_bScanMode = false;  // frames are descriptions without their bytes
};
