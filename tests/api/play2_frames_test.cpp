// The QV_PLAY2_ family's frames as an outside program gets them: pulled
// frames described in PLAY2_FRAME_INFO records, the six callbacks through
// their adapters, seeks and the statistics getters, on stream players fed a
// V30 recording (H.264 and G.711) made by the fixture writer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "korvex/api/korvex.h"
#include "korvex/render/convert_types.h"
#include "tests/api/client_support.h"
#include "tests/common/test_sync.h"

namespace {

using api_test::Recording;

// Video frames in the recording that Recording() returns.
constexpr DWORD kVideoFrames = 12;  // of the fixture recording
constexpr DWORD kAudioFrames = 12;  // one after each video frame
// Picture size of the fixture recording; a 4:2:0 picture of it is 176*144*3/2 = 38016 bytes.
constexpr DWORD kWidth = 176, kHeight = 144;

bool IsVideo(DWORD type) { return type >= FRAME_TYPE_I && type <= FRAME_TYPE_E; }

// Everything the callbacks saw, with the user value each call brought.
struct CallbackLog {
  // Guards both info vectors; the tallies and atomics are updated outside it.
  std::mutex lock;
  testsync::Tally parsed, decoded, lowBuffer;
  // Copies of each record as its callback received it; later checks compare only the pointer
  // values and never read what they point to.
  std::vector<PLAY2_FRAME_INFO> parseInfos, decodeInfos;
  // Counts calls to functions whose registration was refused or replaced; any nonzero value fails
  // a test.
  std::atomic<int> wrongUser{0};
  // Largest queue length the buffer callback has reported so far.
  std::atomic<DWORD> maxQueued{0};
  // Result of the first Close tried from inside a callback; it stays 0 until that attempt.
  std::atomic<LONG> closeAnswer{0};

  static CallbackLog *From(void *user) { return static_cast<CallbackLog *>(user); }
  static void OnParse(PLAY_HANDLE, PLAY2_FRAME_INFO *info, void *user) {
    {
      std::lock_guard hold(From(user)->lock);
      From(user)->parseInfos.push_back(*info);
    }
    From(user)->parsed.Add();
  }
  static void OnDecode(PLAY_HANDLE, PLAY2_FRAME_INFO *info, void *user) {
    {
      std::lock_guard hold(From(user)->lock);
      From(user)->decodeInfos.push_back(*info);
    }
    From(user)->decoded.Add();
  }
  static void OnBuffer(PLAY_HANDLE, DWORD queued, void *user) {
    DWORD seen = From(user)->maxQueued.load();
    // Raises maxQueued to the largest value seen: compare_exchange_weak reloads `seen` on failure,
    // so with 40 stored and 90 arriving the loop stores 90, and a later 60 leaves it at 90.
    while (queued > seen && !From(user)->maxQueued.compare_exchange_weak(seen, queued)) {
    }
    From(user)->lowBuffer.Add();
  }
  static void Wrong(PLAY_HANDLE, PLAY2_FRAME_INFO *, void *user) { ++From(user)->wrongUser; }
  static void WrongBuffer(PLAY_HANDLE, DWORD, void *user) { ++From(user)->wrongUser; }
  // Closing the handle from inside its own callback is refused.
  static void CloseSelf(PLAY_HANDLE handle, PLAY2_FRAME_INFO *, void *user) {
    // Only the first call tries to close; later calls just count, so the test can wait for a call
    // made after the refusal.
    if (From(user)->closeAnswer.load() == 0) From(user)->closeAnswer = QV_PLAY2_Close(handle);
    From(user)->parsed.Add();
  }
};

class Play2Frames : public testing::Test {
 protected:
  // The first 1024 bytes of the recording serve as the stream head.
  void SetUp() override { ASSERT_GE(QV_PLAY2_OpenStream(&handle_, Recording().data(), 1024), 0); }
  // Tests that reopen the handle store the new one here, so TearDown closes whichever handle is
  // current.
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(QV_PLAY2_Close(handle_), 0);
    }
  }
  void Feed() {
    // Feeds the whole recording, head included, into the stream opened on its head.
    ASSERT_GE(QV_PLAY2_InputData(handle_, Recording().data(), DWORD(Recording().size())), 0);
  }
  PLAY_HANDLE handle_ = nullptr;
  // Callbacks may run until the handle is closed in TearDown, so their logs
  // outlive it.
  CallbackLog log_, other_;
};

// Pulls every frame in `format`, checks each record and gives it back.
struct Pulled {
  DWORD video = 0, audio = 0;
  std::vector<DWORD> numbers;
};

// Format 0 asks for frames as decoded; `decoded` says whether pictures and PCM are expected.
Pulled PullAll(PLAY_HANDLE handle, DWORD format, bool decoded) {
  Pulled pulled;
  // 100 is well above the 24 frames of the recording and only bounds the loop.
  for (int guard = 0; guard < 100; ++guard) {
    PLAY2_FRAME_INFO info;
    // Setting every byte to 0xAB makes any field the library leaves unwritten visible to the
    // checks below.
    std::memset(&info, 0xAB, sizeof(info));  // nothing of this may survive
    const LONG result = QV_PLAY2_GetDecodeFrame(handle, format, &info);
    if (result == PLAY_E_END) break;
    EXPECT_GE(result, 0);
    if (result < 0) break;
    EXPECT_NE(info.pDecodeFrame, nullptr);
    for (BYTE b : info.abReserved) EXPECT_EQ(b, 0);
    EXPECT_NE(info.pBuffer, nullptr);
    EXPECT_NE(info.pPayload, nullptr);
    EXPECT_GT(info.nPayloadLen, 0u);
    if (IsVideo(info.dwFrameType)) {
      ++pulled.video;
      pulled.numbers.push_back(info.video.dwFrameNumber);
      EXPECT_EQ(info.video.dwWidth, kWidth);
      EXPECT_EQ(info.video.dwHeight, kHeight);
      EXPECT_EQ(info.video.stTime.wYear, 2014);
      if (decoded) {
        // With decoding on, the picture comes in the requested FourCC, or in YV12 when format 0
        // was asked for.
        EXPECT_EQ(info.video.dwFourCC, format != 0 ? format : FOURCC_YV12);  // 0: as decoded
        EXPECT_NE(info.video.pPicture, nullptr);
        // A 4:2:0 picture: 176*144 luma bytes plus half as many chroma bytes, 38016 in all.
        EXPECT_EQ(info.video.dwPictureLen, kWidth * kHeight * 3 / 2);
      } else {
        // Without decoding the record describes the parsed frame only and carries no picture.
        EXPECT_EQ(info.video.pPicture, nullptr);
      }
    } else {
      EXPECT_EQ(info.dwFrameType, FRAME_TYPE_AUDIO);
      ++pulled.audio;
      if (decoded) {
        EXPECT_EQ(info.audio.wChannels, 1);
        EXPECT_EQ(info.audio.wBitsPerSample, 16);
        EXPECT_EQ(info.audio.dwSampleRate, 8000u);
        EXPECT_NE(info.audio.pPcm, nullptr);
        EXPECT_EQ(info.audio.dwPcmLen, 640u);  // 320 samples of 16 bits
      }
    }
    EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(handle, &info), 0);
    const PLAY2_FRAME_INFO zero{};
    // A successful FreeDecodeFrame clears the record, so comparing it against a zeroed one shows
    // nothing was left behind.
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof(info)), 0) << "a freed record is cleared";
  }
  return pulled;
}

TEST_F(Play2Frames, PulledFramesAreDescribedDecodedOrAsParsed) {
  struct Case {
    DWORD flags;
    DWORD format;
    bool decoded;
  } const cases[] = {
      {PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE, FOURCC_I420, true},
      {PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE, FOURCC_YV12, true},
      {PLAY_FLAG_PULL_MODE, 0, false},
  };
  // Each case reopens the stream, so every pull starts from the beginning of the recording.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(QV_PLAY2_Close(handle_), 0);
    ASSERT_GE(QV_PLAY2_OpenStream(&handle_, Recording().data(), 1024), 0);
    ASSERT_GE(QV_PLAY2_SetEnableFlag(handle_, c.flags), 0);
    Feed();
    const Pulled pulled = PullAll(handle_, c.format, c.decoded);
    EXPECT_EQ(pulled.video, kVideoFrames);
    EXPECT_EQ(pulled.audio, kAudioFrames);
    // Consecutive video frames must carry consecutive numbers.
    for (size_t i = 1; i < pulled.numbers.size(); ++i) EXPECT_EQ(pulled.numbers[i], pulled.numbers[i - 1] + 1);
  }
}

TEST_F(Play2Frames, PullArgumentsAreCheckedAndARefusedFreeKeepsTheRecord) {
  ASSERT_GE(K_PLAY2_SetEnableFlag(handle_, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE), 0);
  Feed();
  EXPECT_EQ(QV_PLAY2_GetDecodeFrame(handle_, FOURCC_I420, nullptr), PLAY_E_NULL_POINTER);
  PLAY2_FRAME_INFO untouched;
  std::memset(&untouched, 0x5A, sizeof(untouched));
  PLAY2_FRAME_INFO info = untouched;
  // 7 is not an accepted format; the refusal leaves every byte of the record as it was.
  EXPECT_EQ(QV_PLAY2_GetDecodeFrame(handle_, 7, &info), PLAY_E_BAD_FORMAT);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof(info)), 0);
  // A value the library never returned as a handle is refused, again without writing the record.
  EXPECT_EQ(QV_PLAY2_GetDecodeFrame(reinterpret_cast<PLAY_HANDLE>(0x1234), 0, &info), PLAY_E_INVALID_HANDLE);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof(info)), 0);

  // The refusals above took no frame: the first one pulled is the first key
  // frame of the recording.
  ASSERT_EQ(QV_PLAY2_GetDecodeFrame(handle_, FOURCC_I420, &info), 0);
  EXPECT_EQ(info.dwFrameType, FRAME_TYPE_I);
  // A record that GetDecodeFrame did not fill holds no frame; freeing it is refused and, unlike a
  // successful free, leaves it as it was.
  PLAY2_FRAME_INFO refused{};
  refused.dwFrameType = 77;
  EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(handle_, &refused), PLAY_E_NULL_POINTER);
  EXPECT_EQ(refused.dwFrameType, 77u);
  EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(handle_, nullptr), PLAY_E_NULL_POINTER);
  // The real record is still freed afterwards, so the refused calls did not lose it.
  EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(handle_, &info), 0);
}

TEST_F(Play2Frames, CallbacksDescribeParsedAndDecodedFrames) {
  CallbackLog &log = log_;
  // Parse records, decoded records in YV12 and buffer reports below 150 all go to the same log.
  ASSERT_EQ(QV_PLAY2_RegisterStreamParseCallback(handle_, &CallbackLog::OnParse, &log), 0);
  ASSERT_EQ(K_PLAY2_RegisterDecodeCallback(handle_, FOURCC_YV12, &CallbackLog::OnDecode, &log), 0);
  ASSERT_EQ(QV_PLAY2_RegisterBufferAlmostEmptyCallback(handle_, 150, &CallbackLog::OnBuffer, &log), 0);
  ASSERT_GE(QV_PLAY2_SetEnableFlag(handle_, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE), 0);
  ASSERT_GE(QV_PLAY2_SetSpeed(handle_, 16.0f), 0);
  Feed();
  ASSERT_GE(QV_PLAY2_Play(handle_), 0);
  // All 24 frames, 12 video and 12 audio, pass through both parsing and decoding.
  ASSERT_TRUE(log.parsed.WaitFor(kVideoFrames + kAudioFrames, std::chrono::seconds(30)));
  ASSERT_TRUE(log.decoded.WaitFor(kVideoFrames + kAudioFrames, std::chrono::seconds(30)));
  EXPECT_GT(log.lowBuffer.Count(), 0u);
  // The buffer callback reports queues below its threshold, so the largest value seen stays under
  // 150.
  EXPECT_LT(log.maxQueued.load(), 150u);
  ASSERT_GE(QV_PLAY2_Stop(handle_), 0);

  // The lock is held while reading because the callback threads may still be adding records.
  std::lock_guard hold(log.lock);
  for (const PLAY2_FRAME_INFO &info : log.parseInfos) {
    // Parse records carry no decoded frame, no picture, no FourCC and no audio format.
    EXPECT_EQ(info.pDecodeFrame, nullptr);
    EXPECT_NE(info.pPayload, nullptr);
    if (IsVideo(info.dwFrameType)) {
      EXPECT_EQ(info.video.dwWidth, kWidth);
      EXPECT_EQ(info.video.stTime.wYear, 2014);
      EXPECT_EQ(info.video.dwFourCC, 0u);
      EXPECT_EQ(info.video.pPicture, nullptr);
    } else {
      EXPECT_EQ(info.audio.pPcm, nullptr);
      EXPECT_EQ(info.audio.dwSampleRate, 0u);
    }
  }
  DWORD decodedVideo = 0;
  for (const PLAY2_FRAME_INFO &info : log.decodeInfos) {
    if (IsVideo(info.dwFrameType)) {
      ++decodedVideo;
      EXPECT_EQ(info.video.dwFourCC, FOURCC_YV12);
      EXPECT_EQ(info.video.dwWidth, kWidth);
      EXPECT_EQ(info.video.dwHeight, kHeight);
      EXPECT_NE(info.video.pPicture, nullptr);
    } else {
      EXPECT_EQ(info.audio.dwSampleRate, 8000u);
      EXPECT_EQ(info.audio.dwPcmLen, 640u);
    }
  }
  EXPECT_EQ(decodedVideo, kVideoFrames);
}

// Four groups of pictures, video only: a recording whose key frames alone
// are easy to tell from all of its pictures.
constexpr DWORD kGroupedFrames = 48;
// Built once on first use and then reused; no audio recipe is set, so the recording is video only,
// with key frames at 0, 12, 24 and 36.
const std::vector<uint8_t> &FourGroupRecording() {
  static const std::vector<uint8_t> bytes = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.frames = int(kGroupedFrames);
    recipe.video.gop = 12;
    return fixtures::v30::MakeRecording(recipe).bytes;
  }();
  return bytes;
}

// Plays the recording as a stream with the default flags (display on, no
// viewport) and answers how many video pictures reached the decode callback
// and the index of the last picture played.
std::pair<DWORD, DWORD> PlayWithDefaultFlags() {
  PLAY_HANDLE handle = nullptr;
  // A failed open returns {0, 0}, which the child then reports as a failure.
  if (QV_PLAY2_OpenStream(&handle, FourGroupRecording().data(), 1024) < 0) return {0, 0};
  testsync::Tally decoded;
  // No flags are set, so the player keeps its defaults; the capture-less lambda converts to the
  // plain function pointer the registration takes.
  QV_PLAY2_RegisterDecodeCallback(
      handle, 0,
      [](PLAY_HANDLE, PLAY2_FRAME_INFO *info, void *user) {
        if (IsVideo(info->dwFrameType)) static_cast<testsync::Tally *>(user)->Add();
      },
      &decoded);
  QV_PLAY2_SetSpeed(handle, 16.0f);
  QV_PLAY2_InputData(handle, FourGroupRecording().data(), DWORD(FourGroupRecording().size()));
  QV_PLAY2_Play(handle);
  // Waits for all 48 pictures or for the hang limit, whichever comes first.
  decoded.WaitFor(kGroupedFrames, testsupport::kHangLimit);
  DWORD index = 0;
  // Waiting for index 47, the last one, keeps the close from cutting playback short.
  api_test::WaitUntil(
      [&] { return QV_PLAY2_GetPlayVideoFrameIndex(handle, &index) == 0 && index == kGroupedFrames - 1; });
  QV_PLAY2_Close(handle);
  return {DWORD(decoded.Count()), index};
}

// The child's part: plays, says what reached the callback, and answers 0
// when every picture did.
[[noreturn]] void PlayInChild(bool withDisplay) {
  // An empty DISPLAY stands for a display that cannot be opened.
  if (!withDisplay) setenv("DISPLAY", "", 1);
  const auto [pictures, index] = PlayWithDefaultFlags();
  std::fprintf(stderr, "%u of %u pictures decoded, last index played %u\n", unsigned(pictures),
               unsigned(kGroupedFrames), unsigned(index));
  // Exit code 0 only when all 48 pictures were decoded and index 47 was played.
  std::exit(pictures == kGroupedFrames && index == kGroupedFrames - 1 ? 0 : 1);
}

// A display that cannot be opened changes nothing the decoder hands out:
// every picture reaches the decode callback with an X display and without
// one. Each case plays in a child process of its own, so no connection that
// the library opened before stands in for the missing display.
TEST(Play2DisplayStartUp, EveryPictureReachesTheDecodeCallbackWithOrWithoutADisplay) {
  // The threadsafe style runs each child in a freshly started copy of the test binary, so it
  // inherits none of the parent's threads or library state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool withDisplay : {true, false}) {
    SCOPED_TRACE(withDisplay ? "with an X display" : "without an X display");
    const char *name = std::getenv("DISPLAY");
    // The with-display case is skipped where the environment names no display.
    if (withDisplay && (name == nullptr || name[0] == 0)) continue;
    EXPECT_EXIT(PlayInChild(withDisplay), testing::ExitedWithCode(0), "");
  }
}

TEST_F(Play2Frames, ARefusedRegistrationKeepsThePreviousFunctionAndUserValue) {
  CallbackLog &log = log_, &other = other_;
  ASSERT_EQ(QV_PLAY2_RegisterBufferAlmostEmptyCallback(handle_, 150, &CallbackLog::OnBuffer, &log), 0);
  ASSERT_EQ(QV_PLAY2_RegisterDecodeCallback(handle_, 0, &CallbackLog::OnDecode, &log), 0);
  // Threshold 151 is refused for this handle, and the previous function and user value stay in
  // force.
  EXPECT_EQ(QV_PLAY2_RegisterBufferAlmostEmptyCallback(handle_, 151, &CallbackLog::WrongBuffer, &other),
            PLAY_E_INVALID_ARG);
  // An unknown FourCC is refused for the decode callback.
  EXPECT_EQ(QV_PLAY2_RegisterDecodeCallback(handle_, 0x12345678, &CallbackLog::Wrong, &other), PLAY_E_BAD_FORMAT);
  // A null function is checked the same way and changes nothing either.
  EXPECT_EQ(QV_PLAY2_RegisterDecodeCallback(handle_, 0x12345678, nullptr, &other), PLAY_E_BAD_FORMAT);
  ASSERT_GE(QV_PLAY2_SetEnableFlag(handle_, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE), 0);
  ASSERT_GE(QV_PLAY2_SetSpeed(handle_, 16.0f), 0);
  Feed();
  ASSERT_GE(QV_PLAY2_Play(handle_), 0);
  // 24 decode calls on `log` show the first decode registration is still the one in use.
  ASSERT_TRUE(log.decoded.WaitFor(kVideoFrames + kAudioFrames, std::chrono::seconds(30)));
  EXPECT_GT(log.lowBuffer.Count(), 0u);
  // Neither the refused functions nor the refused user values were used.
  EXPECT_EQ(log.wrongUser.load(), 0);
  EXPECT_EQ(other.wrongUser.load(), 0);
  EXPECT_EQ(other.decoded.Count(), 0u);
}

TEST_F(Play2Frames, ANullFunctionSilencesItsCallback) {
  CallbackLog &log = log_;
  ASSERT_EQ(QV_PLAY2_RegisterStreamParseCallback(handle_, &CallbackLog::Wrong, &log), 0);
  // Registering null replaces Wrong, so no parse call reaches it.
  ASSERT_EQ(QV_PLAY2_RegisterStreamParseCallback(handle_, nullptr, &log), 0);
  ASSERT_EQ(QV_PLAY2_RegisterDecodeCallback(handle_, 0, &CallbackLog::OnDecode, &log), 0);
  ASSERT_GE(QV_PLAY2_SetEnableFlag(handle_, PLAY_FLAG_VIDEO_DECODE), 0);
  ASSERT_GE(QV_PLAY2_SetSpeed(handle_, 16.0f), 0);
  Feed();
  ASSERT_GE(QV_PLAY2_Play(handle_), 0);
  ASSERT_TRUE(log.decoded.WaitFor(kVideoFrames, std::chrono::seconds(30)));
  EXPECT_EQ(log.wrongUser.load(), 0);
}

TEST_F(Play2Frames, ClosingAHandleFromItsOwnCallbackIsRefused) {
  CallbackLog &log = log_;
  ASSERT_EQ(QV_PLAY2_RegisterStreamParseCallback(handle_, &CallbackLog::CloseSelf, &log), 0);
  // Flags 0 mean no decoding, yet the parse callback still fires.
  ASSERT_GE(QV_PLAY2_SetEnableFlag(handle_, 0), 0);
  Feed();
  ASSERT_GE(QV_PLAY2_Play(handle_), 0);
  // Two calls: the first tries the close, the second shows the callbacks kept running after the
  // refusal.
  ASSERT_TRUE(log.parsed.WaitFor(2, std::chrono::seconds(30)));
  EXPECT_EQ(log.closeAnswer.load(), PLAY_E_IN_CALLBACK);
  // The handle lived on: it still answers and closes normally in TearDown.
  DWORD mode = 0;
  EXPECT_EQ(QV_PLAY2_GetMode(handle_, &mode), 0);
}

TEST(Play2Registration, NeedsALiveHandleWithTheFamilysExtension) {
  CallbackLog log;
  // A null function is otherwise accepted, so the refusal here comes from the dead handle alone.
  EXPECT_EQ(QV_PLAY2_RegisterFileEndedCallback(reinterpret_cast<PLAY_HANDLE>(0x99), nullptr, &log),
            PLAY_E_INVALID_HANDLE);
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwMode = PLAY_MODE_STREAM;
  param.pSource = Recording().data();
  param.dwSourceParam = 1024;
  PLAY_HANDLE bare = nullptr;
  // Created through Play_CreateW instead of a QV_PLAY2_ open, this handle lacks the family's
  // extension.
  ASSERT_GE(Play_CreateW(&bare, &param), 0);
  // The handle is live, so these registrations fail with PLAY_E_UNSUPPORTED rather than
  // PLAY_E_INVALID_HANDLE.
  EXPECT_EQ(QV_PLAY2_RegisterFileIndexCompletedCallback(bare, nullptr, &log), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(QV_PLAY2_RegisterDcRenderCallback(bare, nullptr, &log), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(Play_Release(bare), 0);
}

TEST_F(Play2Frames, SeeksAreCheckedAsForAnyStream) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_GE(QV_PLAY2_Pause(handle_), 0);
  // A stream player has no index, so a time seek fails with PLAY_E_INDEX_NOT_READY.
  EXPECT_EQ(QV_PLAY2_SeekByTime(handle_, 0), PLAY_E_INDEX_NOT_READY);
  // Ratios must lie in [0, 1): NaN, 1.0 and -0.1 are all refused.
  EXPECT_EQ(QV_PLAY2_SeekByRatio(handle_, nan), PLAY_E_INVALID_ARG);
  EXPECT_EQ(K_PLAY2_SeekByRatio(handle_, 1.0f), PLAY_E_INVALID_ARG);
  EXPECT_EQ(QV_PLAY2_SeekByRatio(handle_, -0.1f), PLAY_E_INVALID_ARG);
  EXPECT_EQ(QV_PLAY2_SeekByIndex(reinterpret_cast<PLAY_HANDLE>(0x77), 0), PLAY_E_INVALID_HANDLE);
  EXPECT_EQ(QV_PLAY2_SeekNextIndex(reinterpret_cast<PLAY_HANDLE>(0x77)), PLAY_E_INVALID_HANDLE);
  // Stepping pauses and seeks by index, which a stream player takes.
  EXPECT_GE(QV_PLAY2_SeekPreviousIndex(handle_), 0);
  DWORD state = 0;
  ASSERT_EQ(QV_PLAY2_GetState(handle_, &state), 0);
  EXPECT_EQ(state, PLAY_STATE_PAUSE);
}

TEST_F(Play2Frames, StatisticsGettersFillTheirRecordsAfterPlaying) {
  ASSERT_GE(QV_PLAY2_SetEnableFlag(handle_, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE),
            0);
  Feed();
  // Pulls every frame so the statistics below describe a whole run.
  PullAll(handle_, 0, true);
  STREAM_INFO info{};
  ASSERT_EQ(QV_PLAY2_GetDemuxProperty(handle_, &info), 0);
  DEMUX_STATUS demux{};
  ASSERT_EQ(K_PLAY2_GetDemuxStatus(handle_, &demux), 0);
  // The getters set dwSize to the size of the record they filled.
  EXPECT_EQ(demux.dwSize, sizeof(DEMUX_STATUS));
  VDEC_STATUS vdec{};
  ASSERT_EQ(QV_PLAY2_GetVdecStatus(handle_, &vdec), 0);
  EXPECT_EQ(vdec.dwSize, sizeof(VDEC_STATUS));
  ADEC_STATUS adec{};
  ASSERT_EQ(QV_PLAY2_GetAdecStatus(handle_, &adec), 0);
  // The audio decoder counted all 12 audio frames.
  EXPECT_EQ(adec.dwFrames, kAudioFrames);
  DISPLAY_STATUS display{};
  EXPECT_EQ(QV_PLAY2_GetDisplayStatus(handle_, &display), 0);
  SOUND_STATUS sound{};
  EXPECT_EQ(QV_PLAY2_GetSoundStatus(handle_, &sound), 0);
  DWORD index = 0;
  ASSERT_EQ(QV_PLAY2_GetPlayVideoFrameIndex(handle_, &index), 0);
  // The last video frame played is index 11 of 12, counting from 0.
  EXPECT_EQ(index, kVideoFrames - 1);
  ULONGLONG played = 0;
  ASSERT_EQ(QV_PLAY2_GetPlayDataSize(handle_, &played), 0);
  EXPECT_GT(played, 0u);
  float rate = -1;
  // Bitrate and audio frame rate only have to answer; their values are not compared.
  EXPECT_EQ(QV_PLAY2_GetVideoBitrate(handle_, &rate), 0);
  EXPECT_EQ(QV_PLAY2_GetAudioFrameRate(handle_, &rate), 0);
  // Every getter with a DWORD out pointer is checked the same two ways: a null out pointer, then a
  // value that is not a handle.
  struct Getter {
    const char *name;
    LONG (*get)(PLAY_HANDLE, DWORD *);
  } const nulls[] = {{"IsFileIndexCompleted", QV_PLAY2_IsFileIndexCompleted},
                     {"IsFileEnded", QV_PLAY2_IsFileEnded},
                     {"GetFileDuration", QV_PLAY2_GetFileDuration},
                     {"GetPlayDuration", QV_PLAY2_GetPlayDuration},
                     {"GetFileVideoFrameCount", QV_PLAY2_GetFileVideoFrameCount},
                     {"GetKeyFrameDistance", QV_PLAY2_GetKeyFrameDistance},
                     {"GetKeyFrameInterval", QV_PLAY2_GetKeyFrameInterval}};
  for (const Getter &g : nulls) {
    EXPECT_EQ(g.get(handle_, nullptr), PLAY_E_NULL_POINTER) << g.name;
    EXPECT_EQ(g.get(reinterpret_cast<PLAY_HANDLE>(0x55), &index), PLAY_E_INVALID_HANDLE) << g.name;
  }
}

}  // namespace
