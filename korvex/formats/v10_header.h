// The V10 chunk headers: strings of big-endian bit fields read most
// significant bit first, their records, and the rendering of glyph lines
// with the two built-in bitmap fonts.
#pragma once

#include "korvex/formats/stream_types.h"

constexpr DWORD kV10MaxLines = 8;
constexpr DWORD kV10MaxStoredCodes = 44;
constexpr DWORD kV10MaxLineBytes = OSD_PAYLOAD_BYTES;
constexpr DWORD kV10FontGlyphs = 110;

extern const BYTE kV10Font8x16[kV10FontGlyphs * 16];
extern const BYTE kV10Font16x32[kV10FontGlyphs * 64];

// Reads fields of 1 to 32 bits, most significant bit first, never beyond
// `length` bytes; a read past them answers 0 and marks the reader failed.
class V10BitReader {
 public:
  V10BitReader(const BYTE *data, DWORD length) : data_(data), bits_(ULONGLONG(length) * 8) {}
  DWORD Read(DWORD count);
  void Skip(ULONGLONG count);
  ULONGLONG Position() const { return position_; }
  bool Failed() const { return failed_; }

 private:
  const BYTE *data_;
  ULONGLONG bits_;
  ULONGLONG position_ = 0;
  bool failed_ = false;
};

struct V10_OSD_LINE {
  WORD wX, wY;  // pixels
  BYTE bySelector;
  WORD wLineWidth, wLineHeight;  // pixels, rows
  BYTE byGlyphWidth, byGlyphHeight;  // pixels
  WORD wCodeCount;  // codes stored, at most 44
  WORD awCodes[kV10MaxStoredCodes];
  WORD wByteCount;   // bytes the line states
  WORD wStoredBytes; // of those, the ones kept
  BYTE abBytes[kV10MaxLineBytes];
};

struct V10_VIDEO_HEADER {
  BYTE byCodecA, byCodecB;
  DWORD dwHeaderLength;
  BYTE byKind;
  SYSTEMTIME stTime;  // fields as read; the day of week is the 4-bit weekday field
  BYTE byWeekdayField;
  DWORD dwTimeStamp, dwFrameNumber;
  WORD wWidth, wHeight;  // pixels, as stated
  BYTE byOsdMode;
  BYTE byLineCount;
  V10_OSD_LINE aLines[kV10MaxLines];
  DWORD dwPayloadLength;
};

struct V10_AUDIO_HEADER {
  BYTE byCodecA, byCodecB;
  DWORD dwHeaderLength;
  DWORD dwPayloadLength;
};

enum V10HeaderResult : int { kV10Read = 0, kV10NotHeader = 1, kV10NoData = 2, kV10BadLines = 3, kV10TooLong = 4 };

// Reads the video chunk header at `data` (`available` bytes) into `header`;
// every field is read within the header's stated length and the data.
int ParseV10VideoHeader(const BYTE *data, DWORD available, V10_VIDEO_HEADER &header);
int ParseV10AudioHeader(const BYTE *data, DWORD available, V10_AUDIO_HEADER &header);

// Draws a glyph line into `item` (an OSD_ITEM_BITMAP of the line's place and
// size). False, with nothing drawn, when the line's bitmap does not fit an item.
bool RenderV10OsdLine(const V10_OSD_LINE &line, const SYSTEMTIME &time, OSD_ITEM &item);
