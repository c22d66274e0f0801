// Reading V10 streams: the four variants, bit-field headers, codecs and
// picture sizes, calendar times, the on-screen lines drawn from the glyph
// fonts or given as texts, and headers whose fields do not fit.
#include <gtest/gtest.h>

#include "korvex/formats/v10_header.h"
#include "tests/formats/recorded_frames.h"
#include "tools/fixtures/v10/v10_writer.h"

namespace {

using namespace formats_test;
namespace v10 = fixtures::v10;

// What closes a stream: a chunk id and the 4 bytes recognition looks over.
std::vector<uint8_t> Closing() {
  // Appended after the last chunk so that this chunk is also followed by an id and gets handed
  // out.
  std::vector<uint8_t> closing = v10::ChunkId(false);
  closing.insert(closing.end(), 4, 0);
  return closing;
}

// The head text is copied without its terminator into a zeroed 64-byte head, so it must be at most
// 64 characters long; the chunks follow as given.
std::vector<uint8_t> Stream(const std::vector<std::vector<uint8_t>> &chunks, const char *head = "QVTKBMW ") {
  std::vector<uint8_t> stream(64, 0);
  std::memcpy(stream.data(), head, std::strlen(head));
  for (const auto &chunk : chunks) stream.insert(stream.end(), chunk.begin(), chunk.end());
  return stream;
}

// Builds a video chunk of the given kind with a 48-byte payload of 0x21; every other field keeps
// the writer's default.
v10::VideoChunk Chunk(uint8_t kind = 0) {
  v10::VideoChunk chunk;
  chunk.kind = kind;
  chunk.payload.assign(48, 0x21);
  return chunk;
}

std::vector<ParsedFrame> Parse(const std::vector<v10::VideoChunk> &chunks, const char *head = "QVTKBMW ") {
  std::vector<std::vector<uint8_t>> bytes;
  for (const auto &chunk : chunks) bytes.push_back(v10::ChunkBytes(chunk));
  return ParseClosed(Stream(bytes, head), Closing());
}

class WithCodePage : public ::testing::Test {
 protected:
  // Sets the code page back to 0 after each test, so a code page set inside one test does not
  // carry into the next.
  void TearDown() override { platform::SetSystemCodePage(0); }
};

TEST(V10Recording, EveryFrameCarriesWhatWasWrittenWholeAndInPieces) {
  v10::RecordingRecipe recipe;
  recipe.video.frames = 7;
  recipe.video.gop = 3;
  ExpectRecordingReads(v10::MakeRecording(recipe), Closing());
}

TEST(V10Recording, VariantsByMagicTextOrFirstChunk) {
  // Builds a stream with no head text: 200 bytes of 0x11 with "00dc" at offset 40 and the codec
  // byte right after it. The byte's top two bit pairs give the pair (a, b), so 0xE0 is (3, 2).
  auto firstChunk = [](uint8_t codecByte) {
    std::vector<uint8_t> bytes(200, 0x11);
    std::memcpy(bytes.data() + 40, "00dc", 4);
    bytes[44] = codecByte;
    return bytes;
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *head;  // null: not V10
  };
  std::vector<uint8_t> passedOver = firstChunk(0x90);  // (2, 1) names no variant: the search goes on
  // 0x90 is the pair (2, 1); the second "00dc" at offset 100, followed by 0xE0 for (3, 2), is what
  // names the variant.
  std::memcpy(passedOver.data() + 100, "00dc\xE0", 5);
  // With both IPCA and BMWH in the head, IPCA is chosen, and APIS reads as the BMW variant.
  // Without a head text, (3, 2) gives BMTW, (3, 1) IPCA, (3, 0) BMWH, (1, 2) and (2, 2) BMW, and
  // (0, 0) is not V10 at all.
  const Case cases[] = {
      {"BMTW", Stream({}, "QVTKBMTW"), "QVTKBMTW"},
      {"IPCA before BMWH", Stream({}, "QVTKBMWH QVTKIPCA"), "QVTKIPCA"},
      {"BMWH", Stream({}, "QVTKBMWH"), "QVTKBMWH"},
      {"BMW", Stream({}, "QVTKBMW "), "QVTKBMW "},
      {"APIS", Stream({}, "..APIS"), "QVTKBMW "},
      {"pair 3, 2", firstChunk(0xE0), "QVTKBMTW"},
      {"pair 3, 1", firstChunk(0xD0), "QVTKIPCA"},
      {"pair 3, 0", firstChunk(0xC0), "QVTKBMWH"},
      {"pair 1, 2", firstChunk(0x60), "QVTKBMW "},
      {"pair 2, 2", firstChunk(0xA0), "QVTKBMW "},
      {"pair 2, 1 passed over", passedOver, "QVTKBMTW"},
      {"pair 0, 0", firstChunk(0x00), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const STREAM_INFO info = InfoOf(c.bytes);
    // A null head only requires that the stream is not read as V10; no head text is compared.
    if (c.head == nullptr) {
      EXPECT_NE(info.dwVersion, STREAM_VERSION_ONE);
      continue;
    }
    EXPECT_EQ(info.dwVersion, STREAM_VERSION_ONE);
    EXPECT_STREQ(info.szHead, c.head);
  }
}

TEST(V10Frames, CodecsByPairAndVariant) {
  struct Case {
    const char *head;
    uint8_t a, b;
    DWORD codec;
  };
  // The pair (3, 0) depends on the variant: H264 under IPCA but H264_V5 under BMTW. (2, 2) is ISO
  // MPEG-4 and (1, 2) is MPEG-4. (0, 1) maps to codec 0 but still yields a frame.
  const Case cases[] = {
      {"QVTKBMW ", 3, 2, VIDEO_CODEC_H264_V5}, {"QVTKBMW ", 3, 1, VIDEO_CODEC_H264_V4},
      {"QVTKIPCA", 3, 0, VIDEO_CODEC_H264},    {"QVTKBMTW", 3, 0, VIDEO_CODEC_H264_V5},
      {"QVTKBMW ", 2, 2, VIDEO_CODEC_MPEG4_ISO}, {"QVTKBMW ", 1, 2, VIDEO_CODEC_MPEG4},
      {"QVTKBMW ", 0, 1, 0},
  };
  for (const Case &c : cases) {
    v10::VideoChunk chunk = Chunk();
    chunk.codecA = c.a;
    chunk.codecB = c.b;
    const auto parsed = Parse({chunk}, c.head);
    ASSERT_EQ(parsed.size(), 1u) << c.head << int(c.a) << int(c.b);
    EXPECT_EQ(parsed[0].fields.dwCodec, c.codec) << c.head << int(c.a) << int(c.b);
  }
  // Audio codecs.
  const struct {
    uint8_t a, b;
    DWORD codec;
  } audio[] = {{1, 1, AUDIO_CODEC_G722}, {1, 2, AUDIO_CODEC_G711A}, {1, 3, AUDIO_CODEC_G726},
               {3, 1, AUDIO_CODEC_G711A}, {2, 2, 0}};
  // Both (1, 2) and (3, 1) give G.711A, while (2, 2) gives codec 0; every audio chunk here has a
  // 12-byte header.
  for (const auto &c : audio) {
    v10::AudioChunk chunk;
    chunk.codecA = c.a;
    chunk.codecB = c.b;
    chunk.payload.assign(80, 0xD5);
    const auto parsed = ParseClosed(Stream({v10::ChunkBytes(chunk)}), Closing());
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].fields.dwFrameType, FRAME_TYPE_AUDIO);
    EXPECT_EQ(parsed[0].fields.dwCodec, c.codec);
    EXPECT_EQ(parsed[0].fields.nHeaderLen, 12u);
  }
}

TEST(V10Frames, KindsSizesAndTimes) {
  struct Case {
    uint8_t kind;
    uint16_t width, height;
    WORD reportedWidth, reportedHeight;
    DWORD type;
  };
  // Kinds 0, 1 and 2 are I, P and B frames, and kind 3 has no type. Sizes are not always reported
  // as written: heights 1088 and 1072 come out as 1080, 1056 as 1072 and 128 as 120. A width of
  // 352 with a height of 576 or 480 comes out as 704 by 288 or 240, while 704 by 576 is kept.
  const Case cases[] = {
      {0, 1920, 1088, 1920, 1080, FRAME_TYPE_I}, {1, 1920, 1072, 1920, 1080, FRAME_TYPE_P},
      {2, 1920, 1056, 1920, 1072, FRAME_TYPE_B}, {3, 176, 128, 176, 120, 0},
      {0, 352, 576, 704, 288, FRAME_TYPE_I},     {0, 352, 480, 704, 240, FRAME_TYPE_I},
      {0, 704, 576, 704, 576, FRAME_TYPE_I},
  };
  for (const Case &c : cases) {
    v10::VideoChunk chunk = Chunk(c.kind);
    chunk.width = c.width;
    chunk.height = c.height;
    // Only the P-frame case carries the extension, and its fields read the same as those of the
    // other cases.
    chunk.extension = c.kind == 1;
    chunk.time = v10::Calendar{2021, 11, 3, 7, 8, 9, 10, 999};
    // The time stamp near the 32-bit limit and the frame number are both reported as written.
    chunk.timeStamp = 0xFFFFFFF0;
    chunk.frameNumber = 77;
    const auto parsed = Parse({chunk});
    ASSERT_EQ(parsed.size(), 1u);
    const STREAM_FRAME &f = parsed[0].fields;
    EXPECT_EQ(f.dwFrameType, c.type);
    EXPECT_EQ(f.wWidth, c.reportedWidth);
    EXPECT_EQ(f.wHeight, c.reportedHeight);
    EXPECT_EQ(f.dwTimeStamp, 0xFFFFFFF0u);
    EXPECT_EQ(f.dwFrameNumber, 77u);
    EXPECT_TRUE(SameTime(f.stTime, SYSTEMTIME{2021, 3, 11, 7, 8, 9, 10, 999}));  // weekday field as read
  }
}

TEST(V10Frames, ChunksThatDoNotFitAreNotRecognised) {
  auto with = [](auto change) {
    v10::VideoChunk chunk = Chunk();
    change(chunk);
    return chunk;
  };
  v10::Line glyphs;
  glyphs.codes = {65, 66};
  struct Case {
    const char *name;
    v10::VideoChunk chunk;
    size_t frames;
  };
  // Width 176 and height 1280 pass, while 160 and 1296 do not. An MPEG-4 payload (codecA 1) may be
  // 0x40000 bytes but not one byte more. Nine glyph lines, a glyph width of 0, or any stated
  // length that is 0, short of the fields or beyond the data each refuse the chunk.
  const Case cases[] = {
      {"width 176", with([](auto &c) { c.width = 176; }), 1},
      {"width 160", with([](auto &c) { c.width = 160; }), 0},
      {"height 1280", with([](auto &c) { c.height = 1280; }), 1},
      {"height 1296", with([](auto &c) { c.height = 1296; }), 0},
      {"MPEG-4 of 256 KiB", with([](auto &c) { c.codecA = 1, c.payload.assign(0x40000, 1); }), 1},
      {"MPEG-4 over 256 KiB", with([](auto &c) { c.codecA = 1, c.payload.assign(0x40001, 1); }), 0},
      {"nine lines", with([&](auto &c) { c.osdMode = 1, c.lines.assign(9, glyphs); }), 0},
      {"glyph width 0", with([&](auto &c) { c.osdMode = 1, c.lines = {glyphs}, c.lines[0].glyphWidth = 0; }), 0},
      {"header length 0", with([](auto &c) { c.statedHeaderLength = 0; }), 0},
      {"header cut before its fields end", with([](auto &c) { c.statedHeaderLength = 20; }), 0},
      {"header longer than the data", with([](auto &c) { c.statedHeaderLength = 16000; }), 0},
      {"payload beyond the data", with([](auto &c) { c.statedPayloadLength = 5000; }), 0},
      // The line's bytes run past the header it states.
      {"line bytes beyond the header", with([&](auto &c) {
         c.osdMode = 2, c.lines = {glyphs}, c.lines[0].bytes.assign(40, 'a');
         // The stated header length is 20 bytes less than the bytes written before the payload, so
         // part of the line's 40 bytes falls beyond it.
         c.statedHeaderLength = uint32_t(v10::ChunkBytes(c).size() - c.payload.size() - 20);
       }), 0},
      {"line count beyond the header", with([&](auto &c) { c.osdMode = 2, c.lines = {glyphs}, c.statedLineCount = 8; }), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse({c.chunk}).size(), c.frames);
  }
}

TEST(V10Frames, HeaderReadingAnswersWhyAHeaderIsRefused) {
  v10::Line glyphs;
  glyphs.codes = {65};
  auto bytesOf = [](auto change) {
    v10::VideoChunk chunk = Chunk();
    change(chunk);
    return v10::ChunkBytes(chunk);
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    DWORD available;  // 0: all of them
    int result;
  };
  // Each refusal has its own answer. NotHeader covers an audio id and a width of 160. BadLines
  // covers nine lines and a glyph width of 0, in mode 3 as in mode 1. TooLong covers both a header
  // past the data and a stated length of 12 that ends before its fields.
  const Case cases[] = {
      {"read", bytesOf([](auto &) {}), 0, kV10Read},
      {"no data", bytesOf([](auto &) {}), 0xFFFFFFFF, kV10NoData},
      {"audio id", v10::ChunkBytes(v10::AudioChunk{}), 0, kV10NotHeader},
      {"narrow", bytesOf([](auto &c) { c.width = 160; }), 0, kV10NotHeader},
      {"nine lines", bytesOf([&](auto &c) { c.osdMode = 1, c.lines.assign(9, glyphs); }), 0, kV10BadLines},
      {"glyph width 0", bytesOf([&](auto &c) { c.osdMode = 3, c.lines = {glyphs}, c.lines[0].glyphWidth = 0; }), 0,
       kV10BadLines},
      {"longer than the data", bytesOf([](auto &c) { c.statedHeaderLength = 200; }), 0, kV10TooLong},
      {"fields beyond the header", bytesOf([](auto &c) { c.statedHeaderLength = 12; }), 0, kV10TooLong},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    V10_VIDEO_HEADER header{};
    // The sentinel 0xFFFFFFFF becomes an available count of 0, because 0 itself is taken to mean
    // the whole chunk.
    const DWORD available = c.available == 0xFFFFFFFF ? 0 : c.available == 0 ? DWORD(c.bytes.size()) : c.available;
    EXPECT_EQ(ParseV10VideoHeader(c.bytes.data(), available, header), c.result);
  }
  V10_AUDIO_HEADER audio{};
  const auto sound = v10::ChunkBytes(v10::AudioChunk{3, 1, 12, std::vector<uint8_t>(20, 1)});
  // The payload length of 20 is read back. Eleven bytes, one short of the 12-byte audio header,
  // count as no data just like zero bytes do, and a video chunk is not an audio header.
  EXPECT_EQ(ParseV10AudioHeader(sound.data(), DWORD(sound.size()), audio), kV10Read);
  EXPECT_EQ(audio.dwPayloadLength, 20u);
  EXPECT_EQ(ParseV10AudioHeader(sound.data(), 0, audio), kV10NoData);
  EXPECT_EQ(ParseV10AudioHeader(sound.data(), 11, audio), kV10NoData);  // cut short
  const auto video = bytesOf([](auto &) {});
  EXPECT_EQ(ParseV10AudioHeader(video.data(), DWORD(video.size()), audio), kV10NotHeader);
}

TEST(V10Frames, AChunkIsFollowedByTheNextIdDirectlyOrAfterFourFillBytes) {
  // Only 0 or 4 fill bytes before the closing id let the chunk through; 2 or 6 leave it
  // unrecognised.
  for (size_t fill : {0, 2, 4, 6}) {
    auto bytes = v10::ChunkBytes(Chunk());
    bytes.insert(bytes.end(), fill, 0xEE);
    const auto parsed = ParseClosed(Stream({bytes}), Closing());
    EXPECT_EQ(parsed.size(), fill == 0 || fill == 4 ? 1u : 0u) << fill;
  }
}

// The four year digits in the 8 x 16 font, one after another.
TEST(V10Osd, GlyphLinesDrawTimeCharactersFontGlyphsAndEmbeddedRows) {
  v10::Line line;
  line.x = 8;
  line.y = 4;
  line.width = 64;
  line.height = 16;
  // 'A' follows the year digits. After it, as the expectation below builds, cells 5 and 6 take the
  // line's own 32 bytes, two per row, and the code 0 ends the line.
  line.codes = {1, 2, 3, 4, 'A', 130, 0, 'B'};
  line.bytes.assign(2 * 16, 0);
  // Each row's first byte is its row number and its second is 0xA5, so a misplaced row shows up.
  for (size_t row = 0; row < 16; ++row) line.bytes[2 * row] = uint8_t(row), line.bytes[2 * row + 1] = 0xA5;
  v10::VideoChunk chunk = Chunk();
  chunk.osdMode = 1;
  chunk.lines = {line};
  chunk.time = v10::Calendar{2019, 4, 6, 1, 2, 3, 4, 0};
  const auto parsed = Parse({chunk});
  ASSERT_EQ(parsed.size(), 1u);
  ASSERT_EQ(parsed[0].osd.size(), 1u);
  const OSD_ITEM &item = parsed[0].osd[0];
  EXPECT_EQ(item.dwType, OSD_ITEM_BITMAP);
  EXPECT_EQ(item.wX, 8);
  EXPECT_EQ(item.wY, 4);
  EXPECT_EQ(item.wWidth, 64);
  EXPECT_EQ(item.wHeight, 16);
  // A row of the 64-pixel-wide bitmap is 8 bytes, so cell c of row r sits at r * 8 + c. Each glyph
  // of the 8 x 16 font is 16 bytes, found at (character − 32) * 16.
  std::vector<uint8_t> expected(OSD_PAYLOAD_BYTES, 0);
  const char glyphs[] = {'2', '0', '1', '9', 'A'};
  for (size_t cell = 0; cell < 5; ++cell)
    for (size_t row = 0; row < 16; ++row) expected[row * 8 + cell] = kV10Font8x16[(glyphs[cell] - 32) * 16 + row];
  for (size_t row = 0; row < 16; ++row) {
    expected[row * 8 + 5] = uint8_t(row);
    expected[row * 8 + 6] = 0xA5;
  }
  // The code 0 ends the line: 'B' is not drawn.
  EXPECT_EQ(std::vector<uint8_t>(item.abBits, item.abBits + OSD_PAYLOAD_BYTES), expected);
  // The glyphs are real pictures, not blanks.
  EXPECT_NE(std::count(expected.begin(), expected.begin() + 128, 0), 128 - 32);
}

TEST(V10Osd, GlyphLinesStayWithinTheirBytesAndTheItem) {
  struct Case {
    const char *name;
    uint16_t width, height;
    std::vector<uint16_t> codes;
    size_t bytes;
    bool item;
  };
  // Each case keeps its item unless the bitmap itself is too large: 2040 by 16 is more than one
  // item holds, so no item is made. A line only 8 rows high draws none of a 16-row glyph's rows
  // beyond its height.
  const Case cases[] = {
      // Embedded rows the line does not carry draw nothing; the glyph after
      // them lands beyond the line and is not drawn either.
      {"rows beyond the bytes", 64, 16, {0xFFFF, 'A'}, 10, true},
      {"many large embedded codes", 64, 16, std::vector<uint16_t>(8, 0xFFFF), 4, true},
      {"glyph rows taller than the line", 64, 8, {'A', 'B'}, 0, true},
      {"bitmap larger than an item", 2040, 16, {'A'}, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    v10::Line line;
    line.width = c.width;
    line.height = c.height;
    line.codes = c.codes;
    line.bytes.assign(c.bytes, 0xFF);
    v10::VideoChunk chunk = Chunk();
    chunk.osdMode = 1;
    chunk.lines = {line};
    const auto parsed = Parse({chunk});
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_EQ(parsed[0].osd.size(), c.item ? 1u : 0u);
    if (!c.item) continue;
    const OSD_ITEM &item = parsed[0].osd[0];
    // The line's bitmap covers 64 / 8 * 16 = 128 bytes, or 64 in the 8-row case; every byte past
    // them must stay 0.
    const size_t used = size_t(c.width / 8) * c.height;
    // Nothing beyond the line's bitmap, and no embedded bytes that were not there.
    EXPECT_EQ(std::count(item.abBits + used, item.abBits + OSD_PAYLOAD_BYTES, 0), OSD_PAYLOAD_BYTES - used);
    // The line's bytes are all 0xFF, so finding no 0xFF in the bitmap shows that nothing was
    // copied from rows the line does not carry.
    if (c.codes[0] == 0xFFFF) {
      EXPECT_EQ(std::count(item.abBits, item.abBits + used, 0xFF), 0);
    }
  }
}

TEST(V10Osd, WeekdayHalvesAndTheLargeFont) {
  v10::Line line;
  line.width = 64;
  line.height = 32;
  line.glyphWidth = 16;
  line.glyphHeight = 32;
  // Each glyph of the 16 x 32 font is 64 bytes, two per row over 32 rows, and fills two bytes of
  // each 8-byte bitmap row.
  line.codes = {24, 25, 22, 'Z'};
  v10::VideoChunk chunk = Chunk();
  chunk.osdMode = 1;
  chunk.lines = {line};
  chunk.time.weekday = 3;
  const auto parsed = Parse({chunk});
  ASSERT_EQ(parsed.size(), 1u);
  ASSERT_EQ(parsed[0].osd.size(), 1u);
  const BYTE *bits = parsed[0].osd[0].abBits;
  // With weekday 3, codes 24 and 25 draw glyphs 102 and 103, which are the glyphs at 96 and 97
  // moved on by twice the weekday.
  const size_t glyphs[] = {96 + 6, 97 + 6, size_t(-1), 'Z' - 32};  // code 22 names nothing
  for (size_t cell = 0; cell < 4; ++cell)
    for (size_t row = 0; row < 32; ++row)
      for (size_t half = 0; half < 2; ++half)
        EXPECT_EQ(bits[row * 8 + cell * 2 + half],
                  glyphs[cell] == size_t(-1) ? 0 : kV10Font16x32[glyphs[cell] * 64 + row * 2 + half])
            << cell << " " << row;
}

TEST_F(WithCodePage, TextLinesAndTheTimeTextBySelector) {
  // Text bytes are read through the code page 936 set here, and the fixture resets it afterwards.
  platform::SetSystemCodePage(936);
  auto lineOf = [](uint8_t selector, uint16_t x, std::string text) {
    v10::Line line;
    line.selector = selector;
    line.x = x;
    line.y = 40;
    line.width = 96;   // line 0: the time text's x
    line.height = 20;  // line 0: the time text's y
    line.codes = {};
    line.bytes.assign(text.begin(), text.end());
    return line;
  };
  struct Case {
    uint8_t mode, selector, weekday;
    std::vector<std::u16string> texts;  // time text first when there is one
  };
  const std::u16string time = u"2014-05-13 16:53:20";
  // Only the first line carries the selector, and the empty third line yields no item. Mode 2
  // shows the time and the texts for selector 0, the texts for 1 and the time for 2. Mode 3 shows
  // the texts for 0, and for 1 the time with the day name plus the texts when weekday is 0x0B,
  // that is the 0x08 bit with day 3. Mode 3 shows the time alone for 2 and nothing for 3.
  const Case cases[] = {
      {2, 0, 2, {time, u"Gate", u"通道01"}},
      {2, 1, 2, {u"Gate", u"通道01"}},
      {2, 2, 2, {time}},
      {3, 0, 2, {u"Gate", u"通道01"}},
      {3, 1, 0x0B, {time + u" 星期三", u"Gate", u"通道01"}},
      {3, 2, 0x03, {time}},
      {3, 3, 2, {}},
      // Weekday bit set without a day: no time text rather than a guess.
      {2, 0, 0x08, {u"Gate", u"通道01"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.selector));
    v10::VideoChunk chunk = Chunk();
    chunk.osdMode = c.mode;
    chunk.time.weekday = c.weekday;
    chunk.lines = {lineOf(c.selector, 12, "Gate"), lineOf(0, 200, "\xCD\xA8\xB5\xC0" "01"), lineOf(0, 0, "")};
    const auto parsed = Parse({chunk});
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_EQ(parsed[0].osd.size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(TextOf(parsed[0].osd[i]), c.texts[i]) << i;
    // The position is checked only where the time text comes first.
    if (!c.texts.empty() && c.texts[0].rfind(time, 0) == 0) {
      EXPECT_EQ(parsed[0].osd[0].wX, 96);
      EXPECT_EQ(parsed[0].osd[0].wY, 20);
    }
  }
}

TEST(V10Osd, ACalendarOutOfRangeMakesNoTimeText) {
  // Both months lie outside 1 to 12, so the line's own text is the only item.
  for (uint8_t month : {0, 13}) {
    v10::Line line;
    line.bytes = {'x'};
    v10::VideoChunk chunk = Chunk();
    chunk.osdMode = 2;
    chunk.time.month = month;
    chunk.lines = {line};
    const auto parsed = Parse({chunk});
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_EQ(parsed[0].osd.size(), 1u);
    EXPECT_EQ(TextOf(parsed[0].osd[0]), u"x");
    // A glyph line with time characters draws nothing for them.
    chunk.osdMode = 1;
    chunk.lines[0].codes = {1, 2};
    const auto glyphs = Parse({chunk});
    ASSERT_EQ(glyphs[0].osd.size(), 1u);
    // The whole bitmap stays zero, because the year digits for codes 1 and 2 are left blank.
    EXPECT_EQ(std::count(glyphs[0].osd[0].abBits, glyphs[0].osd[0].abBits + OSD_PAYLOAD_BYTES, 0),
              OSD_PAYLOAD_BYTES);
  }
}

// Builds a chunk that shows a single text line at x 4 in text mode 2.
v10::VideoChunk WithText(uint8_t kind, std::vector<uint8_t> text) {
  v10::Line line;
  line.x = 4;
  line.selector = 1;  // texts only
  line.bytes = std::move(text);
  v10::VideoChunk chunk = Chunk(kind);
  chunk.osdMode = 2;
  chunk.lines = {line};
  return chunk;
}

TEST(V10Osd, LinesAreShownOnceAKeyFrameHasCountedThem) {
  // Before any key frame nothing is shown, even from a chunk with lines;
  // after it, each chunk shows its lines, and chunks without lines none.
  const auto parsed = Parse({WithText(1, {'P', '0'}), WithText(0, {'C', 'a', 'm'}), Chunk(1),
                             WithText(1, {'D', 'o', 'o', 'r'}), Chunk(1), Chunk(0)});
  // The last chunk is a key frame without lines, and it shows none either.
  ASSERT_EQ(parsed.size(), 6u);
  const std::vector<std::u16string> expected[] = {{}, {u"Cam"}, {}, {u"Door"}, {}, {}};
  for (size_t i = 0; i < 6; ++i) {
    std::vector<std::u16string> texts;
    for (const OSD_ITEM &item : parsed[i].osd) texts.push_back(TextOf(item));
    EXPECT_EQ(texts, expected[i]) << i;
  }
}

TEST(V10Module, ResetClearsTheLineCountUntilTheNextKeyFrame) {
  const auto closing = Closing();
  std::vector<uint8_t> first = Stream({v10::ChunkBytes(WithText(0, {'C', 'a', 'm'}))});
  first.insert(first.end(), closing.begin(), closing.end());
  Parser parser = Create(first);
  ASSERT_TRUE(parser);
  const auto before = FeedAll(parser.get(), first, first.size());
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].osd.size(), 1u);
  ASSERT_EQ(parser->Reset(), 0);
  std::vector<uint8_t> later;
  for (const auto &chunk : {WithText(1, {'P'}), WithText(0, {'K'})}) {
    const auto bytes = v10::ChunkBytes(chunk);
    later.insert(later.end(), bytes.begin(), bytes.end());
  }
  later.insert(later.end(), closing.begin(), closing.end());
  const auto frames = FeedAll(parser.get(), later, later.size());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].fields.llPosition, 0u);
  EXPECT_TRUE(frames[0].osd.empty());  // no count after Reset
  ASSERT_EQ(frames[1].osd.size(), 1u);  // the key frame counts the lines again
  EXPECT_EQ(TextOf(frames[1].osd[0]), u"K");
}

}  // namespace
