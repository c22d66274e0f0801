#include "tests/mirovue/own_display.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/wait_until.h"

#include <X11/Xlib.h>

void StartOwnDisplay() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  pid_t server = fork();
  if (server == 0) {
    close(pipeFds[0]);
    // The server ends with this process, after the library's threads have
    // let go of their connections: were it stopped before, their next read
    // would end the process with an I/O error. It must not reset when its
    // last client leaves: the probe below is the first, and the toolkit,
    // connecting during such a reset, is refused and gives up.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string fd = std::to_string(pipeFds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  // The server writes the number and the newline in two writes and ends
  // itself when the second one fails, so the pipe stays open until the
  // newline (or the end) has been read.
  std::string number;
  char buffer[32];
  while (server > 0 && number.find('\n') == std::string::npos) {
    ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;  // another child ended
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  if (number.find('\n') == std::string::npos) {
    if (server > 0) waitpid(server, nullptr, 0);
    return;
  }
  std::string name = ":" + number.substr(0, number.find('\n'));
  // Under load the server may still refuse the first connections a moment
  // after naming its display; the toolkit connects once and gives up.
  testsupport::WaitUntil(
      [&] {
        Display *display = XOpenDisplay(name.c_str());
        if (display != nullptr) XCloseDisplay(display);
        return display != nullptr;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  setenv("DISPLAY", name.c_str(), 1);
}

