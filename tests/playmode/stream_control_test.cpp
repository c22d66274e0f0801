// The buffering control of live streams: presets, buffering until the
// target is reached, late frames, pacing, and the target growing and
// shrinking with the stream's history.
#include "korvex/formats/demux.h"
#include "tests/playmode/player_support.h"

namespace {

using namespace playmode_test;

// A control whose clock the test sets.
class ClockedControl : public CStreamControl {
 public:
  // Value that ElapsedMs reports, in milliseconds. Tests move it forward to make time pass, for
  // example the 30 s gap before the stream runs dry and the two-minute calm periods that shrink
  // the target.
  LONGLONG now = 5;

 protected:
  // Replaces the base's clock, so every timing decision of the control depends only on `now`.
  LONGLONG ElapsedMs() const override { return now; }
};

// A parser holding the first `frames` frames of a video-only recording.
struct QueuedParser {
  // Owned by this struct and deleted in the destructor; DemuxCreate fills it.
  CBaseStream *parser = nullptr;
  // Byte offset of the recording up to which QueueUpTo has fed the parser, so later calls feed
  // only the bytes after it.
  size_t pushed = 0;
  QueuedParser() {
    const auto &bytes = Recording().bytes;
    // DemuxCreate is given only the first 64 bytes. `pushed` stays 0, so the first QueueUpTo still
    // feeds from byte 0.
    STREAM_INPUT head{sizeof(STREAM_INPUT), 64, bytes.data(), 0};
    EXPECT_EQ(DemuxCreate(&head, &parser), 0);
  }
  ~QueuedParser() { delete parser; }
  // Pushes the bytes up to the end of frame `frames` - 1.
  void QueueUpTo(size_t frames) {
    const auto &recording = Recording();
    // The end of frame `frames` - 1 is where frame `frames` starts; past the last frame it is the
    // end of the recording. For example, QueueUpTo(10) queues frames 0 to 9.
    const size_t end = frames < recording.frames.size() ? recording.frames[frames].position : recording.bytes.size();
    STREAM_INPUT input{sizeof(STREAM_INPUT), DWORD(end - pushed), recording.bytes.data() + pushed, 0};
    // When `end` is not past `pushed` nothing is fed, so asking again for the same count adds no
    // frames.
    if (end > pushed) { EXPECT_GE(DemuxInputData(parser, &input), 0); }
    pushed = end;
  }
  // Takes and releases every queued frame until DemuxGetFrame stops returning 0, leaving the queue
  // empty; the growth test uses this to make the stream run dry.
  void Drain() {
    STREAM_FRAME *frame = nullptr;
    while (DemuxGetFrame(parser, &frame) == 0) DemuxReleaseFrame(parser, frame);
  }
  // A rate of 0 means no measured rate, so the control counts each frame as 40 ms divided by
  // `speed`.
  STREAM_CONTROL_STATE State(float rate = 0.0f, float speed = 1.0f) const { return {parser, rate, speed}; }
};

// Each unknown value is set right after FLUENCY. This shows that an unknown mode resets the
// control to NONE, with no buffering, rather than keeping the previous mode, while SetMode still
// returns 0.
TEST(StreamControl, UnknownModesAreNone) {
  ClockedControl control;
  for (DWORD mode : {5u, 1u, 40u, 0xFFFFFFFFu}) {
    EXPECT_EQ(control.SetMode(BUFFER_MODE_FLUENCY), 0);
    EXPECT_EQ(control.SetMode(mode), 0);
    EXPECT_EQ(control.Mode(), BUFFER_MODE_NONE);
    EXPECT_EQ(control.Buffering(), 0u);
  }
}

// A null parser is the only input for which Check answers PLAY_E_BUSY in NONE mode; with frames
// queued it clears `late`, and AdjustInterval leaves 40000 unchanged and returns 0.
TEST(StreamControl, NoneIsNeverBusyNorLateNorPaced) {
  ClockedControl control;
  QueuedParser queued;
  queued.QueueUpTo(36);
  BOOL late = 1;
  EXPECT_EQ(control.Check(queued.State(), &late), 0);
  EXPECT_FALSE(late);
  PLAY_DECODE_FRAME frame{};
  frame.dwInterval = 40000;
  EXPECT_EQ(control.AdjustInterval(queued.State(), &frame), 0u);
  EXPECT_EQ(frame.dwInterval, 40000u);
  EXPECT_EQ(control.Check(STREAM_CONTROL_STATE{nullptr, 0, 1}, &late), PLAY_E_BUSY);
}

TEST(StreamControl, BalancedBuffersUntilItsTargetIsQueued) {
  ClockedControl control;
  QueuedParser queued;
  ASSERT_EQ(control.SetMode(BUFFER_MODE_BALANCED), 0);
  EXPECT_EQ(control.Buffering(), 1u);
  EXPECT_EQ(control.Target(), 400);
  BOOL late = 1;
  for (size_t frames = 0; frames < 10; ++frames) {
    queued.QueueUpTo(frames);
    EXPECT_EQ(control.Check(queued.State(), &late), PLAY_E_BUSY) << frames;
    EXPECT_FALSE(late);
  }
  queued.QueueUpTo(10);  // 10 frames x 40 ms: the target
  EXPECT_EQ(control.Check(queued.State(), &late), 0);
  EXPECT_EQ(control.Buffering(), 0u);
  EXPECT_FALSE(late);
}

// Trace: buffering ends at 1000 ms; the queue empties at 31000 ms, so the target grows from 400 to
// 450; buffering ends again at 31 s; each 120000 ms without buffering steps the target back,
// ending at 100.
TEST(StreamControl, TargetGrowsWhenTheStreamRunsDrySoonAndShrinksAfterCalm) {
  ClockedControl control;
  QueuedParser queued;
  BOOL late = 0;
  ASSERT_EQ(control.SetMode(BUFFER_MODE_BALANCED), 0);
  queued.QueueUpTo(10);
  control.now = 1000;
  ASSERT_EQ(control.Check(queued.State(), &late), 0);  // buffering ended at 1 s
  queued.Drain();
  control.now = 31000;  // dry 30 s later: buffer 50 ms more next time
  EXPECT_EQ(control.Check(queued.State(), &late), PLAY_E_BUSY);
  EXPECT_EQ(control.Target(), 450);
  queued.QueueUpTo(36);
  ASSERT_EQ(control.Check(queued.State(), &late), 0);  // ends at 31 s
  control.now = 31000 + 120000;  // two minutes without buffering: one step back
  EXPECT_EQ(control.Check(queued.State(), &late), 0);
  EXPECT_EQ(control.Target(), 400);
  for (int period = 0; period < 10; ++period) {
    control.now += 120000;
    control.Check(queued.State(), &late);
  }
  EXPECT_EQ(control.Target(), 100);  // never below the minimum
}

// Stream mode never buffers. It sets `late` when the queued time passes its limit: 30 frames at 25
// fps are 1200 ms (late), and 24 frames are 960 ms (not late).
TEST(StreamControl, StreamModeReportsLateFramesFromItsLimit) {
  ClockedControl control;
  QueuedParser queued;
  ASSERT_EQ(control.SetMode(BUFFER_MODE_STREAM), 0);
  EXPECT_EQ(control.Buffering(), 0u);
  queued.QueueUpTo(30);
  BOOL late = 0;
  EXPECT_EQ(control.Check(queued.State(25.0f), &late), 0);  // 30 frames at 25 fps: 1200 ms
  EXPECT_TRUE(late);
  QueuedParser fewer;
  fewer.QueueUpTo(24);  // 960 ms
  EXPECT_EQ(control.Check(fewer.State(25.0f), &late), 0);
  EXPECT_FALSE(late);
}

// AdjustInterval returns 1 only when it changes the interval. Stream mode shortens it once a
// little time is queued; balanced mode lengthens it below 400 ms and shortens it above; fluency
// keeps 40000 at 720 ms.
TEST(StreamControl, IntervalsArePacedByTheBufferedTime) {
  struct Case {
    const char *what;
    DWORD mode;
    size_t frames;
    float speed;
    DWORD interval;
  };
  // Without a measured rate a frame counts as 40 ms divided by the speed.
  const Case cases[] = {
      {"stream, 80 ms", BUFFER_MODE_STREAM, 2, 1.0f, 40000},
      {"stream, 120 ms", BUFFER_MODE_STREAM, 3, 1.0f, 36363},
      {"stream, 10 frames at speed 2 = 200 ms", BUFFER_MODE_STREAM, 10, 2.0f, 36363},
      {"stream, 400 ms", BUFFER_MODE_STREAM, 10, 1.0f, 33333},
      {"balanced, 80 ms", BUFFER_MODE_BALANCED, 2, 1.0f, 50000},
      {"balanced, 200 ms", BUFFER_MODE_BALANCED, 5, 1.0f, 44444},
      {"balanced, 400 ms", BUFFER_MODE_BALANCED, 10, 1.0f, 40000},
      {"balanced, 560 ms", BUFFER_MODE_BALANCED, 14, 1.0f, 36363},
      {"balanced, 720 ms", BUFFER_MODE_BALANCED, 18, 1.0f, 33333},
      {"fluency, 720 ms", BUFFER_MODE_FLUENCY, 18, 1.0f, 40000},
  };
  // Each case gets a fresh control and parser. Check runs first with the same state; its result is
  // ignored because balanced mode below its target answers busy.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClockedControl control;
    QueuedParser queued;
    ASSERT_EQ(control.SetMode(c.mode), 0);
    queued.QueueUpTo(c.frames);
    BOOL late = 0;
    control.Check(queued.State(0.0f, c.speed), &late);
    PLAY_DECODE_FRAME frame{};
    frame.dwInterval = 40000;
    EXPECT_EQ(control.AdjustInterval(queued.State(0.0f, c.speed), &frame), c.interval != 40000 ? 1u : 0u);
    EXPECT_EQ(frame.dwInterval, c.interval);
  }
}

// After the first key frame, 35 frames remain (1400 ms). Each StepOneFrame drops one while 25 or
// more remain: 11 drops take the queue from 35 to 24. The next frame shown is index 12.
TEST(StreamBuffering, LateFramesAreDroppedUntilTheQueueIsBelowTheLimit) {
  const auto &recording = Recording();
  Player<> player = OpenParseOnly(recording.bytes);
  ASSERT_TRUE(player);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_STREAM_MODE, BUFFER_MODE_STREAM), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STREAM_MODE), BUFFER_MODE_STREAM);
  PushInChunks(player.get(), recording.bytes);
  EXPECT_EQ(player->StepOneFrame(), 0);  // the first key frame waits for nothing
  // 35 frames x 40 ms queued: late until fewer than 25 (1000 ms) remain.
  for (int dropped = 1; dropped <= 11; ++dropped) EXPECT_EQ(player->StepOneFrame(), PLAY_E_NO_FRAME) << dropped;
  EXPECT_EQ(player->StepOneFrame(), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 12u);
}

// Pushing up to frames[6].position queues frames 0 to 5. The first key frame is shown at once; the
// 5 frames left are 200 ms, under the 400 ms target, so stepping waits until the rest is pushed.
TEST(StreamBuffering, BalancedModeWaitsForItsTargetAfterTheFirstKeyFrame) {
  const auto &recording = Recording();
  Player<> player = OpenParseOnly(recording.bytes);
  ASSERT_TRUE(player);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_STREAM_MODE, BUFFER_MODE_BALANCED), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STREAM_BUFFERING), 1u);
  const auto &frames = recording.frames;
  PushInChunks(player.get(), std::vector<uint8_t>(recording.bytes.begin(), recording.bytes.begin() + frames[6].position));
  EXPECT_EQ(player->StepOneFrame(), 0);
  EXPECT_EQ(player->StepOneFrame(), PLAY_E_BUSY);  // 5 frames queued, 200 ms
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STREAM_BUFFERING), 1u);
  PushInChunks(player.get(), std::vector<uint8_t>(recording.bytes.begin() + frames[6].position, recording.bytes.end()));
  EXPECT_EQ(player->StepOneFrame(), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STREAM_BUFFERING), 0u);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 1u);
}

// Turning on pull mode drops the stream mode to NONE and ends buffering; after that, choosing a
// stream mode is refused as unsupported.
TEST(StreamBuffering, PullModeKeepsNoBufferingMode) {
  Player<> player = OpenParseOnly(Recording().bytes);
  ASSERT_TRUE(player);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_STREAM_MODE, BUFFER_MODE_FLUENCY), 0);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_PULL_MODE), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STREAM_MODE), BUFFER_MODE_NONE);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STREAM_BUFFERING), 0u);
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_STREAM_MODE, BUFFER_MODE_STREAM), PLAY_E_UNSUPPORTED);
}

}  // namespace
