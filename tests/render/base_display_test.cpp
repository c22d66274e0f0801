/*
 * Tests of the display base that every back-end builds on: how a picture is validated and in which
 * order the checks fail, the FourCC bit table, the viewport list, change detection between
 * pictures, the render loops, and YUV copies into pitched surfaces, including a copy from a source
 * that faults. CRecordingDisplay implements the back-end hooks by recording what the base passes
 * to them. OnPictureChanged records each picture comparison, and RenderViewport records the order
 * in which viewports are rendered and whether each was marked changed. Tests that need a real
 * window run only when an X display is available.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvex/render/base_display.h"
#include "tests/support/test_window.h"
#include "tests/support/viewports.h"
#include "tests/support/yuv_picture.h"

namespace {

using testing_support::FourCC;
using testing_support::TestWindow;
using testing_support::Viewport;


// A back-end that only records what the base asks of it.
class CRecordingDisplay : public CBaseDisplay {
 public:
  CRecordingDisplay() : CBaseDisplay(3, nullptr) {}
  // Removes the test's viewports before the base part of the object is destroyed.
  ~CRecordingDisplay() override { RemoveAllViewports(); }
  LONG Open() override { return 0; }
  LONG Close() override { return 0; }
  // For each picture handed to it, records whether PicturesDiffer finds it different from the
  // current one; SetPictureComparesWithThePictureBeforeIt reads the list.
  void OnPictureChanged(const VIDEO_PICTURE *picture) override { differed.push_back(PicturesDiffer(this, picture)); }
  // The base runs first, so its clipping is applied. The flag is recorded as it was and then
  // cleared, so a later render shows 1 only if something marked the viewport again.
  LONG RenderViewport(DISPLAY_VIEWPORT *viewport) override {
    LONG result = CBaseDisplay::RenderViewport(viewport);
    rendered.push_back(viewport->stInfo.dwViewportId);
    changed.push_back(viewport->bChanged);
    viewport->bChanged = FALSE;
    return result;
  }
  // Gives the tests access to the protected lookup; it returns the base's own entry, so changes
  // made through it reach the base.
  DISPLAY_VIEWPORT *Find(DWORD id) { return FindViewport(id); }

  std::vector<bool> differed;
  std::vector<DWORD> rendered;
  std::vector<DWORD> changed;
};

// Fills dwSize with the full record size, so the record-size check passes and only the other
// fields decide the result.
VIDEO_PICTURE Picture(DWORD fourcc, DWORD width, DWORD height, void *buffer, DWORD size) {
  return VIDEO_PICTURE{sizeof(VIDEO_PICTURE), fourcc, LONG(width), LONG(height), static_cast<BYTE *>(buffer), size,
                       40000, 0};
}

// Each case breaks one field and keeps the fields checked before it valid, so the code returned
// shows the order of the checks: record size, FourCC, width, height, buffer pointer, then length.
// A 640x480 YV12 picture needs 640*480*12/8 = 460800 bytes, and 0x80000000 becomes a negative
// LONG.
TEST(BaseDisplay, PictureChecksInOrder) {
  BYTE byte = 0;
  const DWORD yv12 = FourCC('Y', 'V', '1', '2'), iyu2 = FourCC('I', 'Y', 'U', '2');
  struct Case {
    const char *name;
    VIDEO_PICTURE picture;
    LONG expected;
  } cases[] = {
      {"size", {31, yv12, 640, 480, &byte, 460800, 0, 0}, DISPLAY_E_RECORD_SIZE},
      {"fourcc", Picture(FourCC('R', 'G', 'B', '3'), 640, 480, &byte, 921600), DISPLAY_E_FOURCC},
      {"width", Picture(yv12, 0, 480, &byte, 460800), DISPLAY_E_BAD_VALUE},
      {"negative height", Picture(yv12, 640, 0x80000000u, &byte, 460800), DISPLAY_E_BAD_VALUE},
      {"buffer", Picture(yv12, 640, 480, nullptr, 460800), DISPLAY_E_NULL_POINTER},
      {"one byte short", Picture(yv12, 640, 480, &byte, 460799), DISPLAY_E_BUFFER_SMALL},
      {"exact", Picture(yv12, 640, 480, &byte, 460800), 0},
      // 24 x 65536 x 65536 wraps to 0 in 32 bits: the check must not pass it.
      {"wrapping size", Picture(iyu2, 65536, 65536, &byte, 16), DISPLAY_E_BUFFER_SMALL},
  };
  // A null picture gets its own code, before any field is read.
  EXPECT_EQ(ValidatePicture(nullptr), DISPLAY_E_NO_PICTURE);
  for (const Case &c : cases) EXPECT_EQ(ValidatePicture(&c.picture), c.expected) << c.name;
}

// 4:2:0 formats give 12 bits, packed 4:2:2 formats 16, IYU2 24. YVU9 gives 0, and 0 bits is
// exactly when IsDisplayFourCC is false.
TEST(BaseDisplay, FourCCTable) {
  struct Case {
    DWORD fourcc;
    DWORD bits;
  } cases[] = {{FourCC('I', '4', '2', '0'), 12}, {FourCC('Y', 'V', '1', '2'), 12}, {FourCC('N', 'V', '1', '2'), 12},
               {FourCC('N', 'V', '2', '1'), 12}, {FourCC('Y', 'U', 'Y', '2'), 16}, {FourCC('Y', 'V', 'Y', 'U'), 16},
               {FourCC('U', 'Y', 'V', 'Y'), 16}, {FourCC('I', 'Y', 'U', '2'), 24}, {FourCC('Y', 'V', 'U', '9'), 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(GetDisplayBitsPerPixel(c.fourcc), c.bits);
    EXPECT_EQ(IsDisplayFourCC(c.fourcc), c.bits != 0);
  }
}

// Adding an existing identifier replaces that entry in place: the count stays at 2, and listing
// one entry returns 7, the first one added.
TEST(BaseDisplay, ViewportListAddsReplacesAndRemoves) {
  CRecordingDisplay display;
  HWND window = reinterpret_cast<HWND>(uintptr_t(0x1234));
  VIEWPORT_INFO first = Viewport(7, window), second = Viewport(9, window);
  EXPECT_EQ(display.AddViewport(&first), 0);
  EXPECT_EQ(display.AddViewport(&second), 0);
  // Cleared so that the replacement's own marking is what the next check sees.
  display.Find(7)->bChanged = FALSE;
  first.rcSource = RECT{0, 0, 10, 10};
  EXPECT_EQ(display.AddViewport(&first), 0);  // same identifier: replaced
  EXPECT_TRUE(display.Find(7)->bChanged);
  EXPECT_EQ(display.Find(7)->stInfo.rcSource.right, 10);

  DWORD count = 0;
  // A null list asks only for the count.
  EXPECT_EQ(display.GetViewports(nullptr, &count), 0);
  EXPECT_EQ(count, 2u);
  // With room for one, only the first viewport is copied and the count is cut to 1.
  VIEWPORT_INFO listed[1] = {};
  count = 1;
  EXPECT_EQ(display.GetViewports(listed, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(listed[0].dwViewportId, 7u);

  EXPECT_EQ(display.RemoveViewport(8), DISPLAY_E_NO_SUCH_VIEWPORT);
  int held = 0;
  // A viewport whose back-end pointer is set is refused removal and kept; clearing the pointer
  // lets it go.
  display.Find(9)->pBackEnd = &held;
  EXPECT_EQ(display.RemoveViewport(9), DISPLAY_E_FAIL);  // the back-end still holds resources
  display.Find(9)->pBackEnd = nullptr;
  EXPECT_EQ(display.RemoveViewport(9), 0);
  EXPECT_EQ(display.GetViewports(nullptr, &count), 0);
  EXPECT_EQ(count, 1u);
}

// `a` differs because no picture came before it, `b` equals `a`, and `c` has another size. Setting
// null clears the current picture without calling OnPictureChanged, so the list still has 3
// entries.
TEST(BaseDisplay, SetPictureComparesWithThePictureBeforeIt) {
  CRecordingDisplay display;
  BYTE buffer[16];
  VIDEO_PICTURE a = Picture(FourCC('I', '4', '2', '0'), 704, 576, buffer, 16);
  VIDEO_PICTURE b = a, c = Picture(FourCC('I', '4', '2', '0'), 1280, 720, buffer, 16);
  display.SetPicture(&a, nullptr);
  display.SetPicture(&b, nullptr);
  display.SetPicture(&c, nullptr);
  EXPECT_EQ(display.differed, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(display.CurrentPicture(), &c);
  display.SetPicture(nullptr, nullptr);
  EXPECT_EQ(display.CurrentPicture(), nullptr);
  EXPECT_EQ(display.differed.size(), 3u);
}

// Error order: no viewports at all, no viewport for the given window, then viewports but no
// picture.
TEST(BaseDisplay, RenderLoopsReportMissingPicturesAndViewports) {
  CRecordingDisplay display;
  HWND window = reinterpret_cast<HWND>(uintptr_t(0x1234));
  EXPECT_EQ(display.RenderAll(), DISPLAY_E_NO_VIEWPORT);
  EXPECT_EQ(display.RenderWindow(window), DISPLAY_E_FAIL);
  VIEWPORT_INFO info = Viewport(1, window);
  display.AddViewport(&info);
  EXPECT_EQ(display.RenderAll(), DISPLAY_E_NO_PICTURE);
}

// 6x4 pictures copied into a surface with a pitch of 32. Planar 4:2:0: luma rows of 6 bytes; the
// first chroma plane starts at surface 128 (32*4) from picture 24 (6*4), with rows of 3; the
// second starts at 160 (128 + 16*2) from picture 30. NV12 and NV21 chroma rows are 6 interleaved
// bytes. Packed rows are 12 bytes for 4:2:2 and 18 for IYU2.
TEST(BaseDisplay, CopyIntoPitchedSurfacesByFourCC) {
  const DWORD width = 6, height = 4;
  const INT pitch = 32;
  struct Case {
    DWORD fourcc;
    size_t pictureBytes;
    // (surface offset, picture offset) of the first byte of each copied run
    std::vector<std::pair<size_t, size_t>> runs;
    size_t runBytes[3];
  } cases[] = {
      {FourCC('I', '4', '2', '0'), 36, {{0, 0}, {128, 24}, {160, 30}}, {6, 3, 3}},
      {FourCC('Y', 'V', '1', '2'), 36, {{0, 0}, {128, 24}, {160, 30}}, {6, 3, 3}},
      {FourCC('N', 'V', '1', '2'), 36, {{0, 0}, {128, 24}}, {6, 6}},
      {FourCC('N', 'V', '2', '1'), 36, {{0, 0}, {128, 24}}, {6, 6}},
      {FourCC('Y', 'U', 'Y', '2'), 48, {{0, 0}}, {12}},
      {FourCC('U', 'Y', 'V', 'Y'), 48, {{0, 0}}, {12}},
      {FourCC('I', 'Y', 'U', '2'), 72, {{0, 0}}, {18}},
  };
  CRecordingDisplay display;
  for (const Case &c : cases) {
    std::vector<BYTE> picture(c.pictureBytes);
    // Picture bytes count up from 1 and the surface starts at zero, so a zero right after each run
    // shows nothing was written past the row.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = BYTE(i + 1);
    std::vector<BYTE> surface(pitch * height * 2, 0);
    ASSERT_TRUE(display.CopyYuv2Surface(c.fourcc, surface.data(), pitch, picture.data(), width, height));
    for (size_t run = 0; run < c.runs.size(); ++run) {
      auto [at, from] = c.runs[run];
      EXPECT_EQ(std::memcmp(&surface[at], &picture[from], c.runBytes[run]), 0) << std::hex << c.fourcc << " run " << run;
      EXPECT_EQ(surface[at + c.runBytes[run]], 0) << "copied past the row";
    }
  }
  std::vector<BYTE> any(64);
  // A FourCC outside the table makes the copy return false.
  EXPECT_FALSE(display.CopyYuv2Surface(FourCC('R', 'G', 'B', '3'), any.data(), 16, any.data(), 2, 2));
}

TEST(BaseDisplay, AFaultingCopyFailsWithTheTwoTraceLines) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // A page with no access at all, so the first read of the source faults.
  void *unreadable = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unreadable, MAP_FAILED);
  std::vector<BYTE> surface(64 * 64 * 2);
  CRecordingDisplay display;
  const DWORD yuy2 = FourCC('Y', 'U', 'Y', '2');
  testing::internal::CaptureStderr();
  // The fault is caught inside CopyYuv2Surface: it returns false and writes its trace to stderr
  // instead of ending the process.
  EXPECT_FALSE(display.CopyYuv2Surface(yuy2, surface.data(), 128, unreadable, 32, 16));
  std::string trace = testing::internal::GetCapturedStderr();
  // Unmapped once the trace is captured; from here on only the address value is used, in the text
  // that is compared.
  munmap(unreadable, page);
  char expected[256];
  // The two lines must match byte for byte, with the pointers printed through %p as the trace
  // prints them.
  snprintf(expected, sizeof expected,
           "EXCEPTION_ACCESS_VIOLATION occurs in CBaseDisplay::CopyYuv2Surface!\n"
           "dwFourCC=0x%X, lpSurface=0x%p, nPicth=128, pYuvBuffer=0x%p, wWidth=32, wHeight=16\n",
           yuy2, static_cast<void *>(surface.data()), unreadable);
  EXPECT_EQ(trace, expected);
  // The thread copies normally afterwards.
  std::vector<BYTE> picture(32 * 16 * 2, 7);
  // A normal copy on the same thread succeeds after the caught fault.
  EXPECT_TRUE(display.CopyYuv2Surface(yuy2, surface.data(), 128, picture.data(), 32, 16));
}

class BaseDisplayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped where TestWindow::Available reports no X display.
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
  }
};

// 320x240 window and 704x576 picture. An empty rectangle means the whole picture or the whole
// client area; other rectangles are clamped to those bounds. A destination wholly outside keeps
// its left edge of 500, while its right edge is clamped to 320.
TEST_F(BaseDisplayWindow, RectanglesAreClippedToPictureAndClientArea) {
  TestWindow window(320, 240);
  CRecordingDisplay display;
  std::vector<BYTE> buffer(704 * 576 * 3 / 2);
  VIDEO_PICTURE picture = Picture(FourCC('I', '4', '2', '0'), 704, 576, buffer.data(), DWORD(buffer.size()));
  display.SetPicture(&picture, nullptr);
  struct Case {
    RECT source, dest;
    RECT clippedSource, clippedDest;
  } cases[] = {
      {{}, {}, {0, 0, 704, 576}, {0, 0, 320, 240}},
      {{-10, -10, 5000, 5000}, {10, 20, 100, 80}, {0, 0, 704, 576}, {10, 20, 100, 80}},
      {{16, 8, 32, 24}, {-5, -5, 400, 300}, {16, 8, 32, 24}, {0, 0, 320, 240}},
      {{}, {500, 10, 600, 20}, {0, 0, 704, 576}, {500, 10, 320, 20}},  // outside: empty, left past right
  };
  for (const Case &c : cases) {
    VIEWPORT_INFO info = Viewport(1, window.Handle(), c.source, c.dest);
    // The same identifier each time replaces the previous case's viewport, so each case renders
    // exactly one.
    display.AddViewport(&info);
    ASSERT_EQ(display.RenderAll(), 0);
    const DISPLAY_VIEWPORT *viewport = display.Find(1);
    EXPECT_TRUE(EqualRect(&viewport->rcSource, &c.clippedSource));
    EXPECT_TRUE(EqualRect(&viewport->rcDest, &c.clippedDest));
  }
}

TEST_F(BaseDisplayWindow, ResizingTheWindowMarksItsViewportsChanged) {
  TestWindow window(320, 240), other(100, 100);
  CRecordingDisplay display;
  std::vector<BYTE> buffer(64 * 64 * 2);
  VIDEO_PICTURE picture = Picture(FourCC('Y', 'U', 'Y', '2'), 64, 64, buffer.data(), DWORD(buffer.size()));
  display.SetPicture(&picture, nullptr);
  VIEWPORT_INFO a = Viewport(1, window.Handle()), b = Viewport(2, other.Handle());
  display.AddViewport(&a);
  display.AddViewport(&b);
  // Two full renders: each viewport is marked changed on the first (it is new) and not on the
  // second, because CRecordingDisplay cleared the flag.
  ASSERT_EQ(display.RenderAll(), 0);
  ASSERT_EQ(display.RenderAll(), 0);
  window.Resize(400, 300);
  // Only viewport 1 is on the resized window, so it is the only one rendered, and it is marked
  // changed again.
  ASSERT_EQ(display.RenderWindow(window.Handle()), 0);
  EXPECT_EQ(display.rendered, (std::vector<DWORD>{1, 2, 1, 2, 1}));
  EXPECT_EQ(display.changed, (std::vector<DWORD>{1, 1, 0, 0, 1}));
}

}  // namespace
