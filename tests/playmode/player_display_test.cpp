// Pictures played into real windows: viewports, the draw callback (which
// may query and control its player while the display renders), snapshots of
// the current picture and the display's statistics.
#include "tests/playmode/player_support.h"
#include "tests/support/test_window.h"
#include "tests/support/viewports.h"
#include "tests/support/wait_until.h"

namespace {

using namespace playmode_test;
using testing_support::TestWindow;

// The synthetic pictures are not black anywhere near their middle. The
// library sends its puts without waiting for the server, which may serve the
// test's reads first: the window is looked at until it shows one.
bool ShowsAPicture(TestWindow &window) {
  // The point (88, 72) is the middle of the 176 x 144 windows these tests open. A channel sum
  // above 30 counts as a picture, so an unpainted black pixel (0 + 0 + 0) keeps the wait going
  // until a frame reaches the window.
  return testsupport::WaitUntil([&] {
    const testing_support::Rgb middle = window.Pixel(88, 72);
    return middle.r + middle.g + middle.b > 30;
  });
}

// A player opened with OpenParseOnly has no display, so every viewport and snapshot call is
// refused with the same code. The display status query still succeeds.
TEST(PlayerDisplay, ViewportsAndSnapshotsNeedTheDisplay) {
  Player<> player = OpenParseOnly(Recording().bytes);
  ASSERT_TRUE(player);
  // The test expects PLAY_E_UNSUPPORTED rather than a window error, so the null window here is
  // never looked at.
  const VIEWPORT_INFO viewport = testing_support::Viewport(1, nullptr);
  EXPECT_EQ(player->AddViewport(&viewport), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(player->RemoveViewport(1), PLAY_E_UNSUPPORTED);
  DWORD count = 0;
  EXPECT_EQ(player->GetViewport(nullptr, &count), PLAY_E_UNSUPPORTED);
  VIDEO_PICTURE picture{};
  picture.dwSize = sizeof(VIDEO_PICTURE);
  EXPECT_EQ(player->SnapPicture(&picture), PLAY_E_UNSUPPORTED);
  DISPLAY_STATUS status{};
  DWORD length = sizeof(status);
  // The zero-initialised status comes back untouched, so its dwSize of 0 marks that nothing was
  // filled in.
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_DISPLAY_STATUS, &status, &length), 0);
  EXPECT_EQ(status.dwSize, 0u);  // no display manager was made
}

// Counts every draw, and separately the draws whose state query and volume control both returned
// 0.
struct DrawLog {
  std::atomic<int> draws{0};
  std::atomic<int> answered{0};
  // Each successful EnterPlayHandle is matched by the LeavePlayHandle below. A draw that fails to
  // enter or has no info is counted but not answered, which breaks the equality checked after
  // play.
  static void OnDraw(PLAY_HANDLE handle, const DC_DRAW_INFO *info, void *context) {
    auto *self = static_cast<DrawLog *>(context);
    ++self->draws;
    CBasePlayMode *player = EnterPlayHandle(handle);
    if (player == nullptr || info == nullptr) return;
    // Both sizes are 4, the size of a DWORD. The volume of 1000 set here is read back once play
    // has ended.
    DWORD state = 0, length = 4;
    const DWORD volume = 1000;
    if (player->GetAttribute(PLAY_ATTR_STATE, &state, &length) == 0 &&
        player->SetControl(PLAY_CONTROL_VOLUME, &volume, 4) == 0) {
      ++self->answered;
    }
    LeavePlayHandle(handle);
  }
};

TEST(PlayerDisplay, PlaysIntoAWindowAndDrawCallbacksMayUseTheirPlayer) {
  if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
  TestWindow window(176, 144);
  // A recording of 24 frames has zero-based indices 0 to 23, so 23 is the last picture.
  const auto &recording = Recording(24);
  Player<> player = OpenStream(recording.bytes);
  ASSERT_TRUE(player);
  // Both flags are needed: without PLAY_FLAG_DISPLAY, viewports are unsupported as in the previous
  // test.
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_DISPLAY), 0);
  // A window id that was never created, which the display must reject as not a window.
  const VIEWPORT_INFO bad = testing_support::Viewport(1, reinterpret_cast<HWND>(uintptr_t(0x7FFFFFF)));
  EXPECT_EQ(player->AddViewport(&bad), DISPLAY_E_NOT_A_WINDOW);
  EXPECT_EQ(player->AddViewport(nullptr), DISPLAY_E_NULL_POINTER);
  const VIEWPORT_INFO viewport = testing_support::Viewport(1, window.Handle());
  ASSERT_EQ(player->AddViewport(&viewport), 0);
  DWORD count = 0;
  // A null array with a count pointer asks only for the number of viewports. Passing no count at
  // all fails.
  ASSERT_EQ(player->GetViewport(nullptr, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(player->GetViewport(nullptr, nullptr), PLAY_E_FAIL);
  DrawLog draws;
  const PLAY_CALLBACK_DESC desc = Callback(&DrawLog::OnDraw, &draws);
  // The callback is registered before any data is pushed, so every picture drawn goes through
  // OnDraw.
  ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_DC_RENDER, &desc, sizeof(desc)), 0);
  ParseLog log;
  log.Register(player.get());
  PushInChunks(player.get(), recording.bytes);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
  ASSERT_TRUE(log.WaitFor(24));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX) >= 23; }));
  // Equality, not just >= 23, checks that the index stops at the last frame.
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), 23u);
  EXPECT_GT(draws.draws.load(), 0);
  EXPECT_EQ(draws.answered.load(), draws.draws.load());
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_VOLUME), 1000u);
  DISPLAY_STATUS status{};
  DWORD length = sizeof(status);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_DISPLAY_STATUS, &status, &length), 0);
  // Only PLAY_FLAG_DISPLAY was given, with no back-end flag, and D3D9 is what the status reports.
  EXPECT_EQ(status.dwRenderer, DISPLAY_FLAG_D3D9);
  // The queue holds four pictures: the loop waited for it again and again,
  // and every frame kept over a wait went on without being decoded twice.
  VDEC_STATUS decoded{};
  length = sizeof(decoded);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_VDEC_STATUS, &decoded, &length), 0);
  // 24 decoded frames for a 24-frame recording means each frame was decoded exactly once.
  EXPECT_EQ(decoded.dwFrames, 24u);
  EXPECT_GT(status.dwPresented, 0u);
  EXPECT_TRUE(ShowsAPicture(window));

  VIDEO_PICTURE snap{};
  snap.dwSize = sizeof(VIDEO_PICTURE);
  ASSERT_EQ(player->SnapPicture(&snap), 0);  // size only
  EXPECT_EQ(snap.dwWidth, 176);
  EXPECT_EQ(snap.dwHeight, 144);
  // 176 x 144 x 3 / 2 = 38016 bytes: a full 25344-byte plane plus half as much again.
  ASSERT_GE(snap.dwBufferSize, 176u * 144 * 3 / 2);
  std::vector<BYTE> buffer(snap.dwBufferSize);
  snap.pBuffer = buffer.data();
  // A buffer one byte short is refused, while the exact size is accepted.
  snap.dwBufferSize = DWORD(buffer.size() - 1);
  EXPECT_EQ(player->SnapPicture(&snap), PLAY_E_BUFFER_TOO_SMALL);
  snap.dwBufferSize = DWORD(buffer.size());
  EXPECT_EQ(player->SnapPicture(&snap), 0);
  // A maximum above 100 in the first 25344 bytes shows that a bright picture was copied, not a
  // zeroed buffer.
  EXPECT_GT(*std::max_element(buffer.begin(), buffer.begin() + 176 * 144), 100);

  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_STOP), 0);
  // Viewport 9 was never added, so removing it fails. Viewport 1 is still there and is removed.
  EXPECT_EQ(player->RemoveViewport(9), PLAY_E_FAIL);
  EXPECT_EQ(player->RemoveViewport(1), 0);
}

// Each back-end alone, chosen by the player's enable flags, shows the
// recording in a window of its own.
TEST(PlayerDisplay, TheEnableFlagsChooseTheBackEnd) {
  if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
  // Pairs each enable flag with the renderer that the display status should then report.
  struct BackEnd {
    DWORD enableFlag, renderer;
  } const backEnds[] = {{PLAY_FLAG_DISPLAY_D3D9, DISPLAY_FLAG_D3D9},
                        {PLAY_FLAG_DISPLAY_DDRAW7, DISPLAY_FLAG_DDRAW7},
                        {PLAY_FLAG_DISPLAY_DRAWDIB, DISPLAY_FLAG_DRAWDIB}};
  const auto &recording = Recording(8);
  for (const BackEnd &backEnd : backEnds) {
    SCOPED_TRACE(backEnd.renderer);
    // Each back-end gets a new window and player, so a picture left by the previous back-end
    // cannot pass ShowsAPicture.
    TestWindow window(176, 144);
    Player<> player = OpenStream(recording.bytes);
    ASSERT_TRUE(player);
    ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS,
                      PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_DISPLAY | backEnd.enableFlag),
              0);
    const VIEWPORT_INFO viewport = testing_support::Viewport(1, window.Handle());
    ASSERT_EQ(player->AddViewport(&viewport), 0);
    ParseLog log;
    log.Register(player.get());
    PushInChunks(player.get(), recording.bytes);
    ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
    ASSERT_TRUE(log.WaitFor(8));
    // With 8 frames, the last index is 7.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Word(player.get(), PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX) >= 7; }));
    DISPLAY_STATUS status{};
    DWORD length = sizeof(status);
    ASSERT_EQ(player->GetAttribute(PLAY_ATTR_DISPLAY_STATUS, &status, &length), 0);
    // Checks that the enable flag, not the D3D9 seen when no back-end flag was given, chose the
    // renderer.
    EXPECT_EQ(status.dwRenderer, backEnd.renderer);
    EXPECT_TRUE(ShowsAPicture(window));
    ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_STOP), 0);
  }
}

}  // namespace
