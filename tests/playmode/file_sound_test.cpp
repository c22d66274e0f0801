// The sound of a recording file reaches the sound output going forward and
// is left out going backward.
#include "korvex/render/sound_types.h"
#include "tests/playmode/file_support.h"
#include "tests/support/disk_audio.h"

namespace {

using namespace playmode_test;

SOUND_STATUS SoundStatus(CBasePlayMode *player) {
  SOUND_STATUS status{};
  DWORD length = sizeof(status);
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_SOUND_STATUS, &status, &length), 0);
  return status;
}

TEST(FileSound, ForwardPlaysEveryAudioFrameBackwardNone) {
  test_audio::DiskAudio disk;
  // Six G.711 frames of 40 ms: 240 ms, below the output's 400 ms start, so
  // all of it is still buffered at the end.
  const FileSample sample = V30Sample(6);
  RecordingFile file("sound", sample.bytes);
  FileEvents events;
  Player<CFileMode> player =
      OpenIndexed(file, &events, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY);
  ASSERT_TRUE(player);
  // The last video frame ends the file: the sound after it is not reached.
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(events.WaitEnded());
  EXPECT_EQ(SoundStatus(player.get()).dwBufferedBytes, 5u * 640);
  // Backward play drops the buffered sound and adds none.
  ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY_BACKWARD), 0);
  ASSERT_TRUE(events.WaitEnded(2));
  EXPECT_EQ(SoundStatus(player.get()).dwBufferedBytes, 0u);
}

}  // namespace
