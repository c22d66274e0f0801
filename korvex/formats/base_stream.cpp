#include "korvex/formats/base_stream.h"

#include <algorithm>
#include <cstring>

#include "korvex/formats/le_bytes.h"

namespace {

constexpr DWORD kSpanGapCap = 1100;
constexpr DWORD kMinSplitPiece = 64;
constexpr DWORD kMaxOsdItems = 255;

}  // namespace

CBaseStream::CBaseStream() {
  InitializeCriticalSectionAndSpinCount(&m_queueLock, 0);
  InitializeCriticalSectionAndSpinCount(&m_inputLock, 0);
  m_osdItems.reserve(kMaxOsdItems);
}

CBaseStream::~CBaseStream() {
  CBaseStream::Close();
  DeleteCriticalSection(&m_inputLock);
  DeleteCriticalSection(&m_queueLock);
}

LONG CBaseStream::Open(const BYTE *, DWORD) {
  if (m_pInput != nullptr) return 0;
  m_pInput = static_cast<BYTE *>(BufferPoolAlloc(kStreamInputBufferSize));
  if (m_pInput == nullptr) return DEMUX_E_NO_MEMORY;
  m_dwInputSize = kStreamInputBufferSize;
  m_dwReadOffset = 0;
  m_dwUnparsed = 0;
  m_llInputPosition = 0;
  ForgetScan();
  return 0;
}

LONG CBaseStream::Close() {
  Reset();
  {
    SectionLock lock(m_inputLock);
    if (m_pInput != nullptr) BufferPoolFree(m_pInput, m_dwInputSize);
    m_pInput = nullptr;
    m_dwInputSize = 0;
    m_dwReadOffset = 0;
    m_dwUnparsed = 0;
    m_llInputPosition = 0;
    ForgetScan();
  }
  m_info = STREAM_INFO{};
  return 0;
}

LONG CBaseStream::Reset() {
  {
    SectionLock lock(m_inputLock);
    m_dwReadOffset = 0;
    m_dwUnparsed = 0;
    m_llInputPosition = 0;
    ForgetScan();
    ClearOsdItems();
    // The statistics are written while parsing, under this lock.
    m_dwLastVideoTimeStamp = 0;
    m_status = DEMUX_STATUS{};
  }
  SectionLock lock(m_queueLock);
  for (STREAM_FRAME *frame : m_frames) FreeFrame(frame);
  m_frames.clear();
  m_dwQueuedVideo = 0;
  m_dwQueuedAudio = 0;
  return 0;
}

LONG CBaseStream::EnableScanMode() {
  SectionLock lock(m_inputLock);
  // Frames already made own copies; mixing both kinds would free wrongly.
  if (m_bFed) return DEMUX_E_FAIL;
  m_bScanMode = true;
  return 0;
}

LONG CBaseStream::GetInfo(STREAM_INFO *info) {
  *info = m_info;
  return 0;
}

LONG CBaseStream::InputData(const STREAM_INPUT *input) {
  if (input->dwLength > kStreamMaxInputLength) return DEMUX_E_BAD_VALUE;
  {
    SectionLock lock(m_queueLock);
    if (m_frames.size() > kStreamMaxQueuedFrames) return DEMUX_E_QUEUE_FULL;
  }
  const LONGLONG started = PerformanceCounter();
  {
    SectionLock lock(m_inputLock);
    // A closed parser has no buffer to keep a frame under way in: taking the
    // bytes would lose them without a word.
    if (m_pInput == nullptr) return DEMUX_E_FAIL;
    m_bFed = true;
    const BYTE *remaining = input->pData;
    DWORD left = input->dwLength;
    bool parseInPlace = true;
    while (left > 0) {
      if (m_dwUnparsed == 0 && parseInPlace) {
        const DWORD consumed = ParseInPlace(remaining, left);
        remaining += consumed;
        left -= consumed;
        parseInPlace = consumed > 0;
        if (left == 0) break;
      }
      const DWORD taken = KeepTail(remaining, left);
      remaining += taken;
      left -= taken;
      ParseBuffered();
    }
    AddParseTime(started);
  }
  return 0;
}

DWORD CBaseStream::ParseInPlace(const BYTE *data, DWORD length) {
  // Nothing is buffered: the frames complete in the caller's bytes are taken
  // from where they are, and only the rest is buffered. This finds the same
  // frames at the same positions as buffering all, and what the scan learnt
  // of the rest holds for it in the buffer.
  const ULONGLONG position = m_llInputPosition + m_dwReadOffset;
  const DWORD consumed = Parse(data, length, position);
  m_llInputPosition = position + consumed;
  m_dwReadOffset = 0;
  return consumed;
}

DWORD CBaseStream::KeepTail(const BYTE *data, DWORD length) {
  DWORD freeSpace = m_dwInputSize - m_dwReadOffset - m_dwUnparsed;
  if (freeSpace < length && m_dwReadOffset != 0 && m_dwUnparsed != 0) {
    std::memmove(m_pInput, m_pInput + m_dwReadOffset, m_dwUnparsed);
    m_llInputPosition += m_dwReadOffset;
    m_dwReadOffset = 0;
    freeSpace = m_dwInputSize - m_dwUnparsed;
  }
  DWORD taken = std::min(freeSpace, length);
  DWORD start = 0;
  DWORD needed = 0;
  if (m_dwUnparsed == 0) {
    // The rest of a scan in place: what the scan learnt of those bytes holds
    // for the part of them buffered.
    ClipScan(taken);
  } else if (PendingFrame(~DWORD(0), &start, &needed) && ULONGLONG(start) + needed - m_dwUnparsed >= kMinSplitPiece) {
    // Buffer only what completes the frame under way; what follows it can
    // then be parsed in place. A place that a few more bytes decide (the
    // start of a sync word) is not worth a pass of its own.
    taken = DWORD(std::min<ULONGLONG>(taken, ULONGLONG(start) + needed - m_dwUnparsed));
  }
  std::memcpy(m_pInput + m_dwReadOffset + m_dwUnparsed, data, taken);
  m_dwUnparsed += taken;
  return taken;
}

void CBaseStream::ParseBuffered() {
  // The scan goes on where it stopped: only the bytes just added and the
  // places they decide are tested.
  const DWORD consumed = Parse(m_pInput + m_dwReadOffset, m_dwUnparsed, m_llInputPosition + m_dwReadOffset);
  if (consumed > 0) {
    m_dwReadOffset += consumed;
    m_dwUnparsed -= consumed;
    if (m_dwReadOffset == m_dwInputSize) {
      m_llInputPosition += m_dwReadOffset;
      m_dwReadOffset = 0;
      m_dwUnparsed = 0;
    }
  } else if (m_dwUnparsed == m_dwInputSize && !KeepPendingFrame()) {
    // A full buffer without a complete frame loses its bytes.
    m_llInputPosition += ULONGLONG(m_dwReadOffset) + m_dwUnparsed;
    m_dwReadOffset = 0;
    m_dwUnparsed = 0;
    ForgetScan();
  }
}

LONGLONG CBaseStream::PerformanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void CBaseStream::AddParseTime(LONGLONG started) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const LONGLONG ticksPerMicrosecond = std::max<LONGLONG>(frequency.QuadPart / 1000000, 1);
  m_status.llParseTime += ULONGLONG((PerformanceCounter() - started) / ticksPerMicrosecond);
}

bool CBaseStream::KeepPendingFrame() {
  DWORD start = 0;
  DWORD needed = 0;
  if (!PendingFrame(MaxFrameLength(), &start, &needed)) return false;
  // The bytes before the frame hold no frame: they go.
  m_dwReadOffset += start;
  m_dwUnparsed -= start;
  DropScanned(start);
  return needed <= m_dwInputSize || GrowInput(needed);
}

bool CBaseStream::PendingFrame(DWORD limit, DWORD *start, DWORD *needed) const {
  for (DWORD i = 0; i < m_dwUndecided; ++i) {
    const UNDECIDED_PLACE &place = m_undecided[i];
    // A place left for want of a pool block is complete already.
    if (place.dwNeeded > m_dwUnparsed - place.dwOffset && place.dwNeeded <= limit) {
      *start = place.dwOffset;
      *needed = place.dwNeeded;
      return true;
    }
  }
  return false;
}

void CBaseStream::DropScanned(DWORD count) {
  DWORD kept = 0;
  for (DWORD i = 0; i < m_dwUndecided; ++i) {
    if (m_undecided[i].dwOffset >= count)
      m_undecided[kept++] = UNDECIDED_PLACE{m_undecided[i].dwOffset - count, m_undecided[i].dwNeeded};
  }
  m_dwUndecided = kept;
  m_dwScanFrontier -= std::min(m_dwScanFrontier, count);
  // Still no more than the nearest place that the bytes may decide.
  if (m_llScanDecides != kNothingDecides) m_llScanDecides -= std::min<ULONGLONG>(m_llScanDecides, count);
}

void CBaseStream::ClipScan(DWORD count) {
  // Fewer bytes cannot make a frame of a place that had more: only the
  // places beyond the end go.
  DWORD kept = 0;
  while (kept < m_dwUndecided && m_undecided[kept].dwOffset < count) ++kept;
  m_dwUndecided = kept;
  m_dwScanFrontier = std::min(m_dwScanFrontier, count);
}

void CBaseStream::ForgetScan() {
  m_dwScanFrontier = 0;
  m_dwUndecided = 0;
  m_llScanDecides = kNothingDecides;
}

bool CBaseStream::GrowInput(DWORD needed) {
  // Grow at least twofold so a run of large frames grows rarely.
  const DWORD size = std::min(std::max(needed, m_dwInputSize * 2), MaxFrameLength());
  auto *grown = static_cast<BYTE *>(BufferPoolAlloc(size));
  if (grown == nullptr) return false;
  std::memcpy(grown, m_pInput + m_dwReadOffset, m_dwUnparsed);
  BufferPoolFree(m_pInput, m_dwInputSize);
  m_llInputPosition += m_dwReadOffset;
  m_pInput = grown;
  m_dwInputSize = size;
  m_dwReadOffset = 0;
  return true;
}

LONG CBaseStream::GetFrame(STREAM_FRAME **out) {
  SectionLock lock(m_queueLock);
  if (m_frames.empty()) return DEMUX_E_NO_FRAME;
  STREAM_FRAME *frame = m_frames.front();
  m_frames.pop_front();
  if (IsVideoType(frame->dwFrameType))
    --m_dwQueuedVideo;
  else
    --m_dwQueuedAudio;
  *out = frame;
  return 0;
}

LONG CBaseStream::ReleaseFrame(STREAM_FRAME *frame) {
  FreeFrame(frame);
  return 0;
}

LONG CBaseStream::Seek(ULONGLONG) { return DEMUX_E_UNSUPPORTED; }

LONG CBaseStream::GetQueuedCount(DWORD *video, DWORD *audio) {
  *video = m_dwQueuedVideo;
  *audio = m_dwQueuedAudio;
  return 0;
}

LONG CBaseStream::PackFrame(const STREAM_FRAME *frame, BYTE **header, DWORD *size) {
  switch (frame->dwFrameType) {
    case FRAME_TYPE_AUDIO:
      return PackAudioFrame(frame, header, size);
    case FRAME_TYPE_I:
    case FRAME_TYPE_P:
    case FRAME_TYPE_B:
    case FRAME_TYPE_E:
      return PackVideoFrame(frame, header, size);
    default:
      return DEMUX_E_BAD_VALUE;
  }
}

LONG CBaseStream::FreeBuffer(void *block, DWORD size) {
  BufferPoolFree(block, size);
  return 0;
}

LONG CBaseStream::GetStatus(DEMUX_STATUS *status) {
  *status = m_status;
  status->dwSize = sizeof(DEMUX_STATUS);
  return 0;
}

STREAM_FRAME *CBaseStream::AllocFrame() {
  auto *frame = static_cast<STREAM_FRAME *>(BufferPoolAlloc(sizeof(STREAM_FRAME)));
  if (frame != nullptr) {
    *frame = STREAM_FRAME{};
    frame->dwSize = sizeof(STREAM_FRAME);
  }
  return frame;
}

void CBaseStream::FreeFrame(STREAM_FRAME *frame) {
  if (frame == nullptr) return;
  // Frames of scan mode hold no bytes.
  if (!m_bScanMode) {
    if (frame->pBuffer + frame->nHeaderLen == frame->pPayload) {
      BufferPoolFree(frame->pBuffer, size_t(frame->nHeaderLen) + frame->nPayloadLen);
    } else {
      BufferPoolFree(frame->pBuffer, frame->nHeaderLen);
      BufferPoolFree(frame->pPayload, frame->nPayloadLen);
    }
  }
  // Every frame that carries items gives them back, whatever its type.
  if (frame->pOsdItems != nullptr) BufferPoolFree(frame->pOsdItems, size_t(frame->byOsdCount) * sizeof(OSD_ITEM));
  BufferPoolFree(frame, sizeof(STREAM_FRAME));
}

const BYTE *CBaseStream::FindText(const char *text, const BYTE *data, DWORD length) {
  if (text == nullptr || *text == '\0' || data == nullptr || length == 0) return nullptr;
  return static_cast<const BYTE *>(memmem(data, length, text, std::strlen(text)));
}

const BYTE *CBaseStream::FindWord(DWORD value, const BYTE *data, DWORD length) {
  if (data == nullptr || length < 4) return nullptr;
  BYTE bytes[4];
  stream_bytes::WriteU32(bytes, value);
  return static_cast<const BYTE *>(memmem(data, length, bytes, sizeof bytes));
}

DWORD CBaseStream::Parse(const BYTE *data, DWORD length, ULONGLONG position) {
  DWORD consumed = 0;  // the end of the last frame found
  DWORD kept = 0;
  ULONGLONG decides = kNothingDecides;
  const auto keep = [&](const UNDECIDED_PLACE &place) {
    m_undecided[kept++] = place;
    decides = std::min(decides, ULONGLONG(place.dwOffset) + place.dwNeeded);
  };
  // The places tested before that the bytes there now may decide, in order;
  // they all lie before the frontier.
  DWORD i = 0;
  if (length < m_llScanDecides) {
    kept = i = m_dwUndecided;
    decides = m_llScanDecides;
  }
  bool stalled = false;
  for (; i < m_dwUndecided; ++i) {
    const UNDECIDED_PLACE place = m_undecided[i];
    if (place.dwOffset < consumed) continue;  // inside a frame found now
    if (ULONGLONG(place.dwOffset) + place.dwNeeded > length) {
      keep(place);
      continue;
    }
    DWORD end = 0;
    const PlaceResult result = ScanPlace(data, length, place.dwOffset, position, &end);
    if (result == PlaceResult::kNoBlock) {
      stalled = true;
      break;
    }
    if (result == PlaceResult::kFrame) {
      consumed = end;
      continue;
    }
    const DWORD needed = UndecidedLength(data + place.dwOffset, length - place.dwOffset);
    if (needed != 0) keep(UNDECIDED_PLACE{place.dwOffset, needed});
  }
  if (stalled) {
    // A frame recognised but not built (no pool block) is left in the
    // buffer for the next input rather than retried here without end.
    while (i < m_dwUndecided) keep(m_undecided[i++]);
    m_dwScanFrontier = std::max(m_dwScanFrontier, consumed);
  } else {
    // Then the places never tested.
    DWORD offset = std::max(m_dwScanFrontier, consumed);
    while (offset < length) {
      offset += SkipNonFrameBytes(data + offset, length - offset);
      if (offset >= length) break;
      DWORD end = 0;
      const PlaceResult result = ScanPlace(data, length, offset, position, &end);
      if (result == PlaceResult::kNoBlock) break;
      if (result == PlaceResult::kFrame) {
        offset = consumed = end;
        continue;
      }
      const DWORD needed = UndecidedLength(data + offset, length - offset);
      if (needed != 0) {
        if (kept == kMaxUndecidedPlaces) break;  // tested again with the next input
        keep(UNDECIDED_PLACE{offset, needed});
      }
      ++offset;
    }
    m_dwScanFrontier = std::min(offset, length);
  }
  m_dwUndecided = kept;
  m_llScanDecides = decides;
  // The bytes up to the end of the last frame are consumed, those before the
  // first frame with it; the record follows the bytes that stay.
  if (consumed != 0) DropScanned(consumed);
  return consumed;
}

CBaseStream::PlaceResult CBaseStream::ScanPlace(const BYTE *data, DWORD length, DWORD offset, ULONGLONG position,
                                                DWORD *end) {
  const BYTE *at = data + offset;
  const DWORD available = length - offset;
  STREAM_FRAME *frame = nullptr;
  if (IsVideoFrame(at, available))
    frame = ParseVideoFrame(at, available, position + offset);
  else if (IsAudioFrame(at, available))
    frame = ParseAudioFrame(at, available);
  else
    return PlaceResult::kNoFrame;
  if (frame == nullptr) return PlaceResult::kNoBlock;
  // Read before queueing: from then on the consumer may take and free it.
  *end = offset + frame->nHeaderLen + frame->nPayloadLen;
  UpdateStatistics(frame);
  QueueFrame(frame);
  return PlaceResult::kFrame;
}

void CBaseStream::QueueFrame(STREAM_FRAME *frame) {
  SectionLock lock(m_queueLock);
  m_frames.push_back(frame);
  if (IsVideoType(frame->dwFrameType))
    ++m_dwQueuedVideo;
  else
    ++m_dwQueuedAudio;
}

void CBaseStream::UpdateStatistics(const STREAM_FRAME *frame) {
  switch (frame->dwFrameType) {
    case FRAME_TYPE_AUDIO:
      ++m_status.dwAudioFrames;
      return;
    case FRAME_TYPE_I:
      ++m_status.dwVideoI;
      break;
    case FRAME_TYPE_P:
      ++m_status.dwVideoP;
      break;
    case FRAME_TYPE_B:
      ++m_status.dwVideoB;
      break;
    case FRAME_TYPE_E:
      ++m_status.dwVideoE;
      break;
    default:
      return;
  }
  if (m_dwLastVideoTimeStamp != 0 && frame->dwTimeStamp >= m_dwLastVideoTimeStamp)
    m_status.dwSpanTime += std::min(frame->dwTimeStamp - m_dwLastVideoTimeStamp, kSpanGapCap);
  m_dwLastVideoTimeStamp = frame->dwTimeStamp;
}

LONG CBaseStream::PackAudioFrame(const STREAM_FRAME *, BYTE **, DWORD *) { return DEMUX_E_UNSUPPORTED; }
LONG CBaseStream::PackVideoFrame(const STREAM_FRAME *, BYTE **, DWORD *) { return DEMUX_E_UNSUPPORTED; }

DWORD CBaseStream::SkipNonFrameBytes(const BYTE *, DWORD) { return 0; }
DWORD CBaseStream::UndecidedLength(const BYTE *, DWORD length) { return length + 1; }
DWORD CBaseStream::MaxFrameLength() const { return kStreamInputBufferSize; }

DWORD CBaseStream::SkipToWords(const BYTE *data, DWORD length, const DWORD *words, size_t count) {
  constexpr size_t kMaxWords = 2;
  count = std::min(count, kMaxWords);
  const BYTE *end = data + length;
  // Where each word's first byte comes next; searched again only once the
  // scan has passed it, so a byte that is frequent for one word does not
  // make the search for the other start over each time.
  const BYTE *next[kMaxWords] = {};
  const BYTE *at = data;
  while (at < end) {
    const BYTE *first = end;
    for (size_t i = 0; i < count; ++i) {
      if (next[i] < at) {
        const auto *found = static_cast<const BYTE *>(std::memchr(at, BYTE(words[i]), size_t(end - at)));
        next[i] = found != nullptr ? found : end;
      }
      first = std::min(first, next[i]);
    }
    if (first == end) break;
    for (size_t i = 0; i < count; ++i)
      if (stream_bytes::MayBeginWord(first, DWORD(end - first), words[i])) return DWORD(first - data);
    at = first + 1;
  }
  return length;
}

DWORD CBaseStream::NeededBeyond(ULONGLONG needed, DWORD length) {
  return needed > length && needed <= 0xFFFFFFFFull ? DWORD(needed) : 0;
}

STREAM_FRAME *CBaseStream::CopyFrame(const BYTE *data, DWORD headerLength, DWORD payloadLength) {
  STREAM_FRAME *frame = AllocFrame();
  if (frame == nullptr) return nullptr;
  frame->nHeaderLen = headerLength;
  frame->nPayloadLen = payloadLength;
  if (m_bScanMode) return frame;
  const size_t total = size_t(headerLength) + payloadLength;
  auto *block = static_cast<BYTE *>(BufferPoolAlloc(total));
  if (block == nullptr) {
    BufferPoolFree(frame, sizeof(STREAM_FRAME));
    return nullptr;
  }
  std::memcpy(block, data, total);
  frame->pBuffer = block;
  frame->pPayload = block + headerLength;
  return frame;
}

void CBaseStream::AttachOsdItems(STREAM_FRAME *frame) {
  const size_t count = std::min<size_t>(m_osdItems.size(), kMaxOsdItems);
  if (count == 0 || m_bScanMode) return;
  auto *items = static_cast<OSD_ITEM *>(BufferPoolAlloc(count * sizeof(OSD_ITEM)));
  if (items == nullptr) return;  // the frame goes without its items
  for (size_t i = 0; i < count; ++i) items[i] = *m_osdItems[i];
  frame->pOsdItems = items;
  frame->byOsdCount = BYTE(count);
}

void CBaseStream::SetInfo(DWORD version, const void *head, size_t length) {
  m_info = STREAM_INFO{};
  m_info.dwSize = sizeof(STREAM_INFO);
  m_info.dwVersion = version;
  if (length != 0) std::memcpy(m_info.szHead, head, std::min(length, sizeof m_info.szHead));
}

OSD_ITEM *CBaseStream::AllocOsdItem() {
  auto *item = static_cast<OSD_ITEM *>(BufferPoolAlloc(sizeof(OSD_ITEM)));
  if (item != nullptr) std::memset(item, 0, sizeof(OSD_ITEM));
  return item;
}

void CBaseStream::FreeOsdItem(OSD_ITEM *item) { BufferPoolFree(item, sizeof(OSD_ITEM)); }

void CBaseStream::ClearOsdItems() {
  for (OSD_ITEM *item : m_osdItems) FreeOsdItem(item);
  m_osdItems.clear();
}
