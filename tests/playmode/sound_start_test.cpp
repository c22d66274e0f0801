// Players whose sound system does not start (its start held, as when SDL's
// audio start waits on a session bus that never answers) still show every
// picture, play on without sound and close at once; once the start answers
// they get their sound. A program of its own: the sound system's state is
// the process's.
#include <array>
#include <memory>

#include "korvex/render/sound_types.h"
#include "tests/playmode/file_support.h"
#include "tests/support/held_sound_start.h"
#include "tests/support/wait_until.h"

namespace playmode_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kWithSound = kDecodeOnly | PLAY_FLAG_SOUND_PLAY;

SOUND_STATUS SoundStatus(CBasePlayMode *player) {
  SOUND_STATUS status{};
  DWORD length = sizeof(status);
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_SOUND_STATUS, &status, &length), 0);
  return status;
}

// Closes and deletes the player on a thread of its own; false when that has
// not ended within `limit` (the player is then left to that thread).
bool ClosesWithin(Player<CFileMode> player, std::chrono::milliseconds limit) {
  auto closed = std::make_shared<std::atomic<bool>>(false);
  std::thread([player = std::move(player), closed]() mutable {
    player.reset();
    closed->store(true);
  }).detach();
  return testsupport::WaitUntil([&] { return closed->load(); }, limit);
}

TEST(SoundStart, PlayersShowEveryPictureAndCloseAtOnceWhileTheStartDoesNotAnswer) {
  testsupport::HeldSoundStart held;
  // A G.711 frame after every picture: each player needs sound from its
  // second frame on.
  const FileSample sample = V30Sample(60);
  RecordingFile file("held-start", sample.bytes);
  std::array<FileEvents, 4> events;
  std::array<Player<CFileMode>, 4> players;
  for (size_t i = 0; i < players.size(); ++i) {
    players[i] = OpenIndexed(file, &events[i], kWithSound);
    ASSERT_TRUE(players[i]);
  }
  for (auto &player : players) ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
  // Two close while their sound is still to come: not held by its start.
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(events[i].WaitUntil([&] { return !events[i].pictures.empty(); }));
    Sleep(200);  // on to its first sound frame
    const auto begun = Clock::now();
    EXPECT_TRUE(ClosesWithin(std::move(players[i]), std::chrono::seconds(10)));
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(1)) << "closing waited for the sound system";
  }
  // The others show every picture and reach the end, unheard: the sound
  // status reads as no output.
  for (size_t i = 2; i < players.size(); ++i) {
    SCOPED_TRACE("player " + std::to_string(i));
    ASSERT_TRUE(events[i].WaitEnded());
    EXPECT_GE(events[i].Read([&] { return events[i].pictures.size(); }), sample.video.size());
    EXPECT_EQ(SoundStatus(players[i].get()).dwSize, 0u);
  }
  // Once the start answers, a player that played on without sound gets it
  // back when it tries again, a while after its last try.
  held.Release();
  CBasePlayMode *player = players[2].get();
  int run = 1;
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] {
        if (SoundStatus(player).dwSize != 0) return true;
        EXPECT_EQ(Command(player, PLAY_COMMAND_STOP), 0);
        EXPECT_EQ(Command(player, PLAY_COMMAND_PLAY), 0);
        EXPECT_TRUE(events[2].WaitEnded(++run));
        return false;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100)));
  EXPECT_EQ(SoundStatus(player).dwSize, sizeof(SOUND_STATUS));
  for (size_t i = 2; i < players.size(); ++i) EXPECT_TRUE(ClosesWithin(std::move(players[i]), std::chrono::seconds(10)));
}

}  // namespace
}  // namespace playmode_test
