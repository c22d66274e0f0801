#include "korvex/formats/stream_15.h"

#include <algorithm>
#include <cstring>

#include "korvex/formats/le_bytes.h"

using stream_bytes::FourCc;
using stream_bytes::MayBeginWord;
using stream_bytes::ReadU32;
using stream_bytes::WriteU32;

namespace {

constexpr char kMagic[] = "TALMOBMW";
constexpr DWORD kVideoChunk = FourCc("00dc");
constexpr DWORD kAudioChunk = FourCc("00db");
constexpr DWORD kChunkIds[] = {kVideoChunk, kAudioChunk};
constexpr DWORD kVideoHeaderLength = 16;
constexpr DWORD kAudioHeaderLength = 8;
constexpr DWORD kMaxVideoPayload = 0x40000;
constexpr DWORD kPalFrameRate = 25;
constexpr DWORD kNtscFrameRate = 30;
constexpr DWORD kAudioG722 = 4;

// Head fields.
constexpr DWORD kFrameRateAt = 16;
constexpr DWORD kPalAt = 20;
constexpr DWORD kWidthAt = 24;
constexpr DWORD kHeightAt = 28;
constexpr DWORD kAudioAt = 32;

bool IsChunkId(DWORD word) { return word == kVideoChunk || word == kAudioChunk; }

// How many bytes from `data` the chunk tests need: the chunk and the next
// chunk id after it, or the header while it is incomplete; 0 when no chunk
// can start there.
ULONGLONG NeededBytes(const BYTE *data, DWORD length) {
  if (length < 4)
    return MayBeginWord(data, length, kVideoChunk) || MayBeginWord(data, length, kAudioChunk) ? 4 : 0;
  switch (ReadU32(data)) {
    case kVideoChunk: {
      if (length < kVideoHeaderLength) return kVideoHeaderLength;
      const DWORD payloadLength = ReadU32(data + 12);
      return payloadLength <= kMaxVideoPayload ? ULONGLONG(kVideoHeaderLength) + payloadLength + 4 : 0;
    }
    case kAudioChunk:
      if (length < kAudioHeaderLength) return kAudioHeaderLength;
      return ULONGLONG(kAudioHeaderLength) + ReadU32(data + 4) + 4;
    default:
      return 0;
  }
}

// Whether a complete chunk with the id `chunk` starts at `data` and the next
// chunk id follows it inside the data.
bool IsChunk(const BYTE *data, DWORD length, DWORD chunk) {
  const ULONGLONG needed = NeededBytes(data, length);
  return needed != 0 && needed <= length && ReadU32(data) == chunk && IsChunkId(ReadU32(data + needed - 4));
}

}  // namespace

LONG CStream15::Open(const BYTE *data, DWORD length) {
  const BYTE *magic = FindText(kMagic, data, length);
  if (magic == nullptr) return DEMUX_E_UNSUPPORTED;
  // A head cut short by the end of the probe bytes reads as zeros beyond it.
  const DWORD available = std::min<DWORD>(STREAM_HEAD_BYTES, DWORD(data + length - magic));
  std::memset(m_head, 0, sizeof m_head);
  std::memcpy(m_head, magic, available);
  SetInfo(STREAM_VERSION_15, m_head, sizeof m_head);
  if (ReadU32(m_head + kFrameRateAt) == 0)
    WriteU32(m_head + kFrameRateAt, ReadU32(m_head + kPalAt) != 0 ? kPalFrameRate : kNtscFrameRate);
  return CBaseStream::Open(data, length);
}

BOOL CStream15::IsVideoFrame(const BYTE *data, DWORD length) { return IsChunk(data, length, kVideoChunk); }
BOOL CStream15::IsAudioFrame(const BYTE *data, DWORD length) { return IsChunk(data, length, kAudioChunk); }
DWORD CStream15::SkipNonFrameBytes(const BYTE *data, DWORD length) {
  return SkipToWords(data, length, kChunkIds, 2);
}

DWORD CStream15::UndecidedLength(const BYTE *data, DWORD length) {
  return NeededBeyond(NeededBytes(data, length), length);
}

STREAM_FRAME *CStream15::ParseVideoFrame(const BYTE *data, DWORD, ULONGLONG position) {
  const DWORD payloadLength = ReadU32(data + 12);
  STREAM_FRAME *frame = CopyFrame(data, kVideoHeaderLength, payloadLength);
  if (frame == nullptr) return nullptr;
  const DWORD frameNumber = ReadU32(data + 8);
  if (m_firstFrameNumber == kNoFrameNumber) m_firstFrameNumber = frameNumber;
  // Bit 1 of the first payload byte marks a P frame; an empty payload has
  // nothing to predict from and counts as a key frame.
  const bool predicted = payloadLength > 0 && (data[kVideoHeaderLength] & 0x02) != 0;
  frame->dwFrameType = predicted ? FRAME_TYPE_P : FRAME_TYPE_I;
  frame->dwCodec = VIDEO_CODEC_MPEG4;
  frame->wWidth = WORD(ReadU32(m_head + kWidthAt));
  frame->wHeight = WORD(ReadU32(m_head + kHeightAt));
  frame->llPosition = position;
  frame->dwFrameNumber = frameNumber;
  // 64 bits in between: frame counts times 1000 pass 2^32 within two days.
  const DWORD elapsed = frameNumber - DWORD(m_firstFrameNumber);
  frame->dwTimeStamp = DWORD(ULONGLONG(elapsed) * 1000 / ReadU32(m_head + kFrameRateAt));
  return frame;
}

STREAM_FRAME *CStream15::ParseAudioFrame(const BYTE *data, DWORD) {
  STREAM_FRAME *frame = CopyFrame(data, kAudioHeaderLength, ReadU32(data + 4));
  if (frame == nullptr) return nullptr;
  frame->dwFrameType = FRAME_TYPE_AUDIO;
  frame->dwCodec = ReadU32(m_head + kAudioAt) == kAudioG722 ? AUDIO_CODEC_G722 : AUDIO_CODEC_G711A;
  return frame;
}
