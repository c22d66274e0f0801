// Real X11 windows for display tests, made on the test's own connection, and
// their pixels read back from the server.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/window/window.h"
#include "tests/support/wait_until.h"

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace testing_support {

struct Rgb {
  int r, g, b;
};
inline void PrintTo(const Rgb &rgb, std::ostream *out) { *out << "rgb(" << rgb.r << "," << rgb.g << "," << rgb.b << ")"; }

// A connection of the test's own to the display. Parallel tests open many
// connections at once and the server refuses some: it is tried again until
// the server takes it; null if it still refuses after the hang limit.
Display *OpenDisplay();

class TestWindow {
 public:
  // A mapped top-level window with a black background; skips nothing itself:
  // check Available() first.
  // Redirected (the default), the window keeps its own pixels however other
  // windows cover it; benchmarks take a plain one, as players have. Its
  // connection stays open until the process ends (kept_connections.h).
  TestWindow(int width, int height, int x = 0, int y = 0, bool redirected = true);
  ~TestWindow();
  TestWindow(const TestWindow &) = delete;
  TestWindow &operator=(const TestWindow &) = delete;

  static bool Available();

  HWND Handle() const { return reinterpret_cast<HWND>(window_); }
  Display *Connection() const { return display_; }
  // Both return once the library's window queries tell the change (false,
  // with a message, when they still do not after the hang limit).
  bool Resize(int width, int height);
  bool Destroy();
  // Clears the window to its background and sends the exposures a window
  // gets when another one moves away from it.
  void ClearWithExposures();
  // Fills a rectangle of the window with a colour from the test's own
  // connection, as a mark: no exposure follows, so only a new drawing of the
  // library's covers it.
  void Fill(const RECT &area, const Rgb &colour);
  Rgb Pixel(int x, int y);
  // Waits up to the time-out for a client message sent to this window.
  bool WaitClientMessage(XEvent *event, int timeoutMs = int(testsupport::kHangLimitMs));

 private:
  Display *display_ = nullptr;
  unsigned long window_ = 0;
};

// True when every channel is within the tolerance.
bool Near(const Rgb &a, const Rgb &b, int tolerance);

}  // namespace testing_support
