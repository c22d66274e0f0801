// Reading Stream15 recordings: the head's picture parameters and frame rate,
// chunk recognition, key and P frames, time stamps from frame numbers.
#include <gtest/gtest.h>

#include "tests/formats/recorded_frames.h"
#include "tools/fixtures/stream15/stream15_writer.h"

namespace {

using namespace formats_test;
namespace s15 = fixtures::stream15;

// Starts with the head's bytes, then appends each chunk's bytes in order.
std::vector<uint8_t> Stream(const s15::Head &head, const std::vector<s15::Chunk> &chunks) {
  std::vector<uint8_t> stream = s15::HeadBytes(head);
  for (const auto &chunk : chunks) {
    const auto bytes = s15::ChunkBytes(chunk);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  return stream;
}

// Builds a video chunk with the given frame number; its payload comes from FramePayload, whose key
// flag the parser reads back from the first payload byte.
s15::Chunk VideoChunk(uint32_t number, bool key = false, size_t length = 32) {
  return s15::Chunk{true, number, s15::FramePayload(key, number, length), {}};
}
// Audio chunks carry frame number 0 and a payload of 0x55 bytes.
s15::Chunk AudioChunk(size_t length = 80) { return s15::Chunk{false, 0, std::vector<uint8_t>(length, 0x55), {}}; }

// The chunk id that ParseClosed appends lets the last chunk be handed out.
std::vector<ParsedFrame> Parse(const s15::Head &head, const std::vector<s15::Chunk> &chunks) {
  return ParseClosed(Stream(head, chunks), s15::ChunkId());
}

TEST(Stream15Recording, EveryFrameCarriesWhatWasWrittenWholeAndInPieces) {
  for (uint32_t audio : {0u, 4u}) {
    s15::RecordingRecipe recipe;
    recipe.head.audio = audio;
    ExpectRecordingReads(s15::MakeRecording(recipe), s15::ChunkId(false));
  }
}

TEST(Stream15Recording, TheHeadIsKeptAsRead) {
  s15::Head head;
  // The head is written with a frame rate of 0, and all 64 head bytes must come back unchanged.
  head.frameRate = 0;
  const auto bytes = Stream(head, {VideoChunk(1), VideoChunk(2)});
  const STREAM_INFO info = InfoOf(bytes);
  EXPECT_EQ(info.dwVersion, STREAM_VERSION_15);
  EXPECT_EQ(std::memcmp(info.szHead, bytes.data(), 64), 0);  // the rate stays 0 here
}

TEST(Stream15Frames, TimeStampsFollowFrameNumbersAndTheFrameRate) {
  struct Case {
    const char *name;
    uint32_t frameRate, pal;
    std::vector<uint32_t> numbers;
    std::vector<DWORD> stamps;
  };
  // A stamp is the frame's distance from the first number, times 1000, divided by the rate. A rate
  // of 0 falls back to 25 when pal is set (40 ms steps) and to 30 when it is not (3000 / 30 =
  // 100). The rate of 12 gives (7 − 1) × 1000 / 12 = 500. 4294968 × 1000 / 25 = 171798720 needs a
  // 64-bit product. 9 − 10 wraps to 0xFFFFFFFF, which stays 0xFFFFFFFF after × 1000 / 1000.
  const Case cases[] = {
      {"PAL default", 0, 1, {5, 6, 7, 8}, {0, 40, 80, 120}},
      {"NTSC default", 0, 0, {5, 6, 7, 8}, {0, 33, 66, 100}},
      {"12 per second", 12, 0, {1, 7}, {0, 500}},
      // Past 2^32 / 1000 frames the product needs more than 32 bits.
      {"two days of frames", 25, 1, {0, 4294968, 10000000}, {0, 171798720, 400000000}},
      {"a number below the first wraps", 1000, 1, {10, 9}, {0, 0xFFFFFFFFu}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s15::Head head;
    head.frameRate = c.frameRate;
    head.pal = c.pal;
    std::vector<s15::Chunk> chunks;
    for (uint32_t number : c.numbers) chunks.push_back(VideoChunk(number));
    const auto parsed = Parse(head, chunks);
    ASSERT_EQ(parsed.size(), c.stamps.size());
    for (size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(parsed[i].fields.dwTimeStamp, c.stamps[i]) << i;
  }
}

TEST(Stream15Frames, TheFirstFrameNumberOutlivesReset) {
  const auto bytes = Stream({}, {VideoChunk(10), VideoChunk(11), VideoChunk(12)});
  Parser parser = Create(bytes);
  ASSERT_TRUE(parser);
  FeedAll(parser.get(), bytes, bytes.size());
  ASSERT_EQ(parser->Reset(), 0);
  // The number 20 is ten frames past the first number 10, which is kept across Reset, so its stamp
  // is 400; the position starts again at 0.
  std::vector<uint8_t> later = s15::ChunkBytes(VideoChunk(20));
  const auto id = s15::ChunkId();
  // A following chunk id lets the single chunk be handed out.
  later.insert(later.end(), id.begin(), id.end());
  const auto frames = FeedAll(parser.get(), later, later.size());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].fields.dwTimeStamp, 400u);
  EXPECT_EQ(frames[0].fields.llPosition, 0u);
}

TEST(Stream15Frames, FirstPayloadByteTellsKeyFromP) {
  // A video chunk with no payload has no first byte to read, so it counts as a key frame made of
  // its 16-byte header alone.
  s15::Chunk empty{true, 3, {}, {}};
  const auto parsed = Parse({}, {VideoChunk(1, true), VideoChunk(2, false), empty});
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0].fields.dwFrameType, FRAME_TYPE_I);
  EXPECT_EQ(parsed[1].fields.dwFrameType, FRAME_TYPE_P);
  EXPECT_EQ(parsed[2].fields.dwFrameType, FRAME_TYPE_I);  // nothing to read: a key frame
  EXPECT_EQ(parsed[2].fields.nHeaderLen, 16u);
}

TEST(Stream15Frames, ChunksThatDoNotFitAreNotRecognised) {
  auto stated = [](s15::Chunk chunk, uint32_t length) {
    chunk.statedLength = length;
    return chunk;
  };
  struct Case {
    const char *name;
    s15::Chunk chunk;
    size_t frames;
  };
  // 0x40000 bytes (256 KiB) is the largest video payload read. In the wrap case, 8 + 0xFFFFFFF8 =
  // 2^32. An audio chunk with no payload still gives a frame.
  const Case cases[] = {
      {"video of 256 KiB", VideoChunk(1, true, 0x40000), 1},
      {"video over 256 KiB", VideoChunk(1, true, 0x40001), 0},
      {"video length beyond the data", stated(VideoChunk(1), 5000), 0},
      {"audio length beyond the data", stated(AudioChunk(), 5000), 0},
      // 8 + this length wraps a 32-bit sum round to the chunk's own id.
      {"audio length wrapping to its own id", stated(AudioChunk(0), 0xFFFFFFF8u), 0},
      {"empty audio chunk", AudioChunk(0), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse({}, {c.chunk}).size(), c.frames);
  }
}

}  // namespace
