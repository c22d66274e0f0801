// The play loop, single steps, pull mode, state commands and the timing of
// frames, on stream players fed with recordings from the fixture writer.
#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/playmode/player_support.h"
#include "tests/support/wait_until.h"

namespace {

using namespace playmode_test;

// Frames of the recording in the order they were written.
std::vector<ParseLog::Entry> Written(const fixtures::v30::Recording &recording) {
  std::vector<ParseLog::Entry> frames;
  for (const auto &written : recording.frames) {
    const auto &f = written.frame;
    frames.push_back({f.kind == 0 ? FRAME_TYPE_AUDIO : f.kind + 1, f.kind == 0 ? 0 : f.frameNumber, f.kind == 0 ? 0 : f.timeStamp});
  }
  return frames;
}

void ExpectSameFrames(const std::vector<ParseLog::Entry> &got, const std::vector<ParseLog::Entry> &expected) {
  ASSERT_LE(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, expected[i].type);
    if (got[i].type != FRAME_TYPE_AUDIO) {
      EXPECT_EQ(got[i].number, expected[i].number);
      EXPECT_EQ(got[i].timeStamp, expected[i].timeStamp);
    }
  }
}

struct Queries {
  std::atomic<int> answered{0};
  std::atomic<LONG> command{1};
  static void OnParse(PLAY_HANDLE handle, const STREAM_FRAME *, void *context) {
    auto *self = static_cast<Queries *>(context);
    CBasePlayMode *player = EnterPlayHandle(handle);
    if (player == nullptr) return;
    // Queries and controls from inside the loop's callback do not deadlock;
    // a play command waits to be carried out until the callback returns.
    DWORD state = 0, length = 4;
    const DWORD volume = 77, pause = PLAY_COMMAND_PAUSE;
    if (player->GetAttribute(PLAY_ATTR_STATE, &state, &length) == 0 &&
        player->SetControl(PLAY_CONTROL_VOLUME, &volume, 4) == 0) {
      ++self->answered;
    }
    self->command = player->SetControl(PLAY_CONTROL_PLAY_STATE, &pause, 4);
    LeavePlayHandle(handle);
  }
};

TEST(PlayLoop, PlaysEveryFrameOfAStreamInOrder) {
  const auto &recording = Recording(36, true);
  Player<> player = OpenParseOnly(recording.bytes);
  ASSERT_TRUE(player);
  ParseLog log;
  log.Register(player.get());
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STATE), PLAY_STATE_PLAY);
  PushInChunks(player.get(), recording.bytes);
  const size_t expected = recording.frames.size();
  ASSERT_TRUE(log.WaitFor(expected)) << log.Size();
  ExpectSameFrames(log.frames, Written(recording));
  // 36 frames 40 ms apart: the window closed at the key frame 30, 1200 ms on.
  EXPECT_FLOAT_EQ(Float(player.get(), PLAY_ATTR_VIDEO_FRAME_RATE), 25.0f);
  EXPECT_FLOAT_EQ(Float(player.get(), PLAY_ATTR_AUDIO_FRAME_RATE), 25.0f);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_KEY_FRAME_DISTANCE), 6u);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_KEY_FRAME_INTERVAL), 240u);
  EXPECT_GT(Float(player.get(), PLAY_ATTR_VIDEO_BITRATE), 0.0f);
  ULONGLONG bytes = 0;
  for (size_t i = 0; i < expected; ++i) bytes += recording.frames[i].headerLength + recording.frames[i].frame.payload.size();
  EXPECT_EQ(Quad(player.get(), PLAY_ATTR_PLAY_DATA_SIZE), bytes);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_BUFFERED_FRAME_COUNT), 0u);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PAUSE), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 35u);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_DURATION), 35u * 40);
}

// Devices hand live data over in pieces of any size, down to a byte a call,
// while the loop plays what came before. An input that finds a run of the
// loop already queued queues none of its own; whatever comes once that run
// has started is played all the same.
TEST(PlayLoop, PlaysEveryFrameWhateverTheSizeOfThePiecesItIsFedIn) {
  const auto &recording = Recording(36, true);
  for (const size_t piece : {size_t(1), size_t(188), size_t(1500), size_t(65536)}) {
    SCOPED_TRACE(piece);
    Player<> player = OpenParseOnly(recording.bytes);
    ASSERT_TRUE(player);
    ParseLog log;
    log.Register(player.get());
    ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
    for (size_t at = 0; at < recording.bytes.size(); at += piece) {
      const DWORD length = DWORD(std::min(piece, recording.bytes.size() - at));
      ASSERT_GE(player->InputData(recording.bytes.data() + at, length), 0) << "at byte " << at;
    }
    ASSERT_TRUE(log.WaitFor(recording.frames.size())) << log.Size();
    ExpectSameFrames(log.frames, Written(recording));
  }
}

TEST(PlayLoop, CallbacksOfTheLoopMayQueryAndControlTheirPlayer) {
  const auto &recording = Recording();
  Player<> player = OpenParseOnly(recording.bytes);
  ASSERT_TRUE(player);
  Queries queries;
  const PLAY_CALLBACK_DESC desc = Callback(&Queries::OnParse, &queries);
  ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_STREAM_PARSE, &desc, sizeof(desc)), 0);
  PushInChunks(player.get(), recording.bytes);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
  // The pause may be carried out before the callback has stored its answer.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return Word(player.get(), PLAY_ATTR_STATE) == PLAY_STATE_PAUSE && queries.command.load() != 1;
  }));
  EXPECT_GE(queries.answered.load(), 1);
  // The pause asked for on the loop's own thread was taken and carried out.
  EXPECT_EQ(queries.command.load(), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STATE), PLAY_STATE_PAUSE);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_VOLUME), 77u);
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_STOP), 0);
}

// Pauses from inside the loop's first parse callback and waits there until
// the pause has begun.
struct PauseFromCallback {
  enum Outcome { kWaiting, kBegun, kGaveUp };
  CBasePlayMode *player = nullptr;
  std::atomic<bool> asked{false};
  std::atomic<LONG> answer{1};
  std::atomic<Outcome> outcome{kWaiting};
  static void OnParse(PLAY_HANDLE, const STREAM_FRAME *, void *context) {
    auto *self = static_cast<PauseFromCallback *>(context);
    if (self->asked.exchange(true)) return;
    self->answer = SetWord(self->player, PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PAUSE);
    const bool begun = testsupport::WaitUntil([&] { return Word(self->player, PLAY_ATTR_STATE) == PLAY_STATE_PAUSE; });
    self->outcome = begun ? kBegun : kGaveUp;
  }
};

TEST(PlayLoop, ACommandFromALoopCallbackIsTakenUpWhileTheLoopIsStillBusy) {
  // The run that raised the callback stays in the loop while the callback
  // waits: the command is taken up by a run of its own, which the run still
  // under way must not hold back.
  const auto &recording = Recording();
  Player<> player = OpenParseOnly(recording.bytes);
  ASSERT_TRUE(player);
  PauseFromCallback pause;
  pause.player = player.get();
  const PLAY_CALLBACK_DESC desc = Callback(&PauseFromCallback::OnParse, &pause);
  ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_STREAM_PARSE, &desc, sizeof(desc)), 0);
  PushInChunks(player.get(), recording.bytes);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return pause.outcome.load() != PauseFromCallback::kWaiting; }));
  EXPECT_EQ(pause.answer.load(), 0);
  EXPECT_EQ(pause.outcome.load(), PauseFromCallback::kBegun);
}

TEST(PlayLoop, StreamWaitsForItsFirstKeyFrame) {
  const auto &recording = Recording();
  Player<> player = OpenParseOnly(recording.bytes);
  ASSERT_TRUE(player);
  ParseLog log;
  log.Register(player.get());
  // Join the stream at its second frame: the P frames before the next key
  // frame are taken and dropped, play starts at frame 6.
  std::vector<uint8_t> joined(recording.frames[1].position + recording.bytes.begin(), recording.bytes.end());
  PushInChunks(player.get(), joined);
  EXPECT_EQ(player->StepOneFrame(), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 0u);
  EXPECT_EQ(player->StepOneFrame(), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 1u);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_DURATION), 40u);
  ASSERT_GE(log.frames.size(), 7u);
  EXPECT_EQ(log.frames[5].number, 6u);
  EXPECT_EQ(log.frames[5].type, FRAME_TYPE_I);
}

TEST(PlayLoop, InputIsRefusedPastThreeHundredQueuedFramesWithoutLosingAny) {
  // 320 frames: one recording's frames over and over with running numbers.
  const auto &source = Recording(12);
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 0; i < 320; ++i) {
    fixtures::v30::Frame frame = source.frames[i % 12].frame;
    frame.frameNumber = i;
    frame.timeStamp = 1000 + i * 40;
    frames.push_back(fixtures::v30::FrameBytes(frame));
  }
  Player<> player = OpenParseOnly(source.bytes);
  ASSERT_TRUE(player);
  ParseLog log;
  log.Register(player.get());
  auto push = [&](size_t i) { return player->InputData(frames[i].data(), DWORD(frames[i].size())); };
  size_t accepted = 0;
  LONG answer = 0;
  while (accepted < frames.size() && (answer = push(accepted)) >= 0) ++accepted;
  EXPECT_EQ(answer, PLAY_E_INPUT_FULL);
  EXPECT_EQ(accepted, 301u);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_BUFFERED_FRAME_COUNT), 301u);
  // Each frame taken makes room for the refused bytes again.
  for (; accepted < frames.size(); ++accepted) {
    ASSERT_EQ(player->StepOneFrame(), 0);
    ASSERT_GE(push(accepted), 0) << accepted;
  }
  while (player->StepOneFrame() == 0) {
  }
  ASSERT_EQ(log.Size(), 320u);
  for (uint32_t i = 0; i < 320; ++i) EXPECT_EQ(log.frames[i].number, i);
}

struct ThresholdLog {
  std::vector<DWORD> counts;
  static void OnLow(PLAY_HANDLE, DWORD queued, void *context) { static_cast<ThresholdLog *>(context)->counts.push_back(queued); }
};

TEST(PlayLoop, BufferAlmostEmptyReportsTheFramesLeftBelowTheThreshold) {
  const auto &recording = Recording(12);
  Player<> player = OpenParseOnly(recording.bytes);
  ASSERT_TRUE(player);
  ThresholdLog low;
  const PLAY_CALLBACK_DESC desc = Callback(&ThresholdLog::OnLow, &low, 5);
  ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_BUFFER_ALMOST_EMPTY, &desc, sizeof(desc)), 0);
  PushInChunks(player.get(), recording.bytes);
  while (player->StepOneFrame() == 0) {
  }
  // 12 frames queued: the callback fires once 4 or fewer are left.
  EXPECT_EQ(low.counts, (std::vector<DWORD>{4, 3, 2, 1, 0}));
}

TEST(PlayState, CommandsMoveBetweenStates) {
  Player<> player = OpenStream(Recording().bytes);
  ASSERT_TRUE(player);
  struct Step {
    DWORD command;
    LONG answer;
    DWORD state;
  };
  const Step steps[] = {
      {PLAY_COMMAND_PAUSE, 0, PLAY_STATE_PAUSE},        {PLAY_COMMAND_PAUSE, 0, PLAY_STATE_PAUSE},
      {PLAY_COMMAND_PLAY, 0, PLAY_STATE_PLAY},          {PLAY_COMMAND_PLAY, 0, PLAY_STATE_PLAY},
      {PLAY_COMMAND_PAUSE, 0, PLAY_STATE_PAUSE},        {PLAY_COMMAND_STOP, 0, PLAY_STATE_STOP},
      {PLAY_COMMAND_PLAY_BACKWARD, PLAY_E_OTHER_FORMAT, PLAY_STATE_STOP},
      {0, PLAY_E_UNSUPPORTED, PLAY_STATE_STOP},         {PLAY_COMMAND_PLAY, 0, PLAY_STATE_PLAY},
      {PLAY_COMMAND_STOP, 0, PLAY_STATE_STOP},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.command);
    EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, s.command), s.answer);
    EXPECT_EQ(Word(player.get(), PLAY_ATTR_STATE), s.state);
  }
  DWORD command = PLAY_COMMAND_PLAY;
  EXPECT_EQ(player->SetControl(PLAY_CONTROL_PLAY_STATE, &command, 3), PLAY_E_BAD_SIZE);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_PULL_MODE), 0);
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), PLAY_E_UNSUPPORTED);
}

TEST(PlayState, StreamSeeksOnlyStepToTheNextFrame) {
  const auto &recording = Recording();
  Player<> player = OpenParseOnly(recording.bytes);
  ASSERT_TRUE(player);
  PushInChunks(player.get(), recording.bytes);
  const float ratio = 0.5f;
  EXPECT_EQ(player->Seek(PLAY_SEEK_BY_RATIO, &ratio, 4), PLAY_E_UNSUPPORTED);  // stopped
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PAUSE), 0);
  ASSERT_EQ(player->StepOneFrame(), 0);
  ASSERT_EQ(player->StepOneFrame(), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 1u);
  EXPECT_EQ(player->Seek(PLAY_SEEK_BY_RATIO, &ratio, 4), 0);
  DWORD index = 5;
  EXPECT_EQ(player->Seek(PLAY_SEEK_BY_INDEX, &index, 4), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 1u);
  index = 2;
  EXPECT_EQ(player->Seek(PLAY_SEEK_BY_INDEX, &index, 4), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 2u);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STATE), PLAY_STATE_PAUSE);
}

TEST(PullMode, HandsOutEveryFrameOnceAndTakesOnlyItsOwnRecordsBack) {
  const auto &recording = Recording(12, true);
  Player<> player = OpenStream(recording.bytes);
  ASSERT_TRUE(player);
  PLAY_DECODE_FRAME *frame = nullptr;
  EXPECT_EQ(player->GetDecodeFrame(0, &frame), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(player->FreeDecodeFrame(frame), PLAY_E_UNSUPPORTED);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_PULL_MODE), 0);
  EXPECT_EQ(player->GetDecodeFrame(0, &frame), PLAY_E_END);
  EXPECT_EQ(player->GetDecodeFrame(0, nullptr), PLAY_E_NULL_POINTER);
  PushInChunks(player.get(), recording.bytes);
  std::vector<PLAY_DECODE_FRAME *> pulled;
  std::vector<ParseLog::Entry> got;
  while (player->GetDecodeFrame(0, &frame) == 0) {
    pulled.push_back(frame);
    got.push_back({frame->pFrame->dwFrameType, frame->pFrame->dwFrameNumber, frame->pFrame->dwTimeStamp});
    EXPECT_EQ(frame->dwDuration, 0u);
    EXPECT_EQ(frame->dwInterval, 0u);
    EXPECT_EQ(frame->stPicture.pBuffer, nullptr);
  }
  EXPECT_EQ(got.size(), recording.frames.size());
  ExpectSameFrames(got, Written(recording));
  EXPECT_EQ(player->GetDecodeFrame(0, &frame), PLAY_E_END);
  PLAY_DECODE_FRAME foreign{};
  EXPECT_EQ(player->FreeDecodeFrame(&foreign), PLAY_E_INVALID_ARG);
  EXPECT_EQ(player->FreeDecodeFrame(nullptr), PLAY_E_INVALID_ARG);
  ASSERT_GE(pulled.size(), 4u);
  EXPECT_EQ(player->FreeDecodeFrame(pulled[0]), 0);
  EXPECT_EQ(player->FreeDecodeFrame(pulled[0]), PLAY_E_INVALID_ARG);  // freed twice
  EXPECT_EQ(player->FreeDecodeFrame(pulled[1]), 0);
  // The rest are still the caller's when the player goes; closing takes them back.
}

// Exposes the timing step of the render path.
class TimingProbe : public CStreamMode {
 public:
  using CStreamMode::ComputeTiming;
};

STREAM_FRAME VideoFrameAt(DWORD number, DWORD timeStamp) {
  STREAM_FRAME frame{};
  frame.dwSize = sizeof(frame);
  frame.dwFrameType = FRAME_TYPE_P;
  frame.dwCodec = VIDEO_CODEC_H264;
  frame.dwFrameNumber = number;
  frame.dwTimeStamp = timeStamp;
  return frame;
}

std::pair<DWORD, DWORD> TimingOf(TimingProbe *player, DWORD number, DWORD timeStamp) {
  STREAM_FRAME parsed = VideoFrameAt(number, timeStamp);
  PLAY_DECODE_FRAME frame{};
  frame.pFrame = &parsed;
  EXPECT_EQ(player->ComputeTiming(&frame), 0);
  return {frame.dwDuration, frame.dwInterval};
}

// Pulls the whole recording so the player has measured its frame rate and
// shown its last frame (number 35, time stamp 1000 + 35 x 40).
Player<TimingProbe> MeasuredPlayer(float speed) {
  const auto &recording = Recording();
  Player<TimingProbe> player = OpenStream<TimingProbe>(recording.bytes);
  if (!player) return player;
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_PULL_MODE), 0);
  EXPECT_EQ(SetSpeed(player.get(), speed), 0);
  PushInChunks(player.get(), recording.bytes);
  PLAY_DECODE_FRAME *frame = nullptr;
  while (player->GetDecodeFrame(0, &frame) == 0) EXPECT_EQ(player->FreeDecodeFrame(frame), 0);
  EXPECT_FLOAT_EQ(Float(player.get(), PLAY_ATTR_VIDEO_FRAME_RATE), 25.0f);
  return player;
}

TEST(Timing, IntervalsFollowTheMeasuredRateAndFallBackToTimeStampGaps) {
  const DWORD last = 35, lastStamp = 1000 + 35 * 40;
  Player<TimingProbe> doubled = MeasuredPlayer(2.0f);
  ASSERT_TRUE(doubled);
  struct Case {
    const char *what;
    DWORD number, timeStamp;
    DWORD duration, interval;
  };
  const Case cases[] = {
      {"next frame at 25 fps, speed 2", last + 1, lastStamp + 40, 40, 20000},
      {"jump of 7 frames, 280 ms", last + 7, lastStamp + 280, 280, 140000},
      {"same time stamp", last + 2, lastStamp, 1, 500},
      {"20 s later", last + 2, lastStamp + 20000, 10000, 5000000},
      {"time stamp going back", last + 2, lastStamp - 40, 10000, 5000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TimingOf(doubled.get(), c.number, c.timeStamp), std::make_pair(c.duration, c.interval));
  }
  Player<TimingProbe> fresh = OpenStream<TimingProbe>(Recording().bytes);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(TimingOf(fresh.get(), 0, 1000), std::make_pair(40u, 40000u));  // nothing shown yet, no rate
  ASSERT_EQ(SetSpeed(fresh.get(), 1.0f / 64), 0);
  EXPECT_EQ(TimingOf(fresh.get(), 0, 1000), std::make_pair(40u, 2560000u));
}

TEST(Timing, ChangingTheSpeedClearsTheMeasuredRate) {
  Player<TimingProbe> player = MeasuredPlayer(1.0f);
  ASSERT_TRUE(player);
  ASSERT_EQ(SetSpeed(player.get(), 4.0f), 0);
  EXPECT_EQ(Float(player.get(), PLAY_ATTR_VIDEO_FRAME_RATE), 0.0f);
  // Without a rate the successor falls back to its 40 ms gap at the new speed.
  EXPECT_EQ(TimingOf(player.get(), 36, 1000 + 36 * 40), std::make_pair(40u, 10000u));
}

}  // namespace
