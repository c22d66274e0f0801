/*
 * Recognizes and parses V30 frames, whose fixed header starts with one sync word and carries a
 * check value over the header's extension bytes and samples of the payload. A frame is accepted
 * only when whole and its check value matches, so UndecidedLength asks for the whole frame of any
 * header that looks sound. Video headers carry an information block and then extension blocks for
 * texts, a time display and rectangles, which ParseOsdBlocks turns into on-screen items. The last
 * time block is kept so later frames without blocks re-render the running time.
 */
#include "korvex/formats/stream_v30.h"

#include <algorithm>
#include <cstring>

#include "korvex/formats/osd_time.h"
#include "korvex/formats/v30_layout.h"
#include "platform/kernel/text.h"

using namespace v30;

namespace {

// Codec value for codes outside the tables.
constexpr DWORD kNoCodec = 0;

// Codes 6 to 28 map to no codec.
DWORD VideoCodecOf(DWORD code) {
  switch (code) {
    case 0: return VIDEO_CODEC_H264;
    case 1: return VIDEO_CODEC_H264_V4;
    case 2: return VIDEO_CODEC_H264_V5;
    case 3: return VIDEO_CODEC_H264_V6;
    case 4: return VIDEO_CODEC_H265;
    case 5: return VIDEO_CODEC_H265_V9;
    case 29: return VIDEO_CODEC_MJPEG;
    case 30: return VIDEO_CODEC_MPEG4;
    case 31: return VIDEO_CODEC_MPEG4_ISO;
    default: return kNoCodec;
  }
}

DWORD AudioCodecOf(DWORD code) {
  switch (code) {
    case 0: return AUDIO_CODEC_PCM8;
    case 1: return AUDIO_CODEC_G711A;
    case 2: return AUDIO_CODEC_G722;
    case 3: return AUDIO_CODEC_G726;
    case 4: return AUDIO_CODEC_PCM16;
    case 5: return AUDIO_CODEC_G711U;
    default: return kNoCodec;
  }
}

DWORD FrameTypeOf(DWORD kind) {
  constexpr DWORD kTypes[] = {FRAME_TYPE_AUDIO, FRAME_TYPE_I, FRAME_TYPE_P, FRAME_TYPE_B, FRAME_TYPE_E};
  // The kind indexes the five-entry table directly: 0 is audio, 1 to 4 are I, P, B and E.
  return kTypes[kind];
}

// Offset of the extension blocks of a video frame.
DWORD BlocksOffset(const BYTE *header) { return kFixedHeaderLength + (ReadU32(header + 16) & 0xFF); }

// The cheap tests of a complete frame of the wanted kind, then its check value.
bool IsFrame(const BYTE *data, DWORD length, bool video) {
  if (length < kFixedHeaderLength || ReadU32(data) != kSyncWord) return false;
  const DWORD d1 = ReadU32(data + 4);
  const DWORD kind = KindOf(d1);
  // Video takes the kinds from key frame to E frame, audio only the audio kind.
  if (video ? (kind < kKeyFrame || kind > kEFrame) : kind != kAudio) return false;
  const DWORD headerLength = HeaderLength(d1);
  const DWORD payloadLength = PayloadLength(ReadU32(data + 12));
  // The 64-bit sum keeps a huge stated length from wrapping below the data's length.
  if (headerLength < kFixedHeaderLength || payloadLength == 0 || ULONGLONG(headerLength) + payloadLength > length)
    return false;
  // A video frame's information block must lie within its header.
  if (video && (headerLength < kVideoHeaderLength || BlocksOffset(data) > headerLength)) return false;
  // The stored check value is the top 24 bits of word 2; 0 never matches, as a computed value
  // always has bit 23 set.
  const DWORD check = ReadU32(data + 8) >> 8;
  return check != 0 && check == ComputeV30CheckValue(data, data + headerLength, payloadLength);
}

}  // namespace

// Sums the header bytes after the fixed part, then the first and last `sample` payload bytes,
// keeping the low 23 bits and setting bit 23; e.g. extension bytes summing 300 with sample 0 give
// 0x80012C. A stated payload length differing from the argument gives 0.
DWORD ComputeV30CheckValue(const BYTE *header, const BYTE *payload, DWORD payloadLength) {
  if (PayloadLength(ReadU32(header + 12)) != payloadLength) return 0;
  const DWORD headerLength = HeaderLength(ReadU32(header + 4));
  DWORD sum = 0;
  for (DWORD i = kFixedHeaderLength; i < headerLength; ++i) sum += header[i];
  const DWORD sample = ReadU32(header + 8) & 0xFF;
  // Head and tail samples are added only when they do not overlap; a larger sample skips the
  // payload.
  if (2 * sample <= payloadLength) {
    for (DWORD i = 0; i < sample; ++i) sum += payload[i] + payload[payloadLength - sample + i];
  }
  return (sum & 0x7FFFFF) | 0x800000;
}

LONG CStreamV30::Open(const BYTE *data, DWORD length) {
  // Any of three head texts or the sync word anywhere in the data is enough.
  const bool found = FindText(kHead, data, length) != nullptr || FindText("QVTKIPCH", data, length) != nullptr ||
                     FindText("QVTKIPCB", data, length) != nullptr || FindWord(kSyncWord, data, length) != nullptr;
  if (!found) return DEMUX_E_UNSUPPORTED;
  m_timeItem = kNoTimeItem;
  SetInfo(STREAM_VERSION_THREE, kHead, sizeof kHead - 1);
  return CBaseStream::Open(data, length);
}

LONG CStreamV30::Reset() {
  EnterCriticalSection(&m_inputLock);
  m_timeItem = kNoTimeItem;
  LeaveCriticalSection(&m_inputLock);
  return CBaseStream::Reset();
}

BOOL CStreamV30::IsVideoFrame(const BYTE *data, DWORD length) { return IsFrame(data, length, true); }
BOOL CStreamV30::IsAudioFrame(const BYTE *data, DWORD length) { return IsFrame(data, length, false); }

STREAM_FRAME *CStreamV30::ParseVideoFrame(const BYTE *data, DWORD, ULONGLONG position) {
  const DWORD d1 = ReadU32(data + 4);
  STREAM_FRAME *frame = CopyFrame(data, HeaderLength(d1), PayloadLength(ReadU32(data + 12)));
  if (frame == nullptr) return nullptr;
  const DWORD d4 = ReadU32(data + 16);
  const DWORD d5 = ReadU32(data + 20);
  frame->dwFrameType = FrameTypeOf(KindOf(d1));
  frame->dwCodec = VideoCodecOf(CodecCodeOf(d1));
  // Width is the top 14 bits of word 4 and height the low 13 bits of word 5, in 4-pixel units;
  // e.g. a height field of 270 gives 1080.
  frame->wWidth = WORD((d4 >> 18) * 4);
  frame->wHeight = WORD((d5 & 0x1FFF) * 4);
  frame->llPosition = position;
  frame->dwFrameNumber = ReadU32(data + 24);
  frame->dwTimeStamp = ReadU32(data + 28);
  // Frame rate sits in bits 13-19 of word 5.
  frame->byFrameRate = BYTE((d5 >> 13) & 0x7F);
  LONGLONG seconds;
  // An 8-byte seconds count at offset 32, copied because that offset need not be aligned, read in
  // host byte order.
  std::memcpy(&seconds, data + 32, 8);
  // Milliseconds, bits 8-17 of word 4, are set only when the seconds convert.
  if (SecondsToSystemTime(seconds, frame->stTime)) frame->stTime.wMilliseconds = WORD((d4 >> 8) & 0x3FF);
  ParseOsdBlocks(data, *frame);
  AttachOsdItems(frame);
  return frame;
}

STREAM_FRAME *CStreamV30::ParseAudioFrame(const BYTE *data, DWORD) {
  const DWORD d1 = ReadU32(data + 4);
  STREAM_FRAME *frame = CopyFrame(data, HeaderLength(d1), PayloadLength(ReadU32(data + 12)));
  if (frame == nullptr) return nullptr;
  frame->dwFrameType = FRAME_TYPE_AUDIO;
  frame->dwCodec = AudioCodecOf(CodecCodeOf(d1));
  return frame;
}

void CStreamV30::ParseOsdBlocks(const BYTE *header, const STREAM_FRAME &frame) {
  const DWORD d1 = ReadU32(header + 4);
  const DWORD headerLength = HeaderLength(d1);
  const DWORD blockCount = BlockCountOf(d1);
  // A key frame, or a frame with any blocks, replaces the list.
  if (KindOf(d1) == kKeyFrame || blockCount > 0) {
    ClearOsdItems();
    m_timeItem = kNoTimeItem;
  }
  bool madeTimeItem = false;
  DWORD offset = BlocksOffset(header);
  // IsFrame placed the blocks offset within the header, so the remaining length cannot wrap.
  for (DWORD i = 0; i < blockCount && headerLength - offset >= 4; ++i) {
    const DWORD blockLength = BlockLength(ReadU32(header + offset));
    // Blocks are read only within the header; a block that reaches beyond it
    // or cannot advance the walk ends it.
    if (blockLength < 4 || blockLength > headerLength - offset) break;
    ReadOsdBlock(header + offset, blockLength, frame.stTime, madeTimeItem);
    offset += blockLength;
  }
  if (madeTimeItem || m_timeItem >= m_osdItems.size()) return;
  // The time display runs on: render it again with this frame's time.
  OSD_ITEM *item = m_osdItems[m_timeItem];
  // Byte 14 of the kept time block picks the time format.
  FormatOsdTime(frame.stTime, m_timeBlock[14], item->szText, OSD_TEXT_CHARS);
}

void CStreamV30::ReadOsdBlock(const BYTE *block, DWORD length, const SYSTEMTIME &time, bool &madeTimeItem) {
  const DWORD kind = BlockKindOf(ReadU32(block));
  // Blocks shorter than a text block's fixed part, or of a kind past the rectangle kind, are
  // ignored.
  if (length < kTextBlockFixedLength || kind > kRectBlock) return;
  if (kind == kTextBlock) {
    // The text must end inside its block; an unterminated text makes no item.
    const BYTE *text = block + kTextOffset;
    const auto *end = static_cast<const BYTE *>(std::memchr(text, 0, length - kTextOffset));
    if (end == nullptr) return;
    WCHAR wide[OSD_TEXT_CHARS] = {};
    int units = 0;
    if (end > text) {
      units = platform::RecordedTextToWide(reinterpret_cast<const char *>(text), int(end - text), wide,
                                           int(kMaxTextChars));
      if (units == 0) return;  // longer than 127 characters, or not convertible
    }
    OSD_ITEM *item = AllocOsdItem();
    if (item == nullptr) return;
    item->dwType = OSD_ITEM_TEXT;
    item->wX = ReadU16(block + 4);
    item->wY = ReadU16(block + 6);
    std::copy_n(wide, units, item->szText);
    m_osdItems.push_back(item);
    return;
  }
  OSD_ITEM *item = AllocOsdItem();
  if (item == nullptr) return;
  item->wX = ReadU16(block + 4);
  item->wY = ReadU16(block + 6);
  if (kind == kTimeBlock) {
    // The time block is kept so later frames without blocks re-render with its format byte.
    std::memcpy(m_timeBlock, block, sizeof m_timeBlock);
    item->dwType = OSD_ITEM_TEXT;
    FormatOsdTime(time, block[14], item->szText, OSD_TEXT_CHARS);
    m_osdItems.push_back(item);
    // A later time block in the same header replaces the index.
    m_timeItem = m_osdItems.size() - 1;
    madeTimeItem = true;
  } else {
    item->dwType = OSD_ITEM_RECT;
    item->wWidth = ReadU16(block + 8);
    item->wHeight = ReadU16(block + 10);
    // Mosaic is set only when the word at offset 12 is exactly 1.
    item->dwMosaic = ReadU32(block + 12) == 1 ? 1 : 0;
    m_osdItems.push_back(item);
  }
}

DWORD CStreamV30::SkipNonFrameBytes(const BYTE *data, DWORD length) {
  // One sync word, so the count is 1.
  return SkipToWords(data, length, &kSyncWord, 1);
}

DWORD CStreamV30::UndecidedLength(const BYTE *data, DWORD length) {
  if (length < 4) return stream_bytes::MayBeginWord(data, length, kSyncWord) ? 4 : 0;
  if (ReadU32(data) != kSyncWord) return 0;
  if (length < kFixedHeaderLength) return kFixedHeaderLength;
  const DWORD d1 = ReadU32(data + 4);
  const DWORD headerLength = HeaderLength(d1);
  const DWORD payloadLength = PayloadLength(ReadU32(data + 12));
  // Only these fields are tested; the check value can be tested once the frame is whole.
  if (headerLength < kFixedHeaderLength || KindOf(d1) > kEFrame || payloadLength == 0) return 0;
  // A frame under way: its check value can be told once it is complete.
  return NeededBeyond(ULONGLONG(headerLength) + payloadLength, length);
}

// Largest frame the header fields can describe, from the layout's header and payload limits.
DWORD CStreamV30::MaxFrameLength() const { return kMaxHeaderLength + kMaxPayloadLength; }
