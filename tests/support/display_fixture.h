// What the display back-end tests share: the FourCCs every back-end shows,
// quadrant pictures with their bytes, the manager's status, and a fixture
// that owns one display manager drawing into test windows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvex/render/display_manager.h"
#include "platform/gdi/gdi.h"
#include "tests/support/test_window.h"
#include "tests/support/yuv_picture.h"

namespace testing_support {

inline constexpr DWORD kDisplayFourCCs[] = {FourCC('I', '4', '2', '0'), FourCC('Y', 'V', '1', '2'),
                                            FourCC('N', 'V', '1', '2'), FourCC('N', 'V', '2', '1'),
                                            FourCC('Y', 'U', 'Y', '2'), FourCC('Y', 'V', 'Y', 'U'),
                                            FourCC('U', 'Y', 'V', 'Y'), FourCC('I', 'Y', 'U', '2')};
// BT.601 colours read back from a window match within this many levels.
inline constexpr int kPixelTolerance = 8;

inline std::string FourCCName(DWORD fourcc) { return std::string(reinterpret_cast<const char *>(&fourcc), 4); }

// A quadrant picture with its buffer, shown for a second.
struct QuadrantFrame {
  QuadrantFrame(DWORD fourcc, int width, int height)
      : bytes(QuadrantPicture(fourcc, width, height, kQuadrants)),
        picture{sizeof(VIDEO_PICTURE), fourcc, width, height, bytes.data(), DWORD(bytes.size()), 1000000, 0} {}
  std::vector<uint8_t> bytes;
  VIDEO_PICTURE picture;
};

inline DISPLAY_STATUS ManagerStatus(CDisplayManager *manager) {
  DISPLAY_STATUS status{};
  status.dwSize = sizeof(DISPLAY_STATUS);
  EXPECT_EQ(DisplayGetStatus(manager, &status), 0);
  return status;
}

// What the DC-draw callback FrameInWhite saw; it fills a white box at
// (10,10)-(30,30) of the viewport's own surface.
struct DcDrawLog {
  int calls = 0;
  VIEWPORT_INFO viewport{};
  CDisplayManager *manager = nullptr;
};

inline void FrameInWhite(CDisplayManager *manager, const DC_DRAW_INFO *info, void *context) {
  auto *log = static_cast<DcDrawLog *>(context);
  log->calls++;
  log->viewport = info->stViewport;
  log->manager = manager;
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT box{10, 10, 30, 30};
  FillRect(info->hDC, &box, white);
  DeleteObject(white);
}

// One display manager made with the back-end flags the test names, pictures
// pushed with an optional DC-draw callback; skipped without an X display.
class DisplayManagerTest : public ::testing::Test {
 protected:
  explicit DisplayManagerTest(DWORD defaultFlags) : defaultFlags_(defaultFlags) {}
  void SetUp() override {
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
  }
  void TearDown() override { delete manager_; }
  void Create() { Create(defaultFlags_); }
  void Create(DWORD flags) {
    delete manager_;
    manager_ = nullptr;
    ASSERT_EQ(DisplayCreate(flags, &manager_), 0);
  }
  void Add(const VIEWPORT_INFO &info) { ASSERT_EQ(manager_->AddViewport(&info), 0); }
  LONG Push(const VIDEO_PICTURE &picture, PFN_DISPLAY_DC_DRAW dcDraw = nullptr, void *context = nullptr) {
    const DISPLAY_CONTROL control{sizeof(DISPLAY_CONTROL), 0, nullptr, nullptr, dcDraw, context, {0, 0}};
    return manager_->PushPicture(&picture, &control);
  }

  CDisplayManager *manager_ = nullptr;

 private:
  DWORD defaultFlags_;
};

}  // namespace testing_support
