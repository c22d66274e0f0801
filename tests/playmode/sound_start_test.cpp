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

ADEC_STATUS SoundDecoded(CBasePlayMode *player) {
  ADEC_STATUS status{};
  DWORD length = sizeof(status);
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_ADEC_STATUS, &status, &length), 0);
  return status;
}

// Closes and deletes the player on a thread of its own; false when that has
// not ended within the hang limit (the player is then left to that thread).
bool Closes(Player<CFileMode> player) {
  auto closed = std::make_shared<std::atomic<bool>>(false);
  std::thread([player = std::move(player), closed]() mutable {
    player.reset();
    closed->store(true);
  }).detach();
  return testsupport::WaitUntil([&] { return closed->load(); });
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
  // Two close while their sound is still to come, once their first sound
  // frame is decoded (its output is asked for next): not held by the start,
  // which does not answer while it is held. How long each close took is
  // recorded: a busy machine may make any close slow.
  for (size_t i = 0; i < 2; ++i) {
    CBasePlayMode *player = players[i].get();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return SoundDecoded(player).dwFrames > 0; }));
    const auto begun = Clock::now();
    EXPECT_TRUE(Closes(std::move(players[i]))) << "the close waits for the sound system's start";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
    ::testing::Test::RecordProperty("close_ms_" + std::to_string(i), std::to_string(took.count()));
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
      testsupport::kHangLimit, std::chrono::milliseconds(100)));
  EXPECT_EQ(SoundStatus(player).dwSize, sizeof(SOUND_STATUS));
  for (size_t i = 2; i < players.size(); ++i) EXPECT_TRUE(Closes(std::move(players[i])));
}

}  // namespace
}  // namespace playmode_test
