/*
 * Tests the platform layer's window and monitor queries against real X11 windows. Each test builds
 * `TestWindow` objects, changes them directly on the test's own X connection, then checks that
 * `IsWindow`, `GetClientRect`, `ClientToScreen`, `MonitorFromWindow` and the message calls report
 * the new state. Handles are X window ids cast to `HWND` and back through `uintptr_t`. Where the
 * platform learns of a change only later, the test polls with `WaitUntil` instead of checking
 * once.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <X11/Xlib.h>

#include "platform/window/window.h"
#include "tests/support/test_window.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_checks.h"

namespace {

using testing_support::TestWindow;

class PlatformWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body, so every test of this fixture needs a display.
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
  }
};

TEST_F(PlatformWindow, WindowQueriesFollowTheRealWindow) {
  TestWindow window(320, 200, 40, 30);
  EXPECT_TRUE(IsWindow(window.Handle()));
  RECT client{};
  ASSERT_TRUE(GetClientRect(window.Handle(), &client));
  RECT expected{0, 0, 320, 200};
  EXPECT_TRUE(EqualRect(&client, &expected));

  window.Resize(500, 260);
  ASSERT_TRUE(GetClientRect(window.Handle(), &client));
  EXPECT_EQ(client.right, 500);
  EXPECT_EQ(client.bottom, 260);

  POINT point{5, 7};
  ASSERT_TRUE(ClientToScreen(window.Handle(), &point));
  // The client point (5,7) of a window placed at (40,30) maps to (40+5, 30+7) = (45,37).
  EXPECT_EQ(point.x, 45);
  EXPECT_EQ(point.y, 37);

  window.Destroy();
  // The handle keeps its value after Destroy, so these queries must find out themselves that the
  // window is gone.
  EXPECT_FALSE(IsWindow(window.Handle()));
  EXPECT_FALSE(GetClientRect(window.Handle(), &client));
  EXPECT_FALSE(IsWindow(nullptr));
}

// A window inside a top-level one, made and changed on the test's own
// connection as a toolkit would.
class ChildWindow {
 public:
  ChildWindow(TestWindow &parent, int x, int y, int width, int height) : display_(parent.Connection()) {
    // Border width, border pixel and background pixel are all 0, so the client area starts exactly
    // at (x,y) in the parent.
    window_ = XCreateSimpleWindow(display_, Window(reinterpret_cast<uintptr_t>(parent.Handle())), x, y, width, height,
                                  0, 0, 0);
    XMapWindow(display_, window_);
    // XSync makes the server create and map the window before the test queries it through the
    // platform.
    XSync(display_, False);
  }
  HWND Handle() const { return reinterpret_cast<HWND>(window_); }
  void MoveInto(TestWindow &parent, int x, int y) {
    XReparentWindow(display_, window_, Window(reinterpret_cast<uintptr_t>(parent.Handle())), x, y);
    XSync(display_, False);
  }

 private:
  Display *display_;
  Window window_;
};

POINT ScreenOrigin(HWND window) {
  POINT origin{0, 0};
  // A failed query yields (-1,-1), which matches none of the coordinates the tests expect.
  return ClientToScreen(window, &origin) ? origin : POINT{-1, -1};
}

TEST_F(PlatformWindow, ScreenPlacesFollowMovesOfAncestorsNewParentsAndGravity) {
  TestWindow first(300, 200, 40, 30);
  TestWindow second(300, 200, 500, 400);
  ChildWindow child(first, 10, 20, 100, 50);
  // The child at (10,20) inside `first` at (40,30) is at (50,50) on screen.
  EXPECT_EQ(ScreenOrigin(child.Handle()).x, 50);
  EXPECT_EQ(ScreenOrigin(child.Handle()).y, 50);

  XMoveWindow(first.Connection(), Window(reinterpret_cast<uintptr_t>(first.Handle())), 200, 100);
  XSync(first.Connection(), False);
  // The platform sees the ancestor's move only later, hence the polling: (200+10, 100+20) =
  // (210,120).
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    POINT origin = ScreenOrigin(child.Handle());
    return origin.x == 210 && origin.y == 120;
  }));

  child.MoveInto(second, 5, 6);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    POINT origin = ScreenOrigin(child.Handle());
    // Reparented into `second` at (500,400) with offset (5,6): (505,406).
    return origin.x == 505 && origin.y == 406;
  }));
  // The old parent no longer moves it: once its own move is known, the
  // child is where it was.
  EXPECT_EQ(ScreenOrigin(first.Handle()).x, 200);
  XMoveWindow(first.Connection(), Window(reinterpret_cast<uintptr_t>(first.Handle())), 0, 0);
  XSync(first.Connection(), False);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ScreenOrigin(first.Handle()).x == 0; }));
  // Checked only after `first`'s own move has been seen, so a stale link to the old parent would
  // show here as x = 5.
  EXPECT_EQ(ScreenOrigin(child.Handle()).x, 505);

  // A window kept to its parent's bottom-right corner moves when the parent grows.
  ChildWindow corner(second, 250, 150, 40, 40);
  XSetWindowAttributes gravity{};
  gravity.win_gravity = SouthEastGravity;
  XChangeWindowAttributes(second.Connection(), Window(reinterpret_cast<uintptr_t>(corner.Handle())), CWWinGravity,
                          &gravity);
  // `second` at x 500 plus the corner's 250 gives 750.
  EXPECT_EQ(ScreenOrigin(corner.Handle()).x, 750);
  // Growing 300×200 to 320×230 moves a south-east-gravity child by (20,30): (750+20, 400+150+30) =
  // (770,580).
  ASSERT_TRUE(second.Resize(320, 230));
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    POINT origin = ScreenOrigin(corner.Handle());
    return origin.x == 770 && origin.y == 580;
  }));

  // A window goes with the top-level window it is in.
  const HWND inner = child.Handle();
  second.Destroy();
  // In X, destroying a window destroys its subwindows, so the child handle must turn invalid.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsWindow(inner); }));
}

TEST_F(PlatformWindow, QueriesAboutAKnownWindowAnswerWithoutTheServer) {
  TestWindow window(320, 200, 40, 30);
  // This first query is made outside the check that follows.
  ASSERT_TRUE(IsWindow(window.Handle()));  // the first question reads it
  BOOL alive = FALSE, sized = FALSE;
  RECT client{};
  POINT corner{0, 0};
  HMONITOR monitor = nullptr;
  EXPECT_TRUE(testing_support::AnswersWithoutTheServer(window, [&] {
    alive = IsWindow(window.Handle());
    sized = GetClientRect(window.Handle(), &client);
    ClientToScreen(window.Handle(), &corner);
    monitor = MonitorFromWindow(window.Handle(), MONITOR_DEFAULTTONULL);
  }));
  EXPECT_TRUE(alive);
  EXPECT_TRUE(sized);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(corner.x, 40);
  EXPECT_NE(monitor, nullptr);
}

BOOL CountMonitor(HMONITOR monitor, HDC, RECT *area, LPARAM data) {
  // `data` is the address of the vector passed as LPARAM in the enumeration call; returning TRUE
  // lets the enumeration go on.
  auto *found = reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>> *>(data);
  found->push_back({monitor, *area});
  return TRUE;
}

TEST_F(PlatformWindow, MonitorsComeFromTheScreenLayout) {
  std::vector<std::pair<HMONITOR, RECT>> monitors;
  ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, CountMonitor, LPARAM(&monitors)));
  ASSERT_FALSE(monitors.empty());
  int primaries = 0;
  for (auto &[monitor, area] : monitors) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
    EXPECT_TRUE(EqualRect(&info.rcMonitor, &area));
    // Each monitor flagged primary adds one to the count, and exactly one is expected.
    primaries += (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  }
  EXPECT_EQ(primaries, 1);

  TestWindow window(100, 100, 10, 10);
  HMONITOR monitor = MonitorFromWindow(window.Handle(), MONITOR_DEFAULTTONULL);
  ASSERT_NE(monitor, nullptr);
  // A window at (10,10) is expected on the first monitor the enumeration returned.
  EXPECT_EQ(monitor, monitors.front().first);
  window.Destroy();
  // A window that is gone is on no monitor, unless the caller asks for the primary.
  EXPECT_EQ(MonitorFromWindow(window.Handle(), MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_NE(MonitorFromWindow(window.Handle(), MONITOR_DEFAULTTOPRIMARY), nullptr);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // A handle the enumeration never returned must be refused.
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(uintptr_t(999)), &info));
}

TEST_F(PlatformWindow, PostedMessagesArriveWithTheirFullWords) {
  TestWindow window(64, 64);
  // The wParam has a different byte in every position and the lParam is negative, so any
  // truncation or sign loss in the encoding changes the decoded words.
  const WPARAM wParam = WPARAM(0x1122334455667788ull);
  const LPARAM lParam = LPARAM(-2);
  ASSERT_TRUE(PostMessageW(window.Handle(), WM_USER + 0x79, wParam, lParam));
  XEvent event;
  // The posted message arrives as an X ClientMessage on the window's connection and is decoded
  // back into an MSG.
  ASSERT_TRUE(window.WaitClientMessage(&event));
  MSG msg{};
  ASSERT_TRUE(platform::DecodePostedMessage(event, &msg));
  EXPECT_EQ(msg.hwnd, window.Handle());
  EXPECT_EQ(msg.message, WM_USER + 0x79);
  EXPECT_EQ(msg.wParam, wParam);
  EXPECT_EQ(msg.lParam, lParam);

  window.Destroy();
  EXPECT_FALSE(PostMessageW(window.Handle(), WM_USER, 0, 0));
}

int g_callerErrors = 0;
// Returning 0 from an Xlib error handler lets the client go on after the error.
int CountCallerError(Display *, XErrorEvent *) {
  ++g_callerErrors;
  return 0;
}

// Exit code 0 when errors on the caller's connection reached the caller's
// handler and errors on the library's connection did not.
void ProvokeErrorsOnBothConnections() {
  Display *caller = testing_support::OpenDisplay();
  XSetErrorHandler(CountCallerError);
  Display *library = platform::OpenLibraryDisplay();
  XWindowAttributes attributes;
  XGetWindowAttributes(library, Window(0x7FFFFFF0), &attributes);
  // The second TakeXError returning 0 shows that the first call consumed the error.
  bool libraryErrorSeen = platform::TakeXError(library) != 0;
  bool libraryErrorTaken = platform::TakeXError(library) == 0;
  int callerBefore = g_callerErrors;
  XGetWindowAttributes(caller, Window(0x7FFFFFF0), &attributes);
  // XSync waits for the failed request's reply, so the handler has run before the count is read.
  XSync(caller, False);
  // Exactly one caller error, and none before it: the library's error never reached the caller's
  // handler.
  bool chained = g_callerErrors == callerBefore + 1 && callerBefore == 0;
  // The exit code carries the result back to EXPECT_EXIT in the parent.
  std::exit(libraryErrorSeen && libraryErrorTaken && chained ? 0 : 1);
}

TEST_F(PlatformWindow, ErrorsOnOtherConnectionsReachTheHandlerInstalledBefore) {
  // In a fresh process, so that the library's handler is installed after the caller's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any output on stderr; only exit code 0 counts.
  EXPECT_EXIT(ProvokeErrorsOnBothConnections(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
