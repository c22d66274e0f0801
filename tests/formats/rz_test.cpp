// Reading RZ streams: frame lengths by kind, the picture size of the latest
// key frame, time stamps and the recorder's UTC+8 calendar times, and frames
// whose lengths do not fit the data.
#include <gtest/gtest.h>

#include "tests/formats/recorded_frames.h"
#include "tools/fixtures/rz/rz_writer.h"

namespace {

using namespace formats_test;
namespace rz = fixtures::rz;

// Builds a stream whose 64-byte head is zero apart from the 8 bytes of rz::kHead at its start,
// then appends each frame's bytes in the given order.
std::vector<uint8_t> Stream(const std::vector<rz::Frame> &frames) {
  std::vector<uint8_t> stream(64, 0);
  std::memcpy(stream.data(), rz::kHead, 8);
  for (const auto &frame : frames) {
    const auto bytes = rz::FrameBytes(frame);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  return stream;
}

// The sync that ParseClosed appends closes the stream, so the last frame, which otherwise waits
// for the next sync, is handed out too.
std::vector<ParsedFrame> Parse(const std::vector<rz::Frame> &frames) { return ParseClosed(Stream(frames), rz::Sync()); }

// Every frame gets the same seconds and a payload of 0x11 bytes; width and height stay 0 unless
// given, and here only the key kind 0x21 is given them.
rz::Frame Frame(uint32_t kind, size_t payload, uint16_t width = 0, uint16_t height = 0) {
  rz::Frame frame;
  frame.kind = kind;
  frame.seconds = 1400000000;
  frame.width = width;
  frame.height = height;
  frame.payload.assign(payload, 0x11);
  return frame;
}

TEST(RzRecording, EveryFrameCarriesWhatWasWrittenWholeAndInPieces) {
  rz::RecordingRecipe recipe;
  recipe.video.frames = 7;
  recipe.video.gop = 3;
  ExpectRecordingReads(rz::MakeRecording(recipe), rz::Sync());
}

TEST(RzRecording, TheFormatIsRecognisedAndDescribed) {
  rz::RecordingRecipe recipe;
  recipe.video.frames = 2;
  const STREAM_INFO info = InfoOf(rz::MakeRecording(recipe).bytes);
  EXPECT_EQ(info.dwVersion, STREAM_VERSION_RZ);
  EXPECT_STREQ(info.szHead, "QVTK4JXJ");
}

TEST(RzFrames, LengthsTypesAndCodecsByKind) {
  // Kind 0x21 reads as an H.264 key frame with an 88-byte header, and 0x20 as a P frame and 0x10
  // as G.711A audio, both with 28-byte headers.
  const auto parsed = Parse({Frame(0x21, 1000, 64, 48), Frame(0x20, 1000), Frame(0x10, 160)});
  ASSERT_EQ(parsed.size(), 3u);
  const struct {
    DWORD header, type, codec;
  } expected[] = {{88, FRAME_TYPE_I, VIDEO_CODEC_H264}, {28, FRAME_TYPE_P, VIDEO_CODEC_H264},
                  {28, FRAME_TYPE_AUDIO, AUDIO_CODEC_G711A}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parsed[i].fields.nHeaderLen, expected[i].header);
    EXPECT_EQ(parsed[i].fields.dwFrameType, expected[i].type);
    EXPECT_EQ(parsed[i].fields.dwCodec, expected[i].codec);
  }
  // Header and payload together make up each frame: 1000 + 88 = 1088, 1000 + 28 = 1028 and 160 +
  // 28 = 188.
  EXPECT_EQ(parsed[0].payload.size() + parsed[0].header.size(), 1088u);
  EXPECT_EQ(parsed[1].payload.size() + parsed[1].header.size(), 1028u);
  EXPECT_EQ(parsed[2].payload.size() + parsed[2].header.size(), 188u);
}

TEST(RzFrames, TheLatestKeyFrameGivesThePictureSize) {
  const auto stream = Stream({Frame(0x20, 50), Frame(0x21, 50, 1280, 720), Frame(0x20, 50),
                              Frame(0x21, 50, 1920, 1080), Frame(0x20, 50)});
  Parser parser = Create(stream);
  ASSERT_TRUE(parser);
  auto frames = FeedAll(parser.get(), stream, stream.size());
  // The empty frame keeps indexing up to 3 in range should fewer frames come out; the final P
  // frame has no sync after it and is not expected.
  frames.push_back({});
  // A P frame takes the size of the latest key frame before it, so the first one, with no key
  // frame yet, reports 0 by 0.
  const std::pair<WORD, WORD> sizes[] = {{0, 0}, {1280, 720}, {1280, 720}, {1920, 1080}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i].fields.wWidth, sizes[i].first) << i;
    EXPECT_EQ(frames[i].fields.wHeight, sizes[i].second) << i;
  }
  // The size outlives Reset.
  ASSERT_EQ(parser->Reset(), 0);
  // A piece of 1 << 20 bytes exceeds this stream, so it goes in whole; its P frames come before
  // any new key frame.
  const auto again = FeedAll(parser.get(), Stream({Frame(0x20, 50), Frame(0x20, 50)}), 1 << 20);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0].fields.wWidth, 1920);
  EXPECT_EQ(again[0].fields.wHeight, 1080);
}

TEST(RzFrames, TimeStampsAndCalendarTimesAtUtcPlusEight) {
  struct Case {
    int32_t seconds;
    uint32_t milliseconds;
    DWORD timeStamp;
    SYSTEMTIME time;
  };
  // A stamp is seconds times 1000 plus milliseconds, cut to 32 bits. 1000000000 s is 01:46:40 UTC
  // on Sunday 9 September 2001, which is 09:46:40 at UTC+8. 51200 s later it is 16:00 UTC, which
  // is midnight of Monday the 10th. Negative seconds give an all-zero calendar time.
  const Case cases[] = {
      {1000000000, 250, DWORD(1000000000000ULL + 250), {2001, 9, 0, 9, 9, 46, 40, 250}},
      {1000051200, 0, DWORD(1000051200000ULL), {2001, 9, 1, 10, 0, 0, 0, 0}},  // past midnight at UTC+8
      {-5, 7, DWORD(-5000 + 7), {}},
  };
  for (const Case &c : cases) {
    rz::Frame frame = Frame(0x20, 10);
    frame.seconds = c.seconds;
    frame.milliseconds = c.milliseconds;
    const auto parsed = Parse({frame});
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].fields.dwTimeStamp, c.timeStamp) << c.seconds;
    EXPECT_TRUE(SameTime(parsed[0].fields.stTime, c.time)) << c.seconds;
  }
}

TEST(RzFrames, FramesWhoseLengthsDoNotFitAreNotRecognised) {
  struct Case {
    const char *name;
    rz::Frame frame;
  };
  auto stated = [](uint32_t kind, size_t payload, uint32_t length) {
    rz::Frame frame = Frame(kind, payload);
    frame.statedLength = length;
    return frame;
  };
  // 28 + 0xFFFFFFE4 and 88 + 0xFFFFFFA8 each equal 2^32. A length of 5000 runs far past a 10-byte
  // payload, and 0x22 is none of the three kinds read.
  const Case cases[] = {
      {"zero audio length", stated(0x10, 0, 0)},
      {"zero video length", stated(0x20, 0, 0)},
      // Header plus these lengths wrap a 32-bit sum round to the frame's
      // own sync.
      {"length wrapping past 2^32", stated(0x20, 0, 0xFFFFFFE4u)},
      {"key frame length wrapping", stated(0x21, 0, 0xFFFFFFA8u)},
      {"length beyond the data", stated(0x20, 10, 5000)},
      {"unknown kind", Frame(0x22, 10)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Parse({c.frame}).empty());
  }
  // A frame not followed by a sync waits; garbage behind it keeps it out.
  auto stream = Stream({Frame(0x20, 10)});
  // ParseClosed appends its sync after this byte, so the frame's end meets a zero byte and not a
  // sync.
  stream.push_back(0);
  EXPECT_TRUE(ParseClosed(stream, rz::Sync()).empty());
}

}  // namespace
