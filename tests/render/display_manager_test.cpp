#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvex/render/display_manager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/modules.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_window.h"
#include "tests/support/viewports.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_checks.h"
#include "tests/support/xlib_shared_lock.h"
#include "tests/support/yuv_picture.h"

namespace {

using namespace std::chrono_literals;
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
using testsupport::WaitUntil;
using Clock = std::chrono::steady_clock;

constexpr DWORD kI420 = FourCC('I', '4', '2', '0');
constexpr int kTolerance = 8;

// Pictures handed to a manager, and when and in which order they came back.
class PictureSet {
 public:
  // A picture of the FourCC whose four quadrants are the given colours.
  VIDEO_PICTURE Make(DWORD fourcc, DWORD width, DWORD height, DWORD durationUs,
                     const Yuv (&quadrants)[4] = kQuadrants) {
    buffers_.push_back(
        std::make_unique<std::vector<uint8_t>>(QuadrantPicture(fourcc, int(width), int(height), quadrants)));
    auto &buffer = *buffers_.back();
    return VIDEO_PICTURE{
        sizeof(VIDEO_PICTURE), fourcc, LONG(width), LONG(height), buffer.data(), DWORD(buffer.size()), durationUs, 0};
  }
  // One colour over the whole picture.
  VIDEO_PICTURE Solid(DWORD width, DWORD height, DWORD durationUs, const Yuv &colour) {
    const Yuv all[4] = {colour, colour, colour, colour};
    return Make(kI420, width, height, durationUs, all);
  }

  DISPLAY_CONTROL Control(PFN_DISPLAY_DC_DRAW dcDraw = nullptr, void *dcContext = nullptr) {
    return DISPLAY_CONTROL{sizeof(DISPLAY_CONTROL), 0, OnRelease, this, dcDraw, dcContext, {0, 0}};
  }

  struct Released {
    DWORD width;
    Clock::time_point when;
  };
  std::vector<Released> ReleasedSoFar() {
    std::lock_guard guard(lock_);
    return released_;
  }
  bool WaitReleased(size_t count) {
    return testsupport::WaitUntil([&] { return ReleasedSoFar().size() >= count; });
  }

 private:
  static void OnRelease(CDisplayManager *, const VIDEO_PICTURE *picture, void *context) {
    auto *self = static_cast<PictureSet *>(context);
    std::lock_guard guard(self->lock_);
    self->released_.push_back({DWORD(picture->dwWidth), Clock::now()});
  }
  std::vector<std::unique_ptr<std::vector<uint8_t>>> buffers_;
  std::mutex lock_;
  std::vector<Released> released_;
};

DISPLAY_STATUS Status(CDisplayManager *manager) { return testing_support::ManagerStatus(manager); }

TEST(DisplayManager, CreateAndStatusChecks) {
  CDisplayManager *manager = nullptr;
  EXPECT_EQ(DisplayCreate(DISPLAY_FLAG_D3D9, nullptr), DISPLAY_E_NULL_POINTER);
  EXPECT_EQ(DisplayCreate(DISPLAY_FLAG_NO_REFRESH, &manager), DISPLAY_E_NO_BACKEND);
  EXPECT_EQ(DisplayCreate(DISPLAY_FLAG_D3D11, &manager), DISPLAY_E_NOT_SUPPORTED);
  EXPECT_EQ(manager, nullptr);
  DISPLAY_STATUS status{};
  status.dwSize = sizeof(DISPLAY_STATUS);
  EXPECT_EQ(DisplayGetStatus(nullptr, &status), DISPLAY_E_INVALID_OBJECT);
}

TEST(DisplayManager, MissingDirect3DFailsTheManager) {
  platform::SetModuleMissing(u"d3d9.dll", true);
  CDisplayManager *manager = nullptr;
  EXPECT_EQ(DisplayCreate(DISPLAY_FLAG_D3D9, &manager), DISPLAY_E_NOT_SUPPORTED);
  EXPECT_EQ(manager, nullptr);
  platform::SetModuleMissing(u"d3d9.dll", false);
}

class DisplayInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
  }
  void TearDown() override {
    delete manager_;
    platform::SetDeviceState(D3D_OK);
    platform::SetFormatRefused(kI420, false);
  }
  CDisplayManager *Create(DWORD flags = DISPLAY_FLAG_D3D9) {
    EXPECT_EQ(DisplayCreate(flags, &manager_), 0);
    return manager_;
  }
  void Add(const VIEWPORT_INFO &info) { ASSERT_EQ(manager_->AddViewport(&info), 0); }
  // A manager showing pictures in the whole of one window.
  DISPLAY_CONTROL ShowIn(TestWindow &window, DWORD flags = DISPLAY_FLAG_D3D9) {
    Create(flags);
    Add(Viewport(1, window.Handle()));
    return pictures_.Control();
  }
  LONG Push(const VIDEO_PICTURE &picture, const DISPLAY_CONTROL *control) {
    return manager_->PushPicture(&picture, control);
  }
  // Pushes once `ended` pictures have had their time, the one before
  // included: with nothing showing, the push itself draws the picture.
  LONG PushOnceEnded(DWORD ended, const VIDEO_PICTURE &picture, const DISPLAY_CONTROL *control) {
    EXPECT_TRUE(WaitUntil([&] { return Status(manager_).dwPresented >= ended; }));
    return Push(picture, control);
  }

  CDisplayManager *manager_ = nullptr;
  PictureSet pictures_;
};

TEST_F(DisplayInWindow, EveryFourCCIsShownWholeAndInParts) {
  const DWORD fourccs[] = {FourCC('I', '4', '2', '0'), FourCC('Y', 'V', '1', '2'), FourCC('N', 'V', '1', '2'),
                           FourCC('N', 'V', '2', '1'), FourCC('Y', 'U', 'Y', '2'), FourCC('Y', 'V', 'Y', 'U'),
                           FourCC('U', 'Y', 'V', 'Y'), FourCC('I', 'Y', 'U', '2')};
  TestWindow window(400, 300);
  for (DWORD fourcc : fourccs) {
    SCOPED_TRACE(std::string(reinterpret_cast<const char *>(&fourcc), 4));
    Create(DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
    // The whole picture scaled into the left part of the window, and its
    // bottom-right quadrant 1:1 into a rectangle on the right.
    Add(Viewport(1, window.Handle(), {}, {0, 0, 200, 300}));
    Add(Viewport(2, window.Handle(), {88, 72, 176, 144}, {250, 50, 338, 122}));
    DISPLAY_CONTROL control = pictures_.Control();
    ASSERT_EQ(Push(pictures_.Make(fourcc, 176, 144, 1000000), &control), 0);
    EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_D3D9);
    EXPECT_TRUE(ShowsNear(window, 50, 75, Bt601(kQuadrants[0]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 150, 75, Bt601(kQuadrants[1]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 50, 225, Bt601(kQuadrants[2]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 150, 225, Bt601(kQuadrants[3]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 294, 86, Bt601(kQuadrants[3]), kTolerance));
    EXPECT_TRUE(ShowsNear(window, 240, 86, (Rgb{0, 0, 0}), 0));  // outside every viewport
    delete manager_;
    manager_ = nullptr;
  }
}

TEST_F(DisplayInWindow, SixteenCellsOfOneWindow) {
  TestWindow window(640, 480);
  Create(DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
  // Cell (column, row) shows the quadrant (column + row) % 4 of the picture.
  const RECT quadrantRects[4] = {{0, 0, 88, 72}, {88, 0, 176, 72}, {0, 72, 88, 144}, {88, 72, 176, 144}};
  for (DWORD cell = 0; cell < 16; ++cell) {
    LONG column = LONG(cell % 4), row = LONG(cell / 4);
    Add(Viewport(cell + 100, window.Handle(), quadrantRects[(column + row) % 4],
                 {column * 160, row * 120, column * 160 + 160, row * 120 + 120}));
  }
  DWORD count = 0;
  EXPECT_EQ(manager_->GetViewports(nullptr, &count), 0);
  EXPECT_EQ(count, 16u);
  DISPLAY_CONTROL control = pictures_.Control();
  ASSERT_EQ(Push(pictures_.Make(kI420, 176, 144, 1000000), &control), 0);
  for (LONG cell = 0; cell < 16; ++cell) {
    LONG column = cell % 4, row = cell / 4;
    EXPECT_TRUE(ShowsNear(window, column * 160 + 80, row * 120 + 60, Bt601(kQuadrants[(column + row) % 4]), kTolerance))
        << "cell " << cell;
  }
}

TEST_F(DisplayInWindow, OddSizedPicturesKeepTheirSourceInside) {
  TestWindow window(175, 143);
  Create(DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
  // Right and bottom edges at the odd picture edge: rounding must not pass them.
  Add(Viewport(1, window.Handle(), {1, 1, 175, 143}));
  DISPLAY_CONTROL control = pictures_.Control();
  ASSERT_EQ(Push(pictures_.Make(FourCC('Y', 'U', 'Y', '2'), 175, 143, 1000000), &control), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_D3D9);
  EXPECT_TRUE(ShowsNear(window, 170, 140, Bt601(kQuadrants[3]), kTolerance));
}

TEST_F(DisplayInWindow, PicturesAreShownInOrderEachForItsOwnTime) {
  TestWindow window(64, 64);
  DISPLAY_CONTROL control = ShowIn(window);
  // The second picture arrives while the first still shows (90 ms into its
  // 150): it gets its whole interval after the first's, even though it waited
  // longer than that. Pushed later on a busy machine, it gets its interval
  // from its push, which the checks below allow too. The third shows until
  // the test ends.
  auto start = Clock::now();
  ASSERT_EQ(Push(pictures_.Solid(16, 16, 150000, kQuadrants[0]), &control), 0);
  std::this_thread::sleep_for(90ms);
  ASSERT_EQ(Push(pictures_.Solid(18, 18, 60000, kQuadrants[1]), &control), 0);
  ASSERT_EQ(Push(pictures_.Solid(20, 20, 100000000, kQuadrants[2]), &control), 0);
  ASSERT_TRUE(pictures_.WaitReleased(2));
  auto released = pictures_.ReleasedSoFar();
  ASSERT_EQ(released[0].width, 16u);
  ASSERT_EQ(released[1].width, 18u);
  // Each picture's time runs from the end of the one before, on one clock:
  // the second ends no earlier than both intervals after the first push.
  auto firstEnded = std::chrono::duration_cast<std::chrono::milliseconds>(released[0].when - start).count();
  auto secondEnded = std::chrono::duration_cast<std::chrono::milliseconds>(released[1].when - start).count();
  EXPECT_GE(firstEnded, 150);
  EXPECT_GE(secondEnded, 210) << "the second picture was cut short or dropped";
  // A picture goes back as soon as its successor is current, just before that one is drawn.
  EXPECT_TRUE(WaitUntil([&] { return Near(window.Pixel(32, 32), Bt601(kQuadrants[2]), kTolerance); }));

  DISPLAY_STATUS status = Status(manager_);
  EXPECT_EQ(status.dwPresented, 2u);
  EXPECT_EQ(status.qwPlannedTime, 210000u);
  EXPECT_GE(status.qwActualTime, 210000u);
}

// Showing a picture asks the server nothing: a render goes on while the
// server serves another client, including the first into a window of a new
// size (new back buffers) and one that finds the server still reading the
// picture before (it draws into other rows then).
TEST_F(DisplayInWindow, PicturesAreShownWhileTheServerServesAnotherClient) {
  TestWindow window(176, 144);
  DISPLAY_CONTROL control = ShowIn(window, DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
  ASSERT_EQ(Push(pictures_.Solid(176, 144, 20000, kQuadrants[0]), &control), 0);
  EXPECT_TRUE(ShowsNear(window, 88, 72, Bt601(kQuadrants[0]), kTolerance));
  ASSERT_TRUE(window.Resize(200, 160));
  EXPECT_TRUE(testing_support::AnswersWithoutTheServer(window, [&] {
    EXPECT_EQ(PushOnceEnded(1, pictures_.Solid(176, 144, 20000, kQuadrants[1]), &control), 0);
    EXPECT_EQ(PushOnceEnded(2, pictures_.Solid(176, 144, 20000, kQuadrants[2]), &control), 0);
  }));
  EXPECT_TRUE(ShowsNear(window, 195, 155, Bt601(kQuadrants[2]), kTolerance));
  EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_D3D9);
}

// Every render thread has a connection of its own, but Xlib has one lock for
// all of a process's connections, which the toolkit's drawing takes too: a
// picture shown takes it never, or the window's thread waits on render
// threads the scheduler has put aside while holding it.
TEST_F(DisplayInWindow, PicturesAreShownWithoutTheLockAllXlibConnectionsShare) {
  TestWindow window(176, 144);
  DISPLAY_CONTROL control = ShowIn(window, DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
  ASSERT_EQ(Push(pictures_.Solid(176, 144, 20000, kQuadrants[0]), &control), 0);
  EXPECT_TRUE(ShowsNear(window, 88, 72, Bt601(kQuadrants[0]), kTolerance));
  EXPECT_TRUE(testing_support::AnswersWhileXlibsSharedLockIsHeld(window.Connection(), [&] {
    EXPECT_EQ(PushOnceEnded(1, pictures_.Solid(176, 144, 20000, kQuadrants[1]), &control), 0);
    EXPECT_EQ(PushOnceEnded(2, pictures_.Solid(176, 144, 20000, kQuadrants[2]), &control), 0);
  }));
  EXPECT_TRUE(ShowsNear(window, 88, 72, Bt601(kQuadrants[2]), kTolerance));
}

// The DC-draw callback notes the current picture's width through the manager
// it is given, lists the viewports and draws a frame.
struct DrawLog {
  std::mutex lock;
  std::vector<DWORD> widths;
  DWORD viewports = 0;
};

void DrawAndAsk(CDisplayManager *manager, const DC_DRAW_INFO *info, void *context) {
  auto *log = static_cast<DrawLog *>(context);
  VIDEO_PICTURE current{};
  current.dwSize = sizeof(VIDEO_PICTURE);
  manager->GetCurrentPicture(&current);
  DWORD count = 0;
  manager->GetViewports(nullptr, &count);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 255));
  HGDIOBJ old = SelectObject(info->hDC, pen);
  SelectObject(info->hDC, GetStockObject(NULL_BRUSH));
  Rectangle(info->hDC, 2, 2, 30, 30);
  SelectObject(info->hDC, old);
  DeleteObject(pen);
  std::lock_guard guard(log->lock);
  log->widths.push_back(current.dwWidth);
  log->viewports = count;
}

TEST_F(DisplayInWindow, LatePicturesGiveWayToTheirSuccessorsUnseen) {
  TestWindow window(64, 64);
  Create();
  Add(Viewport(1, window.Handle()));
  DrawLog log;
  DISPLAY_CONTROL control = pictures_.Control(DrawAndAsk, &log);
  ASSERT_EQ(Push(pictures_.Solid(16, 16, 50000, kQuadrants[0]), &control), 0);
  ASSERT_EQ(Push(pictures_.Solid(18, 18, 0, kQuadrants[1]), &control), 0);  // late as soon as it is due
  ASSERT_EQ(Push(pictures_.Solid(20, 20, 50000, kQuadrants[2]), &control), 0);
  ASSERT_TRUE(pictures_.WaitReleased(2));
  auto released = pictures_.ReleasedSoFar();
  EXPECT_EQ(released[0].width, 16u);
  EXPECT_EQ(released[1].width, 18u);
  EXPECT_TRUE(WaitUntil([&] { return Near(window.Pixel(20, 20), Bt601(kQuadrants[2]), kTolerance); }));
  delete manager_;  // no callback may run once the log is gone
  manager_ = nullptr;
  std::lock_guard guard(log.lock);
  EXPECT_EQ(std::count(log.widths.begin(), log.widths.end(), 18u), 0) << "the late picture was drawn";
  EXPECT_GT(std::count(log.widths.begin(), log.widths.end(), 20u), 0);
  EXPECT_EQ(log.viewports, 1u);
  EXPECT_TRUE(ShowsNear(window, 2, 10, (Rgb{255, 0, 255}), 0));  // the callback's frame
}

TEST_F(DisplayInWindow, ALateLastPictureIsReleasedWhenASuccessorArrives) {
  TestWindow window(64, 64);
  DISPLAY_CONTROL control = ShowIn(window, DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
  ASSERT_EQ(Push(pictures_.Solid(16, 16, 0, kQuadrants[0]), &control), 0);
  EXPECT_TRUE(pictures_.ReleasedSoFar().empty());  // alone, it stays current
  ASSERT_EQ(Push(pictures_.Solid(18, 18, 1000000, kQuadrants[1]), &control), 0);
  auto released = pictures_.ReleasedSoFar();
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].width, 16u);
  EXPECT_TRUE(ShowsNear(window, 32, 32, Bt601(kQuadrants[1]), kTolerance));
}

// Parallel test processes share one X server, which gives the ids of a
// closed connection to the next client. A test window's id stays reserved
// while its process lives, so a display still drawing into the window of a
// finished test (a player closed after its window) never draws into a later
// test's window, whose pixels are read back.
TEST_F(DisplayInWindow, PicturesForAGoneWindowNeverReachALaterWindow) {
  auto first = std::make_unique<TestWindow>(64, 64);
  const HWND gone = first->Handle();
  DISPLAY_CONTROL control = ShowIn(*first, DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
  first.reset();
  TestWindow later(64, 64);
  EXPECT_NE(later.Handle(), gone);
  // The viewport's window went before its first picture, which is drawn at
  // once: into the window that is gone, if anywhere.
  Push(pictures_.Solid(16, 16, 1000000, kQuadrants[1]), &control);
  EXPECT_TRUE(ShowsNear(later, 32, 32, (Rgb{0, 0, 0}), 0));
}

TEST_F(DisplayInWindow, QueueLimitFlushCapAndSnapshot) {
  TestWindow window(64, 64);
  DISPLAY_CONTROL control = ShowIn(window);
  VIDEO_PICTURE snapshot{};
  snapshot.dwSize = sizeof(VIDEO_PICTURE);
  EXPECT_EQ(manager_->GetCurrentPicture(&snapshot), DISPLAY_E_NO_PICTURE);

  VIDEO_PICTURE first = pictures_.Solid(16, 16, 200000000, kQuadrants[0]);  // 200 s
  ASSERT_EQ(Push(first, &control), 0);
  for (DWORD width : {18u, 20u, 22u}) ASSERT_EQ(Push(pictures_.Solid(width, width, 40000, kQuadrants[1]), &control), 0);
  EXPECT_EQ(Push(pictures_.Solid(24, 24, 40000, kQuadrants[1]), &control), DISPLAY_E_QUEUE_FULL);
  EXPECT_EQ(manager_->PushPicture(nullptr, &control), DISPLAY_E_NO_PICTURE);

  EXPECT_EQ(manager_->GetCurrentPicture(&snapshot), 0);
  EXPECT_EQ(snapshot.dwDuration, 120000000u);
  EXPECT_EQ(snapshot.dwWidth, 16u);
  EXPECT_EQ(snapshot.dwBufferSize, first.dwBufferSize);
  std::vector<uint8_t> copy(first.dwBufferSize - 1);
  snapshot.pBuffer = copy.data();
  snapshot.dwBufferSize = DWORD(copy.size());
  EXPECT_EQ(manager_->GetCurrentPicture(&snapshot), DISPLAY_E_BUFFER_SMALL);
  EXPECT_EQ(snapshot.dwBufferSize, first.dwBufferSize);
  copy.resize(first.dwBufferSize);
  snapshot.pBuffer = copy.data();
  EXPECT_EQ(manager_->GetCurrentPicture(&snapshot), 0);
  EXPECT_EQ(std::memcmp(copy.data(), first.pBuffer, copy.size()), 0);

  EXPECT_EQ(manager_->FlushQueue(), 0);
  auto released = pictures_.ReleasedSoFar();
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released[0].width, 22u);
  EXPECT_EQ(released[1].width, 20u);
  EXPECT_EQ(released[2].width, 18u);
  delete manager_;  // the head goes back at close
  manager_ = nullptr;
  EXPECT_EQ(pictures_.ReleasedSoFar().size(), 4u);
}

TEST_F(DisplayInWindow, ClosingHandsQueuedPicturesBackOldestFirst) {
  TestWindow window(64, 64);
  DISPLAY_CONTROL control = ShowIn(window);
  for (DWORD width : {16u, 18u, 20u})
    ASSERT_EQ(Push(pictures_.Solid(width, width, 5000000, kQuadrants[0]), &control), 0);
  delete manager_;
  manager_ = nullptr;
  auto released = pictures_.ReleasedSoFar();
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released[0].width, 16u);
  EXPECT_EQ(released[2].width, 20u);
}

TEST_F(DisplayInWindow, SyncPushesReturnWhenThePictureTimeEnds) {
  TestWindow window(64, 64);
  DISPLAY_CONTROL control = ShowIn(window, DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_SYNC);
  auto start = Clock::now();
  ASSERT_EQ(Push(pictures_.Solid(16, 16, 60000, kQuadrants[0]), &control), 0);
  EXPECT_GE(Clock::now() - start, 50ms);
}

TEST_F(DisplayInWindow, DestroyedWindowsLoseTheirViewports) {
  auto first = std::make_unique<TestWindow>(64, 64);
  auto second = std::make_unique<TestWindow>(64, 64);
  Create(DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
  Add(Viewport(1, first->Handle()));
  Add(Viewport(2, second->Handle()));
  Add(Viewport(3, second->Handle(), {0, 0, 8, 8}, {0, 0, 32, 32}));
  DISPLAY_CONTROL control = pictures_.Control();
  ASSERT_EQ(Push(pictures_.Solid(16, 16, 10000, kQuadrants[0]), &control), 0);
  ASSERT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_D3D9);

  second->Destroy();
  ASSERT_TRUE(WaitUntil([&] { return Status(manager_).dwPresented == 1; }));  // the next push moves on at once
  ASSERT_EQ(Push(pictures_.Solid(18, 18, 10000, kQuadrants[1]), &control), 0);
  DWORD count = 0;
  EXPECT_EQ(manager_->GetViewports(nullptr, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(ShowsNear(*first, 32, 32, Bt601(kQuadrants[1]), kTolerance));

  first->Destroy();
  ASSERT_TRUE(WaitUntil([&] { return Status(manager_).dwPresented == 2; }));
  ASSERT_EQ(Push(pictures_.Solid(20, 20, 10000, kQuadrants[2]), &control), 0);
  EXPECT_EQ(manager_->GetViewports(nullptr, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_D3D9);  // kept: the cycle stopped before rendering
}

TEST_F(DisplayInWindow, ResizingTheWindowRebuildsItsSwapChain) {
  TestWindow window(160, 120);
  DISPLAY_CONTROL control = ShowIn(window);
  ASSERT_EQ(Push(pictures_.Make(kI420, 176, 144, 40000), &control), 0);
  window.Resize(320, 240);
  // The refresh timer redraws the last picture at the window's new size.
  EXPECT_TRUE(WaitUntil([&] { return Near(window.Pixel(300, 220), Bt601(kQuadrants[3]), kTolerance); }));
  EXPECT_TRUE(ShowsNear(window, 100, 60, Bt601(kQuadrants[0]), kTolerance));
}

void CountTick(CDisplayManager *, const DC_DRAW_INFO *, void *ticks) { ++*static_cast<std::atomic<int> *>(ticks); }

TEST_F(DisplayInWindow, ARefreshLeavesAPictureTheWindowShowsUndrawn) {
  TestWindow window(64, 64);
  DISPLAY_CONTROL control = ShowIn(window);
  ASSERT_EQ(Push(pictures_.Solid(16, 16, 20000, kQuadrants[0]), &control), 0);
  ASSERT_TRUE(WaitUntil([&] { return Status(manager_).dwPresented == 1; }));
  ASSERT_TRUE(ShowsNear(window, 32, 32, Bt601(kQuadrants[0]), kTolerance));
  // Any drawing of the picture again would cover this mark.
  const Rgb mark{255, 0, 255};
  window.Fill({8, 8, 24, 24}, mark);

  // The refresh ticks are seen on a second manager: a caller's drawing over
  // its picture is drawn on every tick. Both tick on the same timers, so the
  // first manager's refresh has had its ticks meanwhile.
  TestWindow other(32, 32);
  CDisplayManager *ticking = nullptr;
  ASSERT_EQ(DisplayCreate(DISPLAY_FLAG_D3D9, &ticking), 0);
  const VIEWPORT_INFO otherWhole = Viewport(1, other.Handle());
  ASSERT_EQ(ticking->AddViewport(&otherWhole), 0);
  std::atomic<int> ticks{0};
  PictureSet otherPictures;
  DISPLAY_CONTROL drawnOver = otherPictures.Control(CountTick, &ticks);
  const VIDEO_PICTURE otherPicture = otherPictures.Solid(16, 16, 20000, kQuadrants[1]);
  ASSERT_EQ(ticking->PushPicture(&otherPicture, &drawnOver), 0);
  EXPECT_TRUE(WaitUntil([&] { return ticks.load() >= 6; }));
  delete ticking;

  EXPECT_TRUE(ShowsNear(window, 16, 16, mark, 0));
  EXPECT_TRUE(ShowsNear(window, 48, 48, Bt601(kQuadrants[0]), kTolerance));
}

TEST_F(DisplayInWindow, ALostDeviceRedrawsTheCurrentPictureAfterItsReset) {
  TestWindow window(64, 64);
  DISPLAY_CONTROL control = ShowIn(window);
  ASSERT_EQ(Push(pictures_.Solid(16, 16, 20000, kQuadrants[0]), &control), 0);
  ASSERT_TRUE(WaitUntil([&] { return Status(manager_).dwPresented == 1; }));

  platform::SetDeviceState(D3DERR_DEVICELOST);
  ASSERT_EQ(Push(pictures_.Solid(18, 18, 20000, kQuadrants[1]), &control), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, 0u);
  EXPECT_TRUE(ShowsNear(window, 32, 32, Bt601(kQuadrants[0]), kTolerance));

  platform::SetDeviceState(D3DERR_DEVICENOTRESET);
  EXPECT_TRUE(WaitUntil([&] { return Near(window.Pixel(32, 32), Bt601(kQuadrants[1]), kTolerance); }));
  EXPECT_TRUE(WaitUntil([&] { return Status(manager_).dwRenderer == DISPLAY_FLAG_D3D9; }));
}

TEST_F(DisplayInWindow, ABrokenDeviceIsMadeAgainAndDrawsOnTheNextRender) {
  TestWindow window(64, 64);
  DISPLAY_CONTROL control = ShowIn(window, DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
  ASSERT_EQ(Push(pictures_.Solid(16, 16, 20000, kQuadrants[0]), &control), 0);
  ASSERT_TRUE(WaitUntil([&] { return Status(manager_).dwPresented == 1; }));
  platform::SetDeviceState(E_FAIL);
  ASSERT_EQ(Push(pictures_.Solid(18, 18, 20000, kQuadrants[1]), &control), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, 0u);
  platform::SetDeviceState(D3D_OK);
  ASSERT_TRUE(WaitUntil([&] { return Status(manager_).dwPresented == 2; }));
  ASSERT_EQ(Push(pictures_.Solid(20, 20, 20000, kQuadrants[2]), &control), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, DISPLAY_FLAG_D3D9);
  EXPECT_TRUE(ShowsNear(window, 32, 32, Bt601(kQuadrants[2]), kTolerance));
}

TEST_F(DisplayInWindow, AFourCCTheDeviceRefusesFailsTheRender) {
  TestWindow window(64, 64);
  Create(DISPLAY_FLAG_D3D9 | DISPLAY_FLAG_NO_REFRESH);
  Add(Viewport(1, window.Handle()));
  platform::SetFormatRefused(kI420, true);
  DISPLAY_CONTROL control = pictures_.Control();
  ASSERT_EQ(Push(pictures_.Solid(16, 16, 1000000, kQuadrants[0]), &control), 0);
  EXPECT_EQ(Status(manager_).dwRenderer, 0u);
  EXPECT_TRUE(ShowsNear(window, 32, 32, (Rgb{0, 0, 0}), 0));
}

}  // namespace
