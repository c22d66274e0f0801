/*
 * Recognizes and parses V10 recorder chunks for the base stream's frame loop. Open picks one of
 * four variants, first by a magic text found anywhere in the data, else by the codec pair of the
 * first video chunk, and allocates three pool records. Each recognition call (IsVideoFrame,
 * IsAudioFrame, UndecidedLength) fills the candidate or the audio header through VideoNeeded or
 * AudioNeeded. The matching Parse method then builds the frame from that record, so a Parse call
 * relies on the test just made on the same bytes. Accepted video headers carry their on-screen
 * lines into the kept header, from which UpdateOsd rebuilds the on-screen items for each video
 * frame.
 */
#include "korvex/formats/stream_v10.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "korvex/formats/le_bytes.h"
#include "korvex/formats/osd_time.h"
#include "platform/kernel/text.h"

using stream_bytes::FourCc;
using stream_bytes::MayBeginWord;
using stream_bytes::ReadU32;

namespace {

constexpr DWORD kVideoChunk = FourCc("00dc");
constexpr DWORD kAudioChunk = FourCc("00db");
// Both ids for SkipToWords; the count 2 passed there must match this array's length.
constexpr DWORD kChunkIds[] = {kVideoChunk, kAudioChunk};
// Bytes VideoNeeded asks for before it reads the header length, and the room Open's variant scan
// wants after a video id.
constexpr DWORD kMinChunk = 32;
constexpr DWORD kAudioHeaderLength = 12;
// Largest payload accepted for the codec pair (1,2); a larger stated length rejects the chunk
// instead of making the reader wait for it.
constexpr DWORD kMaxMpeg4Payload = 0x40000;
// Longest text AppendTextLine converts; a line stating more shows nothing.
constexpr DWORD kMaxTextBytes = 127;

// Ties a magic text to a variant number and to the head text handed to SetInfo.
struct Variant {
  const char *magic;
  DWORD number;
  const char *head;
};
// Order matters: Open takes the first entry whose magic occurs anywhere in the data. Two magics
// share number 1, and HeadOf returns the first entry's head for it.
const Variant kVariants[] = {
    {"QVTKBMTW", 4, "QVTKBMTW"}, {"QVTKIPCA", 3, "QVTKIPCA"}, {"QVTKBMWH", 2, "QVTKBMWH"},
    {"QVTKBMW ", 1, "QVTKBMW "}, {"APIS", 1, "QVTKBMW "},
};
// A number not in the table gives an empty head; Open returns before SetInfo when no variant was
// found.
const char *HeadOf(DWORD variant) {
  for (const Variant &v : kVariants)
    if (v.number == variant) return v.head;
  return "";
}

// The variant a first video chunk's codec pair tells, or 0.
DWORD VariantOfPair(DWORD a, DWORD b) {
  if (a == 3 && b == 2) return 4;
  if (a == 3 && b == 1) return 3;
  if (a == 3 && b == 0) return 2;
  // Codec A of 1 or 2 with B of 2, the two MPEG-4 pairs in VideoCodecOf, both mean variant 1.
  if ((a == 1 || a == 2) && b == 2) return 1;
  return 0;
}

bool IsChunkId(DWORD word) { return word == kVideoChunk || word == kAudioChunk; }

// A chunk is followed by the next chunk id, directly or after 4 fill bytes:
// the 8 bytes at `end`, the chunk's end, tell.
constexpr DWORD kNextChunkReach = 8;
// Reads 8 bytes from `end`; callers pass data + needed - 8 only after checking needed <= length,
// so both words lie in the data.
bool NextChunkFollows(const BYTE *end) { return IsChunkId(ReadU32(end)) || IsChunkId(ReadU32(end + 4)); }

DWORD AudioCodecOf(DWORD a, DWORD b) {
  if (a == 1 && b == 1) return AUDIO_CODEC_G722;
  // Pairs (1,2) and (3,1) both map to G.711 A-law; any other unlisted pair gives codec 0.
  if ((a == 1 && b == 2) || (a == 3 && b == 1)) return AUDIO_CODEC_G711A;
  if (a == 1 && b == 3) return AUDIO_CODEC_G726;
  return 0;
}

// Kinds above 2 give frame type 0.
DWORD FrameTypeOf(DWORD kind) {
  switch (kind) {
    case 0: return FRAME_TYPE_I;
    case 1: return FRAME_TYPE_P;
    case 2: return FRAME_TYPE_B;
    default: return 0;
  }
}

// Recorders state a few picture sizes that are not the picture they send.
void CorrectSize(WORD &width, WORD &height) {
  // E.g. 1920x1088 becomes 1920x1080, and 352x576 becomes 704x288: the width doubles and the
  // height halves, keeping the pixel count.
  if (width == 1920 && (height == 1072 || height == 1088)) {
    height = 1080;
  } else if (width == 1920 && height == 1056) {
    height = 1072;
  } else if (width == 176 && height == 128) {
    height = 120;
  } else if (width == 352 && (height == 576 || height == 480)) {
    width = 704;
    height /= 2;
  }
}

// Indexed by the low 3 bits of a named weekday, 1 to 7; entry 0 is never printed because
// AppendTimeItem rejects a named weekday of 0.
const char *const kChineseWeekdays[8] = {"", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};

// Checks each field's range only, not month lengths, and not the year.
bool CalendarInRange(const SYSTEMTIME &t) {
  return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wHour <= 23 && t.wMinute <= 59 &&
         t.wSecond <= 59;
}

template <class T>
T *AllocRecord() {
  // The record is zeroed, so a fresh header starts with no lines and OSD mode 0; a failed
  // allocation returns null, which Open reports as out of memory.
  auto *record = static_cast<T *>(BufferPoolAlloc(sizeof(T)));
  if (record != nullptr) std::memset(record, 0, sizeof(T));
  return record;
}

}  // namespace

CStreamV10::~CStreamV10() { FreeHeaders(); }

// Nulls the pointers after freeing, so Open's null checks allocate fresh records after a Close.
void CStreamV10::FreeHeaders() {
  BufferPoolFree(m_pCandidate, sizeof(V10_VIDEO_HEADER));
  BufferPoolFree(m_pVideoHeader, sizeof(V10_VIDEO_HEADER));
  BufferPoolFree(m_pAudioHeader, sizeof(V10_AUDIO_HEADER));
  m_pCandidate = nullptr;
  m_pVideoHeader = nullptr;
  m_pAudioHeader = nullptr;
}

LONG CStreamV10::Open(const BYTE *data, DWORD length) {
  DWORD variant = 0;
  for (const Variant &v : kVariants) {
    if (FindText(v.magic, data, length) != nullptr) {
      variant = v.number;
      break;
    }
  }
  // Else the codec pair of the first video chunk with a whole header's room.
  const DWORD searched = length >= kMinChunk ? length - kMinChunk + 4 : 0;
  // Each found id is tried until one gives a known pair; bits 7-6 of at[4] are codec A and bits
  // 5-4 codec B, e.g. 0xE0 gives pair (3,2) and variant 4.
  for (const BYTE *at = FindWord(kVideoChunk, data, searched); variant == 0 && at != nullptr;
       at = FindWord(kVideoChunk, at + 1, DWORD(data + searched - at - 1)))
    variant = VariantOfPair(at[4] >> 6, (at[4] >> 4) & 3);
  if (variant == 0) return DEMUX_E_UNSUPPORTED;
  m_variant = variant;
  // Every head in the table is 8 characters long.
  SetInfo(STREAM_VERSION_ONE, HeadOf(variant), 8);
  // Records surviving an earlier Open without Close are reused with their old contents.
  if (m_pCandidate == nullptr) m_pCandidate = AllocRecord<V10_VIDEO_HEADER>();
  if (m_pVideoHeader == nullptr) m_pVideoHeader = AllocRecord<V10_VIDEO_HEADER>();
  if (m_pAudioHeader == nullptr) m_pAudioHeader = AllocRecord<V10_AUDIO_HEADER>();
  if (m_pCandidate == nullptr || m_pVideoHeader == nullptr || m_pAudioHeader == nullptr) return DEMUX_E_NO_MEMORY;
  return CBaseStream::Open(data, length);
}

LONG CStreamV10::Close() {
  {
    SectionLock lock(m_inputLock);
    // Freed while holding the input lock that Reset also takes, before the base class closes.
    FreeHeaders();
  }
  return CBaseStream::Close();
}

LONG CStreamV10::Reset() {
  {
    SectionLock lock(m_inputLock);
    // Forgetting the line count hides the kept lines until the next key frame sets it again.
    m_wLineCount = 0;
  }
  return CBaseStream::Reset();
}

DWORD CStreamV10::VideoCodecOf(const V10_VIDEO_HEADER &header) const {
  const DWORD a = header.byCodecA, b = header.byCodecB;
  if (a == 3 && b == 2) return VIDEO_CODEC_H264_V5;
  if (a == 3 && b == 1) return VIDEO_CODEC_H264_V4;
  // Pair (3,0) depends on the variant: variant 4 reads it as the V5 H.264 codec, the others as
  // plain H.264. Unknown pairs give 0.
  if (a == 3 && b == 0) return m_variant == 4 ? VIDEO_CODEC_H264_V5 : VIDEO_CODEC_H264;
  if (a == 2 && b == 2) return VIDEO_CODEC_MPEG4_ISO;
  if (a == 1 && b == 2) return VIDEO_CODEC_MPEG4;
  return 0;
}

ULONGLONG CStreamV10::VideoNeeded(const BYTE *data, DWORD length) {
  if (m_pCandidate == nullptr) return 0;
  // With fewer than 4 bytes, asks for 4 only if they could begin the video id.
  if (length < 4) return MayBeginWord(data, length, kVideoChunk) ? 4 : 0;
  if (ReadU32(data) != kVideoChunk) return 0;
  if (length < kMinChunk) return kMinChunk;
  // The header length is bits 6-19 of the big-endian 24-bit value in bytes 4-6, which skips the
  // codec bits; e.g. E0 08 00 gives 0xE00800 >> 6 & 0x3FFF = 32.
  const DWORD headerLength = (DWORD(data[4]) << 16 | DWORD(data[5]) << 8 | data[6]) >> 6 & 0x3FFF;
  if (headerLength == 0) return 0;
  // The whole header is asked for before parsing, so the candidate is not touched until it is
  // there.
  if (headerLength > length) return headerLength;
  V10_VIDEO_HEADER &header = *m_pCandidate;
  // Parsing overwrites the candidate even when the chunk is then rejected; only ParseVideoFrame
  // copies lines into the kept header.
  if (ParseV10VideoHeader(data, headerLength, header) != kV10Read) return 0;
  if (header.byCodecA == 1 && header.byCodecB == 2 && header.dwPayloadLength > kMaxMpeg4Payload) return 0;
  // Summed in 64 bits so a large payload length cannot wrap; e.g. header 32 and payload 1000 need
  // 1040 bytes, the last 8 for NextChunkFollows.
  return ULONGLONG(headerLength) + header.dwPayloadLength + kNextChunkReach;
}

ULONGLONG CStreamV10::AudioNeeded(const BYTE *data, DWORD length) {
  if (m_pAudioHeader == nullptr) return 0;
  if (length < 4) return MayBeginWord(data, length, kAudioChunk) ? 4 : 0;
  if (ReadU32(data) != kAudioChunk) return 0;
  if (length < kAudioHeaderLength) return kAudioHeaderLength;
  V10_AUDIO_HEADER &header = *m_pAudioHeader;
  // Audio headers have a fixed 12-byte length; a header stating another length is not audio.
  if (ParseV10AudioHeader(data, length, header) != kV10Read || header.dwHeaderLength != kAudioHeaderLength) return 0;
  return ULONGLONG(kAudioHeaderLength) + header.dwPayloadLength + kNextChunkReach;
}

BOOL CStreamV10::IsVideoFrame(const BYTE *data, DWORD length) {
  const ULONGLONG needed = VideoNeeded(data, length);
  // A chunk counts only when it is whole and another chunk id follows it, directly or after 4 fill
  // bytes.
  return needed != 0 && needed <= length && NextChunkFollows(data + needed - kNextChunkReach);
}

BOOL CStreamV10::IsAudioFrame(const BYTE *data, DWORD length) {
  const ULONGLONG needed = AudioNeeded(data, length);
  return needed != 0 && needed <= length && NextChunkFollows(data + needed - kNextChunkReach);
}

DWORD CStreamV10::SkipNonFrameBytes(const BYTE *data, DWORD length) {
  return SkipToWords(data, length, kChunkIds, 2);
}

// Both tests run; the one whose id does not match returns 0, so the maximum is the other's need.
DWORD CStreamV10::UndecidedLength(const BYTE *data, DWORD length) {
  // At most one of the two chunk ids begins here.
  return NeededBeyond(std::max(VideoNeeded(data, length), AudioNeeded(data, length)), length);
}

STREAM_FRAME *CStreamV10::ParseVideoFrame(const BYTE *data, DWORD, ULONGLONG position) {
  const V10_VIDEO_HEADER &header = *m_pCandidate;
  // The chunk's sizes come from the candidate filled when IsVideoFrame accepted these bytes.
  STREAM_FRAME *frame = CopyFrame(data, header.dwHeaderLength, header.dwPayloadLength);
  if (frame == nullptr) return nullptr;
  frame->dwFrameType = FrameTypeOf(header.byKind);
  frame->dwCodec = VideoCodecOf(header);
  frame->wWidth = header.wWidth;
  frame->wHeight = header.wHeight;
  // Only the frame's size is corrected; the candidate keeps the stated size.
  CorrectSize(frame->wWidth, frame->wHeight);
  frame->llPosition = position;
  frame->dwFrameNumber = header.dwFrameNumber;
  frame->dwTimeStamp = header.dwTimeStamp;
  frame->stTime = header.stTime;
  // The chunk is accepted: a header with lines replaces the kept ones.
  if (header.byOsdMode != 0) {
    m_pVideoHeader->byLineCount = header.byLineCount;
    std::copy_n(header.aLines, header.byLineCount, m_pVideoHeader->aLines);
  }
  // The OSD mode comes from every accepted header, even one with mode 0, while lines come from the
  // last header with a mode.
  m_pVideoHeader->byOsdMode = header.byOsdMode;
  UpdateOsd(*frame);
  AttachOsdItems(frame);
  return frame;
}

STREAM_FRAME *CStreamV10::ParseAudioFrame(const BYTE *data, DWORD) {
  const V10_AUDIO_HEADER &header = *m_pAudioHeader;
  STREAM_FRAME *frame = CopyFrame(data, kAudioHeaderLength, header.dwPayloadLength);
  if (frame == nullptr) return nullptr;
  frame->dwFrameType = FRAME_TYPE_AUDIO;
  frame->dwCodec = AudioCodecOf(header.byCodecA, header.byCodecB);
  return frame;
}

void CStreamV10::UpdateOsd(const STREAM_FRAME &frame) {
  const V10_VIDEO_HEADER &kept = *m_pVideoHeader;
  // The line count is refreshed only at key frames, so lines added by a later header show from the
  // next key frame on.
  if (frame.dwFrameType == FRAME_TYPE_I) m_wLineCount = kept.byLineCount;
  if (m_wLineCount == 0) return;
  // Whenever lines are due the list is rebuilt from the kept header for this frame.
  ClearOsdItems();
  // Lines kept since the last key frame may have become fewer.
  const DWORD lines = std::min<DWORD>(m_wLineCount, kept.byLineCount);
  if (lines == 0) return;
  // The first line's selector governs the whole set in modes 2 and 3.
  const BYTE selector = kept.aLines[0].bySelector;
  switch (kept.byOsdMode) {
    case 1:
      // Each line renders with the frame time; a line that renders nothing returns its item to the
      // pool, and a failed allocation stops the loop.
      for (DWORD i = 0; i < lines; ++i) {
        OSD_ITEM *item = AllocOsdItem();
        if (item == nullptr) return;
        if (RenderV10OsdLine(kept.aLines[i], frame.stTime, *item))
          m_osdItems.push_back(item);
        else
          FreeOsdItem(item);
      }
      break;
    case 2:
    case 3: {
      const bool mode3 = kept.byOsdMode == 3;
      // Mode 3 with selector 3 shows nothing. Otherwise the time shows unless the selector is 0 in
      // mode 3 or 1 in mode 2, and texts show unless it is 2; e.g. mode 2 with selector 2 shows
      // only the time.
      if (mode3 && selector == 3) break;
      if (mode3 ? selector != 0 : selector != 1) AppendTimeItem(kept.aLines[0], frame.stTime);
      if (selector != 2)
        for (DWORD i = 0; i < lines; ++i) AppendTextLine(kept.aLines[i]);
      break;
    }
    default:
      break;
  }
}

void CStreamV10::AppendTextLine(const V10_OSD_LINE &line) {
  // The smaller of the two counts is used; an empty text, one over 127 bytes or one starting with
  // a zero byte makes no item.
  const DWORD count = std::min<DWORD>(line.wByteCount, line.wStoredBytes);
  if (count == 0 || count > kMaxTextBytes || line.abBytes[0] == 0) return;
  WCHAR wide[OSD_TEXT_CHARS] = {};
  const int units = platform::RecordedTextToWide(reinterpret_cast<const char *>(line.abBytes), int(count), wide,
                                                 int(OSD_TEXT_CHARS - 1));
  // Room for conversion is one unit short of OSD_TEXT_CHARS; a result of 0 units makes no item.
  if (units == 0) return;
  OSD_ITEM *item = AllocOsdItem();
  if (item == nullptr) return;
  item->dwType = OSD_ITEM_TEXT;
  item->wX = line.wX;
  item->wY = line.wY;
  std::copy_n(wide, units, item->szText);
  m_osdItems.push_back(item);
}

void CStreamV10::AppendTimeItem(const V10_OSD_LINE &line0, const SYSTEMTIME &t) {
  const BYTE weekday = BYTE(t.wDayOfWeek);
  // Bit 3 of the day-of-week field asks for a weekday name and bits 0-2 pick it, e.g. 0x0B names
  // entry 3.
  const bool named = (weekday & 0x8) != 0;
  // A time the calendar cannot hold, or a weekday name that does not exist,
  // is not shown.
  if (!CalendarInRange(t) || (named && (weekday & 0x7) == 0)) return;
  char text[96];
  if (named)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %s", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, kChineseWeekdays[weekday & 0x7]);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
  OSD_ITEM *item = AllocOsdItem();
  if (item == nullptr) return;
  item->dwType = OSD_ITEM_TEXT;
  // The time item is placed by the first line's width and height fields, not its X and Y.
  item->wX = line0.wLineWidth;
  item->wY = line0.wLineHeight;
  CopyOsdText(text, item->szText, OSD_TEXT_CHARS);
  m_osdItems.push_back(item);
}
