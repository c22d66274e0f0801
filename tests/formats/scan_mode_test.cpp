// Scan mode, the parser's delivery for callers that read only frame fields and
// positions: every format hands out the frames it hands out with copies (same
// fields and lengths) in pieces of every size, but without their bytes and
// on-screen items; the mode is refused once bytes were given and by the
// whole-file format.
#include <gtest/gtest.h>

#include "tests/formats/parser_support.h"
#include "tools/fixtures/rook/rook_writer.h"
#include "tools/fixtures/rz/rz_writer.h"
#include "tools/fixtures/stream15/stream15_writer.h"
#include "tools/fixtures/v10/v10_writer.h"
#include "tools/fixtures/v20/v20_writer.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using namespace formats_test;

struct Sample {
  std::string name;
  std::vector<uint8_t> bytes;
};

// A recording of each format the scan serves, those that carry on-screen
// items with a text and a running time display on every key frame.
std::vector<Sample> EveryFormat() {
  fixtures::VideoRecipe video;
  video.frames = 12;
  video.gop = 4;
  std::vector<Sample> samples;
  fixtures::v30::RecordingRecipe v30;
  v30.video = video;
  v30.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, video.frames};
  v30.keyFrameBlocks = {fixtures::v30::TextBlock{8, 8, "Camera 01"}, fixtures::v30::TimeBlock{8, 40, 0}};
  samples.push_back({"v30", fixtures::v30::MakeRecording(v30).bytes});
  fixtures::v20::RecordingRecipe v20;
  v20.video = video;
  v20.keyFrameBlocks = {fixtures::v20::TextBlock{16, 16, "Camera 02"}, fixtures::v20::TimeBlock{16, 48}};
  samples.push_back({"v20", fixtures::v20::MakeRecording(v20).bytes});
  fixtures::v10::RecordingRecipe v10;
  v10.video = video;
  samples.push_back({"v10", fixtures::v10::MakeRecording(v10).bytes});
  fixtures::rz::RecordingRecipe rz;
  rz.video = video;
  samples.push_back({"rz", fixtures::rz::MakeRecording(rz).bytes});
  fixtures::stream15::RecordingRecipe stream15;
  stream15.frames = 12;
  samples.push_back({"stream15", fixtures::stream15::MakeRecording(stream15).bytes});
  return samples;
}

// The frames of a scan-mode parser fed `piece` bytes at a time, drained after
// every piece: their fields, each checked to carry no bytes and no items.
std::vector<STREAM_FRAME> ScanAll(const std::vector<uint8_t> &bytes, size_t piece) {
  std::vector<STREAM_FRAME> frames;
  Parser parser = Create(bytes);
  EXPECT_TRUE(parser);
  if (!parser) return frames;
  EXPECT_EQ(DemuxEnableScanMode(parser.get()), 0);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    STREAM_INPUT input = Input(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(DemuxInputData(parser.get(), &input), 0);
    STREAM_FRAME *frame = nullptr;
    while (DemuxGetFrame(parser.get(), &frame) == 0) {
      EXPECT_EQ(frame->pBuffer, nullptr);
      EXPECT_EQ(frame->pPayload, nullptr);
      EXPECT_EQ(frame->byOsdCount, 0);
      EXPECT_EQ(frame->pOsdItems, nullptr);
      frames.push_back(*frame);
      EXPECT_EQ(DemuxReleaseFrame(parser.get(), frame), 0);
    }
  }
  return frames;
}

TEST(ScanMode, EveryFormatHandsOutTheFramesOfCopiesWithoutBytesOrItems) {
  for (const Sample &sample : EveryFormat()) {
    SCOPED_TRACE(sample.name);
    const std::vector<ParsedFrame> copies = ParseAll(sample.bytes);
    ASSERT_GT(copies.size(), 12u);
    if (sample.name == "v30" || sample.name == "v20") {
      // The copies carry the items the scan leaves out.
      EXPECT_GT(copies.front().fields.byOsdCount, 0);
    }
    for (size_t piece : {size_t(1 << 20), size_t(1), size_t(7), size_t(4096)}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      const std::vector<STREAM_FRAME> scanned = ScanAll(sample.bytes, piece);
      ASSERT_EQ(scanned.size(), copies.size());
      for (size_t i = 0; i < scanned.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ExpectSameFrame(scanned[i], copies[i].fields);
      }
    }
  }
}

TEST(ScanMode, IsRefusedOnceFedAndByTheWholeFileFormat) {
  const Sample sample = EveryFormat().front();
  Parser fed = Create(sample.bytes);
  ASSERT_TRUE(fed);
  STREAM_INPUT input = Input(sample.bytes.data(), 64);
  ASSERT_EQ(DemuxInputData(fed.get(), &input), 0);
  Parser rook = Create(fixtures::rook::MakeRecording(8, 4).bytes);
  ASSERT_TRUE(rook);
  const struct {
    const char *name;
    CBaseStream *parser;
    LONG expected;
  } cases[] = {
      {"fed", fed.get(), LONG(DEMUX_E_FAIL)},
      {"rook", rook.get(), LONG(DEMUX_E_UNSUPPORTED)},
      {"null", nullptr, LONG(DEMUX_E_BAD_OBJECT)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DemuxEnableScanMode(c.parser), c.expected);
  }
  // A refused parser goes on handing out copies of its own.
  STREAM_INPUT all = Input(sample.bytes.data(), sample.bytes.size());
  ASSERT_EQ(DemuxInputData(fed.get(), &all), 0);
  STREAM_FRAME *frame = nullptr;
  ASSERT_EQ(DemuxGetFrame(fed.get(), &frame), 0);
  const auto *bytes = sample.bytes.data();
  const auto at = reinterpret_cast<uintptr_t>(frame->pBuffer);
  EXPECT_TRUE(at < uintptr_t(bytes) || at >= uintptr_t(bytes + sample.bytes.size()));
  EXPECT_EQ(DemuxReleaseFrame(fed.get(), frame), 0);
}

}  // namespace
