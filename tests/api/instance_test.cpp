// The instance family as an outside program uses it: 128 instances, each
// showing a live stream through the port of its own number.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/api/port_client_support.h"

namespace {

using api_test::Recording;
using port_test::Events;
using port_test::MessageWindow;
using port_test::WaitUntil;

// Feeds the whole shared recording to the instance in one buffer, so its header and every frame
// arrive together.
LONG InsertRecording(PLAY_INSTANCE instance) {
  return InsertBuffer(instance, Recording().data(), DWORD(Recording().size()));
}

// After `first` is released, the next request hands back `first` rather than a new number. Once
// all INSTANCE_COUNT instances are taken, a request gets INSTANCE_NONE. Releasing `second` then
// leaves it as the only free instance, so it must be the next one handed out.
TEST(Instances, AreHandedOutLowestFirstAndTakenAgainAfterRelease) {
  const PLAY_INSTANCE first = GetInstance();
  const PLAY_INSTANCE second = GetInstance();
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, first);
  ASSERT_EQ(ReleaseInstance(first), 0);
  EXPECT_EQ(GetInstance(), first);
  std::vector<PLAY_INSTANCE> taken = {first, second};
  // Takes instances until `taken` holds INSTANCE_COUNT of them; each must be a real instance, and
  // the assertion message gives how many were held when one was not.
  while (taken.size() < INSTANCE_COUNT) {
    taken.push_back(GetInstance());
    ASSERT_NE(taken.back(), INSTANCE_NONE) << taken.size();
  }
  EXPECT_EQ(GetInstance(), INSTANCE_NONE) << "the 129th";
  ASSERT_EQ(ReleaseInstance(second), 0);
  EXPECT_EQ(GetInstance(), second);
  for (PLAY_INSTANCE instance : taken) EXPECT_EQ(ReleaseInstance(instance), 0);
}

// Zero, one past INSTANCE_COUNT and INSTANCE_NONE lie outside the handed-out range. Each call must
// refuse them with INST_E_BAD_INSTANCE.
TEST(Instances, AHandleThatNamesNoInstanceIsRefusedEverywhere) {
  LONG value = 7;
  for (PLAY_INSTANCE bad : {PLAY_INSTANCE(0), PLAY_INSTANCE(INSTANCE_COUNT + 1), INSTANCE_NONE}) {
    const LONG answers[] = {ReleaseInstance(bad),
                            Start(bad, nullptr, 0),
                            Stop(bad),
                            InsertBuffer(bad, Recording().data(), 1024),
                            StartAudio(bad),
                            StopAudio(bad),
                            SetAudioVolume(bad, 50),
                            GetAudioVolume(bad, &value),
                            RefreshImage(bad),
                            CaptureBmpFile(bad, "/tmp/x.bmp"),
                            GetFrameRate(bad, &value),
                            GetBitRate(bad, &value),
                            GetTotalFrames(bad, &value),
                            SetDecCBStream(bad, 1),
                            SetDecCallBack(bad, nullptr, nullptr)};
    for (LONG answer : answers) EXPECT_EQ(answer, INST_E_BAD_INSTANCE) << bad;
  }
  // The getters refused the handle without writing through their out-parameter, so `value` keeps
  // its 7.
  EXPECT_EQ(value, 7);
  // A refused handle does not set the decoder error either.
  EXPECT_EQ(GetDecoderError(), 0);
}

TEST(Instances, PlayAStreamAndReportItsValues) {
  if (!MessageWindow::DisplayNamed()) GTEST_SKIP() << "no X display";
  MessageWindow window;
  ASSERT_TRUE(window.Available());
  const PLAY_INSTANCE instance = GetInstance();
  LONG value = -5;
  // A failing getter leaves its out-parameter alone, so `value` keeps its -5.
  EXPECT_EQ(GetBitRate(instance, &value), INST_E_FAIL) << "not open yet";
  EXPECT_EQ(value, -5);
  EXPECT_EQ(Stop(instance), INST_E_FAIL);
  // The shared recording's first 64 bytes are accepted elsewhere in this file to open a player,
  // while 63 are refused here.
  EXPECT_EQ(InsertBuffer(instance, Recording().data(), 63), INST_E_FAIL) << "shorter than a stream head";
  ASSERT_EQ(Start(instance, window.Handle(), 0), 0);
  const std::vector<uint8_t> &bytes = port_test::LongRecording();
  ASSERT_EQ(InsertBuffer(instance, bytes.data(), DWORD(bytes.size())), 0);

  ASSERT_EQ(SetAudioVolume(instance, 50), 0);
  // Instance numbers start at 1 and ports at 0, so instance i drives port i-1. Volume 50 of 100
  // appears there as 32767.
  EXPECT_EQ(QV_PLAY_GetVolume(instance - 1), 32767u) << "instance i plays on port i";
  ASSERT_EQ(GetAudioVolume(instance, &value), 0);
  // Reading the volume back through the port's scale gives 49, not the 50 that was set.
  EXPECT_EQ(value, 49);
  ASSERT_EQ(SetAudioVolume(instance, 1000000), 0) << "clamped, no overflow";
  ASSERT_EQ(GetAudioVolume(instance, &value), 0);
  EXPECT_EQ(value, 100);
  EXPECT_EQ(GetAudioVolume(instance, nullptr), INST_E_FAIL);
  EXPECT_EQ(StopAudio(instance), 0);
  EXPECT_EQ(StartAudio(instance), 0);

  // The long recording is done playing when the instance reports 60 frames in total.
  ASSERT_TRUE(WaitUntil([&] { return GetTotalFrames(instance, &value) == 0 && value == 60; })) << value;
  ASSERT_EQ(GetFrameRate(instance, &value), 0);
  EXPECT_GT(value, 0);
  ASSERT_EQ(GetBitRate(instance, &value), 0);
  EXPECT_GT(value, 0);
  EXPECT_EQ(RefreshImage(instance), 0);
  const std::string path = testing::TempDir() + "korvex-" + std::to_string(getpid()) + "-instance_snapshot.bmp";
  ASSERT_EQ(CaptureBmpFile(instance, path.c_str()), 0);
  std::FILE *file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  std::remove(path.c_str());

  EXPECT_EQ(Stop(instance), 0);
  // Once stopped, the port is closed, and its volume reads 0.
  EXPECT_EQ(Stop(instance), INST_E_FAIL) << "stopped twice";
  EXPECT_EQ(QV_PLAY_GetVolume(instance - 1), 0u) << "the port is closed";
}

TEST(Instances, AReleasedInstanceDoesNotFeedItsOldPlayer) {
  const PLAY_INSTANCE instance = GetInstance();
  ASSERT_EQ(InsertRecording(instance), 0);
  ASSERT_EQ(ReleaseInstance(instance), 0);
  // The port is already closed, so closing it again reports failure.
  EXPECT_FALSE(QV_PLAY_CloseFile(instance - 1)) << "release closed the port";
  ASSERT_EQ(GetInstance(), instance);
  ASSERT_EQ(InsertRecording(instance), 0) << "opens a fresh player";
  EXPECT_EQ(Stop(instance), 0);
}

// Tallies the decode callback's calls by kind under `events`. `right` turns false for good on the
// first call with the wrong user pointer, instance 0, or audio that carries a time.
struct Decoded {
  Events events;
  int video = 0, audio = 0, other = 0;
  bool right = true;
};
// Reached by the callback through this global. The `user` argument must match it.
Decoded *g_decoded;

void RecordInstanceFrame(PLAY_INSTANCE instance, BYTE *, DWORD, PLAY_LEGACY_FRAME_INFO *info, void *user,
                         PLAY_LEGACY_TIME *time) {
  g_decoded->events.Update([&] {
    g_decoded->right = g_decoded->right && user == g_decoded && instance != 0;
    // Audio is known by its frame type. Other frames count as video only when they come with a
    // time.
    if (DWORD(info->nType) == INST_TYPE_AUDIO) {
      ++g_decoded->audio;
      g_decoded->right = g_decoded->right && time == nullptr;
    } else if (time != nullptr) {
      ++g_decoded->video;
    } else {
      ++g_decoded->other;
    }
  });
}

TEST(Instances, TheDecodeCallbackReceivesTheSelectedFrames) {
  struct Case {
    DWORD selection;
    int video, audio;
  };
  // The shared recording gives 12 pictures and 12 sound packets, and the selection decides which
  // of them reach the callback.
  const Case cases[] = {{INST_DECODE_AUDIO, 0, 12}, {INST_DECODE_VIDEO, 12, 0}, {INST_DECODE_BOTH, 12, 12}};
  for (const Case &c : cases) {
    Decoded decoded;
    g_decoded = &decoded;
    const PLAY_INSTANCE instance = GetInstance();
    // Setting the callback fails until a first buffer has opened the player, which the 64-byte
    // insert below does.
    EXPECT_EQ(SetDecCallBack(instance, RecordInstanceFrame, &decoded), INST_E_FAIL) << "before the first buffer";
    ASSERT_EQ(SetDecCBStream(instance, c.selection), 0);
    ASSERT_EQ(InsertBuffer(instance, Recording().data(), 64), 0);
    ASSERT_EQ(SetDecCallBack(instance, RecordInstanceFrame, &decoded), 0);
    ASSERT_EQ(InsertRecording(instance), 0);
    ASSERT_TRUE(decoded.events.WaitFor([&] { return decoded.video == c.video && decoded.audio == c.audio; }))
        << c.selection << ": video " << decoded.video << " audio " << decoded.audio;
    EXPECT_EQ(Stop(instance), 0);
    EXPECT_EQ(decoded.other, 0);
    EXPECT_TRUE(decoded.right);
    ASSERT_EQ(ReleaseInstance(instance), 0);
  }
}

// Without SetDecCBStream the callback is registered, yet it gets no frames even though all 12
// frames play.
TEST(Instances, WithNoSelectionTheDecodeCallbackStaysSilent) {
  Decoded decoded;
  g_decoded = &decoded;
  const PLAY_INSTANCE instance = GetInstance();
  ASSERT_EQ(InsertBuffer(instance, Recording().data(), 64), 0);
  ASSERT_EQ(SetDecCallBack(instance, RecordInstanceFrame, &decoded), 0);
  ASSERT_EQ(InsertRecording(instance), 0);
  LONG played = 0;
  ASSERT_TRUE(WaitUntil([&] { return GetTotalFrames(instance, &played) == 0 && played == 12; }));
  EXPECT_EQ(Stop(instance), 0);
  EXPECT_EQ(decoded.events.Read<int>([&] { return decoded.video + decoded.audio + decoded.other; }), 0);
}

// A decode callback that, while its instance is being stopped on another
// thread, uses the same instance from a thread of its own and waits for it.
struct StopDuringCallback {
  // Guards the flags below. `inside` is set by the first callback, `stopping` by the test just
  // before Stop, and `done` when the callback finishes. `otherCallReturned` records whether the
  // other thread's Start returned within kHangLimit.
  Events events;
  PLAY_INSTANCE instance = 0;
  bool inside = false, stopping = false, done = false;
  bool otherCallReturned = false;
  std::promise<void> returned;
  std::thread other;
};
StopDuringCallback *g_stop;

void UseInstanceWhileStopped(PLAY_INSTANCE instance, BYTE *, DWORD, PLAY_LEGACY_FRAME_INFO *, void *,
                             PLAY_LEGACY_TIME *) {
  StopDuringCallback &s = *g_stop;
  bool first = false;
  s.events.Update([&] {
    first = !s.inside;
    s.inside = true;
  });
  // Only the first call does the work; later calls and calls for other instances return at once.
  if (!first || instance != s.instance) return;
  // Holds the callback until the test is about to call Stop, so Stop has to wait for this
  // callback.
  s.events.WaitFor([&] { return s.stopping; });
  // Gives the stopping thread time to reach the close; its wait for this
  // callback must not keep the instance from the other thread. (On a busy
  // machine the call may come before the close, which only makes the check
  // weaker.)
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The future is taken before the thread can call set_value. The thread holds `s` by reference
  // and is joined by the test.
  std::future<void> answer = s.returned.get_future();
  s.other = std::thread([&s] {
    Start(s.instance, nullptr, 0);
    s.returned.set_value();
  });
  // A bounded wait, so a call that is blocked by the stop is recorded as false instead of hanging
  // the callback.
  const bool inTime = answer.wait_for(testsupport::kHangLimit) == std::future_status::ready;
  s.events.Update([&] {
    s.otherCallReturned = inTime;
    s.done = true;
  });
}

TEST(Instances, StoppingWaitsForACallbackWithoutHoldingTheInstance) {
  StopDuringCallback stop;
  g_stop = &stop;
  const PLAY_INSTANCE instance = GetInstance();
  stop.instance = instance;
  ASSERT_EQ(SetDecCBStream(instance, INST_DECODE_VIDEO), 0);
  ASSERT_EQ(InsertBuffer(instance, Recording().data(), 64), 0);
  ASSERT_EQ(SetDecCallBack(instance, UseInstanceWhileStopped, nullptr), 0);
  ASSERT_EQ(InsertRecording(instance), 0);
  // Stop must be entered only while a callback is running, so the test first waits for one to
  // start.
  ASSERT_TRUE(stop.events.WaitFor([&] { return stop.inside; }));
  stop.events.Update([&] { stop.stopping = true; });
  // Returns only after the callback has finished, which in turn waits on the Start made from the
  // other thread.
  EXPECT_EQ(Stop(instance), 0);
  ASSERT_TRUE(stop.events.WaitFor([&] { return stop.done; }));
  stop.other.join();
  EXPECT_TRUE(stop.otherCallReturned) << "a call on the instance waited for the stop";
  ASSERT_EQ(ReleaseInstance(instance), 0);
}

}  // namespace
