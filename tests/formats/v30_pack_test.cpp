// The V30 packer: headers as the format lays them out, refusals, and packed
// frames read back by the parser.
#include <gtest/gtest.h>

#include "korvex/foundation/buffer_pool.h"
#include "tests/formats/parser_support.h"
#include "tools/fixtures/v30/v30_writer.h"

namespace {

using namespace formats_test;
namespace v30 = fixtures::v30;

// Reads four bytes as a little-endian 32-bit value; the top byte is widened to uint32_t before the
// 24-bit shift so it never shifts into the sign bit of an int.
uint32_t U32(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

class V30Packer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The packer is a parser created from the fixture's recording head, and every test in this
    // suite packs through it.
    packer_ = Create(v30::Head());
    ASSERT_TRUE(packer_);
  }
  // Tests that encode text set the system code page to 936; setting it back to 0 keeps that choice
  // from reaching later tests.
  void TearDown() override { platform::SetSystemCodePage(0); }

  // Packs a frame; the header bytes, or empty with the code in *result.
  std::vector<uint8_t> Pack(const STREAM_FRAME &frame, LONG *result = nullptr) {
    BYTE *header = nullptr;
    DWORD size = 0;
    // The packer hands out a header buffer it owns; the bytes are copied before FreeBuffer returns
    // it, and on a non-zero code nothing is copied or freed.
    const LONG answer = packer_->PackFrame(&frame, &header, &size);
    if (result != nullptr) *result = answer;
    if (answer != 0) return {};
    std::vector<uint8_t> bytes(header, header + size);
    EXPECT_EQ(packer_->FreeBuffer(header, size), 0);
    return bytes;
  }

  // Packs frames into a recording and reads it back.
  std::vector<ParsedFrame> RoundTrip(const std::vector<STREAM_FRAME> &frames) {
    // Each header is followed directly by its payload after the recording head, which is the
    // layout ParseAll reads back.
    std::vector<uint8_t> stream = v30::Head();
    for (const STREAM_FRAME &frame : frames) {
      LONG result = 1;
      const auto header = Pack(frame, &result);
      EXPECT_EQ(result, 0);
      stream.insert(stream.end(), header.begin(), header.end());
      stream.insert(stream.end(), frame.pPayload, frame.pPayload + frame.nPayloadLen);
    }
    return ParseAll(stream);
  }

  Parser packer_;
  // 1000 bytes, the length the first test expects at offset 12.
  std::vector<uint8_t> payload_ = std::vector<uint8_t>(1000, 0x5A);
};

// Sets the fields the header test checks: 704 x 576 at 25 frames per second, frame number 4711 and
// time stamp 123456. The frame points into payload rather than copying it, so payload must outlive
// every use of the frame.
STREAM_FRAME VideoFrame(DWORD type, DWORD codec, std::vector<uint8_t> &payload) {
  STREAM_FRAME frame{};
  frame.dwSize = sizeof frame;
  frame.dwFrameType = type;
  frame.dwCodec = codec;
  frame.pPayload = payload.data();
  frame.nPayloadLen = DWORD(payload.size());
  frame.wWidth = 704;
  frame.wHeight = 576;
  frame.byFrameRate = 25;
  frame.dwFrameNumber = 4711;
  frame.dwTimeStamp = 123456;
  // SYSTEMTIME order is year, month, day of week, day, hour, minute, second, milliseconds: 13 May
  // 2014 16:53:20.250, which is 1400000000 seconds after 1970 read as UTC.
  frame.stTime = SYSTEMTIME{2014, 5, 2, 13, 16, 53, 20, 250};
  return frame;
}

// The length is separate from the vector so a test can declare fewer bytes than the vector holds.
STREAM_FRAME AudioFrame(DWORD codec, std::vector<uint8_t> &payload, DWORD length) {
  STREAM_FRAME frame{};
  frame.dwSize = sizeof frame;
  frame.dwFrameType = FRAME_TYPE_AUDIO;
  frame.dwCodec = codec;
  frame.pPayload = payload.data();
  frame.nPayloadLen = length;
  return frame;
}

OSD_ITEM Text(WORD x, WORD y, const char16_t *text) {
  OSD_ITEM item{};
  item.dwType = OSD_ITEM_TEXT;
  item.wX = x;
  item.wY = y;
  // The item is zeroed first and copy writes no terminator, so at most OSD_TEXT_CHARS - 1
  // characters are taken and the last one stays zero.
  std::u16string(text).copy(item.szText, OSD_TEXT_CHARS - 1);
  return item;
}

OSD_ITEM Rect(WORD x, WORD y, WORD w, WORD h, DWORD mosaic) {
  OSD_ITEM item{};
  item.dwType = OSD_ITEM_RECT;
  item.wX = x;
  item.wY = y;
  item.wWidth = w;
  item.wHeight = h;
  item.dwMosaic = mosaic;
  return item;
}

TEST_F(V30Packer, APredictedH264FrameHasTheDocumentedHeader) {
  const auto header = Pack(VideoFrame(FRAME_TYPE_P, VIDEO_CODEC_H264, payload_));
  // A predicted video frame with no OSD items gets a 40-byte header.
  ASSERT_EQ(header.size(), 40u);
  EXPECT_EQ(U32(&header[0]), 0xFF620068u);
  EXPECT_EQ(U32(&header[4]), 40u | 2u << 16);  // length 40, kind 2, code 0, no blocks
  EXPECT_EQ(header[8], 16);
  EXPECT_EQ(U32(&header[12]), 1000u);
  // The word at 16 packs three fields: the low byte, the 250 milliseconds in bits 8 to 17, and
  // width 704 stored as 704 / 4 = 176 from bit 18.
  EXPECT_EQ(U32(&header[16]) & 0xFF, 24u);
  EXPECT_EQ(U32(&header[16]) >> 18, 176u);
  EXPECT_EQ((U32(&header[16]) >> 8) & 0x3FF, 250u);
  // Height 576 is stored as 576 / 4 = 144 in the low 13 bits and the frame rate 25 in the next 7,
  // with every bit from 20 up left zero.
  EXPECT_EQ(U32(&header[20]) & 0x1FFF, 144u);
  EXPECT_EQ((U32(&header[20]) >> 13) & 0x7F, 25u);
  EXPECT_EQ(U32(&header[20]) >> 20, 0u);
  EXPECT_EQ(U32(&header[24]), 4711u);
  EXPECT_EQ(U32(&header[28]), 123456u);
  // The calendar time as seconds since 1970; the word after it is 0.
  EXPECT_EQ(U32(&header[32]), 1400000000u);
  EXPECT_EQ(U32(&header[36]), 0u);
  // The check value occupies the three bytes above the low byte of the word at offset 8.
  EXPECT_EQ(U32(&header[8]) >> 8, v30::CheckValueOf(header, payload_, 16));
}

TEST_F(V30Packer, EveryAcceptedCodecAndTypeReadsBack) {
  const DWORD videoCodecs[] = {VIDEO_CODEC_MPEG4, VIDEO_CODEC_MPEG4_ISO, VIDEO_CODEC_H264,
                               VIDEO_CODEC_H264_V4, VIDEO_CODEC_H264_V5, VIDEO_CODEC_H264_V6};
  const DWORD types[] = {FRAME_TYPE_I, FRAME_TYPE_P, FRAME_TYPE_B, FRAME_TYPE_E};
  const DWORD audioCodecs[] = {AUDIO_CODEC_PCM8, AUDIO_CODEC_G711A, AUDIO_CODEC_G722, AUDIO_CODEC_G726,
                               AUDIO_CODEC_G711U};
  // One text and two rectangles, with mosaic 1 and 0, so both mosaic values must survive the round
  // trip.
  OSD_ITEM items[] = {Text(16, 16, u"Camera 01"), Rect(100, 120, 64, 48, 1), Rect(8, 8, 4, 4, 0)};
  std::vector<uint8_t> audioPayload(320, 0xD5);
  std::vector<STREAM_FRAME> frames;
  // Six video codecs times four frame types give 24 video frames, each numbered by its index; the
  // five audio frames follow them.
  for (DWORD codec : videoCodecs)
    for (DWORD type : types) {
      STREAM_FRAME frame = VideoFrame(type, codec, payload_);
      frame.dwFrameNumber = DWORD(frames.size());
      frame.pOsdItems = items;
      frame.byOsdCount = 3;
      frames.push_back(frame);
    }
  for (DWORD codec : audioCodecs) frames.push_back(AudioFrame(codec, audioPayload, DWORD(audioPayload.size())));
  const auto parsed = RoundTrip(frames);
  ASSERT_EQ(parsed.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const STREAM_FRAME &in = frames[i];
    const STREAM_FRAME &out = parsed[i].fields;
    EXPECT_EQ(out.dwFrameType, in.dwFrameType);
    EXPECT_EQ(out.dwCodec, in.dwCodec);
    EXPECT_EQ(parsed[i].payload, std::vector<uint8_t>(in.pPayload, in.pPayload + in.nPayloadLen));
    // Audio frames have a 16-byte header and carry no size, time or OSD fields, so only type,
    // codec and payload are compared.
    if (in.dwFrameType == FRAME_TYPE_AUDIO) {
      EXPECT_EQ(out.nHeaderLen, 16u);
      continue;
    }
    EXPECT_EQ(out.wWidth, in.wWidth);
    EXPECT_EQ(out.wHeight, in.wHeight);
    EXPECT_EQ(out.byFrameRate, in.byFrameRate);
    EXPECT_EQ(out.dwFrameNumber, in.dwFrameNumber);
    EXPECT_EQ(out.dwTimeStamp, in.dwTimeStamp);
    EXPECT_EQ(std::memcmp(&out.stTime, &in.stTime, sizeof(SYSTEMTIME)), 0);
    ASSERT_EQ(parsed[i].osd.size(), 3u);
    // Items are compared byte for byte, so text, position, size and mosaic must all come back
    // exactly.
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(std::memcmp(&parsed[i].osd[k], &items[k], sizeof(OSD_ITEM)), 0) << k;
  }
}

TEST_F(V30Packer, TextsBecomeBlocksAndBitmapsAreLeftOut) {
  platform::SetSystemCodePage(936);
  OSD_ITEM bitmap{};
  bitmap.dwType = OSD_ITEM_BITMAP;
  bitmap.wWidth = 16;
  bitmap.wHeight = 2;
  OSD_ITEM items[] = {Text(1, 2, u"abc"), bitmap, Text(3, 4, u"通道"), Text(0, 0, u"")};
  STREAM_FRAME frame = VideoFrame(FRAME_TYPE_I, VIDEO_CODEC_H264, payload_);
  frame.pOsdItems = items;
  // With a count of 1 only the first item is looked at: 40 header bytes plus one 19-byte block.
  frame.byOsdCount = 1;
  auto header = Pack(frame);
  ASSERT_EQ(header.size(), 59u);
  EXPECT_EQ(U32(&header[4]) >> 24, 1u);
  // A block begins with its own length; the text starts 14 bytes in, at 54, and is followed by two
  // zero bytes, so three characters give 14 + 3 + 2 = 19.
  EXPECT_EQ(U32(&header[40]), 0x13u);
  EXPECT_EQ(std::memcmp(&header[54], "abc\0", 5), 0);

  // With all four items the bitmap is skipped and three blocks are written: 19 for the first text,
  // 20 for four code-page bytes, 16 for the empty text that is only its two zeros.
  frame.byOsdCount = 4;
  header = Pack(frame);
  ASSERT_EQ(header.size(), 40u + 19 + 20 + 16);
  EXPECT_EQ(U32(&header[4]) >> 24, 3u);
  // The second block starts right after the first, at 40 + 19 = 59.
  EXPECT_EQ(U32(&header[59]), 20u);
  // The second text's code-page bytes start 14 bytes into its block, followed by two zeros.
  EXPECT_EQ(std::memcmp(&header[59 + 14], "\xCD\xA8\xB5\xC0\0\0", 6), 0);
}

TEST_F(V30Packer, TheBlockCountCountsOnlyTheBlocksWritten) {
  platform::SetSystemCodePage(936);
  std::u16string longText(100, u'大');  // 200 bytes in GBK: more than a block holds
  OSD_ITEM items[] = {Text(0, 0, longText.c_str()), Rect(1, 1, 8, 8, 1), Text(2, 2, u"ok")};
  STREAM_FRAME frame = VideoFrame(FRAME_TYPE_I, VIDEO_CODEC_H264, payload_);
  frame.pOsdItems = items;
  frame.byOsdCount = 3;
  const auto header = Pack(frame);
  // The overlong text gets no block, so the count is 2, not 3, and the parser sees the rectangle
  // followed by the short text.
  EXPECT_EQ(U32(&header[4]) >> 24, 2u);
  const auto parsed = RoundTrip({frame});
  ASSERT_EQ(parsed.size(), 1u);
  ASSERT_EQ(parsed[0].osd.size(), 2u);
  EXPECT_EQ(parsed[0].osd[0].dwType, OSD_ITEM_RECT);
  EXPECT_EQ(TextOf(parsed[0].osd[1]), u"ok");
}

TEST_F(V30Packer, ACalendarTimeBefore1970IsWrittenAsMinusOneAndReadsBackZero) {
  // An all-zero time, the last second of 1969 and a month of 13 are all handled the same way.
  for (SYSTEMTIME time : {SYSTEMTIME{}, SYSTEMTIME{1969, 12, 3, 31, 23, 59, 59, 0}, SYSTEMTIME{2020, 13, 0, 1, 0, 0, 0, 0}}) {
    STREAM_FRAME frame = VideoFrame(FRAME_TYPE_I, VIDEO_CODEC_H264, payload_);
    frame.stTime = time;
    const auto header = Pack(frame);
    EXPECT_EQ(U32(&header[32]), 0xFFFFFFFFu);
    EXPECT_EQ(U32(&header[36]), 0xFFFFFFFFu);
    const auto parsed = RoundTrip({frame});
    ASSERT_EQ(parsed.size(), 1u);
    const SYSTEMTIME zero{};
    // The parser turns the 0xFFFFFFFF words back into an all-zero SYSTEMTIME.
    EXPECT_EQ(std::memcmp(&parsed[0].fields.stTime, &zero, sizeof zero), 0);
  }
}

TEST_F(V30Packer, AShortAudioFrameChecksNoPayloadByte) {
  std::vector<uint8_t> payload(20, 0x77);
  const auto header = Pack(AudioFrame(AUDIO_CODEC_G711U, payload, 20));
  ASSERT_EQ(header.size(), 16u);
  // The audio codec code sits at bit 19 of the length word: 5 for G.711 mu-law here, 1 for A-law
  // in the last test.
  EXPECT_EQ(U32(&header[4]), 16u | 5u << 19);
  // With only 20 payload bytes the word at 8 holds the fixed value 0x80000010 instead of a value
  // checked against the payload.
  EXPECT_EQ(U32(&header[8]), 0x80000010u);
  EXPECT_EQ(U32(&header[12]), 20u);
}

TEST_F(V30Packer, RefusesWhatTheFormatCannotHold) {
  // 16 MiB of payload so that every length in the table, up to 0x1000000, points at real bytes.
  std::vector<uint8_t> big(0x1000000, 1);
  struct Case {
    const char *what;
    DWORD type, codec;
    size_t length;
    LONG expected;
  };
  const Case cases[] = {
      {"16-bit PCM", FRAME_TYPE_AUDIO, AUDIO_CODEC_PCM16, 100, DEMUX_E_UNSUPPORTED},
      {"unknown audio codec", FRAME_TYPE_AUDIO, 9, 100, DEMUX_E_UNSUPPORTED},
      {"H.265", FRAME_TYPE_I, VIDEO_CODEC_H265, 100, DEMUX_E_UNSUPPORTED},
      {"H.265 second variant", FRAME_TYPE_P, VIDEO_CODEC_H265_V9, 100, DEMUX_E_UNSUPPORTED},
      {"Motion JPEG", FRAME_TYPE_I, VIDEO_CODEC_MJPEG, 100, DEMUX_E_UNSUPPORTED},
      {"type 0", 0, VIDEO_CODEC_H264, 100, DEMUX_E_BAD_VALUE},
      {"type 6", 6, VIDEO_CODEC_H264, 100, DEMUX_E_BAD_VALUE},
      {"empty video payload", FRAME_TYPE_I, VIDEO_CODEC_H264, 0, DEMUX_E_BAD_VALUE},
      {"empty audio payload", FRAME_TYPE_AUDIO, AUDIO_CODEC_G711A, 0, DEMUX_E_BAD_VALUE},
      {"video payload beyond 24 bits", FRAME_TYPE_I, VIDEO_CODEC_H264, 0x1000000, DEMUX_E_BAD_VALUE},
      {"audio payload beyond 24 bits", FRAME_TYPE_AUDIO, AUDIO_CODEC_G711A, 0x1000000, DEMUX_E_BAD_VALUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case, audio included, uses the video frame builder; only type, codec and length
    // change, and only the refusal code is checked.
    STREAM_FRAME frame = VideoFrame(c.type, c.codec, big);
    frame.nPayloadLen = DWORD(c.length);
    LONG result = 0;
    EXPECT_TRUE(Pack(frame, &result).empty());
    EXPECT_EQ(result, c.expected);
  }
  STREAM_FRAME largest = VideoFrame(FRAME_TYPE_I, VIDEO_CODEC_H264, big);
  // 0xFFFFFF, the largest length that fits in 24 bits, is accepted and written unchanged at offset
  // 12.
  largest.nPayloadLen = 0xFFFFFF;
  EXPECT_EQ(U32(&Pack(largest)[12]), 0xFFFFFFu);
}

TEST_F(V30Packer, FieldsAreMaskedToTheirWidthsAndHeadersStartZeroed) {
  // Dirty the pool blocks the headers will come from.
  for (size_t size : {size_t(16), size_t(40)}) {
    void *block = BufferPoolTryAlloc(size);
    // The pool hands out the block freed last first, so if the packer takes headers of these sizes
    // from the pool it gets these 0xFF-filled blocks, and any byte it failed to clear would show.
    std::memset(block, 0xFF, size);
    BufferPoolTryFree(block, size);
  }
  STREAM_FRAME frame = VideoFrame(FRAME_TYPE_I, VIDEO_CODEC_H264, payload_);
  frame.byFrameRate = 200;  // 7 bits in the format
  frame.wHeight = 65532;    // 13 bits of height / 4
  const auto header = Pack(frame);
  ASSERT_EQ(header.size(), 40u);
  // 200 keeps only its low 7 bits, 72, and 65532 / 4 = 16383 keeps its low 13 bits, 8191; neither
  // spills into the zero bits from 20 up.
  EXPECT_EQ((U32(&header[20]) >> 13) & 0x7F, 200u & 0x7F);
  EXPECT_EQ(U32(&header[20]) & 0x1FFF, (65532u / 4) & 0x1FFF);
  EXPECT_EQ(U32(&header[20]) >> 20, 0u);
  // The top byte of the payload length word stays zero because 1000 fits in 24 bits.
  EXPECT_EQ(header[15], 0);

  const auto audioHeader = Pack(AudioFrame(AUDIO_CODEC_G711A, payload_, 100));
  ASSERT_EQ(audioHeader.size(), 16u);
  EXPECT_EQ(audioHeader[15], 0);
  // Length 16 with codec code 1 at bit 19 and nothing else set.
  EXPECT_EQ(U32(&audioHeader[4]), 16u | 1u << 19);
}

}  // namespace
