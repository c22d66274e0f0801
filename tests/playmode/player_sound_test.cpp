// Decoded sound reaches the sound output at its codec's own sample rate,
// only between half and double speed.
#include "korvex/render/sound_types.h"
#include "tests/playmode/player_support.h"
#include "tests/support/disk_audio.h"
#include "tests/support/wait_until.h"

namespace {

using namespace playmode_test;
namespace v30 = fixtures::v30;

constexpr uint32_t kG711ACode = 1, kG722Code = 2;

// Twelve video frames, each followed by an audio frame of the codec given
// for it: 320 G.711 bytes (40 ms at 8 kHz) or 120 G.722 bytes (20 ms at 16 kHz).
std::vector<uint8_t> WithAudio(const std::vector<uint32_t> &codes) {
  const auto &video = Recording(12);
  std::vector<uint8_t> bytes = v30::Head();
  size_t audio = 0;
  for (const auto &written : video.frames) {
    const std::vector<uint8_t> frame = v30::FrameBytes(written.frame);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    if (audio == codes.size()) continue;
    v30::Frame sound;
    sound.kind = 0;
    sound.codecCode = codes[audio++];
    sound.payload.assign(sound.codecCode == kG722Code ? 120 : 320, 0x55);
    const std::vector<uint8_t> packed = v30::FrameBytes(sound);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  return bytes;
}

struct Played {
  SOUND_STATUS sound{};
  ADEC_STATUS decoded{};
};

Played Read(CBasePlayMode *player) {
  Played played;
  DWORD length = sizeof(played.sound);
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_SOUND_STATUS, &played.sound, &length), 0);
  length = sizeof(played.decoded);
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_ADEC_STATUS, &played.decoded, &length), 0);
  return played;
}

// Plays the stream through with sound only and reads the output's state
// once every frame went through and `done` holds for it. The loop writes a
// frame's sound after its parse callback, and the first one after the output
// has been made on a thread of its own: what the output holds comes a while
// after the last frame was taken. The loop ends once the queue is empty; the
// state stays playing, so the buffered sound is still there to read.
template <class Done>
Played PlayThrough(const std::vector<uint8_t> &bytes, size_t frames, float speed, Done done) {
  Player<> player = OpenStream(bytes);
  if (!player) return Played{};
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY), 0);
  EXPECT_EQ(SetSpeed(player.get(), speed), 0);
  ParseLog log;
  log.Register(player.get());
  PushInChunks(player.get(), bytes);
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
  EXPECT_TRUE(log.WaitFor(frames));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Word(player.get(), PLAY_ATTR_BUFFERED_FRAME_COUNT) == 0; }));
  Played played;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return done(played = Read(player.get())); }));
  return played;
}

// `bytes` buffered in the output: these streams buffer that much only once
// their last sound frame is written.
auto Buffered(DWORD bytes) {
  return [bytes](const Played &played) { return played.sound.dwBufferedBytes == bytes; };
}

TEST(Sound, OutputRunsAtTheRateOfTheDecodedAudio) {
  test_audio::DiskAudio disk;
  struct Case {
    const char *what;
    std::vector<uint32_t> codes;
    DWORD bytes;       // buffered, none played yet (below the 400 ms start)
    DWORD bytesPerMs;  // 16 at 8 kHz, 32 at 16 kHz
  };
  const Case cases[] = {
      {"G.711, 8 x 40 ms", std::vector<uint32_t>(8, kG711ACode), 8 * 640, 16},
      {"G.722, 12 x 20 ms", std::vector<uint32_t>(12, kG722Code), 12 * 640, 32},
      // The output is made again when the rate changes: only G.722 is left.
      {"G.711 then G.722", {kG711ACode, kG711ACode, kG711ACode, kG722Code, kG722Code, kG722Code, kG722Code}, 4 * 640, 32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Played played = PlayThrough(WithAudio(c.codes), 12 + c.codes.size(), 1.0f, Buffered(c.bytes));
    EXPECT_EQ(played.sound.dwSize, sizeof(SOUND_STATUS));
    EXPECT_EQ(played.sound.dwPlaying, 0u);
    EXPECT_EQ(played.sound.dwBufferedBytes, c.bytes);
    EXPECT_EQ(played.sound.dwBufferedMs, c.bytes / c.bytesPerMs);
  }
}

TEST(Sound, OutsideHalfToDoubleSpeedAudioIsDecodedButNotPlayed) {
  test_audio::DiskAudio disk;
  const std::vector<uint8_t> bytes = WithAudio(std::vector<uint32_t>(6, kG711ACode));
  for (float speed : {4.0f, 0.25f}) {
    SCOPED_TRACE(speed);
    // By the time the last sound frame is decoded, an output would have
    // been asked for.
    const Played played = PlayThrough(bytes, 18, speed, [](const Played &p) { return p.decoded.dwFrames == 6; });
    EXPECT_EQ(played.decoded.dwFrames, 6u);
    EXPECT_EQ(played.sound.dwSize, 0u);  // no sound output was made
  }
  const Played played = PlayThrough(bytes, 18, 1.5f, Buffered(6u * 640));
  EXPECT_EQ(played.sound.dwBufferedBytes, 6u * 640);
}

TEST(Sound, SpeedAndVolumeReachAnExistingOutput) {
  test_audio::DiskAudio disk;
  const std::vector<uint8_t> bytes = WithAudio(std::vector<uint32_t>(4, kG711ACode));
  Player<> player = OpenStream(bytes);
  ASSERT_TRUE(player);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY), 0);
  ParseLog log;
  log.Register(player.get());
  PushInChunks(player.get(), bytes);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(log.WaitFor(16));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Buffered(4u * 640)(Read(player.get())); }));
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_VOLUME, 0x8000), 0);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_VOLUME), 0x8000u);
  EXPECT_EQ(SetSpeed(player.get(), 2.0f), 0);
  SOUND_STATUS sound{};
  DWORD length = sizeof(sound);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_SOUND_STATUS, &sound, &length), 0);
  EXPECT_EQ(sound.dwBufferedBytes, 4u * 640);  // a rate change keeps what was buffered
  EXPECT_EQ(SetSpeed(player.get(), 3.0f), 0);  // beyond double speed the sound is dropped
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_SOUND_STATUS, &sound, &length), 0);
  EXPECT_EQ(sound.dwBufferedBytes, 0u);
}

}  // namespace
