// Reading V30 recordings made by the fixture writer: every codec the format
// names, fed whole and in pieces, frame by frame against what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "tests/formats/expected_frames.h"

namespace {

using namespace formats_test;
using fixtures::AudioCodec;
using fixtures::VideoCodec;
namespace v30 = fixtures::v30;

// One recording fixture; its name is both the cache key in RecordingOf and the suffix of the test
// name.
struct RecordingCase {
  const char *name;
  VideoCodec video;
  AudioCodec audio;
};

// Each codec pair yields one recording; the set includes H.265, Motion JPEG and 16-bit PCM, which
// the packer refuses but the fixture writer produces.
const RecordingCase kRecordings[] = {
    {"h264_alaw", VideoCodec::kH264, AudioCodec::kG711A},
    {"h265_mulaw", VideoCodec::kH265, AudioCodec::kG711U},
    {"mjpeg_pcm16", VideoCodec::kMjpeg, AudioCodec::kPcm16},
    {"mpeg4_pcm8", VideoCodec::kMpeg4, AudioCodec::kPcm8},
    {"mpeg4framed_alaw", VideoCodec::kMpeg4Framed, AudioCodec::kG711A},
};

// Builds each recording once per process and keeps it in a function-local map; std::map never
// moves its elements, so the returned reference stays valid across later calls.
const v30::Recording &RecordingOf(const RecordingCase &c) {
  static std::map<std::string, v30::Recording> made;
  auto found = made.find(c.name);
  if (found != made.end()) return found->second;
  v30::RecordingRecipe recipe;
  recipe.video.codec = c.video;
  recipe.audio = fixtures::AudioRecipe{c.audio};
  // Key frames carry a time block, a text and a mosaic rectangle, and the first test expects all
  // three on every video frame.
  recipe.keyFrameBlocks = {v30::TimeBlock{8, 8, 0}, v30::TextBlock{8, 24, "Camera 01"},
                         v30::RectBlock{16, 40, 32, 24, 1}};
  return made.emplace(c.name, v30::MakeRecording(recipe)).first->second;
}

class V30Recordings : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(V30Recordings, EveryFrameCarriesWhatWasWritten) {
  const v30::Recording &recording = RecordingOf(GetParam());
  const std::vector<ParsedFrame> frames = ParseAll(recording.bytes);
  ASSERT_EQ(frames.size(), recording.frames.size());
  size_t keyFrames = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    // ExpectFrame compares the parsed frame with what the writer recorded for it.
    ExpectFrame(frames[i], recording.frames[i]);
    // The comparison adds 1 for each key frame.
    keyFrames += frames[i].fields.dwFrameType == FRAME_TYPE_I;
    if (frames[i].fields.dwFrameType == FRAME_TYPE_AUDIO) continue;
    // Every video frame shows the key frame's items, the time its own.
    ASSERT_EQ(frames[i].osd.size(), 3u);
    const SYSTEMTIME &t = frames[i].fields.stTime;
    // The time block reads back as text formatted from the frame's own time, so the expected
    // string is built the same way; widening each char to char16_t works because it holds only
    // digits and punctuation.
    char time[48];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    EXPECT_EQ(TextOf(frames[i].osd[0]), std::u16string(time, time + std::strlen(time)));
    EXPECT_EQ(TextOf(frames[i].osd[1]), u"Camera 01");
    EXPECT_EQ(frames[i].osd[2].dwType, OSD_ITEM_RECT);
    EXPECT_EQ(frames[i].osd[2].dwMosaic, 1u);
  }
  EXPECT_GE(keyFrames, 2u);  // the fixtures hold key and non-key frames
}

TEST_P(V30Recordings, PiecesOfAnySizeGiveTheSameFrames) {
  const v30::Recording &recording = RecordingOf(GetParam());
  const std::vector<ParsedFrame> whole = ParseAll(recording.bytes);
  // Pieces of 1 and 7 bytes split every header and block; 4096 and 65536 split frames at arbitrary
  // places.
  for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(65536)}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const std::vector<ParsedFrame> pieces = ParseAll(recording.bytes, piece);
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      // Fields, header bytes and payload must match the whole-buffer parse exactly, so how the
      // input is split may change nothing the parser reports.
      EXPECT_EQ(std::memcmp(&pieces[i].fields, &whole[i].fields, sizeof(STREAM_FRAME)), 0) << "frame " << i;
      EXPECT_EQ(pieces[i].header, whole[i].header);
      EXPECT_EQ(pieces[i].payload, whole[i].payload);
    }
  }
}

TEST_P(V30Recordings, StatisticsCountTheFramesAndTheSpanOfVideo) {
  const v30::Recording &recording = RecordingOf(GetParam());
  Parser parser = Create(recording.bytes);
  ASSERT_TRUE(parser);
  FeedAll(parser.get(), recording.bytes, 4096);
  DEMUX_STATUS status{};
  ASSERT_EQ(parser->GetStatus(&status), 0);
  DWORD audio = 0, key = 0, predicted = 0;
  // The writer's kinds are 0 for audio, 1 for key and 2 for predicted video, and these fixtures
  // hold no B or E frames.
  for (const auto &written : recording.frames) {
    audio += written.frame.kind == 0;
    key += written.frame.kind == 1;
    predicted += written.frame.kind == 2;
  }
  EXPECT_EQ(status.dwSize, sizeof(DEMUX_STATUS));
  EXPECT_EQ(status.dwAudioFrames, audio);
  EXPECT_EQ(status.dwVideoI, key);
  EXPECT_EQ(status.dwVideoP, predicted);
  EXPECT_EQ(status.dwVideoB + status.dwVideoE, 0u);
  // The span runs from the first frame's time stamp to that of the second-to-last frame; this
  // relies on the first frame being video and the recording ending with one audio frame.
  const uint32_t first = recording.frames.front().frame.timeStamp;
  const uint32_t last = recording.frames[recording.frames.size() - 2].frame.timeStamp;  // the last video frame
  EXPECT_EQ(status.dwSpanTime, last - first);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, V30Recordings, ::testing::ValuesIn(kRecordings),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(V30Module, TheFormatIsRecognisedAndDescribed) {
  const v30::Recording &recording = RecordingOf(kRecordings[0]);
  Parser parser = Create(recording.bytes);
  ASSERT_TRUE(parser);
  STREAM_INFO info{};
  info.dwSize = sizeof info;
  // The property reports version three and the recording's 64-byte head.
  ASSERT_EQ(DemuxGetProperty(parser.get(), &info), 0);
  EXPECT_EQ(info.dwVersion, STREAM_VERSION_THREE);
  EXPECT_EQ(std::memcmp(info.szHead, v30::Head().data(), 64), 0);
}

// Frames of a simple audio-only stream, for the buffering cases.
std::vector<uint8_t> AudioFrames(size_t count, size_t payload, std::vector<uint64_t> *positions = nullptr,
                                 uint64_t base = 0) {
  // Writes count frames of kind 0 with codec code 1, each payload byte equal to the frame's index
  // modulo 256; when positions is given, each frame's offset plus base is recorded.
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    v30::Frame frame;
    frame.kind = 0;
    frame.codecCode = 1;
    frame.payload.assign(payload, uint8_t(i));
    if (positions) positions->push_back(base + bytes.size());
    const auto framed = v30::FrameBytes(frame);
    bytes.insert(bytes.end(), framed.begin(), framed.end());
  }
  return bytes;
}

std::vector<uint8_t> VideoFrameBytes(uint32_t number, size_t payload, uint32_t timeStamp = 0) {
  v30::Frame frame;
  // Frame 0 is the key frame and every later number a predicted one; the seconds field advances by
  // one per number.
  frame.kind = number == 0 ? 1 : 2;
  frame.width = 1920;
  frame.height = 1080;
  frame.frameNumber = number;
  frame.timeStamp = timeStamp;
  frame.seconds = 1400000000 + number;
  // Four bytes from each draw: a test program is built without optimisation,
  // and these payloads are megabytes long.
  std::mt19937 random(number);
  // Seeding with the frame number makes each payload reproducible and distinct from the others;
  // the last partial word copies only the bytes left.
  frame.payload.resize(payload);
  for (size_t at = 0; at < payload; at += 4) {
    const uint32_t word = uint32_t(random());
    std::memcpy(frame.payload.data() + at, &word, std::min<size_t>(4, payload - at));
  }
  return v30::FrameBytes(frame);
}

// Bytes that hold no sync word.
std::vector<uint8_t> Garbage(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(length);
  for (auto &byte : bytes) byte = uint8_t(random() % 0x60);  // never 0x68 or 0xFF
  return bytes;
}

TEST(V30Buffering, FramesLongerThanTheInputBufferAreDelivered) {
  // High-resolution key frames larger than 1 MiB, the largest the length
  // field allows among them, between ordinary frames: one stream of 20 MB,
  // fed in small pieces and in pieces of 16 MB.
  std::vector<uint8_t> stream = v30::Head();
  std::vector<uint64_t> positions;
  // 3 << 20 is 3 MiB and 0xFFFFFF the largest length the field holds.
  const std::vector<size_t> sizes = {1000, 3 << 20, 5000, 0xFFFFFF, 200};
  for (uint32_t i = 0; i < sizes.size(); ++i) {
    positions.push_back(stream.size());
    const auto frame = VideoFrameBytes(i, sizes[i]);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // Even 16 MiB pieces split the stream, which exceeds 19 MiB in all.
  for (size_t piece : {size_t(65536), size_t(0x1000000)}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const auto frames = ParseAll(stream, piece);
    ASSERT_EQ(frames.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(frames[i].payload.size(), sizes[i]);
      // Positions count from the start of the stream, head included.
      EXPECT_EQ(frames[i].fields.llPosition, positions[i]);
      EXPECT_EQ(frames[i].fields.dwFrameNumber, i);
    }
  }
}

TEST(V30Buffering, AMegabyteWithoutAFrameIsDroppedAndPositionsStayExact) {
  std::vector<uint8_t> stream = v30::Head();
  // 1 MiB plus 3000 bytes of garbage precede the first frame, so the parser must drop bytes it can
  // never frame yet still count them toward positions.
  const auto garbage = Garbage(0x100000 + 3000, 7);
  stream.insert(stream.end(), garbage.begin(), garbage.end());
  std::vector<uint64_t> positions;
  for (uint32_t i = 0; i < 3; ++i) {
    positions.push_back(stream.size());
    const auto frame = VideoFrameBytes(i, 4000);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // 4096-byte pieces bring the garbage in a little at a time; a 2 MiB piece holds it and all three
  // frames at once.
  for (size_t piece : {size_t(4096), size_t(0x200000)}) {
    const auto frames = ParseAll(stream, piece);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(frames[i].fields.llPosition, positions[i]);
  }
}

TEST(V30Buffering, ATwoMegabyteChunkIsParsedThroughTheBufferWithStraddlingFrames) {
  std::vector<uint64_t> positions;
  std::vector<uint8_t> stream = v30::Head();
  // Each frame is about 10 KB, so a 2 MiB chunk holds about 210 frames, fewer than the 301 queued
  // frames at which the next test sees input refused.
  while (stream.size() < 0x200000) {
    positions.push_back(stream.size());
    const auto frame = VideoFrameBytes(uint32_t(positions.size() - 1), 9973);  // borders fall inside frames
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  Parser parser = Create(stream);
  ASSERT_TRUE(parser);
  std::vector<ParsedFrame> frames;
  // Drained between chunks of at most 300 frames' worth, as a player does.
  for (size_t at = 0; at < stream.size(); at += 0x200000) {
    // The last chunk holds only what remains.
    STREAM_INPUT input = Input(stream.data() + at, std::min<size_t>(0x200000, stream.size() - at));
    ASSERT_EQ(DemuxInputData(parser.get(), &input), 0);
    Drain(parser.get(), frames);
  }
  ASSERT_EQ(frames.size(), positions.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].fields.llPosition, positions[i]);
}

TEST(V30Buffering, AFullQueueRefusesTheWholeChunk) {
  // 301 frames in one chunk are all queued, so a single chunk may take the queue past 300.
  const auto frames301 = AudioFrames(301, 40);
  const auto more = AudioFrames(1, 50);
  Parser parser = Create(frames301);
  ASSERT_TRUE(parser);
  STREAM_INPUT input = Input(frames301.data(), frames301.size());
  ASSERT_EQ(DemuxInputData(parser.get(), &input), 0);
  DWORD queued = 0;
  ASSERT_EQ(DemuxGetQueuedCount(parser.get(), &queued), 0);
  EXPECT_EQ(queued, 301u);

  STREAM_INPUT next = Input(more.data(), more.size());
  // With 301 frames waiting, the next chunk is refused whole.
  EXPECT_EQ(DemuxInputData(parser.get(), &next), DEMUX_E_QUEUE_FULL);
  STREAM_FRAME *frame = nullptr;
  ASSERT_EQ(DemuxGetFrame(parser.get(), &frame), 0);  // 300 left: accepted again
  DemuxReleaseFrame(parser.get(), frame);
  EXPECT_EQ(DemuxInputData(parser.get(), &next), 0);
  std::vector<ParsedFrame> rest;
  Drain(parser.get(), rest);
  // The 300 left over plus the single frame of the chunk accepted on the second try.
  ASSERT_EQ(rest.size(), 301u);  // the refused chunk was not taken the first time
  EXPECT_EQ(rest.back().payload.size(), 50u);
  EXPECT_EQ(DemuxGetQueuedCount(parser.get(), &queued), 0);
  EXPECT_EQ(queued, 0u);
}

TEST(V30Buffering, ResetForgetsBufferedBytesAndCountsPositionsAfresh) {
  std::vector<uint8_t> stream = v30::Head();
  const auto first = VideoFrameBytes(0, 3000, 1000);
  stream.insert(stream.end(), first.begin(), first.end());
  const auto partial = VideoFrameBytes(1, 3000, 1040);
  stream.insert(stream.end(), partial.begin(), partial.begin() + 1000);  // half a frame stays buffered
  Parser parser = Create(stream);
  ASSERT_TRUE(parser);
  FeedAll(parser.get(), stream, stream.size());
  STREAM_INPUT input = Input(first.data(), first.size());
  // This input is accepted but none of it is drained before Reset.
  ASSERT_EQ(DemuxInputData(parser.get(), &input), 0);  // queued, not taken

  // After Reset the queue is empty, no frame is handed out and the counters are zero, while dwSize
  // is still filled in.
  ASSERT_EQ(parser->Reset(), 0);
  DWORD queued = 1;
  EXPECT_EQ(DemuxGetQueuedCount(parser.get(), &queued), 0);
  EXPECT_EQ(queued, 0u);
  STREAM_FRAME *frame = nullptr;
  EXPECT_EQ(DemuxGetFrame(parser.get(), &frame), DEMUX_E_NO_FRAME);
  DEMUX_STATUS status{};
  parser->GetStatus(&status);
  EXPECT_EQ(status.dwSize, sizeof(DEMUX_STATUS));
  EXPECT_EQ(status.dwVideoI + status.dwVideoP + status.dwSpanTime, 0u);

  // 123 garbage bytes and then the whole second frame; bytes buffered before Reset would have come
  // ahead of these.
  std::vector<uint8_t> after = Garbage(123, 3);
  after.insert(after.end(), partial.begin(), partial.end());
  const auto frames = FeedAll(parser.get(), after, after.size());
  ASSERT_EQ(frames.size(), 1u);
  // Position 123 shows that positions count from zero again after Reset, garbage included, and
  // that no head has to be fed again.
  EXPECT_EQ(frames[0].fields.llPosition, 123u);
  EXPECT_EQ(frames[0].fields.dwFrameNumber, 1u);
}

TEST(V30Statistics, GapsBetweenVideoTimeStampsAreCappedAndABackwardStepRestarts) {
  // The stream holds frames only, without a recording head.
  std::vector<uint8_t> stream;
  for (auto [number, stamp] : {std::pair{0u, 1000u}, {1u, 3000u}, {2u, 500u}, {3u, 540u}}) {
    const auto frame = VideoFrameBytes(number, 100, stamp);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  Parser parser = Create(stream);
  ASSERT_TRUE(parser);
  FeedAll(parser.get(), stream, stream.size());
  DEMUX_STATUS status{};
  parser->GetStatus(&status);
  // Time stamps 1000, 3000, 500, 540: the jump of 2000 adds only 1100, the step back to 500 adds
  // nothing and starts over, and 500 to 540 adds 40.
  EXPECT_EQ(status.dwSpanTime, 1100u + 40u);
  EXPECT_EQ(status.dwVideoI, 1u);
  // Frame 0 is the key frame; frames 1 to 3 are predicted.
  EXPECT_EQ(status.dwVideoP, 3u);
}

}  // namespace
