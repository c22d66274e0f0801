// Hand-built and damaged V30 frames: each case is a stream of frames with
// one of them crafted or damaged; the others must come through with exact
// positions, and the crafted one is either delivered or skipped.
#include <gtest/gtest.h>

#include <functional>

#include "tests/formats/parser_support.h"
#include "tools/fixtures/v30/v30_writer.h"

namespace {

using namespace formats_test;
namespace v30 = fixtures::v30;

// The frame is kind 2 at 640x480. Payload byte i is i*7 + number mod 256, so frames with different
// numbers carry different payloads.
v30::Frame Video(uint32_t number, size_t payload) {
  v30::Frame frame;
  frame.kind = 2;
  frame.width = 640;
  frame.height = 480;
  frame.frameNumber = number;
  frame.seconds = 1400000000;
  for (size_t i = 0; i < payload; ++i) frame.payload.push_back(uint8_t(i * 7 + number));
  return frame;
}

// Writes a frame's check value again after its bytes were changed, so that
// only the change under test makes it unreadable.
void Reseal(std::vector<uint8_t> &bytes) {
  // The header length is read little-endian from bytes 4 and 5. The check value is recomputed over
  // that header and payload with byte 8 as the third argument. It is stored little-endian in bytes
  // 9 to 11.
  const uint32_t headerLength = bytes[4] | bytes[5] << 8;
  const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + headerLength);
  const std::vector<uint8_t> payload(bytes.begin() + headerLength, bytes.end());
  const uint32_t check = v30::CheckValueOf(header, payload, bytes[8]);
  bytes[9] = uint8_t(check);
  bytes[10] = uint8_t(check >> 8);
  bytes[11] = uint8_t(check >> 16);
}

struct CraftCase {
  const char *what;
  std::function<std::vector<uint8_t>()> crafted;  // the bytes put between two good frames
  bool delivered;                                  // whether the crafted frame comes out
};

std::vector<uint8_t> Bytes(const v30::Frame &frame) { return v30::FrameBytes(frame); }

// The frame is taken by value, and its written bytes are edited. Reseal is set for changes meant
// to fail for their own reason rather than for a stale check value.
std::vector<uint8_t> Changed(v30::Frame frame, const std::function<void(std::vector<uint8_t> &)> &change,
                             bool reseal = false) {
  std::vector<uint8_t> bytes = Bytes(frame);
  change(bytes);
  if (reseal) Reseal(bytes);
  return bytes;
}

TEST(V30Crafted, DamagedAndUnusualFramesBetweenGoodOnes) {
  // In a default video frame the payload starts at byte 40 and byte 16 holds the information
  // block's length. The low three bits of byte 6 hold the kind, and byte 14 is part of the payload
  // length. Damage to payload byte 290 goes unseen because only the payload's ends are sampled.
  const CraftCase cases[] = {
      {"a good frame", [] { return Bytes(Video(1, 500)); }, true},
      {"bad check value", [] { return Changed(Video(1, 500), [](auto &b) { b[9] ^= 1; }); }, false},
      {"check value zero", [] { return Changed(Video(1, 500), [](auto &b) { b[9] = b[10] = b[11] = 0; }); }, false},
      {"damage in the first n payload bytes",
       [] { return Changed(Video(1, 500), [](auto &b) { b[40 + 3] ^= 0x40; }); }, false},
      {"damage in the last n payload bytes",
       [] { return Changed(Video(1, 500), [](auto &b) { b[b.size() - 2] ^= 0x40; }); }, false},
      {"damage in the middle of the payload is not seen",
       [] { return Changed(Video(1, 500), [](auto &b) { b[40 + 250] ^= 0x40; }); }, true},
      {"damage in the information block",
       [] { return Changed(Video(1, 500), [](auto &b) { b[24] ^= 0x01; }); }, false},
      {"video header of 24 bytes cuts the information block",
       [] {
         v30::Frame frame = Video(1, 500);
         frame.headerLength = 24;
         return Bytes(frame);
       },
       false},
      {"video header of 16 bytes has no information block",
       [] {
         v30::Frame frame = Video(1, 500);
         frame.headerLength = 16;
         return Bytes(frame);
       },
       false},
      {"information block longer than the header",
       [] { return Changed(Video(1, 500), [](auto &b) { b[16] = 200; }, true); }, false},
      {"header length below 16",
       [] {
         v30::Frame frame = Video(1, 500);
         frame.kind = 0;
         frame.headerLength = 12;
         return Bytes(frame);
       },
       false},
      {"kind 5", [] { return Changed(Video(1, 500), [](auto &b) { b[6] = (b[6] & ~7) | 5; }, true); }, false},
      {"kind 7", [] { return Changed(Video(1, 500), [](auto &b) { b[6] |= 7; }, true); }, false},
      {"payload length 0",
       [] {
         v30::Frame frame = Video(1, 0);
         return Bytes(frame);
       },
       false},
      {"payload length beyond the stream",
       [] { return Changed(Video(1, 500), [](auto &b) { b[14] = 0x10; }, false); }, false},
      {"garbage with a stray sync word",
       [] {
         std::vector<uint8_t> junk = {1, 2, 3, 0x68, 0x00, 0x62, 0xFF, 0x10, 0, 0, 0, 0x68, 0x00, 0x62};
         junk.resize(300, 0x55);
         return junk;
       },
       false},
  };
  for (const CraftCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> stream = v30::Head();
    // Each entry is the start offset of a frame, counting the head, for comparing with llPosition.
    std::vector<uint64_t> positions;
    auto append = [&](const std::vector<uint8_t> &bytes) {
      positions.push_back(stream.size());
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    append(Bytes(Video(0, 300)));
    append(c.crafted());
    append(Bytes(Video(2, 300)));
    // Feeding one byte at a time must give the same frames as 4096-byte pieces, so the parser must
    // resume correctly across every piece boundary.
    for (size_t piece : {size_t(1), size_t(4096)}) {
      const auto frames = ParseAll(stream, piece);
      ASSERT_EQ(frames.size(), c.delivered ? 3u : 2u);
      EXPECT_EQ(frames.front().fields.llPosition, positions[0]);
      // The good frame after the crafted bytes must be found at its exact offset. A skipped frame
      // must not swallow or shift what follows.
      EXPECT_EQ(frames.back().fields.llPosition, positions[2]);
      EXPECT_EQ(frames.back().fields.dwFrameNumber, 2u);
      if (c.delivered) {
        EXPECT_EQ(frames[1].fields.llPosition, positions[1]);
      }
    }
  }
}

TEST(V30CheckValue, SampleLengthDecidesWhichPayloadBytesCount) {
  struct Case {
    const char *what;
    size_t payload;
    uint8_t sample;
    size_t damaged;  // payload byte changed after writing
    bool delivered;
  };
  // With payload length P and sample length n, the check covers the first n and last n payload
  // bytes when 2n <= P, and none when 2n > P. For P 600 and n 255 it covers bytes 0..254 and
  // 345..599, so byte 254 is caught and byte 300 is not. With P 31, n 16 needs 32 bytes, so only
  // the header counts.
  const Case cases[] = {
      {"2n equal to P covers every byte once: first", 32, 16, 0, false},
      {"2n equal to P covers every byte once: last", 32, 16, 31, false},
      {"2n = P + 1 sums only the header", 31, 16, 0, true},
      {"n = 0 sums only the header", 100, 0, 0, true},
      {"n = 255 covers the ends of a long payload", 600, 255, 254, false},
      {"n = 255 leaves the middle", 600, 255, 300, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    v30::Frame frame = Video(0, c.payload);
    frame.sampleLength = c.sample;
    std::vector<uint8_t> bytes = v30::FrameBytes(frame);
    // The video header is 40 bytes, so this flips the chosen payload byte after the check value
    // was written.
    bytes[40 + c.damaged] ^= 0x80;
    // The bare frame bytes are parsed without a head.
    const auto frames = ParseAll(bytes);
    EXPECT_EQ(frames.size(), c.delivered ? 1u : 0u);
  }
}

TEST(V30CheckValue, ASixteenByteHeaderWithoutSampleHasTheBareCheckValue) {
  v30::Frame frame;
  frame.kind = 0;
  frame.codecCode = 1;
  frame.sampleLength = 0;
  frame.payload.assign(10, 0xAA);
  const auto bytes = v30::FrameBytes(frame);
  // With kind 0, no information block and sample length 0, the stored 24-bit check value is
  // exactly 0x800000. The frame must still parse as audio, with codec code 1 read as G.711 A-law.
  EXPECT_EQ(bytes[9] | bytes[10] << 8 | bytes[11] << 16, 0x800000);
  std::vector<uint8_t> stream = v30::Head();
  stream.insert(stream.end(), bytes.begin(), bytes.end());
  const auto frames = ParseAll(stream);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].fields.dwFrameType, FRAME_TYPE_AUDIO);
  EXPECT_EQ(frames[0].fields.dwCodec, AUDIO_CODEC_G711A);
}

TEST(V30Crafted, UndefinedCodecCodesGiveCodecZero) {
  // Each code is given to both a video and an audio frame. Both frames must still be delivered,
  // and both report codec 0.
  for (uint32_t code : {6u, 17u, 28u}) {
    v30::Frame frame = Video(0, 100);
    frame.codecCode = code;
    v30::Frame audio;
    audio.kind = 0;
    audio.codecCode = code;
    audio.payload.assign(50, 1);
    auto bytes = v30::FrameBytes(frame);
    const auto audioBytes = v30::FrameBytes(audio);
    bytes.insert(bytes.end(), audioBytes.begin(), audioBytes.end());
    const auto frames = ParseAll(bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].fields.dwCodec, 0u);
    EXPECT_EQ(frames[1].fields.dwCodec, 0u);
  }
}

}  // namespace
