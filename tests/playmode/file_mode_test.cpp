// File players over recordings of every format: play to the end, the
// key-frame index, seeks, single steps both ways, backward play, whole-file
// recordings and the refusals.
#include <algorithm>
#include <thread>

#include "tests/playmode/file_support.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace playmode_test {
namespace {

std::vector<DWORD> Reversed(std::vector<DWORD> numbers) {
  std::reverse(numbers.begin(), numbers.end());
  return numbers;
}

DWORD Index(CBasePlayMode *player) { return Word(player, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX); }

TEST(FilePlay, EveryFormatPlaysEachFrameOnceToTheEndAtEverySpeed) {
  for (const FileSample &sample : EveryFormat()) {
    RecordingFile file(sample.name, sample.bytes);
    for (const float speed : {1.0f / 64.0f, 1.0f, 64.0f}) {
      SCOPED_TRACE(sample.name + " at speed " + std::to_string(speed));
      FileEvents events;
      Player<CFileMode> player = OpenIndexed(file, &events);
      ASSERT_TRUE(player);
      ASSERT_EQ(SetSpeed(player.get(), speed), 0);
      EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_VIDEO_FRAME_COUNT), sample.video.back() - sample.video.front() + 1);
      ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
      ASSERT_TRUE(events.WaitEnded());
      EXPECT_EQ(events.Read([&] { return events.parsedVideo; }), sample.video);
      if (sample.decodable) {
        // Pictures a decoder still held at the end are delivered too. A
        // decoder that holds the first key frame back is given it again
        // (the player's key-frame retry), which may add one picture.
        const size_t pictures = events.Read([&] { return events.pictures.size(); });
        EXPECT_GE(pictures, sample.video.size());
        EXPECT_LE(pictures, sample.video.size() + 1);
      }
      EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_ENDED), 1u);
      EXPECT_EQ(Quad(player.get(), PLAY_ATTR_PLAY_DATA_SIZE), sample.bytes.size());
      EXPECT_EQ(Index(player.get()), sample.video.back() - sample.video.front());
      // The loop idles at the end: stopping it leaves one end reported.
      ASSERT_EQ(Command(player.get(), PLAY_COMMAND_STOP), 0);
      EXPECT_EQ(events.Read([&] { return events.ended; }), 1);
      EXPECT_EQ(events.Read([&] { return events.indexCompleted; }), 1);
      EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_ENDED), 0u);
    }
  }
}

TEST(FilePlay, PlaysAgainFromTheStartAfterStop) {
  const FileSample sample = V30Sample(24);
  RecordingFile file("again", sample.bytes);
  FileEvents events;
  Player<CFileMode> player = OpenIndexed(file, &events);
  ASSERT_TRUE(player);
  for (int run = 1; run <= 2; ++run) {
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
    ASSERT_TRUE(events.WaitEnded(run));
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_STOP), 0);
  }
  std::vector<DWORD> twice = sample.video;
  twice.insert(twice.end(), sample.video.begin(), sample.video.end());
  EXPECT_EQ(events.Read([&] { return events.parsedVideo; }), twice);
}

TEST(FileIndex, CompletesOnceWithDurationCountAndMeasuredRate) {
  const FileSample sample = V30Sample(60);
  RecordingFile file("index", sample.bytes);
  Player<CFileMode> player = OpenFilePlayer(file.Wide());
  ASSERT_TRUE(player);
  // Key frames 2.4 s apart in the first and second half: 25 frames a second.
  EXPECT_FLOAT_EQ(Float(player.get(), PLAY_ATTR_VIDEO_FRAME_RATE), 25.0f);
  FileEvents events;
  events.Register(player.get());
  // On a loaded machine the index may be complete before the registration,
  // which then fires on this thread: which thread ran it is not checked here.
  ASSERT_TRUE(events.WaitIndex());
  EXPECT_EQ(player->FileIndexState(), DWORD(FILE_INDEX_COMPLETE));
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_INDEX_COMPLETED), 1u);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_DURATION), 59u * 40u);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_VIDEO_FRAME_COUNT), 60u);
  // A registration after completion fires at once, on the registering thread.
  FileEvents late;
  const PLAY_CALLBACK_DESC index = Callback(&FileEvents::OnIndex, &late);
  ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_FILE_INDEX_COMPLETED, &index, sizeof(index)), 0);
  EXPECT_EQ(late.indexCompleted, 1);
  EXPECT_EQ(late.indexThread, std::this_thread::get_id());
  EXPECT_EQ(events.Read([&] { return events.indexCompleted; }), 1);
}

TEST(FileIndex, WithoutIndexPlaysToTheLastByteAndRefusesIndexedWork) {
  const FileSample sample = V30Sample(24);
  RecordingFile file("noindex", sample.bytes);
  Player<CFileMode> player = OpenFilePlayer(file.Wide(), 1);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->FileIndexState(), DWORD(FILE_INDEX_NONE));
  FileEvents events;
  events.Register(player.get());
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, kDecodeOnly), 0);
  EXPECT_EQ(Command(player.get(), PLAY_COMMAND_PLAY_BACKWARD), PLAY_E_INDEX_NOT_READY);
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PAUSE), 0);
  EXPECT_EQ(SeekTo(player.get(), PLAY_SEEK_BY_TIME, 200), PLAY_E_INDEX_NOT_READY);
  // The next frame needs no index: the first key frame read is the reference.
  ASSERT_EQ(player->StepOneFrame(), 0);
  EXPECT_EQ(SeekTo(player.get(), PLAY_SEEK_BY_INDEX, 1), 0);
  EXPECT_EQ(Index(player.get()), 1u);
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(events.WaitEnded());
  EXPECT_EQ(events.Read([&] { return events.parsedVideo; }), sample.video);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_INDEX_COMPLETED), 0u);
  EXPECT_EQ(events.Read([&] { return events.indexCompleted; }), 0);
}

TEST(FileIndex, BackwardPlayFindsKeyFramesTheIndexRenumbered) {
  // The third GOP repeats the numbers and stamps of the second: its key frame
  // is entered as the one before plus 1.
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.frames = 18;
  recipe.video.gop = 6;
  fixtures::v30::Recording recording = fixtures::v30::MakeRecording(recipe);
  std::vector<uint8_t> bytes = fixtures::v30::Head();
  std::vector<DWORD> numbers;
  for (size_t i = 0; i < recording.frames.size(); ++i) {
    fixtures::v30::Frame frame = recording.frames[i].frame;
    if (i >= 12) {
      frame.frameNumber -= 6;
      frame.timeStamp -= 240;
    }
    numbers.push_back(frame.frameNumber);
    const std::vector<uint8_t> written = fixtures::v30::FrameBytes(frame);
    bytes.insert(bytes.end(), written.begin(), written.end());
  }
  RecordingFile file("repeat", bytes);
  FileEvents events;
  Player<CFileMode> player = OpenIndexed(file, &events);
  ASSERT_TRUE(player);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_VIDEO_FRAME_COUNT), 12u);
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY_BACKWARD), 0);
  ASSERT_TRUE(events.WaitEnded());
  EXPECT_EQ(events.Read([&] { return events.pictures; }), Reversed(numbers));
}

// Seeks on a paused player of 60 frames (key frames every 6, 40 ms apart).
TEST(FileSeek, LandsOnTheTargetByTimeIndexAndRatio) {
  const FileSample sample = V30Sample(60);
  RecordingFile file("seek", sample.bytes);
  FileEvents events;
  Player<CFileMode> player = OpenIndexed(file, &events);
  ASSERT_TRUE(player);
  EXPECT_EQ(SeekTo(player.get(), PLAY_SEEK_BY_TIME, 0), PLAY_E_UNSUPPORTED);  // stopped
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PAUSE), 0);
  struct Case {
    DWORD type;
    DWORD value;
    DWORD frame;
  };
  const Case cases[] = {
      {PLAY_SEEK_BY_TIME, 0, 0},     {PLAY_SEEK_BY_TIME, 400, 10},  {PLAY_SEEK_BY_TIME, 410, 11},
      {PLAY_SEEK_BY_TIME, 2360, 59}, {PLAY_SEEK_BY_INDEX, 17, 17},  {PLAY_SEEK_BY_INDEX, 18, 18},
      {PLAY_SEEK_BY_INDEX, 19, 19},  {PLAY_SEEK_BY_INDEX, 3, 3},    {PLAY_SEEK_BY_INDEX, 0, 0},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE("type " + std::to_string(test.type) + " value " + std::to_string(test.value));
    EXPECT_EQ(SeekTo(player.get(), test.type, test.value), 0);
    EXPECT_EQ(Index(player.get()), test.frame);
    EXPECT_EQ(events.Read([&] { return events.pictures.back(); }) - sample.video.front(), test.frame);
    EXPECT_EQ(Word(player.get(), PLAY_ATTR_STATE), PLAY_STATE_PAUSE);
  }
  // By ratio: the first key frame at or after that share of the file.
  const float ratio = 0.5f;
  ASSERT_EQ(player->Seek(PLAY_SEEK_BY_RATIO, &ratio, sizeof(ratio)), 0);
  const DWORD shown = Index(player.get());
  EXPECT_EQ(shown % 6, 0u);
  EXPECT_GE(Quad(player.get(), PLAY_ATTR_PLAY_DATA_SIZE), sample.bytes.size() / 2);
  EXPECT_GT(shown, 20u);
  EXPECT_LT(shown, 40u);
  // Playing on from a seek target takes the frames after it in order.
  const size_t before = events.Read([&] { return events.parsedVideo.size(); });
  const int endedBefore = events.Read([&] { return events.ended; });
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(events.WaitEnded(endedBefore + 1));
  const std::vector<DWORD> parsed = events.Read([&] { return events.parsedVideo; });
  const std::vector<DWORD> rest(parsed.begin() + long(before), parsed.end());
  EXPECT_EQ(rest, std::vector<DWORD>(sample.video.begin() + shown + 1, sample.video.end()));
  // Seeking to the last frame ends the file again; to another frame clears the end.
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PAUSE), 0);
  EXPECT_EQ(SeekTo(player.get(), PLAY_SEEK_BY_INDEX, 59), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_ENDED), 1u);
  EXPECT_EQ(SeekTo(player.get(), PLAY_SEEK_BY_INDEX, 30), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_ENDED), 0u);
  EXPECT_EQ(SeekTo(player.get(), 4, 0), PLAY_E_UNSUPPORTED);
}

TEST(FileSteps, StepForwardThenBackward) {
  const FileSample sample = V30Sample(60);
  RecordingFile file("steps", sample.bytes);
  FileEvents events;
  Player<CFileMode> player = OpenIndexed(file, &events);
  ASSERT_TRUE(player);
  for (DWORD expected = 0; expected < 8; ++expected) {
    ASSERT_EQ(player->StepOneFrame(), 0);
    EXPECT_EQ(Index(player.get()), expected);
  }
  // Backward play started and paused at once (its first picture holds the
  // loop until the pause, so it cannot run far); steps then go back one
  // frame each, across GOP boundaries.
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PAUSE), 0);
  ASSERT_EQ(SeekTo(player.get(), PLAY_SEEK_BY_INDEX, 50), 0);
  events.holdWhilePlaying = true;
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY_BACKWARD), 0);
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PAUSE), 0);
  events.holdWhilePlaying = false;
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_BACKWARD), 1u);
  DWORD at = Index(player.get());
  ASSERT_GT(at, 12u);
  for (int step = 0; step < 10; ++step) {
    ASSERT_EQ(player->StepOneFrame(), 0);
    EXPECT_EQ(Index(player.get()), --at);
    EXPECT_EQ(events.Read([&] { return events.pictures.back(); }) - sample.video.front(), at);
  }
  // While backward, a seek to the frame before is one step back.
  EXPECT_EQ(SeekTo(player.get(), PLAY_SEEK_BY_INDEX, at - 1), 0);
  EXPECT_EQ(Index(player.get()), at - 1);
  // Play turns forward again at the frame shown.
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_BACKWARD), 0u);
  ASSERT_TRUE(events.WaitEnded());
}

TEST(FileBackward, ShowsEveryGopReversedFromTheEndToFrameZero) {
  for (const int gop : {6, 25}) {
    SCOPED_TRACE("gop " + std::to_string(gop));
    const FileSample sample = V30Sample(60, gop);
    RecordingFile file("backward", sample.bytes);
    FileEvents events;
    Player<CFileMode> player = OpenIndexed(file, &events);
    ASSERT_TRUE(player);
    // From frame 0 backward play starts at the last frame.
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY_BACKWARD), 0);
    ASSERT_TRUE(events.WaitEnded());
    EXPECT_EQ(events.Read([&] { return events.pictures; }), Reversed(sample.video));
    EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_ENDED), 1u);
    EXPECT_EQ(Index(player.get()), 0u);
    EXPECT_EQ(Quad(player.get(), PLAY_ATTR_PLAY_DATA_SIZE), 0u);
    // No sound is decoded or played backward.
    ADEC_STATUS status{};
    DWORD length = sizeof(status);
    ASSERT_EQ(player->GetAttribute(PLAY_ATTR_ADEC_STATUS, &status, &length), 0);
    EXPECT_EQ(status.dwSize, 0u);
    // Backward again from the start restarts at the end.
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY_BACKWARD), 0);
    ASSERT_TRUE(events.WaitEnded(2));
    EXPECT_EQ(events.Read([&] { return events.pictures.size(); }), 2 * sample.video.size());
    // Play after the start was reached turns forward at frame 0.
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
    ASSERT_TRUE(events.WaitEnded(3));
    EXPECT_EQ(events.Read([&] { return events.pictures.size(); }), 3 * sample.video.size());
  }
}

TEST(FileRook, OpensWithACompleteIndexPlaysAndSeeks) {
  const fixtures::FormatRecording recording = fixtures::rook::MakeRecording(40, 5);
  const FileSample sample = FromRecorded("rook", recording, false);
  RecordingFile file("rook", sample.bytes);
  for (const DWORD noIndex : {0u, 1u}) {
    Player<CFileMode> player = OpenFilePlayer(file.Wide(), noIndex);
    ASSERT_TRUE(player);
    EXPECT_NE(dynamic_cast<CFileModeRook *>(player.get()), nullptr);
    EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_INDEX_COMPLETED), 1u);
    EXPECT_FLOAT_EQ(Float(player.get(), PLAY_ATTR_VIDEO_FRAME_RATE), 25.0f);
    FileEvents events;
    events.Register(player.get());
    EXPECT_EQ(events.indexCompleted, 1);  // at registration, on this thread
    EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_VIDEO_FRAME_COUNT), 40u);
    ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, 0u), 0);
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
    ASSERT_TRUE(events.WaitEnded());
    EXPECT_EQ(events.Read([&] { return events.parsedVideo; }), sample.video);
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PAUSE), 0);
    const float ratio = 0.5f;
    ASSERT_EQ(player->Seek(PLAY_SEEK_BY_RATIO, &ratio, sizeof(ratio)), 0);
    // The first key frame at or after the middle of the file.
    size_t expected = 0;
    while (recording.frames[expected].frameType != FRAME_TYPE_I ||
           recording.frames[expected].position < sample.bytes.size() / 2) {
      ++expected;
    }
    EXPECT_EQ(Index(player.get()), recording.frames[expected].frameNumber);
    EXPECT_EQ(SeekTo(player.get(), PLAY_SEEK_BY_INDEX, 13), 0);
    EXPECT_EQ(Index(player.get()), 13u);
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY_BACKWARD), 0);
    ASSERT_TRUE(events.WaitEnded(2));
    EXPECT_EQ(Index(player.get()), 0u);
  }
}

TEST(FileOpen, RefusesWhatIsNoRecordingAndStreamOnlyCalls) {
  LONG opened = 0;
  EXPECT_FALSE(OpenFilePlayer(u"/nonexistent/korvex/recording", 0, &opened));
  EXPECT_EQ(opened, PLAY_E_OPEN_FAILED);
  RecordingFile garbage("garbage", std::vector<uint8_t>(5000, 0x5A));
  EXPECT_FALSE(OpenFilePlayer(garbage.Wide(), 0, &opened));
  EXPECT_EQ(opened, PLAY_E_UNSUPPORTED);
  const FileSample sample = V30Sample(12);
  RecordingFile file("refuse", sample.bytes);
  // A stream player does not take a file path, nor a file player a stream.
  PLAY_CREATE_PARAM stream = StreamParam(sample.bytes);
  CFileMode other;
  EXPECT_EQ(other.Open(&stream), PLAY_E_UNSUPPORTED);
  Player<CFileMode> player = OpenFilePlayer(file.Wide());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->InputData(sample.bytes.data(), 64), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_STREAM_MODE, BUFFER_MODE_STREAM), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(player->SetControl(PLAY_CONTROL_RESET_BUFFER, nullptr, 0), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_MODE), PLAY_MODE_FILE);
}

TEST(FileIndex, CloseStopsABuilderUnderWay) {
  RecordingFile file(testing::TempDir() + "korvex-file-" + std::to_string(getpid()) + "-long");
  fixtures::VideoRecipe video;
  video.frames = 12;
  fixtures::v30::WriteLongRecording(file.Path(), 48ull << 20, video);
  for (int round = 0; round < 3; ++round) {
    FileEvents events;
    Player<CFileMode> player = OpenFilePlayer(file.Wide());
    ASSERT_TRUE(player);
    events.Register(player.get());
    // Stopped part-way, the index is not complete, and says so.
    ASSERT_EQ(player->Close(), 0);
    const DWORD state = player->FileIndexState();
    EXPECT_TRUE(state == FILE_INDEX_COMPLETE || state == FILE_INDEX_FAILED) << state;
    EXPECT_EQ(events.Read([&] { return events.indexCompleted; }), state == FILE_INDEX_COMPLETE ? 1 : 0);
    player.reset();  // must neither hang nor touch the player after it is gone
  }
}

}  // namespace
}  // namespace playmode_test
