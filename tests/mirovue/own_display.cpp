#include "tests/mirovue/own_display.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xlib.h>

void StartOwnDisplay() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  pid_t server = fork();
  if (server == 0) {
    close(pipeFds[0]);
    // The server ends with this process, after the library's threads have
    // let go of their connections: were it stopped before, their next read
    // would end the process with an I/O error.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string fd = std::to_string(pipeFds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  char number[32] = {};
  ssize_t got = -1;
  // A signal (another child ending) may cut the wait short: wait again.
  do {
    got = server > 0 ? read(pipeFds[0], number, sizeof number - 1) : -1;
  } while (got < 0 && errno == EINTR);
  close(pipeFds[0]);
  if (got <= 0) {
    if (server > 0) waitpid(server, nullptr, 0);
    return;
  }
  std::string name = ":" + std::string(number, strcspn(number, "\n"));
  // Under load the server may still refuse the first connections a moment
  // after naming its display; the toolkit connects once and gives up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (Display *display = XOpenDisplay(name.c_str())) {
      XCloseDisplay(display);
      break;
    }
    usleep(20000);
  }
  setenv("DISPLAY", name.c_str(), 1);
}

