/*
 * Reads V10 chunk headers as bit fields through V10BitReader and draws a header's glyph lines into
 * OSD bitmaps. ParseV10VideoHeader reads the chunk id and header length against the available
 * bytes, then reads the rest with a second reader bounded by that length, calling ReadLine for
 * each line. RenderV10OsdLine draws one stored line from the fonts and the TimeCharacters cells,
 * copying rows through Blit.
 */
#include "korvex/formats/v10_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kVideoChunkId = 0x30306463;  // "00dc" read most significant byte first
constexpr DWORD kAudioChunkId = 0x30306462;  // "00db"
constexpr DWORD kMinWidth = 176;
constexpr DWORD kMaxHeight = 1280;
constexpr DWORD kAudioHeaderLength = 12;

// Fields are scaled as read: x by 4, line width by 8, glyph sizes by 4. A zero glyph width rejects
// the line before the division. Every code is read, so the position passes them all, but only 44
// are kept; a 352-pixel line of 16-pixel glyphs has 22 codes.
bool ReadLine(V10BitReader &bits, DWORD headerLength, V10_OSD_LINE &line) {
  bits.Skip(6 * 8);
  line.bySelector = BYTE(bits.Read(4));
  bits.Skip(4);
  line.wX = WORD(bits.Read(10) * 4);
  line.wY = WORD(bits.Read(10));
  line.wLineWidth = WORD(bits.Read(8) * 8);
  line.wLineHeight = WORD(bits.Read(10));
  line.byGlyphWidth = BYTE(bits.Read(5) * 4);
  line.byGlyphHeight = BYTE(bits.Read(5) * 4);
  if (line.byGlyphWidth == 0) return false;
  const DWORD codes = line.wLineWidth / line.byGlyphWidth;
  line.wCodeCount = WORD(std::min(codes, kV10MaxStoredCodes));
  for (DWORD i = 0; i < codes; ++i) {
    const DWORD code = bits.Read(16);
    if (i < kV10MaxStoredCodes) line.awCodes[i] = WORD(code);
  }
  line.wByteCount = WORD(bits.Read(16));
  // Bytes are kept only as far as the header reaches; the rest is passed over.
  const ULONGLONG headerBits = ULONGLONG(headerLength) * 8;
  DWORD stored = 0;
  // A byte is kept while the array has room and a whole byte is left in the header; otherwise Skip
  // moves on, and a Skip past the header's end marks the reader failed.
  for (DWORD i = 0; i < line.wByteCount; ++i) {
    if (stored < kV10MaxLineBytes && bits.Position() + 8 <= headerBits)
      line.abBytes[stored++] = BYTE(bits.Read(8));
    else
      bits.Skip(8);
  }
  line.wStoredBytes = WORD(stored);
  return true;
}

}  // namespace

DWORD V10BitReader::Read(DWORD count) {
  // Fails on 0 or more than 32 bits or a read past the end, and once failed every read answers 0;
  // reading 3 bits from a byte 0xA0 gives 5.
  if (failed_ || count == 0 || count > 32 || position_ + count > bits_) {
    failed_ = true;
    return 0;
  }
  DWORD value = 0;
  for (DWORD i = 0; i < count; ++i, ++position_)
    value = value << 1 | ((data_[position_ / 8] >> (7 - position_ % 8)) & 1);
  return value;
}

void V10BitReader::Skip(ULONGLONG count) {
  if (position_ + count > bits_) failed_ = true;
  position_ = std::min(position_ + count, bits_);
}

int ParseV10VideoHeader(const BYTE *data, DWORD available, V10_VIDEO_HEADER &header) {
  if (data == nullptr || available == 0) return kV10NoData;
  V10BitReader start(data, available);
  if (start.Read(32) != kVideoChunkId) return kV10NotHeader;
  header.byCodecA = BYTE(start.Read(2));
  header.byCodecB = BYTE(start.Read(2));
  header.dwHeaderLength = start.Read(14);
  if (start.Failed()) return kV10NoData;
  if (header.dwHeaderLength > available) return kV10TooLong;
  // Everything else lies within the header.
  V10BitReader bits(data, header.dwHeaderLength);
  // The second reader resumes after the 50 bits already read; a header shorter than that fails
  // every later read and ends as kV10TooLong.
  bits.Skip(start.Position());
  header.byKind = BYTE(bits.Read(4));
  if (bits.Read(2) != 0) bits.Skip(64);
  SYSTEMTIME &t = header.stTime;
  t.wYear = WORD(2000 + bits.Read(8));
  header.byWeekdayField = BYTE(bits.Read(4));
  t.wDayOfWeek = header.byWeekdayField;
  t.wMonth = WORD(bits.Read(4));
  t.wDay = WORD(bits.Read(5));
  t.wHour = WORD(bits.Read(5));
  t.wMinute = WORD(bits.Read(6));
  t.wSecond = WORD(bits.Read(6));
  t.wMilliseconds = WORD(bits.Read(10));
  header.dwTimeStamp = bits.Read(32);
  header.dwFrameNumber = bits.Read(32);
  header.wWidth = WORD(bits.Read(8) * 16);
  header.wHeight = WORD(bits.Read(8) * 16);
  header.byOsdMode = BYTE(bits.Read(2));
  if (bits.Failed()) return kV10TooLong;
  // Any width under 176 or height over 1280 is taken as not a header.
  if (header.wWidth < kMinWidth || header.wHeight > kMaxHeight) return kV10NotHeader;
  header.byLineCount = 0;
  if (header.byOsdMode != 0) {
    const DWORD count = bits.Read(6);
    // The 6-bit count may state up to 63 lines; more than the 8 the record holds, or a line
    // starting at or past the header's end, rejects the header.
    if (count > kV10MaxLines) return kV10BadLines;
    for (DWORD i = 0; i < count; ++i) {
      if (bits.Position() >= ULONGLONG(header.dwHeaderLength) * 8) return kV10BadLines;
      if (!ReadLine(bits, header.dwHeaderLength, header.aLines[i])) return kV10BadLines;
    }
    header.byLineCount = BYTE(count);
  }
  header.dwPayloadLength = bits.Read(24);
  return bits.Failed() ? kV10TooLong : kV10Read;
}

int ParseV10AudioHeader(const BYTE *data, DWORD available, V10_AUDIO_HEADER &header) {
  if (data == nullptr || available == 0) return kV10NoData;
  // The audio reader looks at no more than 12 bytes, whatever is available.
  V10BitReader bits(data, std::min(available, kAudioHeaderLength));
  if (bits.Read(32) != kAudioChunkId) return kV10NotHeader;
  header.byCodecA = BYTE(bits.Read(4));
  header.byCodecB = BYTE(bits.Read(4));
  header.dwHeaderLength = bits.Read(8);
  bits.Skip(32);
  header.dwPayloadLength = bits.Read(16);
  return bits.Failed() ? kV10NoData : kV10Read;
}

namespace {

const char *const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The characters cell codes 1 to 25 name: digits of the calendar time, the
// weekday digit, English weekday and month abbreviations, then (24, 25) the
// two halves of the Chinese weekday character. Characters nothing names,
// or that a time out of range cannot give, are 0 and draw nothing.
void TimeCharacters(const SYSTEMTIME &t, BYTE (&text)[26]) {
  std::memset(text, 0, sizeof text);
  const int day = t.wDayOfWeek;
  if (t.wMonth < 1 || t.wMonth > 12 || day > 6 || t.wYear > 9999 || t.wDay > 99 || t.wHour > 99 ||
      t.wMinute > 99 || t.wSecond > 99)
    return;
  // Cells 1 to 21 hold the year (4 digits), month, day, hour, minute and second (2 each), the
  // weekday digit and two three-letter names, which is why each field is checked against its width
  // first.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d%d%s%s", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, day, kDays[day], kMonthNames[t.wMonth - 1]);
  std::memcpy(text + 1, digits, 21);
  // Drawing subtracts 32, so these cells become glyphs 96 + 2 × day and the next; day 6 gives 108
  // and 109, the last of the 110 glyphs.
  text[24] = BYTE(0x80 + 2 * day);
  text[25] = BYTE(0x81 + 2 * day);
}

// Copies `rowBytes` bytes a row of `rows` rows into the bitmap at byte
// column `column`, clipped to the bitmap.
void Blit(OSD_ITEM &item, DWORD stride, DWORD column, const BYTE *rows, DWORD rowBytes, DWORD count) {
  for (DWORD row = 0; row < count && row < item.wHeight; ++row)
    for (DWORD byte = 0; byte < rowBytes && column + byte < stride; ++byte)
      item.abBits[row * stride + column + byte] = rows[row * rowBytes + byte];
}

}  // namespace

bool RenderV10OsdLine(const V10_OSD_LINE &line, const SYSTEMTIME &time, OSD_ITEM &item) {
  const DWORD stride = line.wLineWidth / 8;
  // The bitmap must fit OSD_PAYLOAD_BYTES before anything is written; a width under 8 pixels or
  // zero height also refuses the line.
  if (stride == 0 || line.wLineHeight == 0 || stride * line.wLineHeight > OSD_PAYLOAD_BYTES) return false;
  std::memset(&item, 0, sizeof item);
  item.dwType = OSD_ITEM_BITMAP;
  item.wX = line.wX;
  item.wY = line.wY;
  item.wWidth = line.wLineWidth;
  item.wHeight = line.wLineHeight;
  const DWORD gw = line.byGlyphWidth, gh = line.byGlyphHeight;
  // Only glyph heights 16 and 32 have a font (1 or 2 bytes a row); other heights draw no glyphs,
  // though embedded pictures still are.
  const BYTE *font = gh == 16 ? kV10Font8x16 : gh == 32 ? kV10Font16x32 : nullptr;
  const DWORD fontRowBytes = gh == 16 ? 1 : 2;
  BYTE text[26];
  TimeCharacters(time, text);
  auto drawGlyph = [&](DWORD glyph, DWORD x) {
    if (font != nullptr && glyph < kV10FontGlyphs)
      Blit(item, stride, x / 8, font + glyph * fontRowBytes * gh, fontRowBytes, gh);
  };
  const DWORD cells = line.wLineWidth / gw;
  DWORD x = 0, cell = 0;
  ULONGLONG byteAt = 0;  // embedded rows read so far; 64 bits, as codes may claim far more than there is
  // Code 0 ends the line, 1 to 31 name time cells, 32 to 127 are font glyphs offset by 32, exactly
  // 128 draws nothing and takes no cell, and above 128 is a picture.
  for (DWORD i = 0; i < line.wCodeCount && cell < cells; ++i) {
    const DWORD code = line.awCodes[i];
    if (code == 0) break;
    if (code < 32) {
      // Codes naming cells 22, 23 or past 25, or cells left 0, draw nothing but still take a cell.
      if (code < sizeof text && text[code] >= 32) drawGlyph(text[code] - 32u, x);
      x += gw;
      ++cell;
    } else if (code < 128) {
      drawGlyph(code - 32, x);
      x += gw;
      ++cell;
    } else if (code > 128) {
      // Embedded picture: k cells whose gh rows follow in the line's bytes.
      const DWORD k = code - 128;
      // k is rounded down to even: code 131 gives k 3, and with 16-pixel glyphs 4 bytes a row, 128
      // bytes for 32 rows, x moving 32 pixels.
      const DWORD rowBytes = k / 2 * 2 * gw / 8;
      const ULONGLONG wanted = ULONGLONG(rowBytes) * gh;
      // A picture is drawn only when all its rows were stored, but byteAt moves on regardless so
      // later pictures find their own rows.
      if (byteAt + wanted <= line.wStoredBytes) Blit(item, stride, x / 8, line.abBytes + byteAt, rowBytes, gh);
      byteAt += wanted;
      x += rowBytes * 8;
      cell += k;
    }
  }
  return true;
}
