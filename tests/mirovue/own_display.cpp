#include "tests/mirovue/own_display.h"

#include <fcntl.h>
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
#include <X11/Xatom.h>

namespace {

// Starts Xvfb on a display it picks; its pid, and its name in *name once it
// takes connections (-1 when it did not start).
pid_t StartXvfb(std::string *name) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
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
    return -1;
  }
  *name = ":" + number.substr(0, number.find('\n'));
  // Under load the server may still refuse the first connections a moment
  // after naming its display; the toolkit connects once and gives up.
  testsupport::WaitUntil(
      [&] {
        Display *display = XOpenDisplay(name->c_str());
        if (display != nullptr) XCloseDisplay(display);
        return display != nullptr;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  return server;
}

// Whether a window manager manages the display's screen: it names its
// check window on the root window.
bool Managed(const std::string &name) {
  Display *display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char *data = nullptr;
  const bool managed =
      XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                         0, 1, False, XA_WINDOW, &type, &format, &items, &left, &data) == Success &&
      items == 1;
  if (data) XFree(data);
  XCloseDisplay(display);
  return managed;
}

void EndChild(pid_t child) {
  if (child <= 0) return;
  kill(child, SIGTERM);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void StartOwnDisplay() {
  std::string name;
  if (StartXvfb(&name) > 0) setenv("DISPLAY", name.c_str(), 1);
}

ManagedDisplay::ManagedDisplay() {
  std::string name;
  m_server = StartXvfb(&name);
  if (m_server <= 0) return;
  m_manager = fork();
  if (m_manager == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // What the manager says goes nowhere: only the program's output is
    // looked at.
    const int nothing = open("/dev/null", O_WRONLY);
    if (nothing >= 0) {
      dup2(nothing, STDOUT_FILENO);
      dup2(nothing, STDERR_FILENO);
    }
    setenv("DISPLAY", name.c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
    _exit(127);
  }
  // A manager that could not start (not installed) ends at once.
  bool ended = false;
  testsupport::WaitUntil(
      [&] {
        ended = m_manager <= 0 || waitpid(m_manager, nullptr, WNOHANG) == m_manager;
        return ended || Managed(name);
      },
      testsupport::kHangLimit, std::chrono::milliseconds(20));
  if (ended)
    m_manager = -1;
  else if (Managed(name))
    m_name = name;
}

ManagedDisplay::~ManagedDisplay() {
  EndChild(m_manager);
  EndChild(m_server);
}
