// The merged file: the V30 head, every input frame packed again with its
// payload, video renumbered and re-timed across inputs; a full disk and an
// uncreatable file answer their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "korvex/api/merge_writer.h"
#include "platform/kernel/text.h"
#include "tests/formats/parser_support.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

namespace fs = std::filesystem;
using formats_test::ParsedFrame;

bool IsVideo(const ParsedFrame &f) { return f.fields.dwFrameType >= FRAME_TYPE_I && f.fields.dwFrameType <= FRAME_TYPE_E; }

std::vector<uint8_t> ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// No group size is set, so the fixture's default group size applies.
std::vector<uint8_t> Recording(int fps, int frames) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.fps = fps;
  recipe.video.frames = frames;
  recipe.audio = fixtures::AudioRecipe{};
  recipe.audio->packets = frames;
  return fixtures::v30::MakeRecording(recipe).bytes;
}

// Parses `bytes` and writes every frame, as parsed, through the writer.
std::vector<ParsedFrame> MergeInput(CMergeWriter &writer, const std::vector<uint8_t> &bytes) {
  formats_test::Parser parser = formats_test::Create(bytes);
  EXPECT_NE(parser, nullptr);
  std::vector<ParsedFrame> frames;
  // A parser that cannot be made yields no frames, and the failure is already recorded by
  // EXPECT_NE.
  if (parser == nullptr) return frames;
  // The whole recording is fed in one input, so every frame can be drained in a single loop.
  STREAM_INPUT input = formats_test::Input(bytes.data(), bytes.size());
  EXPECT_EQ(DemuxInputData(parser.get(), &input), 0);
  STREAM_FRAME *frame = nullptr;
  while (DemuxGetFrame(parser.get(), &frame) == 0) {
    // The frame is copied out before it is released, because the copy is used after
    // DemuxReleaseFrame.
    frames.push_back(formats_test::CopyOut(*frame));
    EXPECT_EQ(writer.WriteFrame(frame), 0);
    DemuxReleaseFrame(parser.get(), frame);
  }
  return frames;
}

TEST(MergeFrameInterval, FollowsTheMeasuredRateOrFallsBackTo40) {
  const struct {
    float rate;
    DWORD interval;
  } cases[] = {{25.0f, 40}, {12.5f, 80}, {30.0f, 33}, {29.97f, 33}, {1.0f, 1000},
               {0.0f, 40},  {0.000005f, 40}, {std::numeric_limits<float>::quiet_NaN(), 40}};
  // Traced cases: 1000/25 gives 40, 1000/12.5 gives 80, 1000/30 gives 33.3, cut to 33, and
  // 1000/29.97 also gives 33. A zero rate, NaN, and a rate of 0.000005 all fall back to 40; the
  // last would give 200,000,000 ms.
  for (const auto &c : cases) EXPECT_EQ(MergeFrameInterval(c.rate), c.interval) << c.rate;
}

class MergeWriter : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvex-merge-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The writer takes UTF-16 names, so the UTF-8 path is converted here, unlike the byte-by-byte
  // widening in merge_test.
  std::u16string Path(const std::string &name) const { return platform::Utf8ToUtf16((dir_ / name).string()); }
  fs::path dir_;
};

TEST_F(MergeWriter, VideoIsRenumberedAndRetimedAcrossInputsAndPayloadsAreKept) {
  // The second recording is made at 12 fps, but its BeginInput is given 12.5, and the expected
  // timing of 80 ms follows the rate given to BeginInput.
  const std::vector<uint8_t> first = Recording(25, 8), second = Recording(12, 6);
  std::vector<ParsedFrame> inputs;
  {
    // The writer is destroyed at the end of this block, before the file is read back; the checks
    // rely on the file being complete once the writer is gone.
    CMergeWriter writer;
    ASSERT_EQ(writer.Open(Path("merged.v30").c_str()), 0);
    writer.BeginInput(25.0f);
    inputs = MergeInput(writer, first);
    writer.BeginInput(12.5f);
    std::vector<ParsedFrame> more = MergeInput(writer, second);
    inputs.insert(inputs.end(), more.begin(), more.end());
  }
  const std::vector<uint8_t> merged = ReadAll(dir_ / "merged.v30");
  // The head is 64 bytes: the 13-byte text checked below, then 51 zero bytes.
  ASSERT_GE(merged.size(), 64u);
  EXPECT_EQ(std::string(merged.begin(), merged.begin() + 13), "QVTKSTREAMV30");
  EXPECT_EQ(std::vector<uint8_t>(merged.begin() + 13, merged.begin() + 64), std::vector<uint8_t>(51, 0));

  formats_test::Parser parser = formats_test::Create(merged);
  ASSERT_NE(parser, nullptr);
  STREAM_INFO info{};
  info.dwSize = sizeof(STREAM_INFO);
  ASSERT_EQ(DemuxGetProperty(parser.get(), &info), 0);
  EXPECT_EQ(info.dwVersion, STREAM_VERSION_THREE);
  STREAM_INPUT input = formats_test::Input(merged.data(), merged.size());
  ASSERT_EQ(DemuxInputData(parser.get(), &input), 0);
  std::vector<ParsedFrame> output;
  formats_test::Drain(parser.get(), output);

  // Each input frame must appear once in the output, in the order it was written.
  ASSERT_EQ(output.size(), inputs.size());
  const DWORD firstInputVideo = 8;
  // Video numbering and timing start at 0 and run on across inputs without restarting.
  DWORD number = 0, time = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    const ParsedFrame &in = inputs[i], &out = output[i];
    EXPECT_EQ(out.fields.dwFrameType, in.fields.dwFrameType) << i;
    EXPECT_EQ(out.fields.dwCodec, in.fields.dwCodec) << i;
    EXPECT_EQ(out.payload, in.payload) << i;
    EXPECT_EQ(std::memcmp(&out.fields.stTime, &in.fields.stTime, sizeof(SYSTEMTIME)), 0) << i;
    if (IsVideo(in)) {
      EXPECT_EQ(out.fields.dwFrameNumber, number) << i;
      EXPECT_EQ(out.fields.dwTimeStamp, time) << i;
      EXPECT_EQ(out.fields.wWidth, in.fields.wWidth) << i;
      // Worked example: pictures 0 to 7 step by 40 ms, so picture 8 falls at 320; later pictures
      // step by 80, so picture 13 falls at 720.
      time += number < firstInputVideo ? 40 : 80;
      ++number;
    } else {
      // Audio frames keep their own number and time stamp unchanged.
      EXPECT_EQ(out.fields.dwFrameNumber, in.fields.dwFrameNumber) << i;
      EXPECT_EQ(out.fields.dwTimeStamp, in.fields.dwTimeStamp) << i;
    }
  }
  // 8 pictures from the first input plus 6 from the second.
  EXPECT_EQ(number, 14u);
}

TEST_F(MergeWriter, OutputThatCannotBeMadeOrWrittenAnswersItsCode) {
  CMergeWriter full;
  // Writes to /dev/full fail for lack of space, and Open reports that itself, so the failure shows
  // before any frame is written.
  EXPECT_EQ(full.Open(platform::Utf8ToUtf16("/dev/full").c_str()), PLAY_E_DISK_FULL);
  CMergeWriter missing;
  EXPECT_EQ(missing.Open(Path("no/such/folder.v30").c_str()), PLAY_E_OPEN_FAILED);
  // A failed Open creates no missing folder along the path.
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

}  // namespace
