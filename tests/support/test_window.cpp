/*
 * Implements TestWindow on an X connection of the test's own, which OpenDisplay retries until the
 * server accepts it. The constructor creates a top-level window, optionally redirects it through
 * the Composite extension, maps it and waits until the server reports it mapped. Resize and
 * Destroy change the window on the server, then poll the library's own queries (GetClientRect,
 * IsWindow) until they show the change. Fill and Pixel draw and read back through the test's
 * connection. The destructor destroys the window first, then hands the connection to
 * KeepUntilProcessEnds instead of closing it.
 */
#include "tests/support/test_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include "tests/support/kept_connections.h"
#include "tests/support/wait_until.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace testing_support {

bool TestWindow::Available() {
  const char *name = std::getenv("DISPLAY");
  return name != nullptr && name[0] != 0;
}

Display *OpenDisplay() {
  Display *display = nullptr;
  // Asked every 10 ms until the hang limit; display keeps the last result, so it is null when
  // every attempt was refused.
  testsupport::WaitUntil([&] { return (display = XOpenDisplay(nullptr)) != nullptr; }, testsupport::kHangLimit,
                         std::chrono::milliseconds(10));
  return display;
}

TestWindow::TestWindow(int width, int height, int x, int y, bool redirected) {
  display_ = OpenDisplay();
  // With no connection, window_ stays 0, so Destroy returns at once and the destructor keeps
  // nothing.
  if (display_ == nullptr) return;
  int screen = DefaultScreen(display_);
  window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, width, height, 0, 0,
                                BlackPixel(display_, screen));
  // Tests share one X server and their windows may overlap: redirected, a
  // window keeps its own pixels however others cover it, so reads are its.
  int event = 0, error = 0;
  if (redirected && XCompositeQueryExtension(display_, &event, &error))
    XCompositeRedirectWindow(display_, window_, CompositeRedirectAutomatic);
  // Input must be selected before mapping, or the MapNotify the loop below waits for would not be
  // delivered to this connection.
  XSelectInput(display_, window_, StructureNotifyMask);
  XMapWindow(display_, window_);
  for (XEvent event;;) {
    XWindowEvent(display_, window_, StructureNotifyMask, &event);
    if (event.type == MapNotify) break;
  }
  XSync(display_, False);
}

TestWindow::~TestWindow() {
  Destroy();
  if (display_) KeepUntilProcessEnds(display_);
}

// The library learns of a window's changes from the server's events: a
// change made here is waited for until the library's queries tell it.
bool TestWindow::Resize(int width, int height) {
  XResizeWindow(display_, window_, width, height);
  // Sends the resize to the server before polling, so the library's view of the window can only
  // change after this point.
  XSync(display_, False);
  RECT client{};
  if (testsupport::WaitUntil([&] {
        return GetClientRect(Handle(), &client) && client.right == width && client.bottom == height;
      }))
    return true;
  std::fprintf(stderr, "the library did not see the window resized\n");
  return false;
}

bool TestWindow::Destroy() {
  if (window_ == 0) return true;
  const HWND gone = Handle();
  XDestroyWindow(display_, window_);
  XSync(display_, False);
  // Zeroed before the wait, so the destructor's second Destroy returns true at once.
  window_ = 0;
  if (testsupport::WaitUntil([&] { return !IsWindow(gone); })) return true;
  std::fprintf(stderr, "the library did not see the window go\n");
  return false;
}

void TestWindow::ClearWithExposures() {
  // A width and height of 0 clear the whole window; True asks the server to send the exposures.
  XClearArea(display_, window_, 0, 0, 0, 0, True);
  XSync(display_, False);
}

void TestWindow::Fill(const RECT &area, const Rgb &colour) {
  GC gc = XCreateGC(display_, window_, 0, nullptr);
  // The pixel value is packed as r<<16 | g<<8 | b; for example rgb(255,128,0) becomes 0xFF8000.
  XSetForeground(display_, gc,
                 (unsigned long)(colour.r) << 16 | (unsigned long)(colour.g) << 8 | (unsigned long)(colour.b));
  XFillRectangle(display_, window_, gc, area.left, area.top, unsigned(area.right - area.left),
                 unsigned(area.bottom - area.top));
  XFreeGC(display_, gc);
  XSync(display_, False);
}

Rgb TestWindow::Pixel(int x, int y) {
  XImage *image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
  // A failed read returns rgb(-1,-1,-1).
  if (image == nullptr) return Rgb{-1, -1, -1};
  unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return Rgb{int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
}

bool TestWindow::WaitClientMessage(XEvent *event, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (XCheckTypedWindowEvent(display_, window_, ClientMessage, event)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    // Sleeps until the connection's socket has data or the deadline passes; the loop then looks at
    // the queued events again.
    poll(&fd, 1, int(left.count()));
  }
}

bool Near(const Rgb &a, const Rgb &b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace testing_support
