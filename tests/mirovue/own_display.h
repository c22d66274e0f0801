// An X server of the test process's own.
#pragma once

#include <sys/types.h>

#include <string>

// Starts Xvfb and points DISPLAY at it: the player's tests read the screen
// and click on it, and on a server shared with tests running beside them
// another test's window could cover the player's. Xvfb picks a free display
// number itself, so any number of these start at once. The server ends with
// the process. Without Xvfb the display the process was given stays.
void StartOwnDisplay();

// Another X server of the test's own, whose screen a window manager
// (openbox) manages, for a program run there as under a desktop: the
// toolkit shows a top-level window differently when a manager frames it.
// The manager and the server end with the object, or with the process.
class ManagedDisplay {
 public:
  ManagedDisplay();
  ~ManagedDisplay();
  ManagedDisplay(const ManagedDisplay &) = delete;
  ManagedDisplay &operator=(const ManagedDisplay &) = delete;

  // The display's name (":N"), once the manager manages its screen; empty
  // when the server or the manager did not start.
  const std::string &Name() const { return m_name; }

 private:
  pid_t m_server = -1;
  pid_t m_manager = -1;
  std::string m_name;
};
