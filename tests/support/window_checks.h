// Checks of what real windows show and of calls that must not wait for the
// X server, for display tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/test_window.h"

namespace testing_support {

// The library sends its puts without waiting for the server, which may serve
// this test's reads first: success as soon as the pixel shows the colour,
// failure (with what it shows) when it still does not after the hang limit.
::testing::AssertionResult ShowsNear(TestWindow &window, int x, int y, const Rgb &colour, int tolerance);

// Runs `call` on another thread while the server serves this window's
// connection alone. True when it returned within the hang limit: a call that
// waits for the server cannot until the server is let go (it ends then).
bool AnswersWithoutTheServer(TestWindow &window, const std::function<void()> &call);

}  // namespace testing_support
