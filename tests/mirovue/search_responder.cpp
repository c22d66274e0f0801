#include "tests/mirovue/search_responder.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#ifndef DEVICE_SEARCH_RESPONDER
#error "DEVICE_SEARCH_RESPONDER must name the responder program"
#endif

extern char **environ;

SearchResponder::SearchResponder(const std::vector<std::string> &arguments) {
  std::vector<std::string> all = {DEVICE_SEARCH_RESPONDER, "--listen", "127.0.0.1:0", "--exit-after", "60"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  // argv points into the strings of all, so all must stay alive until posix_spawn has copied them.
  for (std::string &argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end. Without that, read would never return 0 after the
  // child exits, and the loop would run out the full 10 seconds.
  close(out[1]);
  // Its first line names the port: "listening on 127.0.0.1:PORT".
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_pid > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd wait{out[0], POLLIN, 0};
    // Each poll waits at most 100 ms, so the deadline is checked between waits.
    if (poll(&wait, 1, 100) <= 0) continue;
    char chunk[128];
    ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    line.append(chunk, size_t(got));
  }
  close(out[0]);
  unsigned port = 0;
  if (sscanf(line.c_str(), "listening on 127.0.0.1:%u", &port) == 1 && port > 0 && port < 65536)
    m_port = uint16_t(port);
}

SearchResponder::~SearchResponder() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  waitpid(m_pid, nullptr, 0);
}

uint16_t UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at);
  getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size);
  close(fd);
  return ntohs(at.sin_port);
}

DeviceSearchOptions LoopbackSearch(uint16_t port) {
  DeviceSearchOptions options;
  options.targetAddress = INADDR_LOOPBACK;
  options.targetPort = port;
  options.bindAddress = INADDR_LOOPBACK;
  options.bindPort = 0;
  options.waitMs = 100;
  options.emptyWaits = 5;
  return options;
}
