/*
 * Tests the platform's DrawDibDraw path in msvfw32.dll. It stretches 24-bit uncompressed bitmaps,
 * stored bottom-up or top-down, into window device contexts, refuses bad input and closed handles,
 * and can make the module or its exports look missing. It also checks that window contexts keep
 * their drawing across releases, exposures and resizes, and that a destroyed window has no
 * context. SetUp resolves DrawDibOpen, DrawDibClose and DrawDibDraw. DrawInto opens a fresh handle
 * and window DC for each draw and closes both afterwards. Results are read back with ShowsNear,
 * using kTolerance for scaled colours and 0 for black or white.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/modules.h"
#include "platform/vfw/vfw.h"
#include "tests/support/test_window.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_checks.h"

namespace {

using testing_support::Near;
using testing_support::Rgb;
using testing_support::ShowsNear;
using testing_support::TestWindow;

// A fresh TestWindow is expected to read black wherever nothing was drawn.
constexpr Rgb kBlack{0, 0, 0};
// Top-left, top-right, bottom-left, bottom-right as the picture shows them.
constexpr Rgb kCorners[4] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}};
constexpr int kTolerance = 4;

// A 24-bit BI_RGB bitmap of four coloured quadrants, its rows padded to 4
// bytes, stored bottom-up (positive height) or top-down.
struct QuadrantDib {
  QuadrantDib(int width, int height, bool bottomUp) {
    // A negative biHeight marks a top-down bitmap, and a positive one a bottom-up bitmap.
    header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, bottomUp ? height : -height, 1, 24, BI_RGB, 0, 0, 0,
                              0, 0};
    // Rows are rounded up to a multiple of 4 bytes: width 10 needs 30 bytes and gets 32, while
    // width 64 needs exactly 192.
    const int stride = (width * 3 + 3) & ~3;
    bits.assign(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
      // In bottom-up storage, picture row 0 is the last row in memory.
      uint8_t *row = bits.data() + size_t(stride) * (bottomUp ? height - 1 - y : y);
      for (int x = 0; x < width; ++x) {
        // The bottom half adds 2 and the right half adds 1, which follows the kCorners order.
        const Rgb &c = kCorners[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
        // 24-bit BI_RGB pixels are stored blue, green, red.
        row[x * 3] = uint8_t(c.b);
        row[x * 3 + 1] = uint8_t(c.g);
        row[x * 3 + 2] = uint8_t(c.r);
      }
    }
  }
  BITMAPINFOHEADER header;
  std::vector<uint8_t> bits;
};

class PlatformDrawDib : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
    module_ = LoadLibraryW(u"msvfw32.dll");
    ASSERT_NE(module_, nullptr);
    open_ = Entry<PFN_DRAWDIB_OPEN>("DrawDibOpen");
    close_ = Entry<PFN_DRAWDIB_CLOSE>("DrawDibClose");
    draw_ = Entry<PFN_DRAWDIB_DRAW>("DrawDibDraw");
    ASSERT_TRUE(open_ && close_ && draw_);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  template <class F>
  F Entry(const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }
  // Draws source (x, y, w, h) of the bitmap at dest (x, y, w, h) through a
  // context of the window, released afterwards.
  BOOL DrawInto(HWND window, const QuadrantDib &dib, RECT dest, RECT source) {
    // Returns what DrawDibDraw returned, with flags 0. Releasing the DC and closing the handle are
    // checked as side expectations.
    HDRAWDIB drawDib = open_();
    HDC dc = GetDC(window);
    EXPECT_NE(dc, nullptr);
    BOOL drawn = draw_(drawDib, dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, &dib.header,
                       dib.bits.data(), source.left, source.top, source.right - source.left,
                       source.bottom - source.top, 0);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_TRUE(close_(drawDib));
    return drawn;
  }

  HMODULE module_ = nullptr;
  PFN_DRAWDIB_OPEN open_ = nullptr;
  PFN_DRAWDIB_CLOSE close_ = nullptr;
  PFN_DRAWDIB_DRAW draw_ = nullptr;
};

TEST_F(PlatformDrawDib, StretchesRectanglesOfBottomUpAndTopDownBitmapsIntoTheWindow) {
  struct Case {
    const char *name;
    RECT dest, source;
    // Window points and the corner of the picture each must show.
    std::vector<std::pair<POINT, int>> expected;
    std::vector<POINT> untouched;
  };
  // In the first case, each 32x24 quadrant doubles to 64x48: the top-left covers x 20..84 and y
  // 10..58, so (50, 30) is inside it. The untouched points lie just above-left of, right of and
  // below the 128x96 destination. The second case copies the bottom-right quadrant 1:1, probing
  // one pixel inside and just outside each edge. The third squeezes 32 columns into 16.
  const Case cases[] = {
      {"whole picture doubled at an offset",
       {20, 10, 148, 106},
       {0, 0, 64, 48},
       {{{50, 30}, 0}, {{120, 30}, 1}, {{50, 90}, 2}, {{120, 90}, 3}},
       {{10, 5}, {160, 60}, {60, 115}}},
      {"bottom-right quadrant 1:1",
       {100, 80, 132, 104},
       {32, 24, 64, 48},
       {{{101, 81}, 3}, {{130, 102}, 3}},
       {{98, 80}, {133, 90}, {110, 105}}},
      {"left half squeezed",
       {0, 0, 16, 48},
       {0, 0, 32, 48},
       {{{8, 10}, 0}, {{8, 40}, 2}},
       {{17, 10}}},
  };
  // Both storage orders must show the same picture, which means bottom-up rows have to be flipped
  // when drawn.
  for (bool bottomUp : {true, false}) {
    const QuadrantDib dib(64, 48, bottomUp);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bottomUp ? " (bottom-up)" : " (top-down)"));
      // A new window for each case keeps earlier draws from showing through.
      TestWindow window(180, 120);
      ASSERT_TRUE(DrawInto(window.Handle(), dib, c.dest, c.source));
      for (const auto &[point, corner] : c.expected)
        EXPECT_TRUE(ShowsNear(window, point.x, point.y, kCorners[corner], kTolerance)) << point.x << "," << point.y;
      for (const POINT &point : c.untouched)
        EXPECT_TRUE(ShowsNear(window, point.x, point.y, kBlack, 0)) << point.x << "," << point.y;
    }
  }
}

TEST_F(PlatformDrawDib, RefusesWhatItCannotDraw) {
  TestWindow window(64, 48);
  const QuadrantDib dib(64, 48, true);
  HDRAWDIB drawDib = open_();
  HDC dc = GetDC(window.Handle());
  ASSERT_NE(dc, nullptr);
  BITMAPINFOHEADER wrongBits = dib.header;
  wrongBits.biBitCount = 32;
  BITMAPINFOHEADER compressed = dib.header;
  compressed.biCompression = 1;
  struct Refusal {
    const char *name;
    const BITMAPINFOHEADER *header;
    const void *bits;
    RECT source;
  } const refusals[] = {
      {"no header", nullptr, dib.bits.data(), {0, 0, 64, 48}},
      {"no bits", &dib.header, nullptr, {0, 0, 64, 48}},
      {"32-bit", &wrongBits, dib.bits.data(), {0, 0, 64, 48}},
      {"compressed", &compressed, dib.bits.data(), {0, 0, 64, 48}},
      {"source past the right edge", &dib.header, dib.bits.data(), {1, 0, 65, 48}},
      {"source above the top", &dib.header, dib.bits.data(), {0, -1, 64, 47}},
      {"empty source", &dib.header, dib.bits.data(), {10, 10, 10, 20}},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(draw_(drawDib, dc, 0, 0, 64, 48, r.header, r.bits, r.source.left, r.source.top,
                       r.source.right - r.source.left, r.source.bottom - r.source.top, 0));
  }
  EXPECT_FALSE(draw_(drawDib, dc, 0, 0, 0, 48, &dib.header, dib.bits.data(), 0, 0, 64, 48, 0)) << "empty destination";
  EXPECT_TRUE(close_(drawDib));
  // After a handle is closed, closing it again and drawing with it both fail.
  EXPECT_FALSE(close_(drawDib)) << "closed twice";
  EXPECT_FALSE(draw_(drawDib, dc, 0, 0, 64, 48, &dib.header, dib.bits.data(), 0, 0, 64, 48, 0)) << "closed handle";
  EXPECT_EQ(ReleaseDC(window.Handle(), dc), 1);
  // None of the refused draws may have touched the window.
  EXPECT_TRUE(ShowsNear(window, 32, 24, kBlack, 0));
}

TEST_F(PlatformDrawDib, ModuleAndEntriesCanBeMadeMissing) {
  platform::SetModuleMissing(u"msvfw32.dll", true);
  // module_ was loaded in SetUp, so only new loads fail. The hidden export stays hidden from that
  // already-loaded module until its switch is turned off again.
  EXPECT_EQ(LoadLibraryW(u"msvfw32.dll"), nullptr);
  platform::SetModuleMissing(u"msvfw32.dll", false);
  platform::SetProcMissing(u"msvfw32.dll", "DrawDibDraw", true);
  EXPECT_EQ(GetProcAddress(module_, "DrawDibDraw"), nullptr);
  platform::SetProcMissing(u"msvfw32.dll", "DrawDibDraw", false);
}

// Window device contexts: what one context drew stays under what the next
// draws, exposed parts come back, and gone windows have none.
TEST_F(PlatformDrawDib, WindowContextsKeepTheirDrawingAndRepaintExposures) {
  TestWindow window(128, 96);
  const QuadrantDib dib(64, 48, true);
  ASSERT_TRUE(DrawInto(window.Handle(), dib, {0, 0, 128, 96}, {0, 0, 64, 48}));

  HDC dc = GetDC(window.Handle());
  ASSERT_NE(dc, nullptr);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT box{10, 10, 30, 30};
  EXPECT_EQ(FillRect(dc, &box, white), 1);
  // ReleaseDC on the wrong window returns 0 and leaves the DC for its own window to release.
  EXPECT_EQ(ReleaseDC(GetDesktopWindow(), dc), 0) << "released on another window";
  EXPECT_EQ(ReleaseDC(window.Handle(), dc), 1);
  DeleteObject(white);
  // Drawing done through one context stays visible after it is released.
  EXPECT_TRUE(ShowsNear(window, 20, 20, (Rgb{255, 255, 255}), 0));
  EXPECT_TRUE(ShowsNear(window, 40, 20, kCorners[0], kTolerance));
  EXPECT_TRUE(ShowsNear(window, 100, 80, kCorners[3], kTolerance));

  window.ClearWithExposures();
  // After the window is cleared with exposures, both the picture and the white box must come back,
  // so the wait polls for both.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return Near(window.Pixel(100, 80), kCorners[3], kTolerance) && Near(window.Pixel(20, 20), {255, 255, 255}, 0);
  }));

  // A resized window gets a canvas of its new size.
  window.Resize(200, 150);
  ASSERT_TRUE(DrawInto(window.Handle(), dib, {100, 75, 200, 150}, {0, 0, 64, 48}));
  // After resizing to 200x150, the draw covers x 100..200 and y 75..150, where the old canvas did
  // not reach. Its bottom-right quadrant begins at (150, 112), which holds (190, 140).
  EXPECT_TRUE(ShowsNear(window, 190, 140, kCorners[3], kTolerance));

  const HWND gone = window.Handle();
  window.Destroy();
  // A handle kept from a destroyed window gets no device context.
  EXPECT_EQ(GetDC(gone), nullptr);
}

}  // namespace
