// Reading V20 recordings: frames behind both sync words, the kinds and their
// codecs, time stamps and calendar times, the on-screen texts and the time
// display worded by the UI language, and damaged frames and blocks.
#include <gtest/gtest.h>

#include <functional>

#include "tests/formats/recorded_frames.h"
#include "tools/fixtures/v20/v20_writer.h"

namespace {

using namespace formats_test;
namespace v20 = fixtures::v20;

// Builds the 64-byte stream head: the format's 8 head bytes followed by zeros. Every hand-built
// stream in these tests starts with it.
std::vector<uint8_t> Head() {
  std::vector<uint8_t> head(64, 0);
  std::memcpy(head.data(), v20::kHead, 8);
  return head;
}

// The frames of a stream of `frames` behind a head, closed by a sync.
std::vector<ParsedFrame> Parse(const std::vector<v20::Frame> &frames) {
  std::vector<uint8_t> stream = Head();
  for (const auto &frame : frames) {
    const auto bytes = v20::FrameBytes(frame);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  // The closing sync is needed because a frame with nothing after it is not delivered. The
  // damaged-frame and Reset tests below show this.
  return ParseClosed(stream, v20::Sync());
}

v20::Frame Video(bool key, int32_t seconds = 1400000000, std::vector<v20::Block> blocks = {}) {
  v20::Frame frame;
  frame.kind = 3;
  frame.key = key;
  frame.width = 352;
  frame.height = 288;
  frame.seconds = seconds;
  frame.payload.assign(40, 0x5A);
  frame.blocks = std::move(blocks);
  return frame;
}

// Tests that change the UI language or system code page use this fixture. TearDown sets both back
// to 0, so no later test sees a changed setting.
class WithLanguage : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetUiLanguage(0);
    platform::SetSystemCodePage(0);
  }
};

TEST(V20Recording, EveryFrameCarriesWhatWasWrittenWholeAndInPieces) {
  // Seven frames with a gop of 3 give more than one key frame. ExpectRecordingReads then checks
  // every frame, fed whole and in pieces.
  v20::RecordingRecipe recipe;
  recipe.video.frames = 7;
  recipe.video.gop = 3;
  const auto recording = v20::MakeRecording(recipe);
  ExpectRecordingReads(recording, v20::Sync());
}

TEST(V20Recording, TheFormatIsRecognisedAndDescribed) {
  v20::RecordingRecipe recipe;
  recipe.video.frames = 2;
  // InfoOf reads only the recording's bytes. The version and the 8-character head text must come
  // back as written.
  const STREAM_INFO info = InfoOf(v20::MakeRecording(recipe).bytes);
  EXPECT_EQ(info.dwVersion, STREAM_VERSION_TWO);
  EXPECT_STREQ(info.szHead, "QVTKRVX ");
}

TEST(V20Frames, KindsGiveFrameTypesAndCodecs) {
  struct Case {
    uint32_t kind;
    bool key;
    DWORD type, codec;
  };
  const Case cases[] = {
      {3, true, FRAME_TYPE_I, VIDEO_CODEC_H264},   {3, false, FRAME_TYPE_P, VIDEO_CODEC_H264},
      {7, true, FRAME_TYPE_I, VIDEO_CODEC_H264},   {9, false, FRAME_TYPE_P, VIDEO_CODEC_MJPEG},
      {0, false, FRAME_TYPE_AUDIO, AUDIO_CODEC_G722}, {6, false, FRAME_TYPE_AUDIO, AUDIO_CODEC_PCM8},
      {8, false, FRAME_TYPE_AUDIO, AUDIO_CODEC_G711A}, {10, false, FRAME_TYPE_AUDIO, AUDIO_CODEC_G726},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    // Each case starts from the same video frame, so only the kind and key flag differ between
    // cases.
    v20::Frame frame = Video(c.key);
    frame.kind = c.kind;
    const auto frames = Parse({frame});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].fields.dwFrameType, c.type);
    EXPECT_EQ(frames[0].fields.dwCodec, c.codec);
    EXPECT_EQ(frames[0].fields.nHeaderLen, 20u);
  }
  // Kinds that are neither video nor audio are no frames.
  v20::Frame unknown = Video(true);
  unknown.kind = 4;
  // A frame of an unrecognised kind is dropped, not delivered with an empty type, so the parse
  // yields nothing.
  EXPECT_TRUE(Parse({unknown}).empty());
}

TEST(V20Frames, KindFiveAlternatesEAndPFramesAfterEachKeyFrame) {
  std::vector<v20::Frame> frames;
  for (bool key : {true, false, false, false, true, false}) {
    frames.push_back(Video(key));
    frames.back().kind = 5;
  }
  const auto parsed = Parse(frames);
  ASSERT_EQ(parsed.size(), 6u);
  // The alternation restarts at each key frame. The first non-key frame after a key frame is E,
  // the next P, the third E again, and after the second key frame it is E again.
  const DWORD expected[] = {FRAME_TYPE_I, FRAME_TYPE_E, FRAME_TYPE_P, FRAME_TYPE_E, FRAME_TYPE_I, FRAME_TYPE_E};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(parsed[i].fields.dwFrameType, expected[i]) << "frame " << i;
}

TEST(V20Frames, TheWordSyncCountsThePayloadInWords) {
  for (bool wordSync : {false, true}) {
    v20::Frame frame = Video(true);
    frame.wordSync = wordSync;
    // A payload of 400 bytes divides evenly into words. Both length encodings therefore describe
    // the same bytes and must give them back unchanged.
    frame.payload.assign(400, 7);
    const auto parsed = Parse({frame});
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].payload, frame.payload);
  }
}

TEST(V20Frames, TimeStampsAndCalendarTimes) {
  struct Case {
    int32_t seconds;
    uint32_t fraction;
    DWORD timeStamp;
    SYSTEMTIME time;
  };
  // The stamp is seconds*1000 plus hundredths*10 ms, kept to 32 bits. For example, 1000000000500
  // minus 232*2^32 gives 3567587828. Calendar fields are in SYSTEMTIME order: 2001-09-09 01:46:40
  // UTC, a Sunday. Capped at 99 hundredths, 127 adds 490 ms more. Then -1 s is -1000 ms,
  // 0xFFFFFC18, plus 20*10.
  const Case cases[] = {
      {1000000000, 50, 3567587828u, {2001, 9, 0, 9, 1, 46, 40, 500}},
      // Hundredths beyond 99 stop at 990 ms.
      {1000000000, 127, 3567588318u, {2001, 9, 0, 9, 1, 46, 40, 990}},
      // A negative count has no calendar time; the stamp wraps as it must.
      {-1, 20, 0xFFFFFC18u + 200u, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " + " + std::to_string(c.fraction));
    v20::Frame frame = Video(true, c.seconds);
    frame.fraction = c.fraction;
    const auto parsed = Parse({frame});
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].fields.dwTimeStamp, c.timeStamp);
    EXPECT_TRUE(SameTime(parsed[0].fields.stTime, c.time));
  }
}

TEST(V20Frames, DamagedFramesAreNotRecognised) {
  struct Case {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;  // on the frame's bytes before the closing sync
  };
  // Each change writes bytes 4 and 5 of a well-formed key frame. In every case the frame must be
  // refused outright, not delivered with wrong lengths.
  const Case cases[] = {
      // The sync still follows where the stated lengths lead.
      {"header shorter than its fixed part", [](auto &b) { b[4] = 16, b[5] |= 0x08; }},
      {"header length zero", [](auto &b) { b[4] = 0, b[5] |= 0x28; }},
      {"payload beyond the data", [](auto &b) { b[5] |= 0xFE; }},
      {"no sync after the frame", [](auto &b) { b.push_back(0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = v20::FrameBytes(Video(true));
    c.damage(bytes);
    // The stream is built by hand rather than with Parse, because the damage is applied to the
    // written bytes.
    std::vector<uint8_t> stream = Head();
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    EXPECT_TRUE(ParseClosed(stream, v20::Sync()).empty());
  }
}

struct TimeTextCase {
  WORD language;
  v20::TimeBlock block;
  int32_t seconds;
  const char16_t *text;
};

// Short and Long both place the block at x 16, y 32, which the language test checks on each item.
// Long also takes the twelve-hour flag and the date order varied by the cases.
v20::TimeBlock Short(bool weekday = false) { return v20::TimeBlock{16, 32, false, 0, 0, weekday, true}; }
v20::TimeBlock Long(uint8_t twelveHour, uint8_t order, bool weekday = false) {
  return v20::TimeBlock{16, 32, true, twelveHour, order, weekday, true};
}

constexpr int32_t kAfternoon = 1400000000;  // Tuesday 2014-05-13 16:53:20 UTC
// kNoon is kAfternoon minus 17291 s (4 h 48 min 11 s), and kMidnight is a further 43200 s earlier.
constexpr int32_t kNoon = 1399982709;       // 12:05:09 the same day
constexpr int32_t kMidnight = 1399939509;   // 00:05:09 the same day

TEST_F(WithLanguage, TimeTextsFollowTheUiLanguage) {
  // Under 0x0804 with the long form, order 1 gives 2014年5月13日, order 2 gives 05-13-2014, order 4
  // gives 13-05-2014, and order 0 gives 2014-05-13. With the twelve-hour flag, 16:53:20 becomes
  // 4:53:20, 12:05:09 keeps 12, and 00:05:09 shows 0. The short form's date layout follows the
  // language alone. 0x0407 gives an English weekday name.
  const TimeTextCase cases[] = {
      {0x0415, Short(), kAfternoon, u"2014-05-13 16:53:20"},
      {0x0415, Long(1, 2, true), kAfternoon, u"2014-05-13 16:53:20 Wtorek"},  // Polish knows one form
      {0x0804, Short(true), kAfternoon, u"2014-05-13 16:53:20 星期二"},
      {0x0C0A, Short(true), kAfternoon, u"05/13/2014 16:53:20 Mar"},
      {0x0409, Short(), kAfternoon, u"05/13/2014 16:53:20"},
      {0x0407, Short(true), kAfternoon, u"05/13/2014 16:53:20 Tuesday"},
      {0x0804, Long(1, 1), kNoon, u"2014年5月13日 下午 12:05:09"},
      {0x0804, Long(1, 3), kMidnight, u"5月13日2014年 上午 0:05:09"},
      {0x0804, Long(1, 2), kAfternoon, u"05-13-2014 下午 4:53:20"},
      {0x0804, Long(0, 4), kAfternoon, u"13-05-2014 16:53:20"},
      {0x0804, Long(0, 5, true), kAfternoon, u"13日5月2014年 16:53:20 星期二"},
      {0x0804, Long(0, 0), kAfternoon, u"2014-05-13 16:53:20"},
      {0x0409, Long(1, 4), kNoon, u"13/05/2014 12:05:09 PM"},
      {0x0409, Long(1, 3), kMidnight, u"05/13/2014 0:05:09 AM"},
      {0x0409, Long(0, 9), kAfternoon, u"2014/05/13 16:53:20"},
      {0x0409, Long(0, 5), kAfternoon, u"13/05/2014 16:53:20"},
      {0x0C0A, Long(1, 2), kAfternoon, u"05/13/2014 4:53:20 P.M."},
      {0x0C0A, Long(1, 1, true), kMidnight, u"2014/05/13 0:05:09 A.M. Mar"},
  };
  for (const TimeTextCase &c : cases) {
    // The language is set before each parse because the text is formed when the frame is parsed,
    // in the language current at that moment.
    platform::SetUiLanguage(c.language);
    const auto parsed = Parse({Video(true, c.seconds, {c.block})});
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_EQ(parsed[0].osd.size(), 1u);
    EXPECT_EQ(TextOf(parsed[0].osd[0]), c.text) << std::hex << c.language;
    EXPECT_EQ(parsed[0].osd[0].dwType, OSD_ITEM_TEXT);
    EXPECT_EQ(parsed[0].osd[0].wX, 16);
    EXPECT_EQ(parsed[0].osd[0].wY, 32);
  }
}

TEST_F(WithLanguage, TheTimeDisplayRunsOnUntilBlocksOrAKeyFrameReplaceIt) {
  platform::SetUiLanguage(0x0409);
  // The copy of Short has shown cleared, so it is a block that makes no item.
  v20::TimeBlock hidden = Short();
  hidden.shown = false;
  // Only frame 0 carries a time block and a text. Frames 1 and 2 carry no blocks, yet they must
  // show both items, with the time recomputed from each frame's own seconds.
  const auto parsed = Parse({
      Video(true, kAfternoon, {Short(), v20::TextBlock{0, 48, "Gate"}}),
      Video(false, kAfternoon + 1),
      Video(false, kAfternoon + 2),
      Video(false, kAfternoon + 3, {hidden}),  // blocks: the list starts again, with nothing shown
      Video(false, kAfternoon + 4),
  });
  ASSERT_EQ(parsed.size(), 5u);
  const char16_t *times[] = {u"05/13/2014 16:53:20", u"05/13/2014 16:53:21", u"05/13/2014 16:53:22"};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(parsed[i].osd.size(), 2u);
    EXPECT_EQ(TextOf(parsed[i].osd[0]), times[i]);
    EXPECT_EQ(TextOf(parsed[i].osd[1]), u"Gate");
  }
  // Frame 3's blocks replace the list even though its only block is hidden. Frame 4 has no blocks
  // and inherits that empty list.
  EXPECT_TRUE(parsed[3].osd.empty());
  EXPECT_TRUE(parsed[4].osd.empty());
}

TEST_F(WithLanguage, TextsComeFromTheCodePageOrUtf8) {
  // Texts without the utf8 flag are converted from this code page. The utf8 block is read as UTF-8
  // instead, and both routes must give the same text.
  platform::SetSystemCodePage(936);
  v20::TextBlock hidden{0, 0, "Hidden"};
  hidden.shown = false;
  v20::TextBlock utf8{32, 16, "\xE9\x80\x9A\xE9\x81\x93" "02"};
  utf8.utf8 = true;
  // Five blocks yield three items. The hidden block makes none, and the 128-character text is
  // dropped while 127 characters still fit.
  const auto parsed = Parse({Video(true, kAfternoon,
                                   {v20::TextBlock{16, 0, "\xCD\xA8\xB5\xC0" "01"}, hidden, utf8,
                                    v20::TextBlock{0, 64, std::string(127, 'a')},
                                    v20::TextBlock{0, 80, std::string(128, 'b')}})});
  ASSERT_EQ(parsed.size(), 1u);
  ASSERT_EQ(parsed[0].osd.size(), 3u);
  EXPECT_EQ(TextOf(parsed[0].osd[0]), u"通道01");
  EXPECT_EQ(parsed[0].osd[0].wX, 16);
  EXPECT_EQ(TextOf(parsed[0].osd[1]), u"通道02");
  EXPECT_EQ(parsed[0].osd[1].wX, 32);
  EXPECT_EQ(parsed[0].osd[1].wY, 16);
  EXPECT_EQ(TextOf(parsed[0].osd[2]), std::u16string(127, u'a'));
}

TEST_F(WithLanguage, DamagedBlocksAreReadOnlyWithinTheHeader) {
  platform::SetUiLanguage(0x0409);
  // Builds a raw block word, little-endian. The length sits in the bits below 9 and the kind from
  // bit 9 up, and bit 13 is set in every word.
  auto word = [](uint32_t length, uint32_t kind) {
    const uint32_t w = length | kind << 9 | 1u << 13;
    return std::vector<uint8_t>{uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
  };
  auto with = [](std::vector<uint8_t> a, const std::string &tail) {
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> block;
    const char16_t *text;  // of the one item made, or null for none
  };
  // Each case is the only block of an otherwise good key frame at kAfternoon under 0x0409. An
  // item, when made, is the short time text or the block's own text. A length-6 time block makes
  // none even though length 0 does, and a text needs its zero byte inside the header.
  const Case cases[] = {
      // A length below 4 counts as the word alone: a short time block.
      {"time block of length 0", word(0, 1), u"05/13/2014 16:53:20"},
      {"time block of length 6", with(word(6, 1), std::string("\1\1", 2)), nullptr},
      // A length beyond the header is cut to what is left.
      {"text claiming 500 bytes", with(word(500, 0), std::string("Door\0", 5)), u"Door"},
      {"text without its zero", with(word(500, 2), "Door"), nullptr},
      {"unknown kind", with(word(8, 5), "abcd"), nullptr},
      {"three stray bytes", {1, 2, 3}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // RawBlock puts the bytes into the frame as given. The frame itself must still be delivered
    // whatever the block holds.
    const auto parsed = Parse({Video(true, kAfternoon, {v20::RawBlock{c.block}})});
    ASSERT_EQ(parsed.size(), 1u);
    if (c.text == nullptr) {
      EXPECT_TRUE(parsed[0].osd.empty());
    } else {
      ASSERT_EQ(parsed[0].osd.size(), 1u);
      EXPECT_EQ(TextOf(parsed[0].osd[0]), c.text);
    }
  }
}

TEST(V20Module, ResetForgetsTheTimeDisplay) {
  const auto key = v20::FrameBytes(Video(true, kAfternoon, {Short()}));
  const auto next = v20::FrameBytes(Video(false, kAfternoon + 1));
  std::vector<uint8_t> stream = Head();
  stream.insert(stream.end(), key.begin(), key.end());
  stream.insert(stream.end(), next.begin(), next.end());
  Parser parser = Create(stream);
  ASSERT_TRUE(parser);
  // Only the key frame comes out here. The second frame has no sync after it yet, so it waits
  // inside the parser.
  auto frames = FeedAll(parser.get(), stream, stream.size());
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(parser->Reset(), 0);
  // After Reset the bytes are fed without a head: two copies of the non-key frame, the second of
  // which closes the first.
  std::vector<uint8_t> after = next;
  after.insert(after.end(), next.begin(), next.end());
  frames = FeedAll(parser.get(), after, after.size());
  ASSERT_EQ(frames.size(), 1u);
  // Position 0 shows positions count from the bytes fed after Reset and the frame waiting before
  // Reset is not delivered. The empty osd shows the key frame's time display no longer runs on.
  EXPECT_EQ(frames[0].fields.llPosition, 0u);
  EXPECT_TRUE(frames[0].osd.empty());
}

}  // namespace
