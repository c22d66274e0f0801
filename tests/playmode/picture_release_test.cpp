// A full display queue holds a player up until the display hands a picture
// back. A seek on the caller's thread then waits for that hand-back, blocked
// in a wait; the play loop, showing the pictures a decoder still held at the
// end of the file, leaves and is called back by it. Neither tries again on a
// timer meanwhile. A display stand-in keeps the pictures and hands them back
// only when the test says so.
#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "korvex/foundation/buffer_pool.h"
#include "platform/kernel/kernel.h"
#include "tests/playmode/file_support.h"
#include "tests/support/periodic_runs.h"
#include "tests/support/wait_until.h"

namespace playmode_test {
namespace {

// Takes pictures until `room` are held, then refuses them as a full display
// queue does; HandBackOne gives the oldest back through the player's release
// callback, as the display does once a picture has had its time.
class HeldDisplayPlayer : public CFileMode {
 public:
  explicit HeldDisplayPlayer(size_t room) : room_(room) {}
  ~HeldDisplayPlayer() override {
    Close();
    for (const VIDEO_PICTURE &picture : held_) BufferPoolFree(picture.pBuffer, picture.dwBufferSize);
  }

  void HandBackOne() {
    VIDEO_PICTURE picture{};
    {
      std::lock_guard<std::mutex> guard(lock_);
      ASSERT_FALSE(held_.empty());
      picture = held_.front();
      held_.pop_front();
    }
    DisplayReleaseCallback(nullptr, &picture, this);
  }
  std::vector<DWORD> Shown() {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
  }
  size_t Refused() {
    std::lock_guard<std::mutex> guard(lock_);
    return refused_;
  }

 protected:
  LONG DisplayPicture(PLAY_DECODE_FRAME *frame) override {
    if (frame->stPicture.pBuffer == nullptr) return 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (held_.size() >= room_) {
      ++refused_;
      return PLAY_E_BUSY;
    }
    held_.push_back(frame->stPicture);
    shown_.push_back(frame->pFrame->dwFrameNumber);
    frame->stPicture.pBuffer = nullptr;
    frame->stPicture.dwBufferSize = 0;
    return 0;
  }

 private:
  const size_t room_;
  std::mutex lock_;
  std::deque<VIDEO_PICTURE> held_;
  std::vector<DWORD> shown_;  // frame numbers of the pictures taken, in order
  size_t refused_ = 0;
};

Player<HeldDisplayPlayer> OpenHeld(const RecordingFile &file, FileEvents *events, size_t room, DWORD noIndex) {
  const std::u16string path = file.Wide();
  const PLAY_CREATE_PARAM param = FileParam(path, noIndex);
  Player<HeldDisplayPlayer> player(new HeldDisplayPlayer(room));
  EXPECT_EQ(player->Open(&param), 0);
  events->Register(player.get());
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, kDecodeOnly), 0);
  if (noIndex == 0) {
    EXPECT_TRUE(events->WaitIndex());
  }
  return player;
}

DWORD Position(CBasePlayMode *player) { return Word(player, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX); }

TEST(PictureRelease, ASeekWaitsBlockedForAPictureToComeBackAndShowsItsTarget) {
  const FileSample sample = V30Sample(36);
  RecordingFile file("release-seek", sample.bytes);
  FileEvents events;
  Player<HeldDisplayPlayer> player = OpenHeld(file, &events, 1, 0);
  ASSERT_TRUE(player);
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PAUSE), 0);
  ASSERT_EQ(SeekTo(player.get(), PLAY_SEEK_BY_INDEX, 3), 0);  // the display is full from now on
  ASSERT_EQ(player->Shown().size(), 1u);
  struct Case {
    const char *what;
    DWORD type;
    DWORD value;
  };
  float half = 0.5f;
  DWORD halfBits = 0;
  std::memcpy(&halfBits, &half, sizeof(half));
  const Case cases[] = {
      {"by frame, inside a group", PLAY_SEEK_BY_INDEX, 10},
      {"by frame, the next one (a single step)", PLAY_SEEK_BY_INDEX, 11},
      {"by time", PLAY_SEEK_BY_TIME, 1000},
      {"by ratio", PLAY_SEEK_BY_RATIO, halfBits},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t refused = player->Refused();
    std::atomic<DWORD> seeker{0};
    std::future<LONG> sought = std::async(std::launch::async, [&] {
      seeker = GetCurrentThreadId();
      return SeekTo(player.get(), c.type, c.value);
    });
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return player->Refused() > refused && platform::IsThreadBlockedInWait(seeker); }));
    // Refused once, then waiting: nothing tries again while no picture is back.
    EXPECT_EQ(player->Refused(), refused + 1);
    EXPECT_EQ(sought.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    player->HandBackOne();
    ASSERT_EQ(sought.wait_for(testsupport::kHangLimit), std::future_status::ready);
    EXPECT_EQ(sought.get(), 0);
    // The picture shown is the one the seek landed on.
    EXPECT_EQ(player->Shown().back() - sample.video.front(), Position(player.get()));
  }
}

TEST(PictureRelease, TheEndOfFileDrainGoesOnAsPicturesComeBackWithoutHoldingTheLoop) {
  // Without an index the file ends when reading does, with the last pictures
  // still inside a frame-threaded decoder: they are shown first, then the
  // end is reported. Room for all pictures but the last makes the display
  // full exactly while those are shown.
  const FileSample sample = V30Sample(24);
  RecordingFile file("release-drain", sample.bytes);
  FileEvents events;
  Player<HeldDisplayPlayer> player = OpenHeld(file, &events, sample.video.size() - 1, 1);
  ASSERT_TRUE(player);
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return player->Refused() > 0; }));
  EXPECT_EQ(player->Shown().size(), sample.video.size() - 1);
  EXPECT_EQ(events.Read([&] { return events.ended; }), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_ENDED), 0u);
  // The loop has left: only the play timer, every 300 ms, brings it back to
  // be refused again while nothing is handed back. A quarter of a second
  // gives retries that should not come the time to come; a busy machine may
  // make it longer, and then more ticks may come.
  const auto since = std::chrono::steady_clock::now();
  const size_t refused = player->Refused();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_LE(player->Refused(),
            refused + testsupport::MostPeriodicRuns(since, std::chrono::steady_clock::now(), std::chrono::milliseconds(300)));
  // A pause is answered with the picture still waiting, and play goes on
  // where it was.
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PAUSE), 0);
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
  EXPECT_EQ(player->Shown().size(), sample.video.size() - 1);
  player->HandBackOne();
  ASSERT_TRUE(events.WaitEnded());
  EXPECT_EQ(player->Shown(), sample.video);
  EXPECT_EQ(events.Read([&] { return events.ended; }), 1);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_ENDED), 1u);
}

}  // namespace
}  // namespace playmode_test
