/*
 * Parses a whole image whose first 32 KiB hold 8192 little-endian table entries, each with a kind
 * in its top 4 bits and a byte offset into the image in its low 28 bits. InputData walks the table
 * once under the input lock, copies each video or audio frame it points at into pool blocks, and
 * appends it to the shared frame queue under the queue lock. Frames are never removed: GetFrame
 * hands them out by advancing a cursor, Seek moves that cursor, and ReleaseFrame and Reset do
 * nothing. One image is taken until Close.
 */
#include "korvex/formats/stream_rook.h"

#include <algorithm>
#include <cstring>

#include "korvex/formats/le_bytes.h"

using stream_bytes::FourCc;
using stream_bytes::ReadU16;
using stream_bytes::ReadU32;

namespace {

constexpr DWORD kTableEntries = 8192;
constexpr DWORD kTableLength = kTableEntries * 4;
constexpr DWORD kMaxImageLength = 0x10000000;  // 256 MiB
constexpr DWORD kAudioFrameLength = 120;
constexpr DWORD kMinVideoLength = 32;
constexpr DWORD kMaxVideoLength = 32768;
constexpr WORD kPictureWidth = 352;
constexpr WORD kPictureHeight = 288;
constexpr DWORD kFrameInterval = 40;  // ms

enum Kind : DWORD { kAudio = 0x4, kPFrame = 0x8, kKeyFrame = 0xC };

// For example, the entry 0xC0008000 has kind 0xC, a key frame, and offset 0x8000, the byte right
// after the table.
DWORD KindOf(DWORD entry) { return entry >> 28; }
DWORD OffsetOf(DWORD entry) { return entry & 0x0FFFFFFF; }
// An entry of kind 0 or offset 0 ends the walk, and no entry after it is read.
bool EndsTable(DWORD entry) { return KindOf(entry) == 0 || OffsetOf(entry) == 0; }

// The length of the video frame at `offset`, 0 when it does not lie within
// the image or its length word is out of range.
DWORD VideoLength(const BYTE *image, DWORD length, DWORD offset) {
  if (ULONGLONG(offset) + 2 > length) return 0;
  // The low two bits of the length word are cleared: a word of 0x0103 gives a 256-byte frame.
  const DWORD frameLength = ReadU16(image + offset) & 0xFFFC;
  if (frameLength < kMinVideoLength || frameLength > kMaxVideoLength) return 0;
  // Summed in 64 bits, so a large offset cannot wrap below the image length.
  return ULONGLONG(offset) + frameLength <= length ? frameLength : 0;
}

}  // namespace

LONG CStreamRook::Open(const BYTE *data, DWORD length) {
  // The probe must hold the whole table plus the first word after it.
  if (length < kTableLength + 4) return DEMUX_E_UNSUPPORTED;
  const DWORD first = ReadU32(data);
  const DWORD firstChunk = ReadU32(data + kTableLength);
  // The first entry must point right after the table with kind key frame, P frame or audio, and
  // the word there must not be a 00dc or 00db chunk id. Data failing this goes on to the later
  // formats in the probe order.
  const bool rook = (first == 0xC0008000 || first == 0x80008000 || first == 0x40008000) &&
                    firstChunk != FourCc("00dc") && firstChunk != FourCc("00db");
  if (!rook) return DEMUX_E_FAIL;
  SetInfo(STREAM_VERSION_ROOK, nullptr, 0);  // the format has no head
  return CBaseStream::Open(data, length);
}

LONG CStreamRook::Close() {
  // After the base Reset, puts the cursor at the queue's end and clears m_loaded. GetFrame then
  // answers DEMUX_E_NO_FRAME, and a new image may be loaded.
  CBaseStream::Reset();
  m_info = STREAM_INFO{};
  SectionLock lock(m_queueLock);
  m_cursor = m_frames.size();
  // Video numbering restarts at 0 with the next image.
  m_frameCounter = -1;
  m_loaded = false;
  return 0;
}

LONG CStreamRook::Reset() { return 0; }
LONG CStreamRook::ReleaseFrame(STREAM_FRAME *) { return 0; }
LONG CStreamRook::EnableScanMode() { return DEMUX_E_UNSUPPORTED; }

LONG CStreamRook::InputData(const STREAM_INPUT *input) {
  if (input->dwLength > kMaxImageLength) return DEMUX_E_BAD_VALUE;
  // A second image is refused until Close clears m_loaded.
  if (m_loaded) return DEMUX_E_UNSUPPORTED;
  const LONGLONG started = PerformanceCounter();
  {
    SectionLock lock(m_inputLock);
    Parse(input->pData, input->dwLength, 0);
  }
  AddParseTime(started);
  SectionLock lock(m_queueLock);
  // m_loaded is set last and under the queue lock, so a consumer sees it only once every frame is
  // queued and the cursor is at the start.
  m_cursor = 0;
  m_loaded = true;
  return 0;
}

DWORD CStreamRook::EntryAt(const BYTE *image, ULONGLONG index) const { return ReadU32(image + 4 * index); }

DWORD CStreamRook::Parse(const BYTE *image, DWORD length, ULONGLONG) {
  // An image shorter than the table holds only the entries it has.
  const DWORD entries = std::min(kTableEntries, length / 4);
  // m_entry is a member because IsVideoFrame, IsAudioFrame and ParseAudioFrame read the current
  // entry through it, not through an argument.
  for (m_entry = 0; m_entry < entries && !EndsTable(EntryAt(image, m_entry)); ++m_entry) {
    STREAM_FRAME *frame = nullptr;
    if (IsVideoFrame(image, length))
      frame = ParseVideoFrame(image, length, m_entry);
    else if (IsAudioFrame(image, length))
      frame = ParseAudioFrame(image, length);
    if (frame == nullptr) continue;  // not a frame, or no pool block: left out
    SectionLock lock(m_queueLock);
    m_frames.push_back(frame);
    // Per-kind counts of queued frames, later lowered by GetFrame and rebuilt by Seek.
    ++(frame->dwFrameType == FRAME_TYPE_AUDIO ? m_dwQueuedAudio : m_dwQueuedVideo);
    UpdateStatistics(frame);
  }
  return length;
}

BOOL CStreamRook::IsVideoFrame(const BYTE *image, DWORD length) {
  const DWORD entry = EntryAt(image, m_entry);
  return (KindOf(entry) == kKeyFrame || KindOf(entry) == kPFrame) && VideoLength(image, length, OffsetOf(entry)) != 0;
}

BOOL CStreamRook::IsAudioFrame(const BYTE *image, DWORD length) {
  const DWORD entry = EntryAt(image, m_entry);
  // An audio frame is a fixed 120 bytes and must end inside the image.
  return KindOf(entry) == kAudio && ULONGLONG(OffsetOf(entry)) + kAudioFrameLength <= length;
}

STREAM_FRAME *CStreamRook::CopyPayload(const BYTE *bytes, DWORD length) {
  STREAM_FRAME *frame = AllocFrame();
  if (frame == nullptr) return nullptr;
  auto *block = static_cast<BYTE *>(BufferPoolAlloc(length));
  // The frame record is given back when no payload block can be had.
  if (block == nullptr) {
    FreeFrame(frame);
    return nullptr;
  }
  std::memcpy(block, bytes, length);
  frame->pPayload = block;
  // The payload gets a pool block of its own, apart from the frame record.
  frame->nPayloadLen = length;
  return frame;
}

STREAM_FRAME *CStreamRook::ParseVideoFrame(const BYTE *image, DWORD length, ULONGLONG index) {
  const DWORD entry = EntryAt(image, index);
  const DWORD offset = OffsetOf(entry);
  STREAM_FRAME *frame = CopyPayload(image + offset, VideoLength(image, length, offset));
  if (frame == nullptr) return nullptr;
  // Counted only after the copy succeeds, so frames left out take no number. The first video frame
  // is 0 at 0 ms; the third is 2 at 80 ms.
  ++m_frameCounter;
  frame->dwFrameType = KindOf(entry) == kKeyFrame ? FRAME_TYPE_I : FRAME_TYPE_P;
  frame->dwCodec = VIDEO_CODEC_MPEG4;
  frame->wWidth = kPictureWidth;
  frame->wHeight = kPictureHeight;
  // The byte offset from the table entry, which Seek compares against.
  frame->llPosition = offset;
  frame->dwFrameNumber = DWORD(m_frameCounter);
  frame->dwTimeStamp = DWORD(m_frameCounter) * kFrameInterval;
  return frame;
}

STREAM_FRAME *CStreamRook::ParseAudioFrame(const BYTE *image, DWORD) {
  STREAM_FRAME *frame = CopyPayload(image + OffsetOf(EntryAt(image, m_entry)), kAudioFrameLength);
  if (frame == nullptr) return nullptr;
  frame->dwFrameType = FRAME_TYPE_AUDIO;
  frame->dwCodec = AUDIO_CODEC_G722;
  return frame;
}

LONG CStreamRook::GetFrame(STREAM_FRAME **out) {
  SectionLock lock(m_queueLock);
  if (!m_loaded || m_cursor >= m_frames.size()) return DEMUX_E_NO_FRAME;
  STREAM_FRAME *frame = m_frames[m_cursor++];
  // The frame leaves the queued count but stays in m_frames, so the counts cover only frames at or
  // after the cursor.
  --(frame->dwFrameType == FRAME_TYPE_AUDIO ? m_dwQueuedAudio : m_dwQueuedVideo);
  *out = frame;  // still queued: the parser owns it
  return 0;
}

LONG CStreamRook::Seek(ULONGLONG position) {
  if (!m_loaded) return DEMUX_E_UNSUPPORTED;
  SectionLock lock(m_queueLock);
  // Audio frames are never a seek target. The cursor lands on the first video frame in queue order
  // whose offset is at least position, skipping any audio before it.
  const auto found = std::find_if(m_frames.begin(), m_frames.end(), [position](const STREAM_FRAME *frame) {
    return frame->dwFrameType != FRAME_TYPE_AUDIO && frame->llPosition >= position;
  });
  m_cursor = size_t(found - m_frames.begin());
  RecountFromCursor();
  // With no such frame, the cursor rests at the end, both counts drop to zero and
  // DEMUX_E_BAD_VALUE comes back.
  return found == m_frames.end() ? DEMUX_E_BAD_VALUE : 0;
}

void CStreamRook::RecountFromCursor() {
  m_dwQueuedVideo = 0;
  m_dwQueuedAudio = 0;
  for (size_t i = m_cursor; i < m_frames.size(); ++i)
    ++(m_frames[i]->dwFrameType == FRAME_TYPE_AUDIO ? m_dwQueuedAudio : m_dwQueuedVideo);
}

LONG CStreamRook::GetQueuedCount(DWORD *video, DWORD *audio) {
  // Before an image is loaded, there is no queue to count.
  if (!m_loaded) return DEMUX_E_NO_FRAME;
  return CBaseStream::GetQueuedCount(video, audio);
}
