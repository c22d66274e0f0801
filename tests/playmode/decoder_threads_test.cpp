// The decoder threads of file players: players decoding at once share the
// processors out, and a player that waits (paused) or must answer at once
// (stepped) keeps no pictures in decoder threads; one pulled decodes ahead,
// and so does a seek, which still shows the picture asked for.
// In a program of its own: the budget is the whole process's.
#include <atomic>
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
  // Whether any video frame's picture came out of a decoder that decodes
  // several pictures at once since the last call.
  bool DecodedAhead() { return decodedAhead_.exchange(false); }

 protected:
  LONG NotifyDecode(PLAY_DECODE_FRAME *frame) override {
    if (frame->pFrame->dwFrameType != FRAME_TYPE_AUDIO && DecoderHolds()) decodedAhead_ = true;
    return CFileMode::NotifyDecode(frame);
  }

 private:
  std::atomic<bool> decodedAhead_{false};
};

struct Probed {
  std::unique_ptr<RecordingFile> file;
  FileEvents events;
  Player<ProbedPlayer> player;
};

// A player on a recording long enough to play for seconds while each
// picture holds the play loop up `holdMs`.
constexpr DWORD kGop = 6;

const FileSample &ProbedSample() {
  static const FileSample sample = V30Sample(600, kGop);
  return sample;
}

std::unique_ptr<Probed> OpenProbed(const std::string &name, int holdMs) {
  const FileSample &sample = ProbedSample();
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

// The frame numbers of the pictures decoded since the `from`th, from the last
// time the key frame `key` came on; empty when it did not.
std::vector<DWORD> PicturesFromKey(Probed &probed, size_t from, DWORD key) {
  const std::vector<DWORD> pictures = probed.events.Read([&] { return probed.events.pictures; });
  for (size_t at = pictures.size(); at-- > from;)
    if (pictures[at] == key) return std::vector<DWORD>(pictures.begin() + long(at), pictures.end());
  return {};
}

std::vector<DWORD> Numbers(DWORD first, size_t count) {
  std::vector<DWORD> run(count);
  for (size_t i = 0; i < count; ++i) run[i] = first + DWORD(i);
  return run;
}

TEST(DecoderThreads, SeeksDecodeAheadAndShowThePictureAskedFor) {
  if (BudgetedThreads(UsableProcessors(), 1, kWidth, kHeight) < 2) GTEST_SKIP() << "one decoder thread: nothing held";
  auto probed = OpenProbed("seeks", 0);
  ProbedPlayer *player = probed->player.get();
  const DWORD first = ProbedSample().video.front();
  ASSERT_EQ(Command(player, PLAY_COMMAND_PAUSE), 0);
  // Paused: in the middle of a GOP, at its last picture, and the step after
  // each (the decoder that answers at once takes over where the seek stood).
  for (const DWORD target : {4 * kGop + 3, 9 * kGop - 1, 20 * kGop + 1}) {
    SCOPED_TRACE("paused, to " + std::to_string(target));
    player->DecodedAhead();
    const size_t before = Pictures(*probed);
    ASSERT_EQ(SeekTo(player, PLAY_SEEK_BY_INDEX, target), 0);
    EXPECT_TRUE(player->DecodedAhead()) << "the GOP decoded one picture at a time";
    EXPECT_EQ(Index(player), target);
    const DWORD key = target / kGop * kGop;
    EXPECT_EQ(PicturesFromKey(*probed, before, first + key), Numbers(first + key, target - key + 1));
    EXPECT_FALSE(player->DecoderHolds()) << "paused, pictures wait in decoder threads";
    for (const DWORD step : {target + 1, target + 2}) {
      ASSERT_EQ(SeekTo(player, PLAY_SEEK_BY_INDEX, step), 0);  // a single step
      EXPECT_EQ(Index(player), step);
      EXPECT_EQ(probed->events.Read([&] { return probed->events.pictures.back(); }), first + step);
    }
  }
  // Playing: the pictures from the GOP's key frame on come in order through
  // the target and on past it.
  ASSERT_EQ(Command(player, PLAY_COMMAND_PLAY), 0);
  for (const DWORD target : {60 * kGop + 2, 70 * kGop - 1}) {
    SCOPED_TRACE("playing, to " + std::to_string(target));
    player->DecodedAhead();
    const size_t before = Pictures(*probed);
    ASSERT_EQ(SeekTo(player, PLAY_SEEK_BY_INDEX, target), 0);
    EXPECT_TRUE(player->DecodedAhead()) << "the GOP decoded one picture at a time";
    const DWORD key = target / kGop * kGop;
    const size_t through = target - key + 1 + 2 * kGop;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return PicturesFromKey(*probed, before, first + key).size() >= through; }));
    const std::vector<DWORD> shown = PicturesFromKey(*probed, before, first + key);
    EXPECT_EQ(std::vector<DWORD>(shown.begin(), shown.begin() + long(through)), Numbers(first + key, through));
  }
  ASSERT_EQ(Command(player, PLAY_COMMAND_STOP), 0);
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
