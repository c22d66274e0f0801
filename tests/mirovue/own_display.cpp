#include "tests/mirovue/own_display.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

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
  ssize_t got = server > 0 ? read(pipeFds[0], number, sizeof number - 1) : -1;
  close(pipeFds[0]);
  if (got <= 0) {
    if (server > 0) waitpid(server, nullptr, 0);
    return;
  }
  setenv("DISPLAY", (":" + std::string(number, strcspn(number, "\n"))).c_str(), 1);
}

