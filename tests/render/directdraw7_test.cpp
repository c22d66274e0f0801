#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvex/render/directdraw7.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/modules.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_window.h"
#include "tests/support/viewports.h"
#include "tests/support/window_checks.h"
#include "tests/support/yuv_picture.h"

namespace {

using testing_support::Bt601;
using testing_support::FourCC;
using testing_support::kQuadrants;
using testing_support::Near;
using testing_support::QuadrantPicture;
using testing_support::Rgb;
using testing_support::ShowsNear;
using testing_support::TestWindow;
using testing_support::Viewport;

constexpr DWORD kI420 = FourCC('I', '4', '2', '0');
constexpr DWORD kYV12 = FourCC('Y', 'V', '1', '2');
using Picture = testing_support::QuadrantFrame;
using testing_support::FourCCName;
constexpr const auto &kFourCCs = testing_support::kDisplayFourCCs;
constexpr int kTolerance = testing_support::kPixelTolerance;
constexpr Rgb kBlack{0, 0, 0};

DISPLAY_STATUS Status(CDisplayManager *manager) { return testing_support::ManagerStatus(manager); }

void ResetLayer() {
  platform::ResetDirectDrawFourCCs();
  platform::SetDirectDrawRestoreFails(false);
  platform::ClearMissing();
  platform::SetFormatRefused(FourCC('I', '4', '2', '0'), false);
}

class DirectDrawInWindow : public testing_support::DisplayManagerTest {
 protected:
  DirectDrawInWindow() : DisplayManagerTest(DISPLAY_FLAG_DDRAW7 | DISPLAY_FLAG_NO_REFRESH) {}
  void TearDown() override {
    DisplayManagerTest::TearDown();
    ResetLayer();
  }
};

TEST_F(DirectDrawInWindow, EveryFourCCIsShownScaledAndAtOffsets) {
  for (DWORD fourcc : kFourCCs) {
    SCOPED_TRACE(FourCCName(fourcc));
    // Away from the screen's corner, so that monitor and client coordinates
    // differ; a window of its own, so no earlier picture shows through.
    TestWindow window(400, 300, 60, 45);
    Create();
    // The whole picture squeezed into the left part, its bottom-right
    // quadrant enlarged into a rectangle on the right.
    Add(Viewport(1, window.Handle(), {}, {0, 0, 200, 300}));
    Add(Viewport(2, window.Handle(), {88, 72, 176, 144}, {250, 50, 380, 150}));
    Picture picture(fourcc, 176, 144);
    ASSERT_EQ(Push(picture.picture), 0);
    EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_DDRAW7);
    EXPECT_TRUE(ShowsNear(window, 50, 75, Bt601(kQuadrants[0]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 150, 75, Bt601(kQuadrants[1]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 50, 225, Bt601(kQuadrants[2]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 150, 225, Bt601(kQuadrants[3]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 315, 100, Bt601(kQuadrants[3]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 240, 100, kBlack, 0));  // outside every viewport
    EXPECT_TRUE(ShowsNear(window, 390, 100, kBlack, 0));
    delete manager_;
    manager_ = nullptr;
  }
}

using testing_support::DcDrawLog;
using testing_support::FrameInWhite;

TEST_F(DirectDrawInWindow, TheDcDrawCallbackDrawsOverThePictureOfItsViewport) {
  TestWindow window(200, 150);
  Create();
  Add(Viewport(7, window.Handle(), {}, {40, 30, 200, 150}));
  DcDrawLog log;
  Picture picture(kI420, 64, 48);
  ASSERT_EQ(Push(picture.picture, FrameInWhite, &log), 0);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.manager, manager_);
  EXPECT_EQ(log.viewport.dwViewportId, 7u);
  EXPECT_EQ(log.viewport.rcDest.left, 40);
  // The box lands at the viewport's corner plus its own offset.
  EXPECT_TRUE(ShowsNear(window, 60, 50, (Rgb{255, 255, 255}), 0));
  EXPECT_TRUE(ShowsNear(window, 20, 20, kBlack, 0));
  EXPECT_TRUE(ShowsNear(window, 90, 50, Bt601(kQuadrants[0]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 170, 130, Bt601(kQuadrants[3]), kTolerance));
}

TEST_F(DirectDrawInWindow, AMissingLibraryOrEntryRefusesTheBackEnd) {
  platform::SetModuleMissing(u"ddraw.dll", true);
  CDisplayManager *manager = nullptr;
  EXPECT_EQ(DisplayCreate(DISPLAY_FLAG_DDRAW7, &manager), DISPLAY_E_NOT_SUPPORTED);
  EXPECT_EQ(manager, nullptr);
  platform::ClearMissing();
  platform::SetProcMissing(u"ddraw.dll", "DirectDrawEnumerateExA", true);
  EXPECT_EQ(CDirectDraw7(nullptr).Open(), DISPLAY_E_NOT_SUPPORTED);
  platform::ClearMissing();

  // Without the create entry, or with a driver that converts no FourCC, the
  // back-end opens but no render can make a device.
  TestWindow window(64, 64);
  Picture picture(kI420, 32, 32);
  const VIEWPORT_INFO whole = Viewport(1, window.Handle());
  for (bool noEntry : {true, false}) {
    SCOPED_TRACE(noEntry ? "no DirectDrawCreateEx" : "no FourCC");
    if (noEntry)
      platform::SetProcMissing(u"ddraw.dll", "DirectDrawCreateEx", true);
    else
      platform::SetDirectDrawFourCCs({});
    CDirectDraw7 backEnd(nullptr);
    ASSERT_EQ(backEnd.Open(), 0);
    ASSERT_EQ(backEnd.AddViewport(&whole), 0);
    ASSERT_EQ(backEnd.SetPicture(&picture.picture, nullptr), 0);
    EXPECT_EQ(backEnd.RenderAll(), DISPLAY_E_NOT_SUPPORTED);
    ResetLayer();
  }
}

TEST_F(DirectDrawInWindow, ARefusedFourCCFailsEveryRenderAndTheManagerFallsBack) {
  TestWindow window(64, 64);
  const DWORD noYv12[] = {kI420};
  platform::SetDirectDrawFourCCs(noYv12);
  Create();
  Add(Viewport(1, window.Handle()));
  Picture yv12(kYV12, 32, 32);
  ASSERT_EQ(Push(yv12.picture), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, 0u);
  EXPECT_TRUE(ShowsNear(window, 48, 48, kBlack, 0));

  // Alongside the DrawDib back-end, that one draws instead.
  Create(DISPLAY_FLAG_DDRAW7 | DISPLAY_FLAG_DRAWDIB | DISPLAY_FLAG_NO_REFRESH);
  Add(Viewport(1, window.Handle()));
  ASSERT_EQ(Push(yv12.picture), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_DRAWDIB);
  EXPECT_TRUE(ShowsNear(window, 48, 48, Bt601(kQuadrants[3]), kTolerance));
  // An I420 picture the driver takes is drawn by DirectDraw again.
  Picture i420(kI420, 32, 32);
  ASSERT_EQ(manager_->FlushQueue(), 0);
  delete manager_;
  manager_ = nullptr;
  Create(DISPLAY_FLAG_DDRAW7 | DISPLAY_FLAG_DRAWDIB | DISPLAY_FLAG_NO_REFRESH);
  Add(Viewport(1, window.Handle()));
  ASSERT_EQ(Push(i420.picture), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_DDRAW7);
}

TEST_F(DirectDrawInWindow, TheManagerFallsBackFromDirect3DToDirectDraw) {
  TestWindow window(64, 64);
  platform::SetFormatRefused(kI420, true);
  Create(DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_DDRAW7 | DISPLAY_FLAG_NO_REFRESH);
  Add(Viewport(1, window.Handle()));
  Picture picture(kI420, 32, 32);
  ASSERT_EQ(Push(picture.picture), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_DDRAW7);
  EXPECT_TRUE(ShowsNear(window, 48, 48, Bt601(kQuadrants[3]), kTolerance));
}

// The back-end on its own, as the manager drives it under its lock.
class DirectDrawBackEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
    ASSERT_EQ(backEnd_.Open(), 0);
  }
  void TearDown() override { ResetLayer(); }
  CDirectDraw7 backEnd_{nullptr};
};

TEST_F(DirectDrawBackEnd, TheRefusedFourCCIsAnsweredOnEveryRender) {
  auto window = std::make_unique<TestWindow>(64, 64);
  const DWORD noYv12[] = {kI420};
  platform::SetDirectDrawFourCCs(noYv12);
  const VIEWPORT_INFO whole = Viewport(1, window->Handle());
  ASSERT_EQ(backEnd_.AddViewport(&whole), 0);
  Picture yv12(kYV12, 32, 32);
  ASSERT_EQ(backEnd_.SetPicture(&yv12.picture, nullptr), 0);
  EXPECT_EQ(backEnd_.RenderAll(), DISPLAY_E_FOURCC);
  EXPECT_EQ(backEnd_.RenderAll(), DISPLAY_E_FOURCC);
}

TEST_F(DirectDrawBackEnd, RendersAgainFromItsSurfacesAndRefusesBadRectanglesAndGoneWindows) {
  auto window = std::make_unique<TestWindow>(64, 64);
  const VIEWPORT_INFO whole = Viewport(1, window->Handle());
  ASSERT_EQ(backEnd_.AddViewport(&whole), 0);
  Picture first(kI420, 32, 32);
  ASSERT_EQ(backEnd_.SetPicture(&first.picture, nullptr), 0);
  ASSERT_EQ(backEnd_.RenderAll(), 0);
  EXPECT_TRUE(ShowsNear(*window, 48, 48, Bt601(kQuadrants[3]), kTolerance));

  // A refresh blits the converted surface again: the picture is not read.
  std::fill(first.bytes.begin(), first.bytes.end(), 0);
  ASSERT_EQ(backEnd_.RenderAll(), 0);
  EXPECT_TRUE(ShowsNear(*window, 48, 48, Bt601(kQuadrants[3]), kTolerance));

  // Resizing the window makes the viewport's surface again at its new size.
  window->Resize(128, 96);
  Picture second(FourCC('U', 'Y', 'V', 'Y'), 48, 40);
  ASSERT_EQ(backEnd_.SetPicture(&second.picture, nullptr), 0);
  ASSERT_EQ(backEnd_.RenderAll(), 0);
  EXPECT_TRUE(ShowsNear(*window, 16, 16, Bt601(kQuadrants[0]), kTolerance));
  EXPECT_TRUE(ShowsNear(*window, 120, 90, Bt601(kQuadrants[3]), kTolerance));

  const VIEWPORT_INFO noSource = Viewport(2, window->Handle(), {48, 40, 60, 50}, {0, 0, 10, 10});
  ASSERT_EQ(backEnd_.AddViewport(&noSource), 0);
  EXPECT_EQ(backEnd_.RenderAll(), DISPLAY_E_EMPTY_SOURCE);
  ASSERT_EQ(backEnd_.RemoveViewport(2), 0);
  const VIEWPORT_INFO noDest = Viewport(3, window->Handle(), {}, {200, 200, 300, 300});
  ASSERT_EQ(backEnd_.AddViewport(&noDest), 0);
  EXPECT_EQ(backEnd_.RenderAll(), DISPLAY_E_EMPTY_DEST);
  ASSERT_EQ(backEnd_.RemoveViewport(3), 0);

  window->Destroy();
  EXPECT_EQ(backEnd_.RenderAll(), DISPLAY_E_NOT_A_WINDOW);
  EXPECT_EQ(backEnd_.Close(), 0);
}

// A picture of even size is blitted from its own memory; one of odd size
// from a copy in the device's surface, which a loss empties.
TEST_F(DirectDrawBackEnd, LostSurfacesAreRestoredAndFilledAgain) {
  for (const auto &[width, height] : {std::pair{32, 32}, std::pair{33, 31}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    TestWindow window(64, 64);
    const VIEWPORT_INFO whole = Viewport(1, window.Handle());
    ASSERT_EQ(backEnd_.AddViewport(&whole), 0);
    Picture picture(kI420, width, height);
    ASSERT_EQ(backEnd_.SetPicture(&picture.picture, nullptr), 0);
    ASSERT_EQ(backEnd_.RenderAll(), 0);
    EXPECT_TRUE(ShowsNear(window, 16, 16, Bt601(kQuadrants[0]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 48, 48, Bt601(kQuadrants[3]), kTolerance));

    // A mode change: restored surfaces come back empty (a render that did
    // not fill and convert them again would blit other colours), and the
    // picture is converted into them again.
    platform::LoseDirectDrawSurfaces();
    ASSERT_EQ(backEnd_.RenderAll(), 0);
    EXPECT_TRUE(ShowsNear(window, 16, 16, Bt601(kQuadrants[0]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 48, 48, Bt601(kQuadrants[3]), kTolerance));

    // A primary that cannot be restored takes the device with it; the next
    // render makes a new device whose surfaces are not lost.
    platform::LoseDirectDrawSurfaces();
    platform::SetDirectDrawRestoreFails(true);
    EXPECT_EQ(backEnd_.RenderAll(), DDERR_WRONGMODE);
    ASSERT_EQ(backEnd_.RenderAll(), 0);
    EXPECT_TRUE(ShowsNear(window, 48, 48, Bt601(kQuadrants[3]), kTolerance));
    platform::SetDirectDrawRestoreFails(false);
    ASSERT_EQ(backEnd_.RemoveViewport(1), 0);
  }
}

// Removes the viewport it draws for, as a caller's callback may.
void RemoveOwnViewport(CDisplayManager *, const DC_DRAW_INFO *info, void *context) {
  static_cast<CDirectDraw7 *>(context)->RemoveViewport(info->stViewport.dwViewportId);
}

TEST_F(DirectDrawBackEnd, ACallbackThatRemovesItsViewportEndsThatRenderQuietly) {
  TestWindow window(64, 64);
  const VIEWPORT_INFO whole = Viewport(1, window.Handle());
  ASSERT_EQ(backEnd_.AddViewport(&whole), 0);
  Picture picture(kI420, 32, 32);
  const DISPLAY_CONTROL control{sizeof(DISPLAY_CONTROL), 0, nullptr, nullptr, RemoveOwnViewport, &backEnd_, {0, 0}};
  ASSERT_EQ(backEnd_.SetPicture(&picture.picture, &control), 0);
  EXPECT_EQ(backEnd_.RenderAll(), 0);
  DWORD count = 5;
  EXPECT_EQ(backEnd_.GetViewports(nullptr, &count), 0);
  EXPECT_EQ(count, 0u);
}

}  // namespace
