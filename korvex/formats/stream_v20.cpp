/*
 * Recognizes and parses V20 frames: a sync word, then a header whose length and payload length are
 * bit fields of the second word, then the payload, with the next sync required right after for a
 * frame to count. The kind in that word's top 4 bits splits video from audio and picks the codec.
 * Video headers beyond the 20 fixed bytes hold on-screen blocks, which ParseOsdBlocks walks into
 * items. The time item's index and its block are kept so frames without new blocks re-render the
 * running time, and NextFrameType keeps state across frames to alternate E and P frames for kind
 * 5.
 */
#include "korvex/formats/stream_v20.h"

#include <algorithm>
#include <cstring>

#include "korvex/formats/le_bytes.h"
#include "korvex/formats/osd_time.h"
#include "korvex/formats/v20_time.h"
#include "platform/kernel/text.h"

using stream_bytes::FourCc;
using stream_bytes::ReadU32;

namespace {

constexpr DWORD kSyncBytes = FourCc("QVMS");  // payload length in bytes
constexpr DWORD kSyncWords = FourCc("MSV2");  // payload length in 4-byte units
constexpr DWORD kSyncs[] = {kSyncBytes, kSyncWords};
constexpr char kHead[] = "QVTKRVX ";
constexpr DWORD kFixedHeaderLength = 20;
constexpr DWORD kBlockWordLength = 4;
constexpr DWORD kTextOffset = 4;
constexpr DWORD kMaxTextBytes = 127;
constexpr DWORD kLongTimeBlockLength = 8;
constexpr DWORD kMaxFraction = 99;  // hundredths of a second

enum BlockKind : DWORD { kCodePageText = 0, kTimeBlock = 1, kUtf8Text = 2 };

bool IsSync(DWORD word) { return word == kSyncBytes || word == kSyncWords; }
// Word 1 layout: header length in bits 0-8, payload length in bits 9-27, kind in bits 28-31.
DWORD HeaderLength(DWORD d1) { return d1 & 0x1FF; }
DWORD KindOf(DWORD d1) { return d1 >> 28; }
ULONGLONG PayloadLength(DWORD d0, DWORD d1) {
  const ULONGLONG field = (d1 >> 9) & 0x7FFFF;
  // E.g. a field of 250 is 250 bytes after the byte sync and 1000 bytes after the word sync.
  return d0 == kSyncWords ? field * 4 : field;
}
// Word 2 holds the key flag in bits 0-1, width in bits 2-8, height in bits 9-15 (both in 16-pixel
// units) and hundredths in bits 25-31.
bool IsKey(DWORD d2) { return (d2 & 3) == 1; }
// Hundredths beyond 99 would give a second of more than 1000 ms.
DWORD FractionOf(DWORD d2) { return std::min(d2 >> 25, kMaxFraction); }

// Kinds 1, 2, 4 and 11 to 15 fall in neither set, so such frames are never recognized.
bool IsVideoKind(DWORD kind) { return kind == 3 || kind == 5 || kind == 7 || kind == 9; }
bool IsAudioKind(DWORD kind) { return kind == 0 || kind == 6 || kind == 8 || kind == 10; }

// Kind 10, and any value not listed, maps to G.726.
DWORD AudioCodecOf(DWORD kind) {
  switch (kind) {
    case 0: return AUDIO_CODEC_G722;
    case 6: return AUDIO_CODEC_PCM8;
    case 8: return AUDIO_CODEC_G711A;
    default: return AUDIO_CODEC_G726;
  }
}

// How many bytes from `data` the frame tests need: the frame and the next
// sync after it, or the fixed header while it is incomplete; 0 when no frame
// can start there.
ULONGLONG NeededBytes(const BYTE *data, DWORD length) {
  // With under 4 bytes, asks for 4 if they could begin either sync.
  if (length < 4)
    return stream_bytes::MayBeginWord(data, length, kSyncBytes) || stream_bytes::MayBeginWord(data, length, kSyncWords)
               ? 4
               : 0;
  const DWORD d0 = ReadU32(data);
  if (!IsSync(d0)) return 0;
  if (length < kFixedHeaderLength) return kFixedHeaderLength;
  const DWORD d1 = ReadU32(data + 4);
  const DWORD headerLength = HeaderLength(d1);
  // A header stating less than the fixed 20 bytes cannot be a frame.
  if (headerLength < kFixedHeaderLength) return 0;
  // E.g. header 20 and a byte-sync payload field of 100 need 124 bytes, the last 4 being where the
  // next sync must stand.
  return headerLength + PayloadLength(d0, d1) + 4;
}

// Length of the complete frame at `data` followed by the next sync inside
// the data, or 0.
DWORD FrameLength(const BYTE *data, DWORD length) {
  const ULONGLONG needed = NeededBytes(data, length);
  // The frame is not recognized until the following sync is in the data; the returned length
  // leaves that sync out.
  if (needed == 0 || needed > length || !IsSync(ReadU32(data + needed - 4))) return 0;
  return DWORD(needed - 4);
}

// Fields of an on-screen block's first word.
DWORD BlockLength(DWORD word) { return word & 0x1FF; }
// Block word layout: length bits 0-8, kind bits 9-12, shown flag bit 13, weekday flag bit 15, X
// bits 18-24 and Y bits 25-31 in 16-pixel units, so an X field of 5 places the item at 80.
DWORD BlockKindOf(DWORD word) { return (word >> 9) & 0xF; }
bool IsShown(DWORD word) { return (word >> 13) & 1; }
bool WantsWeekday(DWORD word) { return (word >> 15) & 1; }
WORD BlockX(DWORD word) { return WORD(((word >> 18) & 0x7F) * 16); }
WORD BlockY(DWORD word) { return WORD((word >> 25) * 16); }

}  // namespace

LONG CStreamV20::Open(const BYTE *data, DWORD length) {
  // Either head text or either sync anywhere in the data is enough.
  const bool found = FindText(kHead, data, length) != nullptr || FindText("QVTKKelpT", data, length) != nullptr ||
                     FindWord(kSyncBytes, data, length) != nullptr || FindWord(kSyncWords, data, length) != nullptr;
  if (!found) return DEMUX_E_UNSUPPORTED;
  m_timeItem = kNoTimeItem;
  SetInfo(STREAM_VERSION_TWO, kHead, sizeof kHead - 1);
  return CBaseStream::Open(data, length);
}

LONG CStreamV20::Reset() {
  EnterCriticalSection(&m_inputLock);
  // Dropping the index stops frames without new blocks from re-rendering the time.
  m_timeItem = kNoTimeItem;
  LeaveCriticalSection(&m_inputLock);
  return CBaseStream::Reset();
}

BOOL CStreamV20::IsVideoFrame(const BYTE *data, DWORD length) {
  return FrameLength(data, length) != 0 && IsVideoKind(KindOf(ReadU32(data + 4)));
}

BOOL CStreamV20::IsAudioFrame(const BYTE *data, DWORD length) {
  return FrameLength(data, length) != 0 && IsAudioKind(KindOf(ReadU32(data + 4)));
}

DWORD CStreamV20::SkipNonFrameBytes(const BYTE *data, DWORD length) {
  return SkipToWords(data, length, kSyncs, 2);
}

DWORD CStreamV20::UndecidedLength(const BYTE *data, DWORD length) {
  return NeededBeyond(NeededBytes(data, length), length);
}

DWORD CStreamV20::NextFrameType(bool keyFrame, DWORD kind) {
  if (kind != 5) return keyFrame ? FRAME_TYPE_I : FRAME_TYPE_P;
  // Kind 5 alternates E and P frames after each key frame.
  if (keyFrame) {
    m_ePending = true;
    return FRAME_TYPE_I;
  }
  // A key frame sets the flag, so the frames that follow run E, P, E, P: the first non-key frame
  // flips it to false and gets E.
  m_ePending = !m_ePending;
  return m_ePending ? FRAME_TYPE_P : FRAME_TYPE_E;
}

STREAM_FRAME *CStreamV20::ParseVideoFrame(const BYTE *data, DWORD length, ULONGLONG position) {
  // Repeats the test IsVideoFrame passed, giving the length without the trailing sync.
  const DWORD total = FrameLength(data, length);
  const DWORD d1 = ReadU32(data + 4);
  const DWORD headerLength = HeaderLength(d1);
  STREAM_FRAME *frame = CopyFrame(data, headerLength, total - headerLength);
  if (frame == nullptr) return nullptr;
  const DWORD d2 = ReadU32(data + 8);
  const DWORD seconds = ReadU32(data + 12);
  const DWORD kind = KindOf(d1);
  frame->dwFrameType = NextFrameType(IsKey(d2), kind);
  // Kind 9 is MJPEG; kinds 3, 5 and 7 are H.264.
  frame->dwCodec = kind == 9 ? VIDEO_CODEC_MJPEG : VIDEO_CODEC_H264;
  frame->wWidth = WORD(((d2 >> 2) & 0x7F) * 16);
  frame->wHeight = WORD(((d2 >> 9) & 0x7F) * 16);
  frame->llPosition = position;
  frame->dwFrameNumber = ReadU32(data + 16);
  // E.g. 100 seconds with 37 hundredths gives a stamp of 100370 ms.
  frame->dwTimeStamp = seconds * 1000 + FractionOf(d2) * 10;
  // Milliseconds are set only when the seconds convert to a calendar time.
  if (SecondsToSystemTime(LONG(seconds), frame->stTime)) frame->stTime.wMilliseconds = WORD(FractionOf(d2) * 10);
  ParseOsdBlocks(data, IsKey(d2), frame->stTime);
  AttachOsdItems(frame);
  return frame;
}

STREAM_FRAME *CStreamV20::ParseAudioFrame(const BYTE *data, DWORD length) {
  const DWORD total = FrameLength(data, length);
  const DWORD d1 = ReadU32(data + 4);
  STREAM_FRAME *frame = CopyFrame(data, HeaderLength(d1), total - HeaderLength(d1));
  if (frame == nullptr) return nullptr;
  frame->dwFrameType = FRAME_TYPE_AUDIO;
  frame->dwCodec = AudioCodecOf(KindOf(d1));
  return frame;
}

void CStreamV20::ParseOsdBlocks(const BYTE *header, bool keyFrame, const SYSTEMTIME &time) {
  const DWORD headerLength = HeaderLength(ReadU32(header + 4));
  // The header is at least 20 bytes here, since NeededBytes rejected shorter ones, so this cannot
  // wrap.
  DWORD left = headerLength - kFixedHeaderLength;
  // A key frame, or any frame with blocks, replaces the list; other frames keep the earlier items.
  if (keyFrame || left != 0) {
    ClearOsdItems();
    m_timeItem = kNoTimeItem;
  }
  bool madeTimeItem = false;
  // Each pass advances at least 4 bytes, so the walk ends once under 4 remain.
  while (left >= kBlockWordLength) {
    const BYTE *block = header + headerLength - left;
    // A block shorter than its own word counts as the word; one longer than
    // the header has left is cut to what is left.
    const DWORD blockLength = std::clamp(BlockLength(ReadU32(block)), kBlockWordLength, left);
    ReadOsdBlock(block, blockLength, time, madeTimeItem);
    left -= blockLength;
  }
  // An index past the list, kNoTimeItem included, means there is no running time display.
  if (madeTimeItem || m_timeItem >= m_osdItems.size()) return;
  // The time display runs on: render it again with this frame's time.
  RenderTime(time, *m_osdItems[m_timeItem]);
}

void CStreamV20::ReadOsdBlock(const BYTE *block, DWORD length, const SYSTEMTIME &time, bool &madeTimeItem) {
  const DWORD word = ReadU32(block);
  if (!IsShown(word)) return;
  const DWORD kind = BlockKindOf(word);
  if (kind == kTimeBlock) {
    // Time blocks are 4 bytes, or 8 with long-form settings in bytes 4 and 5; other lengths are
    // ignored.
    if (length != kBlockWordLength && length != kLongTimeBlockLength) return;
    OSD_ITEM *item = AllocOsdItem();
    if (item == nullptr) return;
    // The block is copied so RenderTime can format later frames from it; at most 8 bytes, the kept
    // array's size.
    std::memcpy(m_timeBlock, block, length);
    m_timeBlockLength = length;
    item->dwType = OSD_ITEM_TEXT;
    item->wX = BlockX(word);
    item->wY = BlockY(word);
    RenderTime(time, *item);
    m_osdItems.push_back(item);
    // A later time block in the same header replaces the index, so only the last one re-renders.
    m_timeItem = m_osdItems.size() - 1;
    madeTimeItem = true;
    return;
  }
  if (kind != kCodePageText && kind != kUtf8Text) return;
  // The text must end inside its block and hold at most 127 bytes.
  if (length <= kTextOffset) return;
  const BYTE *text = block + kTextOffset;
  // The terminator is searched for only within the block.
  const auto *end = static_cast<const BYTE *>(std::memchr(text, 0, length - kTextOffset));
  if (end == nullptr || DWORD(end - text) > kMaxTextBytes) return;
  WCHAR wide[OSD_TEXT_CHARS] = {};
  int units = 0;
  // An empty text still makes an item with an empty string.
  if (end > text) {
    const auto *bytes = reinterpret_cast<const char *>(text);
    // Kind 2 converts as UTF-8, kind 0 through the recorded-text converter.
    units = kind == kUtf8Text ? MultiByteToWideChar(CP_UTF8, 0, bytes, int(end - text), wide, int(OSD_TEXT_CHARS - 1))
                              : platform::RecordedTextToWide(bytes, int(end - text), wide, int(OSD_TEXT_CHARS - 1));
    if (units == 0) return;  // not convertible, or too long
  }
  OSD_ITEM *item = AllocOsdItem();
  if (item == nullptr) return;
  item->dwType = OSD_ITEM_TEXT;
  item->wX = BlockX(word);
  item->wY = BlockY(word);
  std::copy_n(wide, units, item->szText);
  m_osdItems.push_back(item);
}

// Settings come from the kept block, so re-rendering keeps the format it chose; a 4-byte block
// gives the short form, 24-hour clock and date order 0.
void CStreamV20::RenderTime(const SYSTEMTIME &time, OSD_ITEM &item) const {
  const DWORD word = ReadU32(m_timeBlock);
  v20::TimeDisplay display;
  display.longForm = m_timeBlockLength == kLongTimeBlockLength;
  display.twelveHour = display.longForm && m_timeBlock[4] != 0;
  display.dateOrder = display.longForm ? m_timeBlock[5] : 0;
  display.weekday = WantsWeekday(word);
  // The whole text is cleared first so a shorter time leaves no tail of the previous one.
  std::fill(std::begin(item.szText), std::end(item.szText), WCHAR(0));
  // Worded by the current user's UI language.
  v20::FormatTime(time, display, GetUserDefaultUILanguage(), item.szText, OSD_TEXT_CHARS);
}
