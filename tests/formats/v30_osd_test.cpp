// The recorder's on-screen items carried by V30 video frames: texts in the
// system code page, the time display in its eight styles running on from
// frame to frame, rectangles, and damaged blocks.
#include <gtest/gtest.h>

#include "tests/formats/parser_support.h"
#include "tools/fixtures/v30/v30_writer.h"

namespace {

using namespace formats_test;
namespace v30 = fixtures::v30;

// In these tests kind 1 is used as a key frame and kind 2 as a non-key frame. The time stamp grows
// by 40 per frame number, and the payload is 64 bytes of the number.
v30::Frame VideoFrame(uint32_t kind, uint32_t number, std::vector<v30::Block> blocks, int64_t seconds = 1400000000,
                      uint16_t milliseconds = 0) {
  v30::Frame frame;
  frame.kind = kind;
  frame.width = 352;
  frame.height = 288;
  frame.frameNumber = number;
  frame.timeStamp = 1000 + number * 40;
  frame.seconds = seconds;
  frame.milliseconds = milliseconds;
  frame.payload.assign(64, uint8_t(number));
  frame.blocks = std::move(blocks);
  return frame;
}

std::vector<ParsedFrame> Parse(const std::vector<v30::Frame> &frames) {
  std::vector<uint8_t> stream = v30::Head();
  for (const auto &frame : frames) {
    const auto bytes = v30::FrameBytes(frame);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  // ParseAll delivers every frame written, the last one included, with nothing appended after it.
  return ParseAll(stream);
}

class CodePage : public ::testing::Test {
 protected:
  // Tests that set the code page use this fixture, and TearDown returns it to 0 for the tests that
  // follow.
  void TearDown() override { platform::SetSystemCodePage(0); }
};

struct TimeCase {
  uint8_t style;
  int64_t seconds;
  uint16_t milliseconds;
  const char16_t *text;
};

TEST(V30Osd, TimeDisplaysInEveryStyle) {
  // Style 1 pads milliseconds to three digits (7 becomes .007), and style 2 gives the time alone.
  // Style 4 uses M/D/YY with a twelve-hour clock showing hour 0 at midnight and 12 PM at noon. For
  // example, 946771199 is 2000-01-01 23:59:59, which gives 1/1/00 11:59:59 PM. Styles 6 and 7 add
  // a weekday or a twelve-hour clock to style 5. Styles 8 and 255 still make an item, with empty
  // text.
  const TimeCase cases[] = {
      {0, 1400000000, 123, u"2014-05-13 16:53:20"},
      {1, 1400000000, 123, u"2014-05-13 16:53:20.123"},
      {1, 1400000000, 7, u"2014-05-13 16:53:20.007"},
      {2, 1400000000, 123, u"16:53:20"},
      {3, 1400000000, 0, u"Tues., May. 13, 2014, 16:53:20"},
      {3, 1410077350, 0, u"Sun., Sept. 7, 2014, 08:09:10"},
      {3, -1, 0, u"Sun.,  0, 0000, 00:00:00"},  // no calendar time: empty month name
      {4, 1400000000, 0, u"5/13/14 4:53:20 PM"},
      {4, 1399939509, 0, u"5/13/14 0:05:09 AM"},
      {4, 1399984200, 0, u"5/13/14 12:30:00 PM"},
      {4, 946771199, 0, u"1/1/00 11:59:59 PM"},
      {5, 1400000000, 0, u"2014年5月13日 16时53分20秒"},
      {6, 1400000000, 0, u"2014年5月13日 星期二 16时53分20秒"},
      {6, 1410077350, 0, u"2014年9月7日 星期日 08时09分10秒"},
      {7, 1400000000, 0, u"2014年5月13日 下午 4:53:20"},
      {7, 1399939509, 0, u"2014年5月13日 上午 0:05:09"},
      {7, 1399984200, 0, u"2014年5月13日 下午 12:30:00"},
      {8, 1400000000, 0, u""},
      {255, 1400000000, 0, u""},
  };
  for (const TimeCase &c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style) + " at " + std::to_string(c.seconds));
    // Each case is one key frame with a single time block at 10,20. The time comes from the
    // frame's own seconds and milliseconds.
    const auto frames = Parse({VideoFrame(1, 0, {v30::TimeBlock{10, 20, c.style}}, c.seconds, c.milliseconds)});
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].osd.size(), 1u);
    const OSD_ITEM &item = frames[0].osd[0];
    EXPECT_EQ(item.dwType, OSD_ITEM_TEXT);
    EXPECT_EQ(item.wX, 10);
    EXPECT_EQ(item.wY, 20);
    EXPECT_EQ(TextOf(item), c.text);
  }
}

TEST(V30Osd, CalendarTimesOutsideTheCalendarStayZero) {
  // Seconds before 1970 and counts as large as 2^40 or INT64_MIN must leave the whole SYSTEMTIME
  // zero. This is compared byte by byte.
  for (int64_t seconds : {int64_t(-1), int64_t(-86400), int64_t(1) << 40, INT64_MIN}) {
    const auto frames = Parse({VideoFrame(1, 0, {}, seconds, 500)});
    ASSERT_EQ(frames.size(), 1u);
    const SYSTEMTIME zero{};
    EXPECT_EQ(std::memcmp(&frames[0].fields.stTime, &zero, sizeof zero), 0) << seconds;
  }
  // A time inside the calendar keeps its milliseconds up to 999 and gets its day of the week.
  const auto frames = Parse({VideoFrame(1, 0, {}, 1400000000, 999)});
  EXPECT_EQ(frames[0].fields.stTime.wDayOfWeek, 2);  // a Tuesday
  EXPECT_EQ(frames[0].fields.stTime.wMilliseconds, 999);
}

TEST_F(CodePage, TextsComeFromTheSystemCodePage) {
  platform::SetSystemCodePage(936);
  const std::string gbk = "\xCD\xA8\xB5\xC0" "01 \xB4\xF3\xC3\xC5";  // 通道01 大门
  // An ASCII text, a code page text and an empty text each make an item. An empty string is not
  // dropped, and texts carry width 0.
  const auto frames = Parse({VideoFrame(1, 0, {v30::TextBlock{1, 2, "Camera 01"}, v30::TextBlock{3, 4, gbk},
                                               v30::TextBlock{5, 6, ""}})});
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].osd.size(), 3u);
  EXPECT_EQ(TextOf(frames[0].osd[0]), u"Camera 01");
  EXPECT_EQ(TextOf(frames[0].osd[1]), u"通道01 大门");
  EXPECT_EQ(frames[0].osd[1].wX, 3);
  EXPECT_EQ(frames[0].osd[1].wY, 4);
  EXPECT_EQ(frames[0].osd[1].wWidth, 0);
  EXPECT_EQ(TextOf(frames[0].osd[2]), u"");
  for (const OSD_ITEM &item : frames[0].osd) EXPECT_EQ(item.dwType, OSD_ITEM_TEXT);
}

TEST_F(CodePage, TextsOfAtMost127CharactersMakeItems) {
  platform::SetSystemCodePage(936);
  std::string chinese;
  // These 127 characters take 254 bytes, and the text must still make an item. The limit is
  // counted in characters, not bytes, so 128 characters of either kind make no item.
  for (int i = 0; i < 127; ++i) chinese += "\xB4\xF3";  // 大, two bytes each
  const auto frames = Parse({VideoFrame(1, 0, {v30::TextBlock{0, 0, std::string(127, 'a')},
                                               v30::TextBlock{0, 0, std::string(128, 'b')}, v30::TextBlock{0, 0, chinese},
                                               v30::TextBlock{0, 0, chinese + "\xB4\xF3"}})});
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].osd.size(), 2u);
  EXPECT_EQ(TextOf(frames[0].osd[0]), std::u16string(127, u'a'));
  EXPECT_EQ(TextOf(frames[0].osd[1]), std::u16string(127, u'大'));
}

TEST(V30Osd, RectanglesArePixelatedOrBlack) {
  // Only mosaic value 1 gives a pixelated rectangle; 0 and 5 both give 0. Every rectangle has an
  // all-zero colour.
  const auto frames = Parse({VideoFrame(1, 0, {v30::RectBlock{10, 20, 30, 40, 1}, v30::RectBlock{1, 2, 3, 4, 0},
                                               v30::RectBlock{5, 6, 7, 8, 5}})});
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].osd.size(), 3u);
  const DWORD mosaic[] = {1, 0, 0};
  for (size_t i = 0; i < 3; ++i) {
    const OSD_ITEM &item = frames[0].osd[i];
    EXPECT_EQ(item.dwType, OSD_ITEM_RECT);
    EXPECT_EQ(item.dwMosaic, mosaic[i]);
    EXPECT_EQ(item.abColor[0] | item.abColor[1] | item.abColor[2], 0);
  }
  EXPECT_EQ(frames[0].osd[0].wX, 10);
  EXPECT_EQ(frames[0].osd[0].wY, 20);
  EXPECT_EQ(frames[0].osd[0].wWidth, 30);
  EXPECT_EQ(frames[0].osd[0].wHeight, 40);
}

TEST(V30Osd, TheTimeDisplayRunsOnUntilTheNextKeyFrameOrBlocks) {
  // Frames 0 and 5 share this list of a time block and a text.
  const std::vector<v30::Block> keyBlocks = {v30::TimeBlock{8, 8, 2}, v30::TextBlock{8, 30, "Gate"}};
  const auto frames = Parse({
      VideoFrame(1, 0, keyBlocks, 1400000000),
      VideoFrame(2, 1, {}, 1400000001),                              // runs on
      VideoFrame(2, 2, {}, 1400000002),                              // and on
      VideoFrame(2, 3, {v30::RectBlock{0, 0, 16, 16, 1}}, 1400000003),  // blocks replace the items
      VideoFrame(2, 4, {}, 1400000004),                              // keeps the rectangle
      VideoFrame(1, 5, keyBlocks, 1400000005),
      VideoFrame(1, 6, {}, 1400000006),  // a key frame without blocks clears
      VideoFrame(2, 7, {}, 1400000007),
  });
  ASSERT_EQ(frames.size(), 8u);
  auto texts = [&](size_t i) {
    std::vector<std::u16string> out;
    // Rectangles are shown as "[rect]" so that whole item lists can be compared.
    for (const OSD_ITEM &item : frames[i].osd) out.push_back(item.dwType == OSD_ITEM_TEXT ? TextOf(item) : u"[rect]");
    return out;
  };
  using Texts = std::vector<std::u16string>;
  // The time is recomputed from each frame's own seconds, while the text and the position (wX 8,
  // checked below) carry over unchanged.
  EXPECT_EQ(texts(0), (Texts{u"16:53:20", u"Gate"}));
  EXPECT_EQ(texts(1), (Texts{u"16:53:21", u"Gate"}));
  EXPECT_EQ(texts(2), (Texts{u"16:53:22", u"Gate"}));
  EXPECT_EQ(texts(3), (Texts{u"[rect]"}));
  EXPECT_EQ(texts(4), (Texts{u"[rect]"}));
  EXPECT_EQ(texts(5), (Texts{u"16:53:25", u"Gate"}));
  // Key frame 6 has no blocks and clears the items, and non-key frame 7 then inherits the empty
  // list.
  EXPECT_EQ(texts(6), Texts{});
  EXPECT_EQ(texts(7), Texts{});
  EXPECT_EQ(frames[1].osd[0].wX, 8);
}

TEST(V30Osd, AfterResetNoItemsUntilTheNextKeyFrame) {
  std::vector<uint8_t> stream = v30::Head();
  for (const auto &frame : {VideoFrame(1, 0, {v30::TextBlock{0, 0, "A"}}), VideoFrame(2, 1, {})}) {
    const auto bytes = v30::FrameBytes(frame);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  Parser parser = Create(stream);
  ASSERT_TRUE(parser);
  const auto before = FeedAll(parser.get(), stream, stream.size());
  ASSERT_EQ(before.size(), 2u);
  // The non-key frame carried no blocks but inherited the key frame's text item.
  EXPECT_EQ(before[1].osd.size(), 1u);
  parser->Reset();
  const auto p = v30::FrameBytes(VideoFrame(2, 2, {}));
  // A non-key frame fed right after Reset, with no head, is delivered with no items, so the text
  // from before Reset is forgotten.
  const auto after = FeedAll(parser.get(), p, p.size());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].osd.empty());
}

// Blocks whose bytes are damaged: the frame is still delivered, the damaged
// block makes no item, and nothing past its block or the header is read.
TEST(V30Osd, DamagedBlocksAreReadOnlyWithinTheirBounds) {
  // Wraps bytes as a block that the writer puts into the frame exactly as given.
  auto raw = [](std::vector<uint8_t> bytes) { return v30::Block{v30::RawBlock{std::move(bytes)}}; };
  // A text block of 20 bytes whose text runs to its end without a zero.
  std::vector<uint8_t> unterminated = {20, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f'};
  std::vector<uint8_t> tooLong = {0xF0, 0x07, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'x', 0};  // claims 2032 bytes
  std::vector<uint8_t> zeroLength(16, 0);
  std::vector<uint8_t> unknownKind = {16, 0x18, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'y', 0};  // kind 3
  std::vector<uint8_t> shortTime = {8, 0x08, 0, 0, 1, 0, 2, 0};  // a time block of 8 bytes
  const v30::RectBlock rect{1, 2, 3, 4, 1};
  struct Case {
    const char *what;
    std::vector<v30::Block> blocks;
    size_t items;
  };
  // In every case the single expected item is a rectangle. After an unterminated text, an unknown
  // kind or a too-short time block, the walk goes on to the next block. A length beyond the header
  // or a length of zero ends the walk, so the rectangle after it is never read.
  const Case cases[] = {
      {"unterminated text, then a rectangle", {raw(unterminated), rect}, 1},
      {"a block longer than the header ends the walk", {rect, raw(tooLong), rect}, 1},
      {"a zero length ends the walk", {rect, raw(zeroLength), rect}, 1},
      {"unknown kinds are skipped", {raw(unknownKind), rect}, 1},
      {"too short for its kind", {raw(shortTime), rect}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto frames = Parse({VideoFrame(1, 0, c.blocks)});
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].osd.size(), c.items);
    EXPECT_EQ(frames[0].osd[0].dwType, OSD_ITEM_RECT);
  }
}

TEST(V30Osd, ABlockCountBeyondTheBlocksStopsAtTheHeader) {
  v30::Frame frame = VideoFrame(1, 0, {v30::RectBlock{1, 2, 3, 4, 1}});
  auto bytes = v30::FrameBytes(frame);
  bytes[7] = 200;  // block count; the check value does not cover the fixed header
  std::vector<uint8_t> stream = v30::Head();
  stream.insert(stream.end(), bytes.begin(), bytes.end());
  // The count claims 200 blocks but the walk stops at the end of the header. The frame is
  // delivered with its one real rectangle.
  const auto frames = ParseAll(stream);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].osd.size(), 1u);
}

}  // namespace
