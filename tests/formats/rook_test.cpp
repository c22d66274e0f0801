// Reading Rook file images: recognition, the table walk with its bounds, the
// cursor that hands frames out and Seek moves, and the frames staying with
// the parser.
#include <gtest/gtest.h>

#include "korvex/formats/stream_rook.h"
#include "tests/formats/recorded_frames.h"
#include "tools/fixtures/rook/rook_writer.h"

namespace {

using namespace formats_test;
namespace rook = fixtures::rook;

// A parser loaded with the whole image.
Parser Load(const std::vector<uint8_t> &image) {
  // Create probes at most the first 64 KiB; the whole image then goes in as one input, after which
  // every frame of the image is queued.
  Parser parser = Create(image);
  if (!parser) return parser;
  STREAM_INPUT input = Input(image.data(), image.size());
  EXPECT_EQ(DemuxInputData(parser.get(), &input), 0);
  return parser;
}

std::vector<ParsedFrame> Frames(CBaseStream *parser) {
  std::vector<ParsedFrame> frames;
  Drain(parser, frames);
  return frames;
}

TEST(RookImage, EveryFrameCarriesWhatWasWritten) {
  const rook::Image image = rook::MakeRecording(12);
  Parser parser = Load(image.bytes);
  ASSERT_TRUE(parser);
  STREAM_INFO info = InfoOf(image.bytes);
  EXPECT_EQ(info.dwVersion, STREAM_VERSION_ROOK);
  // The Rook info carries no head text: all 64 bytes of szHead are zero.
  EXPECT_EQ(std::memcmp(info.szHead, std::vector<char>(64, 0).data(), 64), 0);
  DWORD queued = 0;
  // Right after loading, the queue holds every frame of the image.
  ASSERT_EQ(DemuxGetQueuedCount(parser.get(), &queued), 0);
  EXPECT_EQ(queued, image.frames.size());
  const auto frames = Frames(parser.get());
  ASSERT_EQ(frames.size(), image.frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ExpectRecorded(frames[i], image.frames[i]);
    // Rook frames have no header bytes, so only the payload is copied out.
    EXPECT_TRUE(frames[i].header.empty());
  }
  ASSERT_EQ(DemuxGetQueuedCount(parser.get(), &queued), 0);
  EXPECT_EQ(queued, 0u);
  // The third video frame is number 2, whatever audio lies between.
  ASSERT_EQ(frames[2].fields.dwFrameType, FRAME_TYPE_AUDIO);
  // frames[3] is the third video frame because frames[2] is audio, so video frame numbers and time
  // stamps do not count the audio frames.
  EXPECT_EQ(frames[3].fields.dwFrameNumber, 2u);
  EXPECT_EQ(frames[3].fields.dwTimeStamp, 80u);
}

TEST(RookImage, RecognitionNeedsTheTableAndNoChunkBehindIt) {
  struct Case {
    const char *name;
    size_t length;
    uint32_t firstEntry;
    const char *atFirstFrame;
    LONG result;
  };
  const Case cases[] = {
      {"table and four bytes", 32772, 0xC0008000, "\x40\x00\x00\x00", 0},
      {"P frame first", 40000, 0x80008000, "\x40\x00\x00\x00", 0},
      {"audio first", 40000, 0x40008000, "\x40\x00\x00\x00", 0},
      {"one byte short", 32771, 0xC0008000, "\x40\x00\x00", DEMUX_E_UNSUPPORTED},
      {"video chunk behind", 32772, 0xC0008000, "00dc", DEMUX_E_FAIL},
      {"audio chunk behind", 32772, 0xC0008000, "00db", DEMUX_E_FAIL},
      {"first frame elsewhere", 40000, 0xC0008004, "\x40\x00\x00\x00", DEMUX_E_FAIL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(c.length, 0);
    // The first table entry is written little-endian into bytes 0 to 3; every other byte stays
    // zero.
    for (int b = 0; b < 4; ++b) bytes[b] = uint8_t(c.firstEntry >> (8 * b));
    // At most four bytes go at offset 32768, and fewer when the image is shorter: a length of
    // 32771 leaves room for 3.
    std::memcpy(bytes.data() + 32768, c.atFirstFrame, std::min<size_t>(4, c.length - 32768));
    CBaseStream *parser = nullptr;
    STREAM_INPUT probe = Input(bytes.data(), bytes.size());
    CStreamRook rookParser;
    // Open on a directly built parser must give the case's result; DemuxCreate is checked on its
    // own, and when it succeeds it must report Rook only for the cases whose Open gives 0.
    EXPECT_EQ(rookParser.Open(bytes.data(), DWORD(bytes.size())), c.result);
    if (DemuxCreate(&probe, &parser) == 0) {
      STREAM_INFO info{};
      info.dwSize = sizeof info;
      DemuxGetProperty(parser, &info);
      EXPECT_EQ(info.dwVersion == STREAM_VERSION_ROOK, c.result == 0);
      delete parser;
    }
  }
}

TEST(RookImage, LengthWordsAndOffsetsOutOfRangeMakeNoFrame) {
  struct Case {
    uint16_t word;
    size_t written;
    size_t expected;  // 0: no frame
  };
  // Each case pairs a length word with the bytes written for the middle frame; an expected size of
  // 0 means the walk drops that entry.
  const Case cases[] = {
      {0x0403, 1024, 1024}, {0x001F, 64, 0}, {0x0020, 32, 32}, {0x8003, 32768, 32768}, {0x8004, 32772, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    const auto image = rook::MakeImage({{0xC, 64, {}, {}}, {0x8, c.written, c.word, {}}, {0x8, 40, {}, {}}});
    Parser parser = Load(image.bytes);
    ASSERT_TRUE(parser);
    const auto frames = Frames(parser.get());
    // With the middle entry dropped, two frames remain; otherwise three.
    ASSERT_EQ(frames.size(), c.expected == 0 ? 2u : 3u);
    if (c.expected != 0) {
      EXPECT_EQ(frames[1].payload.size(), c.expected);
    }
    EXPECT_EQ(frames.back().payload.size(), 40u);
    // The last frame's number equals its index, so a dropped entry takes no number.
    EXPECT_EQ(frames.back().fields.dwFrameNumber, frames.size() - 1);
  }
  // Entries pointing past the image, a frame running past it, and audio
  // running past it are skipped; the walk goes on.
  auto image = rook::MakeImage({{0xC, 64, {}, {}}, {0x8, 64, {}, 0x0FFFFFF0}, {0x4, 120, {}, 0x0FFFFFFF}, {0x8, 48, {}, {}}});
  Parser parser = Load(image.bytes);
  ASSERT_TRUE(parser);
  // Of the four entries, only the first and the last yield frames.
  EXPECT_EQ(Frames(parser.get()).size(), 2u);
  image = rook::MakeImage({{0xC, 64, {}, {}}, {0x8, 400, {}, {}}});
  image.bytes.resize(image.bytes.size() - 4);  // the last frame cut short
  parser = Load(image.bytes);
  ASSERT_TRUE(parser);
  // Cutting four bytes off the image loses the last frame but keeps the first.
  EXPECT_EQ(Frames(parser.get()).size(), 1u);
  image = rook::MakeImage({{0x4, 120, {}, {}}});
  image.bytes.resize(image.bytes.size() - 1);
  parser = Load(image.bytes);
  ASSERT_TRUE(parser);
  // An image with one audio entry, cut short by a single byte, yields no frame.
  EXPECT_EQ(Frames(parser.get()).size(), 0u);
}

TEST(RookImage, AnImageShorterThanItsTableIsReadOnlyAsFarAsItGoes) {
  const auto image = rook::MakeRecording(4);
  Parser parser = Create(image.bytes);
  ASSERT_TRUE(parser);
  // Four entries of table and nothing else: every frame lies beyond.
  STREAM_INPUT input = Input(image.bytes.data(), 16);
  // The parser was created from the whole image but is fed only its first 16 bytes; the input is
  // still accepted.
  ASSERT_EQ(DemuxInputData(parser.get(), &input), 0);
  EXPECT_TRUE(Frames(parser.get()).empty());
}

TEST(RookCursor, SeekMovesTheCursorToVideoFramesAndRecounts) {
  const auto image = rook::MakeImage({{0x4, 120, {}, {}}, {0xC, 64, {}, {}}, {0x4, 120, {}, {}}, {0x8, 64, {}, {}},
                                      {0x8, 64, {}, {}}, {0x4, 120, {}, {}}});
  Parser parser = Create(image.bytes);
  ASSERT_TRUE(parser);
  // Seek before any image is loaded is refused, and the queue count then reports no frame.
  EXPECT_EQ(parser->Seek(0), DEMUX_E_UNSUPPORTED);  // nothing loaded yet
  DWORD queued = 0;
  EXPECT_EQ(DemuxGetQueuedCount(parser.get(), &queued), DEMUX_E_NO_FRAME);
  STREAM_INPUT input = Input(image.bytes.data(), image.bytes.size());
  ASSERT_EQ(DemuxInputData(parser.get(), &input), 0);

  const uint64_t third = image.frames[3].position;
  // Seeking one byte before frames[3] puts the cursor on frames[3], the first video frame past
  // that position, so frames 3 to 5 remain: two video and one audio.
  ASSERT_EQ(parser->Seek(third - 1), 0);
  DWORD video = 0, audio = 0;
  ASSERT_EQ(parser->GetQueuedCount(&video, &audio), 0);
  EXPECT_EQ(video, 2u);
  EXPECT_EQ(audio, 1u);
  auto frames = Frames(parser.get());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].fields.llPosition, third);

  // Past the last video frame: nothing more to hand out.
  EXPECT_EQ(parser->Seek(image.frames[4].position + 1), DEMUX_E_BAD_VALUE);
  STREAM_FRAME *frame = nullptr;
  // The seek past frames[4], the last video frame, was rejected and also emptied the queue instead
  // of leaving the cursor where it was.
  EXPECT_EQ(DemuxGetFrame(parser.get(), &frame), DEMUX_E_NO_FRAME);
  ASSERT_EQ(DemuxGetQueuedCount(parser.get(), &queued), 0);
  EXPECT_EQ(queued, 0u);

  // Back to the start: the audio frame before the first video frame is passed over.
  ASSERT_EQ(parser->Seek(0), 0);
  // From position 0 the cursor starts at frames[1], the first video frame, so five of the six
  // frames come out.
  frames = Frames(parser.get());
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0].fields.dwFrameType, FRAME_TYPE_I);
}

TEST(RookCursor, FramesStayWithTheParser) {
  const auto image = rook::MakeRecording(3);
  Parser parser = Load(image.bytes);
  ASSERT_TRUE(parser);
  STREAM_FRAME *first = nullptr, *second = nullptr;
  ASSERT_EQ(DemuxGetFrame(parser.get(), &first), 0);
  // Release does not hand the frame back for reuse: the next frame has its own address, and the
  // released one stays readable.
  EXPECT_EQ(DemuxReleaseFrame(parser.get(), first), 0);
  ASSERT_EQ(DemuxGetFrame(parser.get(), &second), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->dwFrameNumber, 0u);  // still readable after its release
  // Reset keeps the cursor, so the next frame is frames[2].
  EXPECT_EQ(parser->Reset(), 0);        // keeps the frames and the cursor
  STREAM_FRAME *third = nullptr;
  ASSERT_EQ(DemuxGetFrame(parser.get(), &third), 0);
  EXPECT_EQ(third->llPosition, image.frames[2].position);
  // A second image is refused and changes nothing.
  STREAM_INPUT input = Input(image.bytes.data(), image.bytes.size());
  // A loaded parser refuses a second image, and the queue still holds every frame not yet taken;
  // three were taken.
  EXPECT_EQ(DemuxInputData(parser.get(), &input), DEMUX_E_UNSUPPORTED);
  DWORD queued = 0;
  ASSERT_EQ(DemuxGetQueuedCount(parser.get(), &queued), 0);
  EXPECT_EQ(queued, image.frames.size() - 3);
  // Close unloads: nothing to hand out, the format forgotten.
  EXPECT_EQ(parser->Close(), 0);
  // After Close, both getting a frame and counting the queue report no frame.
  EXPECT_EQ(DemuxGetFrame(parser.get(), &third), DEMUX_E_NO_FRAME);
  EXPECT_EQ(DemuxGetQueuedCount(parser.get(), &queued), DEMUX_E_NO_FRAME);
}

}  // namespace
