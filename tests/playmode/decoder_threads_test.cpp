// The decoder threads of file players: players decoding at once share the
// processors out, and a player that waits (paused) or must answer at once
// (stepped) keeps no pictures in decoder threads; one pulled decodes ahead.
// In a program of its own: the budget is the whole process's.
#include <memory>
#include <vector>

#include "korvex/decoders/thread_budget.h"
#include "korvex/decoders/vdec.h"
#include "tests/playmode/file_support.h"
#include "tests/support/wait_until.h"

namespace playmode_test {
namespace {

// A file player that tells how its video decoder decodes.
class ProbedPlayer : public CFileMode {
 public:
  bool DecoderHolds() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return VdecHoldsPictures(m_pVideoDecoder.get()) != FALSE;
  }
  // 0 without a decoder.
  DWORD DecoderThreads() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    VDEC_STATUS status{};
    status.dwSize = sizeof(status);
    return VdecGetStatus(m_pVideoDecoder.get(), &status) >= 0 ? status.dwThreads : 0;
  }
};

struct Probed {
  std::unique_ptr<RecordingFile> file;
  FileEvents events;
  Player<ProbedPlayer> player;
};

// A player on a recording long enough to play for seconds while each
// picture holds the play loop up `holdMs`.
std::unique_ptr<Probed> OpenProbed(const std::string &name, int holdMs) {
  static const FileSample sample = V30Sample(600, 6);
  auto probed = std::make_unique<Probed>();
  probed->file = std::make_unique<RecordingFile>(name, sample.bytes);
  probed->player.reset(new ProbedPlayer);
  const std::u16string path = probed->file->Wide();
  const PLAY_CREATE_PARAM param = FileParam(path);
  EXPECT_EQ(probed->player->Open(&param), 0);
  probed->events.Register(probed->player.get());
  EXPECT_EQ(SetWord(probed->player.get(), PLAY_CONTROL_ENABLE_FLAGS, kDecodeOnly), 0);
  EXPECT_TRUE(probed->events.WaitIndex());
  probed->events.holdMs = holdMs;
  return probed;
}

DWORD Index(CBasePlayMode *player) { return Word(player, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX); }

size_t Pictures(Probed &probed) {
  return probed.events.Read([&] { return probed.events.pictures.size(); });
}

constexpr DWORD kWidth = 176, kHeight = 144;  // the fixture's pictures

TEST(DecoderThreads, PausedAndSteppedPlayersHoldNoPicturesPulledOnesDecodeAhead) {
  if (BudgetedThreads(UsableProcessors(), 1, kWidth, kHeight) < 2) GTEST_SKIP() << "one decoder thread: nothing held";
  auto probed = OpenProbed("paused", 5);
  ProbedPlayer *player = probed->player.get();
  ASSERT_EQ(Command(player, PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Pictures(*probed) > 20; }));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return player->DecoderHolds(); }))
      << "playing, the decoder decodes several pictures at once";
  ASSERT_EQ(Command(player, PLAY_COMMAND_PAUSE), 0);
  EXPECT_FALSE(player->DecoderHolds()) << "paused, pictures wait in decoder threads";
  const DWORD next = Index(player) + 1;
  ASSERT_EQ(SeekTo(player, PLAY_SEEK_BY_INDEX, next), 0);  // a single step
  EXPECT_EQ(Index(player), next);
  EXPECT_FALSE(player->DecoderHolds());
  // A seek decodes its GOP several pictures at once, then waits as paused.
  const DWORD sought = next + 40;
  ASSERT_EQ(SeekTo(player, PLAY_SEEK_BY_INDEX, sought), 0);
  EXPECT_EQ(Index(player), sought);
  EXPECT_FALSE(player->DecoderHolds()) << "sought while paused, pictures wait in decoder threads";
  // Play again: from a key frame on the decoder decodes ahead again.
  ASSERT_EQ(Command(player, PLAY_COMMAND_PLAY), 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return player->DecoderHolds(); }));
  ASSERT_EQ(Command(player, PLAY_COMMAND_PAUSE), 0);
  EXPECT_FALSE(player->DecoderHolds());
  // Pulled, frames are decoded ahead as in play.
  ASSERT_EQ(SetWord(player, PLAY_CONTROL_ENABLE_FLAGS, kDecodeOnly | PLAY_FLAG_PULL_MODE), 0);
  probed->events.holdMs = 0;
  for (int pulled = 0; pulled < 24; ++pulled) {
    PLAY_DECODE_FRAME *frame = nullptr;
    ASSERT_EQ(player->GetDecodeFrame(0, &frame), 0);
    ASSERT_EQ(player->FreeDecodeFrame(frame), 0);
  }
  EXPECT_TRUE(player->DecoderHolds());
}

TEST(DecoderThreads, PlayersDecodingAtOnceShareTheProcessors) {
  const DWORD processors = UsableProcessors();
  const DWORD alone = BudgetedThreads(processors, 1, kWidth, kHeight);
  if (alone < 2) GTEST_SKIP() << "one decoder thread whatever plays";
  // More players than processors: one thread each.
  std::vector<std::unique_ptr<Probed>> players;
  for (DWORD i = 0; i <= processors; ++i) players.push_back(OpenProbed("shared" + std::to_string(i), 10));
  for (auto &probed : players) ASSERT_EQ(Command(probed->player.get(), PLAY_COMMAND_PLAY), 0);
  for (auto &probed : players) {
    ProbedPlayer *player = probed->player.get();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return player->DecoderThreads() == 1 && !player->DecoderHolds(); }))
        << player->DecoderThreads() << " threads";
  }
  // All but one pause: it has the processors to itself again.
  for (size_t i = 1; i < players.size(); ++i) ASSERT_EQ(Command(players[i]->player.get(), PLAY_COMMAND_PAUSE), 0);
  ProbedPlayer *last = players.front()->player.get();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return last->DecoderThreads() == alone && last->DecoderHolds(); }))
      << last->DecoderThreads() << " threads";
  for (auto &probed : players) ASSERT_EQ(Command(probed->player.get(), PLAY_COMMAND_STOP), 0);
}

}  // namespace
}  // namespace playmode_test
