// Machine-wide objects shared by name between processes (sections, named
// mutexes): their POSIX names, and the lock a named mutex takes across
// processes.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/wintypes.h"

namespace platform::kernel {

// "/" + the test prefix + the UTF-8 name + suffix, with no further slash;
// empty when the name is not valid UTF-16.
std::string PosixSharedName(const WCHAR *name, const char *suffix);

// The cross-process half of a named mutex: one per process and name. It
// counts the processes that have it open and removes its name with the last.
class ProcessLock {
 public:
  static std::unique_ptr<ProcessLock> Open(const std::string &posixName);
  ~ProcessLock();
  ProcessLock(const ProcessLock &) = delete;
  ProcessLock &operator=(const ProcessLock &) = delete;

  // Takes the lock for this process without waiting; true when held.
  bool TryAcquire();
  void Release();

 private:
  ProcessLock(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  const std::string name_;
  const int fd_;
  bool held_ = false;
};

}  // namespace platform::kernel
