// The V30 frame layout: a 16-byte header (sync word, header length, kind,
// codec code, block count, check value, payload length), for video a 24-byte
// information block and extension blocks, then the payload.
#pragma once

#include "korvex/formats/le_bytes.h"

namespace v30 {

constexpr DWORD kSyncWord = 0xFF620068;
constexpr char kHead[] = "QVTKSTREAMV30";
constexpr DWORD kFixedHeaderLength = 16;
constexpr DWORD kInfoLength = 24;
constexpr DWORD kVideoHeaderLength = kFixedHeaderLength + kInfoLength;
constexpr DWORD kMaxHeaderLength = 0xFFFF;
constexpr DWORD kMaxPayloadLength = 0xFFFFFF;
constexpr DWORD kCheckSampleLength = 16;
constexpr DWORD kMaxTextChars = 127;
constexpr DWORD kTextBlockFixedLength = 16;
constexpr DWORD kTextOffset = 14;

enum Kind : DWORD { kAudio = 0, kKeyFrame = 1, kPFrame = 2, kBFrame = 3, kEFrame = 4 };
enum BlockKind : DWORD { kTextBlock = 0, kTimeBlock = 1, kRectBlock = 2 };

using stream_bytes::ReadU16;
using stream_bytes::ReadU32;
using stream_bytes::WriteU16;
using stream_bytes::WriteU32;

// Fields of the fixed header words.
inline DWORD HeaderLength(DWORD d1) { return d1 & 0xFFFF; }
inline DWORD KindOf(DWORD d1) { return (d1 >> 16) & 0x7; }
inline DWORD CodecCodeOf(DWORD d1) { return (d1 >> 19) & 0x1F; }
inline DWORD BlockCountOf(DWORD d1) { return d1 >> 24; }
inline DWORD PayloadLength(DWORD d3) { return d3 & 0xFFFFFF; }
inline DWORD MakeD1(DWORD headerLength, DWORD kind, DWORD codecCode, DWORD blockCount) {
  return (headerLength & 0xFFFF) | (kind & 0x7) << 16 | (codecCode & 0x1F) << 19 | (blockCount & 0xFF) << 24;
}
inline DWORD BlockLength(DWORD word) { return word & 0x7FF; }
inline DWORD BlockKindOf(DWORD word) { return (word >> 11) & 0x1F; }

}  // namespace v30

// The damage check of a V30 frame: the header bytes from 16 on and the first
// and last n payload bytes, summed into 23 bits with bit 23 set; 0 (never a
// valid value) when `payloadLength` is not the header's payload length.
DWORD ComputeV30CheckValue(const BYTE *header, const BYTE *payload, DWORD payloadLength);
