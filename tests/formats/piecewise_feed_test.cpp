// Streams fed in small pieces, as a network source hands them over: every
// stream format (all but the whole-file Rook) finds exactly the frames of the whole recording whatever the
// pieces, with frames of hundreds of kilobytes, and damaged bytes between
// frames (frames cut short, runs of headers that never complete) are passed
// over alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/recorded_frames.h"
#include "tools/fixtures/rz/rz_writer.h"
#include "tools/fixtures/stream15/stream15_writer.h"
#include "tools/fixtures/v10/v10_writer.h"
#include "tools/fixtures/v20/v20_writer.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using namespace formats_test;

struct FormatCase {
  std::string name;
  fixtures::FormatRecording recording;
  std::vector<uint8_t> closing;  // the next frame's mark, which the last frame waits for
};

std::vector<uint8_t> V10Closing() {
  std::vector<uint8_t> closing = fixtures::v10::ChunkId(false);
  closing.insert(closing.end(), 4, 0);  // recognition looks 4 bytes past the next id
  return closing;
}

// Recordings of every stream format whose key frames run to hundreds of
// kilobytes (Stream15: some tens; its MPEG-4 pictures are smaller).
std::vector<FormatCase> LargeFrames() {
  fixtures::VideoRecipe video;
  video.width = 1280;
  video.height = 720;
  video.frames = 10;
  video.gop = 25;
  video.quality = 12;
  fixtures::stream15::RecordingRecipe stream15;
  stream15.head.width = 1920;
  stream15.head.height = 1088;
  stream15.frames = 10;
  stream15.gop = 5;
  stream15.quantiser = 1;
  return {
      {"v10", fixtures::v10::MakeRecording({video, "QVTKBMTW", true, 1400000000}), V10Closing()},
      {"v20", fixtures::v20::MakeRecording({video, true, 1400000000, {}}), fixtures::v20::Sync()},
      {"rz", fixtures::rz::MakeRecording({video, true, 1400000000}), fixtures::rz::Sync()},
      {"stream15", fixtures::stream15::MakeRecording(stream15), fixtures::stream15::ChunkId(false)},
  };
}

TEST(PiecewiseFeed, LargeFramesFedAByteAtATimeAreTheFramesWritten) {
  for (const FormatCase &c : LargeFrames()) {
    SCOPED_TRACE(c.name);
    size_t largest = 0;
    for (const auto &frame : c.recording.frames) largest = std::max(largest, frame.payload.size());
    ASSERT_GE(largest, size_t(32 << 10));
    ExpectRecordingReads(c.recording, c.closing);
  }
}

// Frame fields, bytes and on-screen items alike.
void ExpectSameFrames(const std::vector<ParsedFrame> &actual, const std::vector<ParsedFrame> &expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ExpectSameFrame(actual[i].fields, expected[i].fields);
    EXPECT_EQ(actual[i].header, expected[i].header);
    EXPECT_EQ(actual[i].payload, expected[i].payload);
    ASSERT_EQ(actual[i].osd.size(), expected[i].osd.size());
    for (size_t k = 0; k < actual[i].osd.size(); ++k) {
      EXPECT_EQ(actual[i].osd[k].dwType, expected[i].osd[k].dwType);
      EXPECT_EQ(actual[i].osd[k].wX, expected[i].osd[k].wX);
      EXPECT_EQ(actual[i].osd[k].wY, expected[i].osd[k].wY);
      if (actual[i].osd[k].dwType == OSD_ITEM_TEXT) {
        EXPECT_EQ(TextOf(actual[i].osd[k]), TextOf(expected[i].osd[k]));
      }
    }
  }
}

// The recording with damage between its frames: before every third video
// frame a copy of its first half (a frame cut short, whose stated length
// reaches into the frames after it), and before the fifth (a key frame) a
// run of 100 copies of its header and a few bytes, more frame starts at once
// than the scan keeps track of. The copies' length does not divide the
// frame's, so that no copy's stated end meets the start of another.
std::vector<uint8_t> Damaged(const std::vector<uint8_t> &bytes, const std::vector<fixtures::RecordedFrame> &frames) {
  std::vector<const fixtures::RecordedFrame *> video;
  for (const auto &frame : frames)
    if (frame.frameType != FRAME_TYPE_AUDIO) video.push_back(&frame);
  std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + long(video.front()->position));
  for (size_t i = 0; i < video.size(); ++i) {
    const uint64_t end = i + 1 < video.size() ? video[i + 1]->position : bytes.size();
    const auto frame = bytes.begin() + long(video[i]->position);
    const long length = long(video[i]->headerLength + video[i]->payload.size());
    if (i % 3 == 1) damaged.insert(damaged.end(), frame, frame + length / 2);
    if (i == 4) {
      long copy = std::min(long(video[i]->headerLength) + 5, length - 1);
      if (length % copy == 0) ++copy;
      for (int n = 0; n < 100; ++n) damaged.insert(damaged.end(), frame, frame + copy);
    }
    damaged.insert(damaged.end(), frame, bytes.begin() + long(end));
  }
  return damaged;
}

TEST(PiecewiseFeed, DamageBetweenFramesIsPassedOverAlikeInAnyPieces) {
  fixtures::VideoRecipe video;
  video.frames = 12;
  video.gop = 4;
  fixtures::stream15::RecordingRecipe stream15;
  stream15.frames = 12;
  stream15.head.width = 176;
  stream15.head.height = 144;
  std::vector<FormatCase> cases = {
      {"v10", fixtures::v10::MakeRecording({video, "QVTKBMTW", true, 1400000000}), V10Closing()},
      {"v20", fixtures::v20::MakeRecording({video, true, 1400000000, {}}), fixtures::v20::Sync()},
      {"rz", fixtures::rz::MakeRecording({video, true, 1400000000}), fixtures::rz::Sync()},
      {"stream15", fixtures::stream15::MakeRecording(stream15), fixtures::stream15::ChunkId(false)},
  };
  // V30 frames need no mark after them; its writer lists frames its own way.
  fixtures::v30::RecordingRecipe v30;
  v30.video = video;
  v30.audio = fixtures::AudioRecipe{};
  v30.keyFrameBlocks = {fixtures::v30::TimeBlock{8, 8, 0}, fixtures::v30::TextBlock{8, 24, "Camera 01"}};
  const fixtures::v30::Recording v30Recording = fixtures::v30::MakeRecording(v30);
  fixtures::FormatRecording v30Frames{v30Recording.bytes, {}};
  for (const auto &written : v30Recording.frames) {
    fixtures::RecordedFrame frame;
    frame.frameType = written.frame.kind == 0 ? FRAME_TYPE_AUDIO : FRAME_TYPE_I;
    frame.position = written.position;
    frame.headerLength = written.headerLength;
    frame.payload = written.frame.payload;
    v30Frames.frames.push_back(frame);
  }
  cases.push_back({"v30", v30Frames, {}});

  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream = Damaged(c.recording.bytes, c.recording.frames);
    stream.insert(stream.end(), c.closing.begin(), c.closing.end());
    const std::vector<ParsedFrame> whole = ParseAll(stream);
    ASSERT_EQ(whole.size(), c.recording.frames.size());
    const std::vector<std::vector<size_t>> patterns = {{1}, {7}, {1, 7}, {3, 1000}};
    for (const std::vector<size_t> &pieces : patterns) {
      SCOPED_TRACE("pieces from " + std::to_string(pieces[0]));
      Parser parser = Create(stream);
      ASSERT_TRUE(parser);
      ExpectSameFrames(FeedAll(parser.get(), stream, pieces), whole);
    }
  }
}

}  // namespace
