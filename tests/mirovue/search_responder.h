// The stand-in device-search responder as a child process of a test: it
// listens on a free loopback port and ends with the object (or by itself a
// minute later, should the test die first). And searches that ask it alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mirovue/core/devices/device_search.h"

class SearchResponder {
 public:
  // arguments: the responder's options after --listen (devices, --forge,
  // --repeat, --every).
  explicit SearchResponder(const std::vector<std::string> &arguments);
  ~SearchResponder();
  SearchResponder(const SearchResponder &) = delete;
  SearchResponder &operator=(const SearchResponder &) = delete;

  // The port it listens on at 127.0.0.1; 0 when it did not start.
  uint16_t Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  uint16_t m_port = 0;
};

// A loopback port that nothing listens on (it was free a moment ago).
uint16_t UnusedLoopbackPort();

// A search of the responder listening on port (of 127.0.0.1), from a free
// loopback port, with short waits: 5 empty waits of 100 ms end it.
DeviceSearchOptions LoopbackSearch(uint16_t port);
