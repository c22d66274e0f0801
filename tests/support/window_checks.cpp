#include "tests/support/window_checks.h"

#include <X11/Xlib.h>

#include <chrono>
#include <future>

#include "tests/support/wait_until.h"

namespace testing_support {

::testing::AssertionResult ShowsNear(TestWindow &window, int x, int y, const Rgb &colour, int tolerance) {
  Rgb shown{};
  if (testsupport::WaitUntil([&] { return Near(shown = window.Pixel(x, y), colour, tolerance); }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel " << x << "," << y << " shows rgb(" << shown.r << "," << shown.g << ","
                                       << shown.b << "), not within " << tolerance << " of rgb(" << colour.r << ","
                                       << colour.g << "," << colour.b << ")";
}

bool AnswersWithoutTheServer(TestWindow &window, const std::function<void()> &call) {
  XGrabServer(window.Connection());
  XSync(window.Connection(), False);
  std::future<void> answered = std::async(std::launch::async, call);
  // A call that needs the server never answers while it is held; one that
  // does not answers in any time short of a hang.
  const bool inTime = answered.wait_for(testsupport::kHangLimit) == std::future_status::ready;
  XUngrabServer(window.Connection());
  XSync(window.Connection(), False);
  answered.get();
  return inTime;
}

}  // namespace testing_support
