// Callbacks of the QV_PLAY2_ family that drive their own player, as an
// outside program writes them: a callback that unregisters itself from inside
// its own call (a desktop player drops its decode callback on the first
// picture), and every play command and seek made from inside every kind of
// callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tests/common/test_sync.h"
#include "tests/support/test_window.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using namespace std::chrono_literals;
using api_test::WaitUntil;
using testing_support::TestWindow;

bool IsVideo(DWORD type) { return type >= FRAME_TYPE_I && type <= FRAME_TYPE_E; }

constexpr int kVideoFrames = 24;

// A V30 recording of H.264 video and G.711 sound, two GOPs of 12.
const std::vector<uint8_t> &TwoGopRecording() {
  static const std::vector<uint8_t> bytes = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.frames = kVideoFrames;
    recipe.video.gop = 12;
    recipe.audio = fixtures::AudioRecipe{};
    recipe.audio->packets = kVideoFrames;
    return fixtures::v30::MakeRecording(recipe).bytes;
  }();
  return bytes;
}

DWORD Attribute(LONG (*get)(PLAY_HANDLE, DWORD *), PLAY_HANDLE h) {
  DWORD value = 0xFFFFFFFF;
  EXPECT_EQ(get(h, &value), 0);
  return value;
}

// ---- a callback that unregisters itself ----

// The callback kinds a caller registers through the family, each with the
// callback that drops its own registration the first time it counts.
struct SelfDrop {
  PLAY_HANDLE handle = nullptr;
  std::atomic<int> calls{0};
  std::atomic<LONG> answer{1};  // what the unregistration answered; 1 until made
  testsync::Tally ended;

  void Count(LONG (*drop)(PLAY_HANDLE)) {
    if (calls.fetch_add(1) == 0) answer = drop(handle);
  }
  static void OnEnded(PLAY_HANDLE, void *user) { static_cast<SelfDrop *>(user)->ended.Add(); }
};

struct SelfDropKind {
  const char *name;
  bool window;  // needs a window to raise the callback
  LONG (*reg)(PLAY_HANDLE h, SelfDrop *drop);
};

const SelfDropKind kSelfDropKinds[] = {
    {"decode, on the first video picture", false,
     [](PLAY_HANDLE h, SelfDrop *drop) {
       return QV_PLAY2_RegisterDecodeCallback(
           h, 0,
           [](PLAY_HANDLE, PLAY2_FRAME_INFO *info, void *user) {
             if (!IsVideo(info->dwFrameType)) return;
             static_cast<SelfDrop *>(user)->Count(
                 [](PLAY_HANDLE h) { return QV_PLAY2_RegisterDecodeCallback(h, 0, nullptr, nullptr); });
           },
           drop);
     }},
    {"decode in a picture format, on the first video picture", false,
     [](PLAY_HANDLE h, SelfDrop *drop) {
       return QV_PLAY2_RegisterDecodeCallback(
           h, PIXEL_FORMAT_RGB24,
           [](PLAY_HANDLE, PLAY2_FRAME_INFO *info, void *user) {
             if (!IsVideo(info->dwFrameType)) return;
             static_cast<SelfDrop *>(user)->Count(
                 [](PLAY_HANDLE h) { return K_PLAY2_RegisterDecodeCallback(h, 0, nullptr, nullptr); });
           },
           drop);
     }},
    {"stream parse, on the first frame", false,
     [](PLAY_HANDLE h, SelfDrop *drop) {
       return QV_PLAY2_RegisterStreamParseCallback(
           h,
           [](PLAY_HANDLE, PLAY2_FRAME_INFO *, void *user) {
             static_cast<SelfDrop *>(user)->Count(
                 [](PLAY_HANDLE h) { return QV_PLAY2_RegisterStreamParseCallback(h, nullptr, nullptr); });
           },
           drop);
     }},
    {"file index completed", false,
     [](PLAY_HANDLE h, SelfDrop *drop) {
       return QV_PLAY2_RegisterFileIndexCompletedCallback(
           h,
           [](PLAY_HANDLE, void *user) {
             static_cast<SelfDrop *>(user)->Count(
                 [](PLAY_HANDLE h) { return QV_PLAY2_RegisterFileIndexCompletedCallback(h, nullptr, nullptr); });
           },
           drop);
     }},
    {"DC render, on the first viewport drawn", true,
     [](PLAY_HANDLE h, SelfDrop *drop) {
       return QV_PLAY2_RegisterDcRenderCallback(
           h,
           [](PLAY_HANDLE, HDC, const VIEWPORT_INFO *, void *user) {
             static_cast<SelfDrop *>(user)->Count(
                 [](PLAY_HANDLE h) { return QV_PLAY2_RegisterDcRenderCallback(h, nullptr, nullptr); });
           },
           drop);
     }},
};

// A file player of the recording in a file of its own, showing into a
// window of its own when asked to (and an X display is there); closed and
// removed with the object.
class FilePlayer {
 public:
  explicit FilePlayer(bool shown) {
    if (shown) window_ = std::make_unique<TestWindow>(176, 144);
    EXPECT_GE(QV_PLAY2_OpenFileW(&handle_, file_.Wide().c_str()), 0);
    if (handle_ == nullptr) return;
    DWORD flags = PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE;
    if (shown) flags |= PLAY_FLAG_DISPLAY;
    EXPECT_GE(QV_PLAY2_SetEnableFlag(handle_, flags), 0);
    if (shown) {
      VIEWPORT_INFO viewport{};
      viewport.dwSize = sizeof(viewport);
      viewport.hWnd = window_->Handle();
      EXPECT_EQ(QV_PLAY2_AddViewport(handle_, &viewport), 0);
    }
  }
  ~FilePlayer() {
    if (handle_ != nullptr) { EXPECT_EQ(QV_PLAY2_Close(handle_), 0); }
  }
  FilePlayer(const FilePlayer &) = delete;
  FilePlayer &operator=(const FilePlayer &) = delete;

  PLAY_HANDLE Handle() const { return handle_; }
  // With the index complete the end is the last indexed picture.
  bool WaitForIndex() const {
    return WaitUntil([&] { return Attribute(QV_PLAY2_IsFileIndexCompleted, handle_) == 1; });
  }

 private:
  api_test::TempRecordingFile file_{TwoGopRecording()};
  std::unique_ptr<TestWindow> window_;
  PLAY_HANDLE handle_ = nullptr;
};

TEST(Play2SelfUnregistering, ACallbackDropsItsOwnRegistrationAndPlayGoesOnToTheEnd) {
  // Each kind plays into no window and, with an X display, into a window.
  for (const SelfDropKind &kind : kSelfDropKinds) for (const bool shown : {false, true}) {
    SCOPED_TRACE(std::string(kind.name) + (shown ? ", shown in a window" : ", no window"));
    if (kind.window && !shown) continue;
    if (shown && !TestWindow::Available()) continue;  // no X display
    FilePlayer player(shown);
    SelfDrop drop;
    const PLAY_HANDLE h = drop.handle = player.Handle();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kind.reg(h, &drop), 0);
    ASSERT_EQ(QV_PLAY2_RegisterFileEndedCallback(h, &SelfDrop::OnEnded, &drop), 0);
    ASSERT_TRUE(player.WaitForIndex());
    ASSERT_GE(QV_PLAY2_SetSpeed(h, 8.0f), 0);
    ASSERT_GE(QV_PLAY2_Play(h), 0);
    EXPECT_TRUE(drop.ended.WaitFor(1, 30s)) << "play did not reach the end";
    EXPECT_TRUE(WaitUntil([&] { return drop.answer.load() != 1; }));
    EXPECT_EQ(drop.answer.load(), 0);
    EXPECT_EQ(drop.calls.load(), 1);
    EXPECT_EQ(Attribute(QV_PLAY2_GetPlayVideoFrameIndex, h), DWORD(kVideoFrames - 1));
  }
}

// The file-ended callback drops itself: the next end of the same file raises
// nothing, and play still reaches it.
TEST(Play2SelfUnregistering, TheFileEndedCallbackDropsItselfAndTheNextEndIsSilent) {
  FilePlayer player(false);
  SelfDrop drop;
  const PLAY_HANDLE h = drop.handle = player.Handle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(QV_PLAY2_RegisterFileEndedCallback(
                h,
                [](PLAY_HANDLE, void *user) {
                  auto *self = static_cast<SelfDrop *>(user);
                  self->Count([](PLAY_HANDLE h) { return QV_PLAY2_RegisterFileEndedCallback(h, nullptr, nullptr); });
                  self->ended.Add();
                },
                &drop),
            0);
  ASSERT_GE(QV_PLAY2_SetSpeed(h, 8.0f), 0);
  ASSERT_GE(QV_PLAY2_Play(h), 0);
  ASSERT_TRUE(drop.ended.WaitFor(1, 30s));
  EXPECT_TRUE(WaitUntil([&] { return drop.answer.load() != 1; }));
  EXPECT_EQ(drop.answer.load(), 0);
  // Once more from the start: the end comes without a callback.
  ASSERT_TRUE(player.WaitForIndex());
  ASSERT_GE(QV_PLAY2_SeekByIndex(h, 0), 0);
  EXPECT_TRUE(WaitUntil([&] { return Attribute(QV_PLAY2_IsFileEnded, h) == 1; }));
  EXPECT_EQ(drop.calls.load(), 1);
}

// In pull mode the decode callback runs on the pulling thread, inside
// GetDecodeFrame; dropping itself there leaves every later frame to come.
TEST(Play2SelfUnregistering, ADecodeCallbackDropsItselfWhileFramesArePulled) {
  FilePlayer player(false);
  SelfDrop drop;
  const PLAY_HANDLE h = drop.handle = player.Handle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(kSelfDropKinds[0].reg(h, &drop), 0);
  ASSERT_TRUE(player.WaitForIndex());
  ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE), 0);
  int video = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    PLAY2_FRAME_INFO info{};
    const LONG result = QV_PLAY2_GetDecodeFrame(h, 0, &info);
    if (result == PLAY_E_END) break;
    ASSERT_GE(result, 0);
    video += IsVideo(info.dwFrameType) ? 1 : 0;
    EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(h, &info), 0);
  }
  EXPECT_EQ(video, kVideoFrames);
  EXPECT_EQ(drop.answer.load(), 0);
  EXPECT_EQ(drop.calls.load(), 1);
}

// ---- controls from inside callbacks ----

// The play commands and seeks a callback may make, each with how the player
// shows that it took effect. `before` is the frame index the callback read
// just before the call; a seek to a fixed place pauses first, so that the
// place stays to be looked at.
struct ControlRow {
  const char *name;
  LONG (*call)(PLAY_HANDLE h);
  bool (*done)(PLAY_HANDLE h, DWORD before, LONG answer);
};

DWORD State(PLAY_HANDLE h) { return Attribute(QV_PLAY2_GetState, h); }
DWORD Index(PLAY_HANDLE h) { return Attribute(QV_PLAY2_GetPlayVideoFrameIndex, h); }
bool PausedAt(PLAY_HANDLE h, DWORD index) { return State(h) == PLAY_STATE_PAUSE && Index(h) == index; }

// Pauses, then makes the call.
template <class Call>
LONG Paused(PLAY_HANDLE h, Call call) {
  const LONG paused = QV_PLAY2_Pause(h);
  return paused < 0 ? paused : call();
}

const ControlRow kControls[] = {
    {"Pause", [](PLAY_HANDLE h) { return QV_PLAY2_Pause(h); },
     [](PLAY_HANDLE h, DWORD, LONG answer) { return answer == 0 && State(h) == PLAY_STATE_PAUSE; }},
    {"Stop", [](PLAY_HANDLE h) { return QV_PLAY2_Stop(h); },
     [](PLAY_HANDLE h, DWORD, LONG answer) { return answer == 0 && State(h) == PLAY_STATE_STOP && Index(h) == 0; }},
    {"Pause, then Play on to the end", [](PLAY_HANDLE h) { return Paused(h, [&] { return QV_PLAY2_Play(h); }); },
     [](PLAY_HANDLE h, DWORD, LONG answer) {
       return answer == 0 && State(h) == PLAY_STATE_PLAY && Attribute(QV_PLAY2_IsFileEnded, h) == 1;
     }},
    {"PlayBackward", [](PLAY_HANDLE h) { return QV_PLAY2_PlayBackward(h); },
     [](PLAY_HANDLE h, DWORD, LONG answer) {
       return answer == 0 && State(h) == PLAY_STATE_PLAY && Attribute(QV_PLAY2_IsPlayBackward, h) == 1;
     }},
    {"SeekByIndex 18", [](PLAY_HANDLE h) { return Paused(h, [&] { return QV_PLAY2_SeekByIndex(h, 18); }); },
     [](PLAY_HANDLE h, DWORD, LONG answer) { return answer == 0 && PausedAt(h, 18); }},
    {"SeekByTime 720 ms", [](PLAY_HANDLE h) { return Paused(h, [&] { return QV_PLAY2_SeekByTime(h, 720); }); },
     [](PLAY_HANDLE h, DWORD, LONG answer) { return answer == 0 && PausedAt(h, 18); }},
    // The first key frame past a tenth of the file: the second group's.
    {"SeekByRatio 0.1", [](PLAY_HANDLE h) { return Paused(h, [&] { return QV_PLAY2_SeekByRatio(h, 0.1f); }); },
     [](PLAY_HANDLE h, DWORD, LONG answer) { return answer == 0 && PausedAt(h, 12); }},
    // The index the step starts from is read again by the call: a loop that
    // runs on meanwhile (callbacks off the loop's thread) may be one further.
    {"SeekNextIndex", [](PLAY_HANDLE h) { return QV_PLAY2_SeekNextIndex(h); },
     [](PLAY_HANDLE h, DWORD before, LONG answer) {
       if (before + 1 >= DWORD(kVideoFrames)) return answer == PLAY_E_INVALID_ARG && State(h) == PLAY_STATE_PAUSE;
       return answer == 0 && (PausedAt(h, before + 1) || PausedAt(h, before + 2));
     }},
    {"SeekPreviousIndex", [](PLAY_HANDLE h) { return QV_PLAY2_SeekPreviousIndex(h); },
     [](PLAY_HANDLE h, DWORD before, LONG answer) {
       return answer == 0 && (PausedAt(h, before > 0 ? before - 1 : 0) || PausedAt(h, before));
     }},
};

// One control made from inside one callback, on the callback's call number
// `trigger` (counting from 0).
struct ControlFromCallback {
  PLAY_HANDLE handle = nullptr;
  const ControlRow *control = nullptr;
  int trigger = 0;
  std::atomic<int> calls{0};
  DWORD before = 0;  // written before `returned`
  std::atomic<LONG> answer{1};
  std::atomic<bool> returned{false};

  void Make() {
    if (calls.fetch_add(1) != trigger) return;
    QV_PLAY2_GetPlayVideoFrameIndex(handle, &before);
    answer = control->call(handle);
    returned = true;
  }
};

struct CallbackKind {
  const char *name;
  int trigger;
  LONG (*reg)(PLAY_HANDLE h, ControlFromCallback *call);
};

const CallbackKind kCallbackKinds[] = {
    {"decode", 0,
     [](PLAY_HANDLE h, ControlFromCallback *call) {
       return QV_PLAY2_RegisterDecodeCallback(
           h, 0,
           [](PLAY_HANDLE, PLAY2_FRAME_INFO *info, void *user) {
             if (IsVideo(info->dwFrameType)) static_cast<ControlFromCallback *>(user)->Make();
           },
           call);
     }},
    {"stream_parse", 0,
     [](PLAY_HANDLE h, ControlFromCallback *call) {
       return QV_PLAY2_RegisterStreamParseCallback(
           h, [](PLAY_HANDLE, PLAY2_FRAME_INFO *, void *user) { static_cast<ControlFromCallback *>(user)->Make(); },
           call);
     }},
    // A few pictures in, when the display's own threads draw.
    {"dc_render", 4,
     [](PLAY_HANDLE h, ControlFromCallback *call) {
       return QV_PLAY2_RegisterDcRenderCallback(
           h,
           [](PLAY_HANDLE, HDC, const VIEWPORT_INFO *, void *user) {
             static_cast<ControlFromCallback *>(user)->Make();
           },
           call);
     }},
    {"file_ended", 0,
     [](PLAY_HANDLE h, ControlFromCallback *call) {
       return QV_PLAY2_RegisterFileEndedCallback(
           h, [](PLAY_HANDLE, void *user) { static_cast<ControlFromCallback *>(user)->Make(); }, call);
     }},
    // Registered while the player plays: raised by the index builder, or at
    // once by the registration when the index is already complete.
    {"index_completed", 0,
     [](PLAY_HANDLE h, ControlFromCallback *call) {
       return QV_PLAY2_RegisterFileIndexCompletedCallback(
           h, [](PLAY_HANDLE, void *user) { static_cast<ControlFromCallback *>(user)->Make(); }, call);
     }},
};

void PrintTo(const CallbackKind &kind, std::ostream *out) { *out << kind.name; }

class Play2ControlsFromCallbacks : public testing::TestWithParam<CallbackKind> {
 protected:
  void SetUp() override {
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
  }
};

// Each play command and seek, made from inside the callback, answers without
// the callback hanging and takes effect.
TEST_P(Play2ControlsFromCallbacks, EveryControlTakesEffectAndNothingHangs) {
  const CallbackKind &kind = GetParam();
  const bool index = std::string(kind.name) == "index_completed";
  for (const ControlRow &control : kControls) {
    SCOPED_TRACE(control.name);
    ControlFromCallback call;
    call.control = &control;
    call.trigger = kind.trigger;
    auto player = std::make_unique<FilePlayer>(true);
    const PLAY_HANDLE h = call.handle = player->Handle();
    ASSERT_NE(h, nullptr);
    ASSERT_GE(QV_PLAY2_SetSpeed(h, 4.0f), 0);
    if (!index) {
      ASSERT_EQ(kind.reg(h, &call), 0);
      ASSERT_TRUE(player->WaitForIndex());
    }
    ASSERT_GE(QV_PLAY2_Play(h), 0);
    if (index) { ASSERT_EQ(kind.reg(h, &call), 0); }
    if (!WaitUntil([&] { return call.returned.load(); })) {
      // The callback hangs in the control: the player cannot be closed.
      ADD_FAILURE() << "the control did not return from inside the callback";
      (void)player.release();
      return;
    }
    EXPECT_TRUE(WaitUntil([&] { return control.done(h, call.before, call.answer.load()); }))
        << "answer " << std::hex << call.answer.load() << std::dec << ", index " << Index(h) << " (" << call.before
        << " before), state " << State(h);
    player.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Play2ControlsFromCallbacks, testing::ValuesIn(kCallbackKinds),
                         [](const testing::TestParamInfo<CallbackKind> &info) { return std::string(info.param.name); });

// A handle closed while controls made from inside its callback still wait to
// be carried out closes at once, and the controls are dropped or done whole.
TEST(Play2ControlFromACallbackThenClose, TheHandleClosesWhileTheControlWaitsToBeCarriedOut) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ControlFromCallback call;
    call.control = &kControls[4];  // pause, then seek
    auto player = std::make_unique<FilePlayer>(false);
    const PLAY_HANDLE h = call.handle = player->Handle();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(kCallbackKinds[0].reg(h, &call), 0);
    ASSERT_TRUE(player->WaitForIndex());
    ASSERT_GE(QV_PLAY2_Play(h), 0);
    ASSERT_TRUE(WaitUntil([&] { return call.returned.load(); }));
    EXPECT_EQ(call.answer.load(), 0);
    player.reset();
  }
}

}  // namespace
