// File players into a real window: every picture of the file reaches the
// display going forward (those a threaded decoder held back at the end
// included) and going backward, at normal and high speed.
#include "tests/playmode/file_support.h"
#include "tests/support/test_window.h"
#include "tests/support/viewports.h"
#include "tests/support/wait_until.h"

namespace {

using namespace playmode_test;
using testing_support::TestWindow;

DISPLAY_STATUS DisplayStatus(CBasePlayMode *player) {
  DISPLAY_STATUS status{};
  DWORD length = sizeof(status);
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_DISPLAY_STATUS, &status, &length), 0);
  return status;
}

TEST(FileDisplay, ShowsEveryPictureForwardAndBackward) {
  if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
  const FileSample sample = V30Sample(24);
  RecordingFile file("display", sample.bytes);
  for (const float speed : {1.0f, 64.0f}) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    TestWindow window(176, 144);
    FileEvents events;
    Player<CFileMode> player = OpenIndexed(file, &events, kDecodeOnly | PLAY_FLAG_DISPLAY);
    ASSERT_TRUE(player);
    const VIEWPORT_INFO viewport = testing_support::Viewport(1, window.Handle());
    ASSERT_EQ(player->AddViewport(&viewport), 0);
    ASSERT_EQ(SetSpeed(player.get(), speed), 0);
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY), 0);
    ASSERT_TRUE(events.WaitEnded());
    EXPECT_GE(events.Read([&] { return events.pictures.size(); }), sample.video.size());
    // The display queue empties: every picture handed to it is presented.
    const auto presented = [&](DWORD count) {
      testsupport::WaitUntil([&] { return DisplayStatus(player.get()).dwPresented >= count; });
      return DisplayStatus(player.get()).dwPresented;
    };
    EXPECT_GE(presented(DWORD(sample.video.size())), sample.video.size());
    ASSERT_EQ(Command(player.get(), PLAY_COMMAND_PLAY_BACKWARD), 0);
    ASSERT_TRUE(events.WaitEnded(2));
    const std::vector<DWORD> pictures = events.Read([&] { return events.pictures; });
    const std::vector<DWORD> backward(pictures.end() - long(sample.video.size()), pictures.end());
    EXPECT_EQ(backward, std::vector<DWORD>(sample.video.rbegin(), sample.video.rend()));
    EXPECT_GE(presented(DWORD(2 * sample.video.size())), 2 * sample.video.size());
  }
}

}  // namespace
