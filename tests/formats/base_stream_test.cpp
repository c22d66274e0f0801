// What the parser base does for every format: frames of an undefined video
// type, and input, output and reset from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "korvex/formats/stream_v30.h"
#include "tests/formats/parser_support.h"
#include "tools/fixtures/v30/v30_writer.h"

namespace {

using namespace formats_test;
namespace v30 = fixtures::v30;

// A format whose video frames carry a type code it does not define (type 0),
// as some recorder formats have; it reads V30 bytes otherwise.
class UndefinedTypeStream : public CStreamV30 {
 protected:
  STREAM_FRAME *ParseVideoFrame(const BYTE *data, DWORD length, ULONGLONG position) override {
    STREAM_FRAME *frame = CStreamV30::ParseVideoFrame(data, length, position);
    if (frame != nullptr) frame->dwFrameType = 0;
    return frame;
  }
};

std::vector<uint8_t> FramesWithText(size_t count) {
  std::vector<uint8_t> stream = v30::Head();
  for (uint32_t i = 0; i < count; ++i) {
    v30::Frame frame;
    frame.kind = 1;
    frame.frameNumber = i;
    frame.timeStamp = 40 * i;
    frame.payload.assign(100, uint8_t(i));
    frame.blocks = {v30::TextBlock{0, 0, "item"}};
    const auto bytes = v30::FrameBytes(frame);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  return stream;
}

TEST(BaseStream, FramesOfUndefinedVideoTypeAreCountedAndFreedLikeOtherVideo) {
  Parser parser(new UndefinedTypeStream);
  const auto stream = FramesWithText(20);
  ASSERT_EQ(parser->Open(stream.data(), 64), 0);
  STREAM_INPUT input = Input(stream.data(), stream.size());
  ASSERT_EQ(DemuxInputData(parser.get(), &input), 0);
  DWORD video = 0, audio = 0;
  parser->GetQueuedCount(&video, &audio);
  EXPECT_EQ(video, 20u);
  EXPECT_EQ(audio, 0u);
  std::vector<ParsedFrame> frames;
  Drain(parser.get(), frames);  // the leak checker sees their item arrays go back
  ASSERT_EQ(frames.size(), 20u);
  EXPECT_EQ(frames[0].fields.dwFrameType, 0u);
  EXPECT_EQ(frames[0].osd.size(), 1u);
  parser->GetQueuedCount(&video, &audio);
  EXPECT_EQ(video, 0u);
  DEMUX_STATUS status{};
  parser->GetStatus(&status);
  EXPECT_EQ(status.dwVideoI + status.dwVideoP + status.dwVideoB + status.dwVideoE, 0u);  // not counted as a type
  // Frames of type 0 left in the queue go back with Reset.
  ASSERT_EQ(DemuxInputData(parser.get(), &input), 0);
  parser->Reset();
  parser->GetQueuedCount(&video, &audio);
  EXPECT_EQ(video, 0u);
}

TEST(BaseStream, InputOutputAndResetOnThreeThreadsKeepTheCountsTrue) {
  const auto stream = FramesWithText(50);
  Parser parser = Create(stream);
  ASSERT_TRUE(parser);
  std::atomic<bool> stop{false};
  std::atomic<DWORD> largest{0};
  std::thread producer([&] {
    while (!stop) {
      STREAM_INPUT input = Input(stream.data() + 64, stream.size() - 64);
      DemuxInputData(parser.get(), &input);
    }
  });
  std::thread consumer([&] {
    while (!stop) {
      STREAM_FRAME *frame = nullptr;
      if (DemuxGetFrame(parser.get(), &frame) == 0) DemuxReleaseFrame(parser.get(), frame);
      DWORD queued = 0;
      DemuxGetQueuedCount(parser.get(), &queued);
      if (queued > largest) largest = queued;
    }
  });
  for (int i = 0; i < 200; ++i) {
    parser->Reset();
    std::this_thread::yield();
  }
  stop = true;
  producer.join();
  consumer.join();
  // The queue holds at most 300 frames plus one chunk's worth; a count that
  // went wrong under a reset would wrap around far beyond that.
  EXPECT_LE(largest.load(), 300u + 50u);
  DWORD queued = 0;
  DemuxGetQueuedCount(parser.get(), &queued);
  std::vector<ParsedFrame> rest;
  Drain(parser.get(), rest);
  EXPECT_EQ(queued, rest.size());
}

}  // namespace
