#include "korvex/formats/stream_rz.h"

#include <cstring>

#include "korvex/formats/le_bytes.h"
#include "korvex/formats/osd_time.h"

using stream_bytes::ReadU16;
using stream_bytes::ReadU32;

namespace {

constexpr DWORD kSync = 0xB3010000;  // the bytes 00 00 01 B3
constexpr char kHead[] = "QVTK4JXJ";
constexpr DWORD kHeaderLength = 28;
constexpr DWORD kKeyHeaderLength = 88;
constexpr LONGLONG kRecorderZoneSeconds = 8 * 3600;  // calendar times are shown at UTC+8

enum Kind : DWORD { kAudio = 0x10, kPFrame = 0x20, kKeyFrame = 0x21 };

DWORD KindOf(const BYTE *data) { return ReadU32(data + 12); }
DWORD HeaderLengthOf(DWORD kind) { return kind == kKeyFrame ? kKeyHeaderLength : kHeaderLength; }
DWORD PayloadLengthOf(const BYTE *data, DWORD kind) {
  return kind == kAudio ? ReadU16(data + 24) : ReadU32(data + 20);
}

// How many bytes from `data` the frame tests need: the frame and the next
// sync after it, or the header while it is incomplete; 0 when no frame can
// start there. Summed in 64 bits, so a huge stated length cannot wrap into a
// small frame.
ULONGLONG NeededBytes(const BYTE *data, DWORD length) {
  if (length < 4) return stream_bytes::MayBeginWord(data, length, kSync) ? 4 : 0;
  if (ReadU32(data) != kSync) return 0;
  if (length < kHeaderLength) return kHeaderLength;
  const DWORD kind = KindOf(data);
  if (kind != kAudio && kind != kPFrame && kind != kKeyFrame) return 0;
  const DWORD payloadLength = PayloadLengthOf(data, kind);
  if (payloadLength == 0) return 0;
  return ULONGLONG(HeaderLengthOf(kind)) + payloadLength + 4;
}

// Whether a complete frame of the wanted kind starts at `data` and the next
// sync follows it inside the data.
bool IsFrame(const BYTE *data, DWORD length, bool video) {
  const ULONGLONG needed = NeededBytes(data, length);
  if (needed == 0 || needed > length) return false;
  const DWORD kind = KindOf(data);
  if (video ? kind == kAudio : kind != kAudio) return false;
  return ReadU32(data + needed - 4) == kSync;
}

}  // namespace

LONG CStreamRZ::Open(const BYTE *data, DWORD length) {
  if (FindText(kHead, data, length) == nullptr && FindWord(kSync, data, length) == nullptr) return DEMUX_E_UNSUPPORTED;
  SetInfo(STREAM_VERSION_RZ, kHead, sizeof kHead - 1);
  return CBaseStream::Open(data, length);
}

BOOL CStreamRZ::IsVideoFrame(const BYTE *data, DWORD length) { return IsFrame(data, length, true); }
BOOL CStreamRZ::IsAudioFrame(const BYTE *data, DWORD length) { return IsFrame(data, length, false); }
DWORD CStreamRZ::SkipNonFrameBytes(const BYTE *data, DWORD length) {
  return SkipToWords(data, length, &kSync, 1);
}

DWORD CStreamRZ::UndecidedLength(const BYTE *data, DWORD length) { return NeededBeyond(NeededBytes(data, length), length); }

STREAM_FRAME *CStreamRZ::ParseVideoFrame(const BYTE *data, DWORD, ULONGLONG position) {
  const DWORD kind = KindOf(data);
  STREAM_FRAME *frame = CopyFrame(data, HeaderLengthOf(kind), PayloadLengthOf(data, kind));
  if (frame == nullptr) return nullptr;
  if (kind == kKeyFrame) {
    // A stream may change its picture size at any key frame.
    m_wWidth = ReadU16(data + 56);
    m_wHeight = ReadU16(data + 58);
  }
  const DWORD milliseconds = ReadU32(data + 4);
  const DWORD seconds = ReadU32(data + 8);
  frame->dwFrameType = kind == kKeyFrame ? FRAME_TYPE_I : FRAME_TYPE_P;
  frame->dwCodec = VIDEO_CODEC_H264;
  frame->wWidth = m_wWidth;
  frame->wHeight = m_wHeight;
  frame->llPosition = position;
  frame->dwFrameNumber = ReadU32(data + 16);
  frame->dwTimeStamp = seconds * 1000 + milliseconds;
  if (LONG(seconds) >= 0 && SecondsToSystemTime(LONGLONG(LONG(seconds)) + kRecorderZoneSeconds, frame->stTime))
    frame->stTime.wMilliseconds = WORD(milliseconds);
  return frame;
}

STREAM_FRAME *CStreamRZ::ParseAudioFrame(const BYTE *data, DWORD) {
  STREAM_FRAME *frame = CopyFrame(data, kHeaderLength, ReadU16(data + 24));
  if (frame == nullptr) return nullptr;
  frame->dwFrameType = FRAME_TYPE_AUDIO;
  frame->dwCodec = AUDIO_CODEC_G711A;
  return frame;
}
