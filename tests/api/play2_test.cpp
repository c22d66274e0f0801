// The QV_PLAY2_ family and its K_PLAY2_ twins on stream players, as an outside
// program uses them through the public header and libkorvex.so, down to a
// live stream whose player fell behind its input.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"

namespace {

using api_test::Recording;

class Play2Stream : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(QV_PLAY2_OpenStream(&handle_, Recording().data(), 1024), 0); }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(QV_PLAY2_Close(handle_), 0);
    }
  }
  PLAY_HANDLE handle_ = nullptr;
};

TEST(Play2Names, EveryTwinIsTheSameEntryAndResetBufferHasNone) {
  void *self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  for (const char *name : {"OpenStream", "Close", "SetSpeed", "GetSpeed", "GetPictureSize", "InputData"}) {
    void *qv = dlsym(self, (std::string("QV_PLAY2_") + name).c_str());
    void *k = dlsym(self, (std::string("K_PLAY2_") + name).c_str());
    EXPECT_NE(qv, nullptr) << name;
    EXPECT_EQ(qv, k) << name;
  }
  EXPECT_NE(dlsym(self, "QV_PLAY2_ResetBuffer"), nullptr);
  EXPECT_EQ(dlsym(self, "K_PLAY2_ResetBuffer"), nullptr);
  dlclose(self);
}

TEST_F(Play2Stream, ControlsReadBackThroughTheirAttributesUnderEitherName) {
  float speed = 0;
  ASSERT_GE(K_PLAY2_SetSpeed(handle_, 2.0f), 0);
  ASSERT_EQ(QV_PLAY2_GetSpeed(handle_, &speed), 0);
  EXPECT_EQ(speed, 2.0f);
  ASSERT_GE(QV_PLAY2_SetSpeed(handle_, 0.5f), 0);
  ASSERT_EQ(K_PLAY2_GetSpeed(handle_, &speed), 0);
  EXPECT_EQ(speed, 0.5f);

  DWORD value = 0;
  ASSERT_GE(QV_PLAY2_SetVolume(handle_, 0x8000), 0);
  ASSERT_EQ(QV_PLAY2_GetVolume(handle_, &value), 0);
  EXPECT_EQ(value, 0x8000u);
  ASSERT_GE(QV_PLAY2_SetStreamMode(handle_, BUFFER_MODE_FLUENCY), 0);
  ASSERT_EQ(QV_PLAY2_GetStreamMode(handle_, &value), 0);
  EXPECT_EQ(value, BUFFER_MODE_FLUENCY);
  ASSERT_GE(QV_PLAY2_SetEnableFlag(handle_, PLAY_FLAG_PULL_MODE), 0);
  ASSERT_EQ(QV_PLAY2_GetEnableFlag(handle_, &value), 0);
  EXPECT_TRUE(value & PLAY_FLAG_PULL_MODE);
  ASSERT_EQ(QV_PLAY2_GetMode(handle_, &value), 0);
  EXPECT_EQ(value, PLAY_MODE_STREAM);
  COLOR_ADJUST colour{sizeof(COLOR_ADJUST), 70, 60, 50, 64, 0};
  ASSERT_GE(QV_PLAY2_SetVideoColor(handle_, &colour), 0);
  COLOR_ADJUST back{};
  ASSERT_EQ(QV_PLAY2_GetVideoColor(handle_, &back), 0);
  EXPECT_EQ(back.dwBrightness, 70u);
  EXPECT_EQ(back.dwSaturation, 50u);
  EXPECT_EQ(QV_PLAY2_SetCpuLimit(handle_, 50), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(QV_PLAY2_GetCpuLimit(handle_, &value), PLAY_E_UNSUPPORTED);
  EXPECT_GE(QV_PLAY2_ResetBuffer(handle_), 0);
  EXPECT_EQ(QV_PLAY2_SetVideoColor(handle_, nullptr), PLAY_E_NULL_POINTER);
}

TEST_F(Play2Stream, PlayCommandsChangeTheState) {
  DWORD state = 99;
  ASSERT_GE(QV_PLAY2_InputData(handle_, Recording().data(), DWORD(Recording().size())), 0);
  ASSERT_GE(QV_PLAY2_Pause(handle_), 0);
  ASSERT_EQ(QV_PLAY2_GetState(handle_, &state), 0);
  EXPECT_EQ(state, PLAY_STATE_PAUSE);
  ASSERT_GE(QV_PLAY2_Stop(handle_), 0);
  ASSERT_EQ(QV_PLAY2_GetState(handle_, &state), 0);
  EXPECT_EQ(state, PLAY_STATE_STOP);
  DWORD backward = 1;
  ASSERT_EQ(QV_PLAY2_IsPlayBackward(handle_, &backward), 0);
  EXPECT_EQ(backward, 0u);
}

TEST_F(Play2Stream, PictureSizeStopsAtTheFirstFailureAndClosingTwiceIsRefused) {
  DWORD height = 1234;
  EXPECT_EQ(QV_PLAY2_GetPictureSize(handle_, nullptr, &height), PLAY_E_NULL_POINTER);
  EXPECT_EQ(height, 1234u);
  DWORD width = 0;
  EXPECT_EQ(QV_PLAY2_GetPictureSize(handle_, &width, &height), 0);
  ASSERT_EQ(QV_PLAY2_Close(handle_), 0);
  EXPECT_EQ(QV_PLAY2_Close(handle_), PLAY_E_INVALID_HANDLE);
  EXPECT_EQ(K_PLAY2_Close(handle_), PLAY_E_INVALID_HANDLE);
  handle_ = nullptr;
}

// A live stream as a device sends it and the player's live feed passes it
// on: the recording in buffers of one size, which cut frames anywhere, and
// every buffer the library refuses (its stream buffer full) dropped, since
// live data does not wait.
const fixtures::v30::Recording &LiveRecording() {
  static const fixtures::v30::Recording recording = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.frames = 240;
    recipe.video.gop = 12;
    recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, 240};
    return fixtures::v30::MakeRecording(recipe);
  }();
  return recording;
}

std::vector<std::vector<uint8_t>> LiveBuffers(size_t size) {
  const std::vector<uint8_t> &bytes = LiveRecording().bytes;
  std::vector<std::vector<uint8_t>> buffers;
  for (size_t at = 0; at < bytes.size(); at += size)
    buffers.emplace_back(bytes.begin() + long(at), bytes.begin() + long(std::min(at + size, bytes.size())));
  return buffers;
}

bool Feed(PLAY_HANDLE handle, const std::vector<uint8_t> &buffer) {
  return QV_PLAY2_InputData(handle, buffer.data(), DWORD(buffer.size())) >= 0;
}

DWORD Buffered(PLAY_HANDLE handle) {
  DWORD frames = 0;
  return QV_PLAY2_GetBufferedFrameCount(handle, &frames) >= 0 ? frames : ~DWORD(0);
}

// The video pictures a player decoded, in order: frame number, type and a
// digest of the pixels.
class PictureLog {
 public:
  struct Picture {
    DWORD number;
    DWORD type;
    size_t digest;
  };
  static void OnDecode(PLAY_HANDLE, PLAY2_FRAME_INFO *info, void *user) {
    if (info->dwFrameType < FRAME_TYPE_I || info->dwFrameType > FRAME_TYPE_E || info->video.pPicture == nullptr) return;
    const size_t length = size_t(info->video.dwWidth) * info->video.dwHeight * 3 / 2;
    const size_t digest =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char *>(info->video.pPicture), length));
    auto *log = static_cast<PictureLog *>(user);
    std::lock_guard hold(log->lock_);
    log->pictures_.push_back({info->video.dwFrameNumber, info->dwFrameType, digest});
  }
  std::vector<Picture> Pictures() {
    std::lock_guard hold(lock_);
    return pictures_;
  }
  // The picture of frame `number` or a later one was decoded.
  bool Shows(DWORD number) {
    std::lock_guard hold(lock_);
    return !pictures_.empty() && pictures_.back().number >= number;
  }

 private:
  std::mutex lock_;
  std::vector<Picture> pictures_;
};

// A stream player of the live recording in a live feed's buffering mode,
// its pictures decoded into `log`. It plays four times as fast as recorded:
// a short test, and still slow enough that balanced buffering fills its
// buffer before it plays on.
PLAY_HANDLE OpenLive(DWORD mode, PictureLog *log) {
  PLAY_HANDLE handle = nullptr;
  if (QV_PLAY2_OpenStream(&handle, LiveRecording().bytes.data(), 1024) < 0) return nullptr;
  if ((mode != BUFFER_MODE_NONE && QV_PLAY2_SetStreamMode(handle, mode) < 0) ||
      QV_PLAY2_RegisterDecodeCallback(handle, FOURCC_I420, &PictureLog::OnDecode, log) < 0 ||
      QV_PLAY2_SetSpeed(handle, 4.0f) < 0) {
    QV_PLAY2_Close(handle);
    return nullptr;
  }
  return handle;
}

// Whether a player that keeps up waits for more input: little is buffered,
// or it fills its buffer before it plays on.
bool WantsInput(PLAY_HANDLE handle) {
  DWORD buffering = 0;
  return Buffered(handle) < 100 || (QV_PLAY2_IsStreamBuffering(handle, &buffering) >= 0 && buffering != 0);
}

// Feeds the buffers from `next` on at the pace of a player that keeps up,
// as a device sending in real time does: each goes in once the player wants
// more.
void FeedAtThePlayersPace(PLAY_HANDLE handle, const std::vector<std::vector<uint8_t>> &buffers, size_t next) {
  for (; next < buffers.size(); ++next)
    ASSERT_TRUE(api_test::WaitUntil([&] { return WantsInput(handle) && Feed(handle, buffers[next]); })) << next;
}

constexpr size_t kBufferSize = 4096;

// Each video picture of the recording as the player decodes it from the
// whole stream.
const std::map<DWORD, size_t> &WholePictures() {
  static const std::map<DWORD, size_t> pictures = [] {
    std::map<DWORD, size_t> digests;
    PictureLog log;
    PLAY_HANDLE handle = OpenLive(BUFFER_MODE_NONE, &log);
    if (handle == nullptr || QV_PLAY2_Play(handle) < 0) return digests;
    FeedAtThePlayersPace(handle, LiveBuffers(kBufferSize), 0);
    api_test::WaitUntil([&] { return log.Shows(LiveRecording().video.size() - 1); });
    QV_PLAY2_Close(handle);
    for (const auto &picture : log.Pictures()) digests[picture.number] = picture.digest;
    return digests;
  }();
  return pictures;
}

// Where each video frame of the live recording lies in its bytes, in order.
struct VideoFrameSpan {
  DWORD number;
  bool key;
  uint64_t from, to;
};
std::vector<VideoFrameSpan> VideoFrameSpans() {
  std::vector<VideoFrameSpan> spans;
  for (const auto &written : LiveRecording().frames)
    if (written.frame.kind != 0)
      spans.push_back({written.frame.frameNumber, written.frame.kind == 1, written.position,
                       written.position + written.headerLength + written.frame.payload.size()});
  return spans;
}

class Play2LiveInput : public testing::TestWithParam<DWORD> {};

TEST_P(Play2LiveInput, AStreamThatFellBehindResumesWithWholePicturesFromTheNextKeyFrame) {
  const DWORD lastFrame = DWORD(LiveRecording().video.size() - 1);
  ASSERT_EQ(WholePictures().size(), LiveRecording().video.size());
  PictureLog log;
  PLAY_HANDLE handle = OpenLive(GetParam(), &log);
  ASSERT_NE(handle, nullptr);
  const auto buffers = LiveBuffers(kBufferSize);
  // The player is held up while the device goes on sending: its stream
  // buffer fills, and from then on each buffer is refused and dropped.
  ASSERT_GE(QV_PLAY2_Pause(handle), 0);
  size_t next = 0;
  while (next < buffers.size() && Feed(handle, buffers[next])) ++next;
  ASSERT_LT(next, buffers.size()) << "the whole stream fitted into the stream buffer";
  const size_t firstDropped = next;
  const DWORD bufferedAtTheRefusal = Buffered(handle);
  // Dropped until the stream goes on inside a group of pictures: the
  // pictures that then arrive whole before the next key frame depend on
  // pictures that were lost.
  const auto spans = VideoFrameSpans();
  const auto goesOnInsideAGroup = [&spans](uint64_t offset) {
    auto first = std::find_if(spans.begin(), spans.end(), [offset](const auto &span) { return span.from >= offset; });
    return spans.end() - first > 2 && !first[0].key && !first[1].key;
  };
  do {
    EXPECT_FALSE(Feed(handle, buffers[next])) << next;
    ++next;
  } while (next < buffers.size() && !goesOnInsideAGroup(next * kBufferSize));
  ASSERT_LT(next, buffers.size());
  // What is refused is not kept: the buffering grows no further.
  EXPECT_EQ(Buffered(handle), bufferedAtTheRefusal);
  // The first video frame the dropped bytes cut or held, and the first key
  // frame that arrives whole after them.
  const uint64_t lostFrom = firstDropped * kBufferSize, lostTo = next * kBufferSize;
  const auto firstWhere = [&spans](auto holds) {
    auto found = std::find_if(spans.begin(), spans.end(), holds);
    return found != spans.end() ? found->number : ~DWORD(0);
  };
  const DWORD firstLost = firstWhere([&](const VideoFrameSpan &span) { return span.to > lostFrom; });
  const DWORD resumeAt = firstWhere([&](const VideoFrameSpan &span) { return span.key && span.from >= lostTo; });
  ASSERT_LE(resumeAt, lastFrame) << "no key frame after the dropped bytes";

  ASSERT_GE(QV_PLAY2_Play(handle), 0);
  FeedAtThePlayersPace(handle, buffers, next);
  EXPECT_TRUE(api_test::WaitUntil([&] { return log.Shows(lastFrame); }));
  EXPECT_EQ(QV_PLAY2_Close(handle), 0);

  // Every picture is whole: a key frame, or the one after the picture
  // before it, and the same as from the whole stream. After the gap the
  // pictures start again at the first key frame that arrived whole.
  const PictureLog::Picture *previous = nullptr;
  bool resumed = false;
  const auto pictures = log.Pictures();
  for (const auto &picture : pictures) {
    SCOPED_TRACE(testing::Message() << "picture " << picture.number);
    EXPECT_TRUE(picture.type == FRAME_TYPE_I || (previous != nullptr && picture.number == previous->number + 1));
    EXPECT_EQ(picture.digest, WholePictures().at(picture.number));
    if (picture.number >= firstLost && !resumed) {
      EXPECT_EQ(picture.number, resumeAt);
      resumed = true;
    }
    previous = &picture;
  }
  EXPECT_TRUE(resumed);
  std::printf("pictures %u to %u not shown, play went on at key frame %u\n", firstLost, resumeAt - 1, resumeAt);
}

// As a live feed opens the players of a capture board (no buffering mode)
// and of an embedded device (balanced buffering).
INSTANTIATE_TEST_SUITE_P(FeedModes, Play2LiveInput, testing::Values(BUFFER_MODE_NONE, BUFFER_MODE_BALANCED),
                         [](const testing::TestParamInfo<DWORD> &info) {
                           return info.param == BUFFER_MODE_NONE ? "Unbuffered" : "Balanced";
                         });

}  // namespace
