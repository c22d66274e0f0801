// Packs STREAM_FRAME records into V30 frame headers for writing.
#include <cstring>

#include "korvex/formats/osd_time.h"
#include "korvex/formats/stream_v30.h"
#include "korvex/formats/v30_layout.h"

using namespace v30;

namespace {

constexpr DWORD kMaxBlocks = 255;
constexpr DWORD kRectBlockLength = 16;
constexpr DWORD kMaxTextBytes = 128;  // converted text with its terminating zero
// A block is at most 16 + 128 bytes and the 8-bit count allows 255 blocks, so 36720 bytes hold
// every block a frame can get.
constexpr DWORD kMaxBlockBytes = kMaxBlocks * (kTextBlockFixedLength + kMaxTextBytes);

// The code goes into a 5-bit field of the header word; a codec without one makes packing fail as
// unsupported.
bool VideoCodeOf(DWORD codec, DWORD &code) {
  switch (codec) {
    case VIDEO_CODEC_MPEG4: code = 30; return true;
    case VIDEO_CODEC_MPEG4_ISO: code = 31; return true;
    case VIDEO_CODEC_H264: code = 0; return true;
    case VIDEO_CODEC_H264_V4: code = 1; return true;
    case VIDEO_CODEC_H264_V5: code = 2; return true;
    case VIDEO_CODEC_H264_V6: code = 3; return true;
    default: return false;  // the format's readers of these codecs are not ours to feed
  }
}

bool AudioCodeOf(DWORD codec, DWORD &code) {
  switch (codec) {
    case AUDIO_CODEC_PCM8: code = 0; return true;
    case AUDIO_CODEC_G711A: code = 1; return true;
    case AUDIO_CODEC_G722: code = 2; return true;
    case AUDIO_CODEC_G726: code = 3; return true;
    case AUDIO_CODEC_G711U: code = 5; return true;
    default: return false;
  }
}

bool KindOf(DWORD frameType, DWORD &kind) {
  switch (frameType) {
    case FRAME_TYPE_I: kind = kKeyFrame; return true;
    case FRAME_TYPE_P: kind = kPFrame; return true;
    case FRAME_TYPE_B: kind = kBFrame; return true;
    case FRAME_TYPE_E: kind = kEFrame; return true;
    default: return false;
  }
}

// The payload must fit the 24-bit length field and hold at least one byte.
LONG CheckPayload(const STREAM_FRAME *frame) {
  if (frame->nPayloadLen == 0 || frame->nPayloadLen > kMaxPayloadLength) return DEMUX_E_BAD_VALUE;
  return frame->pPayload == nullptr ? DEMUX_E_NULL : 0;
}

// A text item's block at `out`; 0 when its text does not convert into the
// 128 bytes the block allows (the item is left out rather than cut).
DWORD WriteTextBlock(const OSD_ITEM &item, BYTE *out) {
  // Wide text ends at its first 0 or at OSD_TEXT_CHARS; it converts to the ANSI code page into 127
  // bytes at most, and a failed or overlong conversion returns 0. Empty text still gets a 16-byte
  // block.
  size_t chars = 0;
  while (chars < OSD_TEXT_CHARS && item.szText[chars] != 0) ++chars;
  char text[kMaxTextBytes];
  int bytes = 0;
  if (chars > 0) {
    bytes = WideCharToMultiByte(CP_ACP, 0, item.szText, int(chars), text, int(kMaxTextBytes - 1), nullptr, nullptr);
    if (bytes <= 0) return 0;
  }
  const DWORD length = kTextBlockFixedLength + DWORD(bytes);
  // Clearing the whole block leaves the two bytes after the text zero, so the text ends in a 0: 10
  // text bytes at offset 14 give a 26-byte block.
  std::memset(out, 0, length);
  // The first word holds the block length in its low 11 bits and the kind from bit 11.
  WriteU32(out, length | kTextBlock << 11);
  WriteU16(out + 4, item.wX);
  WriteU16(out + 6, item.wY);
  std::memcpy(out + kTextOffset, text, size_t(bytes));
  return length;
}

DWORD WriteRectBlock(const OSD_ITEM &item, BYTE *out) {
  std::memset(out, 0, kRectBlockLength);
  WriteU32(out, kRectBlockLength | kRectBlock << 11);
  WriteU16(out + 4, item.wX);
  WriteU16(out + 6, item.wY);
  WriteU16(out + 8, item.wWidth);
  WriteU16(out + 10, item.wHeight);
  out[12] = BYTE(item.dwMosaic);
  return kRectBlockLength;
}

void SealHeader(BYTE *header, const STREAM_FRAME *frame) {
  // The payload length must be in place before the check is computed, as ComputeV30CheckValue
  // answers 0 when it differs; the check then fills bits 8 to 31 beside the sample length.
  WriteU32(header + 8, kCheckSampleLength);
  WriteU32(header + 12, frame->nPayloadLen);
  const DWORD check = ComputeV30CheckValue(header, frame->pPayload, frame->nPayloadLen);
  WriteU32(header + 8, kCheckSampleLength | check << 8);
}

}  // namespace

LONG CStreamV30::PackAudioFrame(const STREAM_FRAME *frame, BYTE **header, DWORD *size) {
  DWORD code;
  if (!AudioCodeOf(frame->dwCodec, code)) return DEMUX_E_UNSUPPORTED;
  if (LONG result = CheckPayload(frame); result != 0) return result;
  // Audio headers are the 16 fixed bytes alone with a block count of 0; the pool buffer goes to
  // the caller through header.
  auto *block = static_cast<BYTE *>(BufferPoolTryAlloc(kFixedHeaderLength));
  if (block == nullptr) return DEMUX_E_NO_MEMORY;
  std::memset(block, 0, kFixedHeaderLength);
  WriteU32(block, kSyncWord);
  WriteU32(block + 4, MakeD1(kFixedHeaderLength, kAudio, code, 0));
  SealHeader(block, frame);
  *header = block;
  *size = kFixedHeaderLength;
  return 0;
}

LONG CStreamV30::PackVideoFrame(const STREAM_FRAME *frame, BYTE **header, DWORD *size) {
  DWORD kind, code;
  if (!KindOf(frame->dwFrameType, kind) || !VideoCodeOf(frame->dwCodec, code)) return DEMUX_E_UNSUPPORTED;
  if (LONG result = CheckPayload(frame); result != 0) return result;

  // Per-thread scratch of kMaxBlockBytes, so block writes need no bound check and concurrent
  // packers do not share it.
  static thread_local BYTE blocks[kMaxBlockBytes];
  DWORD blocksLength = 0;
  DWORD blockCount = 0;
  const DWORD itemCount = frame->pOsdItems != nullptr ? frame->byOsdCount : 0;
  // Only text and rectangle items become blocks, at most 255: two 10-byte texts and a rectangle
  // give 26 + 26 + 16 = 68 bytes, a 108-byte header and a count of 3.
  for (DWORD i = 0; i < itemCount && blockCount < kMaxBlocks; ++i) {
    const OSD_ITEM &item = frame->pOsdItems[i];
    DWORD written = 0;
    if (item.dwType == OSD_ITEM_TEXT)
      written = WriteTextBlock(item, blocks + blocksLength);
    else if (item.dwType == OSD_ITEM_RECT)
      written = WriteRectBlock(item, blocks + blocksLength);
    if (written == 0) continue;  // bitmaps and unconvertible texts have no block
    blocksLength += written;
    ++blockCount;
  }

  const DWORD total = kVideoHeaderLength + blocksLength;
  auto *block = static_cast<BYTE *>(BufferPoolTryAlloc(total));
  if (block == nullptr) return DEMUX_E_NO_MEMORY;
  // Only the fixed and information parts are cleared, as the blocks are copied over the rest.
  std::memset(block, 0, kVideoHeaderLength);
  std::memcpy(block + kVideoHeaderLength, blocks, blocksLength);

  const SYSTEMTIME &time = frame->stTime;
  // Length 24 in bits 0 to 7, milliseconds in 10 bits from bit 8, width/4 from bit 18; the next
  // word holds height/4 in 13 bits and the frame rate in 7 bits from bit 13.
  WriteU32(block + 16, kInfoLength | (time.wMilliseconds & 0x3FFu) << 8 | DWORD(frame->wWidth / 4) << 18);
  WriteU32(block + 20, (DWORD(frame->wHeight / 4) & 0x1FFFu) | (frame->byFrameRate & 0x7Fu) << 13);
  WriteU32(block + 24, frame->dwFrameNumber);
  WriteU32(block + 28, frame->dwTimeStamp);
  const LONGLONG seconds = SystemTimeToSeconds(time);
  // The seconds are copied as 8 bytes in host byte order.
  std::memcpy(block + 32, &seconds, 8);
  WriteU32(block, kSyncWord);
  WriteU32(block + 4, MakeD1(total, kind, code, blockCount));
  SealHeader(block, frame);
  *header = block;
  *size = total;
  return 0;
}
