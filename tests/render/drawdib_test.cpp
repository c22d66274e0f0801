/*
 * Checks the DrawDib back-end in a real X test window. Pictures of each display FourCC are pushed
 * through the display manager, and the window must then show the quadrant colours, converted by
 * BT.601, at scaled and offset viewports. Further tests cover the draw callback, refusal when the
 * module or one of its entries is missing, and fallback from a back-end that refuses a format. The
 * back-end is also driven directly to check redraws from its converted bitmap, two threads
 * converting at once, and the row flip done by InserseYuv.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "korvex/foundation/buffer_pool.h"
#include "korvex/render/drawdib.h"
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
using testing_support::Yuv;

// The FourCC that most tests push and that the refused-format switch is set for.
constexpr DWORD kI420 = FourCC('I', '4', '2', '0');
using Picture = testing_support::QuadrantFrame;
using testing_support::FourCCName;
constexpr const auto &kFourCCs = testing_support::kDisplayFourCCs;
constexpr int kTolerance = testing_support::kPixelTolerance;
constexpr Rgb kBlack{0, 0, 0};

// Lets assertions read fields such as dwRenderer from the manager's status in one expression.
DISPLAY_STATUS Status(CDisplayManager *manager) { return testing_support::ManagerStatus(manager); }

// Every Create() without arguments builds a manager limited to DrawDib with the no-refresh flag.
// Tests that need other back-ends pass their own flags.
class DrawDibInWindow : public testing_support::DisplayManagerTest {
 protected:
  DrawDibInWindow() : DisplayManagerTest(DISPLAY_FLAG_DRAWDIB | DISPLAY_FLAG_NO_REFRESH) {}
  // The base teardown runs first, then the I420 refusal is switched off.
  // TheManagerFallsBackFromARefusingBackEnd turns it on, and left set it would carry into later
  // tests in the same process.
  void TearDown() override {
    DisplayManagerTest::TearDown();
    platform::SetFormatRefused(kI420, false);
  }
};

TEST_F(DrawDibInWindow, EveryFourCCIsShownScaledAndAtOffsets) {
  // 702 pixels wide (a row of 2106 bytes padded to 2108) takes the own
  // integer path; 1280 x 720 NV12 goes through the library converter (the
  // own path would use BT.709 at that size, other colours than these).
  struct Size {
    int width, height;
    std::vector<DWORD> fourccs;
  } const sizes[] = {{176, 144, {std::begin(kFourCCs), std::end(kFourCCs)}},
                     {702, 480, {std::begin(kFourCCs), std::end(kFourCCs)}},
                     {1280, 720, {FourCC('N', 'V', '1', '2')}}};
  // One window serves every size and FourCC. Each iteration builds its own manager and deletes it
  // at the end, then clears the window so pixels from the previous picture cannot satisfy the next
  // checks.
  TestWindow window(400, 300);
  for (const Size &size : sizes) {
    for (DWORD fourcc : size.fourccs) {
      SCOPED_TRACE(FourCCName(fourcc) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
      Create();
      // The whole picture squeezed into the left part, its bottom-right
      // quadrant into a rectangle on the right.
      const LONG w = size.width, h = size.height;
      // An empty source rectangle draws the whole picture. Viewport 2 takes the bottom-right
      // quadrant: for 176 x 144 that is {88, 72, 176, 144}, drawn into the 88 x 72 rectangle at
      // (250, 50).
      Add(Viewport(1, window.Handle(), {}, {0, 0, 200, 300}));
      Add(Viewport(2, window.Handle(), {w / 2, h / 2, w, h}, {250, 50, 338, 122}));
      Picture picture(fourcc, size.width, size.height);
      ASSERT_EQ(Push(picture.picture), 0);
      EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_DRAWDIB);
      // The four points are the quadrant centres of the 200 x 300 left viewport. Each colour is
      // compared with its BT.601 conversion within kTolerance.
      EXPECT_TRUE(ShowsNear(window, 50, 75, Bt601(kQuadrants[0]), kTolerance));
      EXPECT_TRUE(ShowsNear(window, 150, 75, Bt601(kQuadrants[1]), kTolerance));
      EXPECT_TRUE(ShowsNear(window, 50, 225, Bt601(kQuadrants[2]), kTolerance));
      EXPECT_TRUE(ShowsNear(window, 150, 225, Bt601(kQuadrants[3]), kTolerance));
      // (294, 86) is the centre of viewport 2's destination (250 + 44, 50 + 36), which shows
      // quadrant 3 only.
      EXPECT_TRUE(ShowsNear(window, 294, 86, Bt601(kQuadrants[3]), kTolerance));
      EXPECT_TRUE(ShowsNear(window, 240, 86, kBlack, 0));  // outside every viewport
      // The next iteration's Create() gets a clean slate. Resetting the pointer keeps the fixture
      // from touching the deleted manager.
      delete manager_;
      manager_ = nullptr;
      window.ClearWithExposures();
    }
  }
}

using testing_support::DcDrawLog;
using testing_support::FrameInWhite;

TEST_F(DrawDibInWindow, TheDcDrawCallbackDrawsOverThePicture) {
  TestWindow window(160, 120);
  Create();
  Add(Viewport(7, window.Handle(), {}, {0, 0, 160, 120}));
  DcDrawLog log;
  Picture picture(kI420, 64, 48);
  // The callback and its log are passed with the picture. The single viewport must produce exactly
  // one call, carrying that viewport's id and window.
  ASSERT_EQ(Push(picture.picture, FrameInWhite, &log), 0);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.viewport.dwViewportId, 7u);
  EXPECT_EQ(log.viewport.hWnd, window.Handle());
  // An exact white at (20, 20) shows that FrameInWhite drew after the picture. The picture still
  // shows at the other two points.
  EXPECT_TRUE(ShowsNear(window, 20, 20, (Rgb{255, 255, 255}), 0));
  EXPECT_TRUE(ShowsNear(window, 40, 20, Bt601(kQuadrants[0]), kTolerance));
  EXPECT_TRUE(ShowsNear(window, 120, 90, Bt601(kQuadrants[3]), kTolerance));
}

// Each case hides either the whole module or a single entry point. Both a back-end opened directly
// and DisplayCreate restricted to DrawDib must then report not supported, with no manager
// returned.
TEST_F(DrawDibInWindow, AMissingLibraryOrEntryRefusesTheBackEnd) {
  struct Missing {
    const char16_t *module;
    const char *proc;  // null: the whole module
  } const cases[] = {{u"msvfw32.dll", nullptr},
                     {u"msvfw32.dll", "DrawDibOpen"},
                     {u"msvfw32.dll", "DrawDibClose"},
                     {u"msvfw32.dll", "DrawDibDraw"}};
  for (const Missing &missing : cases) {
    SCOPED_TRACE(missing.proc ? missing.proc : "module");
    if (missing.proc)
      platform::SetProcMissing(missing.module, missing.proc, true);
    else
      platform::SetModuleMissing(missing.module, true);
    CDrawDib backEnd(nullptr);
    EXPECT_EQ(backEnd.Open(), DISPLAY_E_NOT_SUPPORTED);
    CDisplayManager *manager = nullptr;
    EXPECT_EQ(DisplayCreate(DISPLAY_FLAG_DRAWDIB, &manager), DISPLAY_E_NOT_SUPPORTED);
    EXPECT_EQ(manager, nullptr);
    // Undoes the hidden module or entry so the next case starts from a full module.
    platform::ClearMissing();
  }
}

// D3D9 is listed with DrawDib, and I420 is refused after the viewport is added but before the
// push. The push still succeeds, and the status names DrawDib as the renderer.
TEST_F(DrawDibInWindow, TheManagerFallsBackFromARefusingBackEnd) {
  TestWindow window(64, 64);
  Create(DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_DRAWDIB | DISPLAY_FLAG_NO_REFRESH);
  Add(Viewport(1, window.Handle()));
  platform::SetFormatRefused(kI420, true);
  Picture picture(kI420, 32, 32);
  ASSERT_EQ(Push(picture.picture), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_DRAWDIB);
  // (48, 48) lies in the bottom-right quadrant of the 64 x 64 window that shows the 32 x 32
  // picture.
  EXPECT_TRUE(ShowsNear(window, 48, 48, Bt601(kQuadrants[3]), kTolerance));
}

// The back-end on its own, as the manager drives it under its lock.
class DrawDibBackEnd : public ::testing::Test {
 protected:
  // Without an X display the test is skipped rather than failed. The back-end is opened once here,
  // and each test then calls AddViewport, SetPicture and RenderAll directly.
  void SetUp() override {
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
    ASSERT_EQ(backEnd_.Open(), 0);
  }
  // Declared before backEnd_, so it is constructed before the back-end and destroyed after it.
  BufferPoolUser pool_;
  CDrawDib backEnd_{nullptr};
};

TEST_F(DrawDibBackEnd, RendersAgainFromItsBufferAndRefusesAGoneWindowOrEmptySource) {
  auto window = std::make_unique<TestWindow>(64, 64);
  const VIEWPORT_INFO whole = Viewport(1, window->Handle());
  ASSERT_EQ(backEnd_.AddViewport(&whole), 0);
  Picture first(kI420, 32, 32);
  ASSERT_EQ(backEnd_.SetPicture(&first.picture, nullptr), 0);
  ASSERT_EQ(backEnd_.RenderAll(), 0);
  EXPECT_TRUE(ShowsNear(*window, 48, 48, Bt601(kQuadrants[3]), kTolerance));

  // A refresh draws from the converted bitmap: the picture's own buffer is
  // not read again.
  window->ClearWithExposures();
  std::fill(first.bytes.begin(), first.bytes.end(), 0);
  ASSERT_EQ(backEnd_.RenderAll(), 0);
  EXPECT_TRUE(ShowsNear(*window, 48, 48, Bt601(kQuadrants[3]), kTolerance));

  // A picture of another size takes new buffers; re-adding a viewport keeps it.
  Picture second(FourCC('Y', 'U', 'Y', '2'), 48, 40);
  ASSERT_EQ(backEnd_.SetPicture(&second.picture, nullptr), 0);
  ASSERT_EQ(backEnd_.AddViewport(&whole), 0);
  ASSERT_EQ(backEnd_.RenderAll(), 0);
  EXPECT_TRUE(ShowsNear(*window, 16, 16, Bt601(kQuadrants[0]), kTolerance));

  // The source rectangle starts at the 48 x 40 picture's bottom-right corner, so it holds no
  // picture pixels and RenderAll reports an empty source. Removing the viewport lets later renders
  // succeed again.
  const VIEWPORT_INFO outside = Viewport(2, window->Handle(), {48, 40, 60, 50}, {0, 0, 10, 10});
  ASSERT_EQ(backEnd_.AddViewport(&outside), 0);
  EXPECT_EQ(backEnd_.RenderAll(), DISPLAY_E_EMPTY_SOURCE);
  ASSERT_EQ(backEnd_.RemoveViewport(2), 0);

  // Once the window is gone, RenderAll returns not-a-window, and Close still succeeds.
  window->Destroy();
  EXPECT_EQ(backEnd_.RenderAll(), DISPLAY_E_NOT_A_WINDOW);
  EXPECT_EQ(backEnd_.Close(), 0);
}

// Back-ends of different players share the process-wide converter: two of
// them rendering pictures of changing sizes at once must each show their own
// picture, never one converted by a converter the other replaced under it.
TEST_F(DrawDibBackEnd, TwoPlayersConvertAtOnceEachIntoItsOwnWindow) {
  // Each thread owns its window and back-end and fills all four quadrants with one colour. A wrong
  // picture therefore shows as a wrong colour at the centre.
  auto play = [](const Yuv &colour, int widthStep, bool *shown) {
    TestWindow window(96, 64);
    CDrawDib backEnd(nullptr);
    ASSERT_EQ(backEnd.Open(), 0);
    const VIEWPORT_INFO whole = Viewport(1, window.Handle());
    ASSERT_EQ(backEnd.AddViewport(&whole), 0);
    const Yuv all[4] = {colour, colour, colour, colour};
    *shown = true;
    for (int i = 0; i < 24; ++i) {
      // Widths cycle through 64, 64 + s, 64 + 2s and 64 + 3s, and heights through 48, 50 and 52.
      // With a step of 16, frame 5 is 80 x 52.
      const int width = 64 + widthStep * (i % 4), height = 48 + 2 * (i % 3);
      std::vector<uint8_t> bytes = QuadrantPicture(FourCC('N', 'V', '1', '2'), width, height, all);
      const VIDEO_PICTURE picture{sizeof(VIDEO_PICTURE), FourCC('N', 'V', '1', '2'), width, height, bytes.data(),
                                  DWORD(bytes.size()), 40000, 0};
      ASSERT_EQ(backEnd.SetPicture(&picture, nullptr), 0);
      ASSERT_EQ(backEnd.RenderAll(), 0);
      *shown = *shown && ShowsNear(window, 48, 32, Bt601(colour), kTolerance);
      // Clears the picture between frames, so each SetPicture starts from no picture.
      backEnd.SetPicture(nullptr, nullptr);
    }
  };
  bool firstShown = false, secondShown = false;
  // The width steps differ, so the two threads use different sizes whenever i % 4 is not 0. The
  // widths are 96 against 128 when i % 4 is 2.
  std::thread first(play, kQuadrants[0], 16, &firstShown);
  std::thread second(play, kQuadrants[3], 32, &secondShown);
  first.join();
  second.join();
  EXPECT_TRUE(firstShown);
  EXPECT_TRUE(secondShown);
}

// What InserseYuv must produce: row r of every plane from row rows-1-r.
std::vector<uint8_t> ReversedRowsOf(const std::vector<uint8_t> &picture, DWORD fourcc, size_t width, size_t height) {
  // Byte offset of the plane, bytes in each of its rows, and its row count.
  struct Plane {
    size_t offset, rowBytes, rows;
  };
  std::vector<Plane> planes;
  // For 12 x 8 I420 or YV12, luma takes 96 bytes, then two 6 x 4 chroma planes at 96 and 120. NV12
  // and NV21 have one interleaved plane at 96 with 12-byte rows and 4 rows. Packed formats have a
  // single plane of 3 bytes per pixel for IYU2 and 2 for the others.
  const size_t luma = width * height;
  if (fourcc == FourCC('I', '4', '2', '0') || fourcc == FourCC('Y', 'V', '1', '2'))
    planes = {{0, width, height}, {luma, width / 2, height / 2}, {luma * 5 / 4, width / 2, height / 2}};
  else if (fourcc == FourCC('N', 'V', '1', '2') || fourcc == FourCC('N', 'V', '2', '1'))
    planes = {{0, width, height}, {luma, width, height / 2}};
  else
    planes = {{0, width * (fourcc == FourCC('I', 'Y', 'U', '2') ? 3 : 2), height}};
  // The output starts filled with 0xEE, like the buffer given to InserseYuv. Any byte outside the
  // planes must therefore be left alone to compare equal.
  std::vector<uint8_t> out(picture.size(), 0xEE);
  for (const Plane &plane : planes)
    for (size_t row = 0; row < plane.rows; ++row)
      for (size_t b = 0; b < plane.rowBytes; ++b)
        out[plane.offset + row * plane.rowBytes + b] = picture[plane.offset + (plane.rows - 1 - row) * plane.rowBytes + b];
  return out;
}

TEST(DrawDibFlip, EveryPlaneIsTurnedUpsideDownInPlace) {
  for (DWORD fourcc : kFourCCs) {
    SCOPED_TRACE(FourCCName(fourcc));
    Picture picture(fourcc, 12, 8);
    // Distinct bytes so any misplaced row shows.
    for (size_t i = 0; i < picture.bytes.size(); ++i) picture.bytes[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> flipped(picture.bytes.size(), 0xEE);
    // The flip writes into a separate output buffer and returns 0 on success.
    ASSERT_EQ(CDrawDib::InserseYuv(&picture.picture, flipped.data()), 0);
    EXPECT_EQ(flipped, ReversedRowsOf(picture.bytes, fourcc, 12, 8));
  }
}

TEST(DrawDibFlip, RefusesNullsUnknownFourCCsAndFaultingBuffers) {
  Picture picture(kI420, 16, 16);
  std::vector<uint8_t> out(picture.bytes.size());
  // A null picture or a null output gives a bad-value result. An RGB FourCC is refused with a
  // plain failure.
  EXPECT_EQ(CDrawDib::InserseYuv(nullptr, out.data()), DISPLAY_E_BAD_VALUE);
  EXPECT_EQ(CDrawDib::InserseYuv(&picture.picture, nullptr), DISPLAY_E_BAD_VALUE);
  VIDEO_PICTURE rgb = picture.picture;
  rgb.dwFourCC = FourCC('R', 'G', 'B', '3');
  EXPECT_EQ(CDrawDib::InserseYuv(&rgb, out.data()), DISPLAY_E_FAIL);

  // A single PROT_NONE page used as the source buffer makes the first read fault. InserseYuv must
  // catch the fault, return a failure and print exactly this one line to stderr.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void *unreadable = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unreadable, MAP_FAILED);
  VIDEO_PICTURE faulting = picture.picture;
  faulting.pBuffer = static_cast<BYTE *>(unreadable);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CDrawDib::InserseYuv(&faulting, out.data()), DISPLAY_E_FAIL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "EXCEPTION_ACCESS_VIOLATION occurs in CDrawDib::InserseYuv!\n");
  munmap(unreadable, page);
}

}  // namespace
