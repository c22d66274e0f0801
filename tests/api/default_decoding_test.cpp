// Recordings decoded with the default flags, through the core functions as
// an outside program uses them. Several decoder threads are allowed then, and
// continuous play lets the H.264 and H.265 decoders decode several pictures at
// once, which hands each picture out only with later frames. Whatever the
// player does, every picture must still come once, in order, with the frame
// it belongs to; and a frame that is stepped to, pulled or sought must bring
// its own picture at once. The pictures are compared with FFmpeg's own decode
// of the recording's elementary stream.
#include <gtest/gtest.h>

#include <sched.h>

#include <mutex>
#include <thread>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tests/decoders/test_streams.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

constexpr int kFrames = 30;
constexpr int kGop = 10;
constexpr DWORD kPauseAt = 4;  // frame index at which a callback pauses play
// No window: pictures are decoded and counted, not paced by a display.
constexpr DWORD kFlags = PLAY_FLAG_DEFAULT & ~PLAY_FLAG_DISPLAY;

// The decoders decode several pictures at once only where the process may run
// on more than one processor: one thread gives each picture at once.
bool DecodesAhead() {
  cpu_set_t allowed;
  return sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 1;
}

struct CodecCase {
  fixtures::VideoCodec codec;
  const char *reference;  // FFmpeg's decoder
};

// A recording with a sound packet after each picture, the frame numbers of
// its pictures, and FFmpeg's decode of each.
struct Sample {
  std::vector<uint8_t> bytes;
  std::vector<DWORD> numbers;
  std::vector<test_streams::Bytes> pictures;
};

Sample MakeSample(const CodecCase &c) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.codec = c.codec;
  recipe.video.frames = kFrames;
  recipe.video.gop = kGop;
  recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, kFrames};
  const fixtures::v30::Recording recording = fixtures::v30::MakeRecording(recipe);
  Sample sample{recording.bytes, {}, {}};
  for (const fixtures::v30::WrittenFrame &written : recording.frames)
    if (written.frame.kind != 0) sample.numbers.push_back(written.frame.frameNumber);
  std::vector<test_streams::Bytes> coded;
  for (const fixtures::AccessUnit &unit : recording.video) coded.push_back(unit.bytes);
  for (test_streams::Picture &picture : test_streams::ReferenceDecode(c.reference, coded))
    sample.pictures.push_back(std::move(picture.yv12));
  return sample;
}

// What the player's callbacks reported, in the order they came.
struct Reports {
  std::mutex lock;
  std::vector<DWORD> numbers;                     // of the decoded pictures
  std::vector<test_streams::Bytes> pictures;      // YV12
  size_t sound = 0;                               // sound packets decoded
  std::vector<DWORD> parsed;                      // frame numbers of parsed video, in reading order
  bool decodedBehindReading = false;              // a picture came after a later frame was read
  DWORD pauseAt = ~0u;                            // frame number whose picture pauses play

  static void OnDecode(PLAY_HANDLE handle, const PLAY_DECODE_FRAME *frame, void *context) {
    auto *self = static_cast<Reports *>(context);
    const STREAM_FRAME *parsed = frame->pFrame;
    bool pause = false;
    {
      std::lock_guard<std::mutex> guard(self->lock);
      if (parsed->dwFrameType == FRAME_TYPE_AUDIO) {
        ++self->sound;
        return;
      }
      const VIDEO_PICTURE &picture = frame->stPicture;
      const size_t bytes = size_t(picture.dwWidth) * picture.dwHeight * 3 / 2;
      self->pictures.emplace_back(picture.pBuffer, picture.pBuffer + bytes);
      self->numbers.push_back(parsed->dwFrameNumber);
      if (!self->parsed.empty() && self->parsed.back() > parsed->dwFrameNumber) self->decodedBehindReading = true;
      pause = parsed->dwFrameNumber == self->pauseAt;
      if (pause) self->pauseAt = ~0u;  // once
    }
    if (pause) {
      const DWORD command = PLAY_COMMAND_PAUSE;
      EXPECT_EQ(Play_SetControl(handle, PLAY_CONTROL_PLAY_STATE, &command, sizeof(command)), 0);
    }
  }
  static void OnParse(PLAY_HANDLE, const STREAM_FRAME *frame, void *context) {
    auto *self = static_cast<Reports *>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    if (frame->dwFrameType != FRAME_TYPE_AUDIO) self->parsed.push_back(frame->dwFrameNumber);
  }
  size_t Pictures() {
    std::lock_guard<std::mutex> guard(lock);
    return numbers.size();
  }
};

class DefaultDecoding : public testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override {
    sample_ = MakeSample(GetParam());
    file_ = std::make_unique<api_test::TempRecordingFile>(sample_.bytes);
    const std::u16string path = file_->Wide();
    PLAY_CREATE_PARAM param{};
    param.dwSize = sizeof(param);
    param.dwMode = PLAY_MODE_FILE;
    param.pSource = path.c_str();
    ASSERT_EQ(Play_CreateW(&handle_, &param), 0);
    const PLAY_CALLBACK_DESC decode{reinterpret_cast<PFN_PLAY_CALLBACK>(&Reports::OnDecode), &reports_, FOURCC_YV12, 0};
    const PLAY_CALLBACK_DESC parse{reinterpret_cast<PFN_PLAY_CALLBACK>(&Reports::OnParse), &reports_, 0, 0};
    ASSERT_EQ(Play_RegisterCallbackFunction(handle_, PLAY_CALLBACK_DECODE, &decode, sizeof(decode)), 0);
    ASSERT_EQ(Play_RegisterCallbackFunction(handle_, PLAY_CALLBACK_STREAM_PARSE, &parse, sizeof(parse)), 0);
    ASSERT_EQ(SetWord(PLAY_CONTROL_ENABLE_FLAGS, kFlags), 0);
    ASSERT_TRUE(api_test::WaitUntil([&] { return Word(PLAY_ATTR_FILE_INDEX_COMPLETED) == 1; }));
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(Play_Release(handle_), 0);
    }
  }

  LONG SetWord(DWORD id, DWORD value) { return Play_SetControl(handle_, id, &value, sizeof(value)); }
  DWORD Word(DWORD id) {
    DWORD value = 0, length = sizeof(value);
    EXPECT_EQ(Play_GetAttribute(handle_, id, &value, &length), 0) << "attribute " << id;
    return value;
  }
  LONG Command(DWORD command) { return SetWord(PLAY_CONTROL_PLAY_STATE, command); }
  LONG SeekTo(DWORD index) { return Play_Seek(handle_, PLAY_SEEK_BY_INDEX, &index, sizeof(index)); }
  void PlayToTheEnd() {
    ASSERT_EQ(Command(PLAY_COMMAND_PLAY), 0);
    ASSERT_TRUE(api_test::WaitUntil([&] { return Word(PLAY_ATTR_FILE_ENDED) == 1; }));
  }
  // Plays until the callback has paused play at frame index kPauseAt.
  void PlayAndPauseInTheCallback() {
    {
      std::lock_guard<std::mutex> guard(reports_.lock);
      reports_.pauseAt = sample_.numbers[kPauseAt];
    }
    ASSERT_EQ(Command(PLAY_COMMAND_PLAY), 0);
    // The pause shows at once; the frame it came from is counted when the
    // play loop has finished with it, a moment later.
    ASSERT_TRUE(api_test::WaitUntil([&] {
      return Word(PLAY_ATTR_STATE) == PLAY_STATE_PAUSE && Word(PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX) >= kPauseAt;
    }));
    ASSERT_EQ(Word(PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), kPauseAt);
  }
  // The picture the decode callback reported last is frame index `index`'s.
  void ExpectLastPictureIs(size_t index) {
    std::lock_guard<std::mutex> guard(reports_.lock);
    ASSERT_FALSE(reports_.numbers.empty());
    EXPECT_EQ(reports_.numbers.back(), sample_.numbers[index]);
    EXPECT_TRUE(reports_.pictures.back() == sample_.pictures[index]) << "frame index " << index;
  }
  // The pictures reported are those of frame indexes `indexes`, in order.
  void ExpectPicturesOf(const std::vector<size_t> &indexes) {
    std::lock_guard<std::mutex> guard(reports_.lock);
    std::vector<DWORD> numbers;
    for (size_t index : indexes) numbers.push_back(sample_.numbers[index]);
    ASSERT_EQ(reports_.numbers, numbers);
    for (size_t i = 0; i < indexes.size(); ++i)
      EXPECT_TRUE(reports_.pictures[i] == sample_.pictures[indexes[i]]) << "frame index " << indexes[i];
  }
  // Pulls frames until frame index `end` has come (or the end of the file
  // when `end` is past it), checking that each video frame comes in order
  // from index `first` on with its own picture.
  void PullFrames(size_t first, size_t end) {
    size_t index = first;
    while (index < end) {
      PLAY_DECODE_FRAME *frame = nullptr;
      const LONG result = Play_GetDecodeFrame(handle_, FOURCC_YV12, &frame);
      if (result == PLAY_E_END) break;
      ASSERT_EQ(result, 0);
      if (frame->pFrame->dwFrameType != FRAME_TYPE_AUDIO) {
        ASSERT_LT(index, sample_.numbers.size());
        EXPECT_EQ(frame->pFrame->dwFrameNumber, sample_.numbers[index]);
        const VIDEO_PICTURE &picture = frame->stPicture;
        const test_streams::Bytes bytes(picture.pBuffer,
                                        picture.pBuffer + size_t(picture.dwWidth) * picture.dwHeight * 3 / 2);
        EXPECT_TRUE(bytes == sample_.pictures[index]) << "frame index " << index;
        ++index;
      }
      ASSERT_EQ(Play_FreeDecodeFrame(handle_, frame), 0);
    }
    EXPECT_EQ(index, std::min(end, sample_.numbers.size()));
  }
  static std::vector<size_t> Range(size_t first, size_t end) {
    std::vector<size_t> indexes;
    for (size_t i = first; i < end; ++i) indexes.push_back(i);
    return indexes;
  }

  Sample sample_;
  std::unique_ptr<api_test::TempRecordingFile> file_;
  PLAY_HANDLE handle_ = nullptr;
  Reports reports_;
};

TEST_P(DefaultDecoding, PlayedThroughEveryPictureComesOnceInOrderWithItsOwnFrame) {
  PlayToTheEnd();
  ExpectPicturesOf(Range(0, kFrames));
  {
    std::lock_guard<std::mutex> guard(reports_.lock);
    // Each sound packet once; the one after the index's last picture is not
    // played.
    EXPECT_EQ(reports_.sound, size_t(kFrames - 1));
    if (DecodesAhead()) {
      EXPECT_TRUE(reports_.decodedBehindReading) << "pictures came out with their own frames: nothing was decoded ahead";
    }
  }
  // The pictures held back to the end are counted as well.
  VDEC_STATUS status{};
  DWORD length = sizeof(status);
  ASSERT_EQ(Play_GetAttribute(handle_, PLAY_ATTR_VDEC_STATUS, &status, &length), 0);
  EXPECT_EQ(status.dwFrames, DWORD(kFrames));
  EXPECT_EQ(Word(PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), DWORD(kFrames - 1));
}

TEST_P(DefaultDecoding, SteppedAfterPlayEachPictureIsTheNextFramesAtOnce) {
  PlayAndPauseInTheCallback();
  // Across the next key frame, and on into its GOP.
  for (DWORD index = kPauseAt + 1; index <= DWORD(kGop + 3); ++index) {
    ASSERT_EQ(SeekTo(index), 0);
    EXPECT_EQ(Word(PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), index);
    ExpectLastPictureIs(index);
  }
  PlayToTheEnd();
  ExpectPicturesOf(Range(0, kFrames));
}

TEST_P(DefaultDecoding, PulledAfterPlayTheFramesGoOnFromTheLastShownWithTheirPictures) {
  PlayAndPauseInTheCallback();
  ASSERT_EQ(SetWord(PLAY_CONTROL_ENABLE_FLAGS, kFlags | PLAY_FLAG_PULL_MODE), 0);
  std::vector<size_t> pulled;
  for (;;) {
    PLAY_DECODE_FRAME *frame = nullptr;
    const LONG result = Play_GetDecodeFrame(handle_, FOURCC_YV12, &frame);
    if (result == PLAY_E_END) break;
    ASSERT_EQ(result, 0);
    if (frame->pFrame->dwFrameType != FRAME_TYPE_AUDIO) {
      const size_t index = pulled.size() + kPauseAt + 1;
      ASSERT_LT(index, sample_.numbers.size());
      EXPECT_EQ(frame->pFrame->dwFrameNumber, sample_.numbers[index]);
      const VIDEO_PICTURE &picture = frame->stPicture;
      const test_streams::Bytes bytes(picture.pBuffer, picture.pBuffer + size_t(picture.dwWidth) * picture.dwHeight * 3 / 2);
      EXPECT_TRUE(bytes == sample_.pictures[index]) << "frame index " << index;
      pulled.push_back(index);
    }
    ASSERT_EQ(Play_FreeDecodeFrame(handle_, frame), 0);
  }
  EXPECT_EQ(pulled, Range(kPauseAt + 1, kFrames));
}

// Pulled, the frames are read and decoded ahead as play reads them, and each
// still comes with its own picture; a step after the pulls, a seek and pulls
// again each bring their own frame's picture.
TEST_P(DefaultDecoding, PulledTheFramesAreDecodedAheadEachWithItsOwnPicture) {
  ASSERT_EQ(Command(PLAY_COMMAND_PAUSE), 0);
  ASSERT_EQ(SetWord(PLAY_CONTROL_ENABLE_FLAGS, kFlags | PLAY_FLAG_PULL_MODE), 0);
  const DWORD stepTo = kGop + 3;
  PullFrames(0, stepTo);
  if (DecodesAhead()) {
    std::lock_guard<std::mutex> guard(reports_.lock);
    EXPECT_TRUE(reports_.decodedBehindReading) << "each pull decoded only the frame it handed out";
  }
  ASSERT_EQ(SetWord(PLAY_CONTROL_ENABLE_FLAGS, kFlags), 0);
  ASSERT_EQ(SeekTo(stepTo), 0);  // the frame after the last pulled: a single step
  EXPECT_EQ(Word(PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), stepTo);
  ExpectLastPictureIs(stepTo);
  const DWORD target = 2 * kGop + 3;
  ASSERT_EQ(SeekTo(target), 0);
  ExpectLastPictureIs(target);
  ASSERT_EQ(SetWord(PLAY_CONTROL_ENABLE_FLAGS, kFlags | PLAY_FLAG_PULL_MODE), 0);
  PullFrames(target + 1, kFrames + 1);
  PLAY_DECODE_FRAME *frame = nullptr;
  EXPECT_EQ(Play_GetDecodeFrame(handle_, FOURCC_YV12, &frame), PLAY_E_END);
}

TEST_P(DefaultDecoding, SoughtAfterPlayTheTargetIsShownAtOnceAndPlayGoesOnFromIt) {
  PlayAndPauseInTheCallback();
  const DWORD target = kGop + 7;
  ASSERT_EQ(SeekTo(target), 0);
  EXPECT_EQ(Word(PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), target);
  ExpectLastPictureIs(target);
  PlayToTheEnd();
  // The seek decodes its GOP from the key frame on; those before the target
  // are reported, not shown.
  std::vector<size_t> expected = Range(0, kPauseAt + 1);
  for (size_t index : Range(kGop, kFrames)) expected.push_back(index);
  ExpectPicturesOf(expected);
}

// A seek decodes its GOP several pictures at once, as play does. Paused,
// each seek and step lands on its own picture: to a GOP's last picture,
// across the next key frame, back into the GOP and on from the middle of it.
TEST_P(DefaultDecoding, SoughtPausedEachSeekAndStepBringsItsOwnPicture) {
  ASSERT_EQ(Command(PLAY_COMMAND_PAUSE), 0);
  const DWORD last = 2 * kGop - 1;  // the second GOP's last picture
  for (const DWORD index : {last, last + 1, last, last - 3, last - 2, last - 1, last, last + 1, last + 2}) {
    ASSERT_EQ(SeekTo(index), 0) << "to frame index " << index;
    EXPECT_EQ(Word(PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), index);
    ExpectLastPictureIs(index);
  }
  size_t before = 0;
  {
    std::lock_guard<std::mutex> guard(reports_.lock);
    before = reports_.numbers.size();
  }
  PlayToTheEnd();
  std::lock_guard<std::mutex> guard(reports_.lock);
  std::vector<DWORD> played(reports_.numbers.begin() + std::ptrdiff_t(before), reports_.numbers.end());
  std::vector<DWORD> expected;
  for (size_t index : Range(last + 3, kFrames)) expected.push_back(sample_.numbers[index]);
  EXPECT_EQ(played, expected);
  for (size_t i = 0; i < played.size() && i < expected.size(); ++i)
    EXPECT_TRUE(reports_.pictures[before + i] == sample_.pictures[last + 3 + i]) << "frame index " << last + 3 + i;
}

// Sought while pulling, the frames read past the target wait for the pulls,
// which go on from the target with their own pictures.
TEST_P(DefaultDecoding, SoughtWhilePullingThePullsGoOnFromTheTarget) {
  ASSERT_EQ(Command(PLAY_COMMAND_PAUSE), 0);
  ASSERT_EQ(SetWord(PLAY_CONTROL_ENABLE_FLAGS, kFlags | PLAY_FLAG_PULL_MODE), 0);
  PullFrames(0, 3);
  const DWORD gopEnd = kGop - 1, middle = 2 * kGop + 4;
  ASSERT_EQ(SeekTo(gopEnd), 0);
  ExpectLastPictureIs(gopEnd);
  PullFrames(gopEnd + 1, kGop + 4);
  ASSERT_EQ(SeekTo(middle), 0);
  ExpectLastPictureIs(middle);
  PullFrames(middle + 1, kFrames + 1);
  PLAY_DECODE_FRAME *frame = nullptr;
  EXPECT_EQ(Play_GetDecodeFrame(handle_, FOURCC_YV12, &frame), PLAY_E_END);
}

TEST_P(DefaultDecoding, PlayedBackwardAfterPlayEachPictureIsItsOwnFramesLatestFirst) {
  PlayAndPauseInTheCallback();
  ASSERT_EQ(Command(PLAY_COMMAND_PLAY_BACKWARD), 0);
  ASSERT_TRUE(api_test::WaitUntil([&] { return Word(PLAY_ATTR_FILE_ENDED) == 1; }));
  // Backward, the paused frame's GOP is decoded whole and reported latest
  // first: those after the paused frame unseen, then it and those before.
  std::vector<size_t> expected = Range(0, kPauseAt + 1);
  for (size_t index = kGop; index-- > 0;) expected.push_back(index);
  ExpectPicturesOf(expected);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DefaultDecoding,
                         testing::Values(CodecCase{fixtures::VideoCodec::kH264, "h264"},
                                         CodecCase{fixtures::VideoCodec::kH265, "hevc"}),
                         [](const testing::TestParamInfo<CodecCase> &info) {
                           return std::string(info.param.reference);
                         });

}  // namespace
