// The player's window tests: the program starts in this process with its
// real windows over the real library, on an X server of its own, and the
// tests drive it with simulated input and read back what the screen shows.
// The toolkit starts once for the process; each test of the window starts
// a new main window of its own (see MirovueUi).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/mirovue/app_host.h"
#include "tests/mirovue/own_display.h"
#include "tests/mirovue/ui_support.h"
#include "tests/support/case_time_limit.h"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  LimitEachCase(100);  // the runner gives a test of its own 120 s
  StartOwnDisplay();
  fs::path folder = fs::temp_directory_path() / ("mirovue_ui_" + std::to_string(getpid()));
  fs::create_directories(folder);
  SetTestFolder(folder);
  // A test that starts the program on settings of its own names their folder.
  const char *config = getenv("MIROVUE_TEST_CONFIG");
  setenv("XDG_CONFIG_HOME", config ? config : (folder / "config").c_str(), 1);
  setenv("HOME", folder.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // No session bus: without one, the sound start-up's libdbus forks a launcher
  // from this many-threaded process, and the child may block in the
  // sanitizer's allocator and leave the start-up waiting for ever (see
  // korvex_client_test in tests/api).
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  // The toolkit's settings store writes through that bus, and warns at each
  // write (the open dialog's) it cannot make: here they stay in memory.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("LC_ALL");
  unsetenv("LANG");
  FailOnToolkitAssertions();
  bool started = false;
  if (getenv("DISPLAY") != nullptr) {
    started = StartToolkit(argc, argv);
    if (!started) fprintf(stderr, "mirovue_ui_tests: the toolkit did not start on display %s\n", getenv("DISPLAY"));
  }
  SetToolkitStarted(started);
  int result = RUN_ALL_TESTS();
  if (started) EndProgram();
  fs::remove_all(folder);
  return result;
}
