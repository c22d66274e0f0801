// Sections and named mutexes shared between processes: a child process made
// with fork stands for the other process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/kernel/sections.h"

namespace {

using Clock = std::chrono::steady_clock;

class SharedObjects : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps the shared objects of concurrent runs apart, and Exists looks for the
    // same prefixed names.
    prefix_ = "korvex-test-" + std::to_string(getpid()) + "-";
    platform::SetSharedNamePrefix(prefix_);
    // toChild_ carries bytes from parent to child and toParent_ the other way. Index 0 is the read
    // end and index 1 the write end.
    ASSERT_EQ(pipe(toChild_), 0);
    ASSERT_EQ(pipe(toParent_), 0);
  }
  void TearDown() override {
    for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) close(fd);
    platform::SetSharedNamePrefix("");
  }
  bool Exists(const std::string &name) const {
    struct stat status {};
    // Shared objects appear as files under /dev/shm, named by prefix and name.
    return stat(("/dev/shm/" + prefix_ + name).c_str(), &status) == 0;
  }
  // Runs `child` in another process; it talks through Tell and Hear.
  template <class Child>
  pid_t Fork(Child child) {
    const pid_t pid = fork();
    if (pid == 0) {
      child();
      // _exit ends the child without running the parent's exit handlers. The exit code carries
      // whether any expectation failed in the child.
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    return pid;
  }
  void Tell(int fd, char c) { ASSERT_EQ(write(fd, &c, 1), 1); }
  char Hear(int fd) {
    char c = 0;
    // Returns 0 when the pipe is closed or the read fails, so a callee that dies shows up as a
    // wrong byte.
    return read(fd, &c, 1) == 1 ? c : 0;
  }
  static int Join(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Returns the child's exit code, or -1 if it did not exit normally, such as when killed by a
    // signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string prefix_;
  int toChild_[2]{}, toParent_[2]{};
};

TEST_F(SharedObjects, SectionIsSharedAndRemovedWithItsLastUser) {
  // 528 bytes hold 132 uint32_t values, indexes 0 to 131.
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 528, u"Speed");
  ASSERT_NE(section, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  // A size of 0 maps the whole section.
  auto *view = static_cast<uint32_t *>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0u) << "a new section is zeroed";
  view[0] = 1234;

  const pid_t child = Fork([&] {
    HANDLE other = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 528, u"Speed");
    // The child opens by name and finds the parent's section, so it sees the 1234 written before
    // the fork.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    auto *seen = static_cast<uint32_t *>(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, 528));
    EXPECT_EQ(seen[0], 1234u);
    seen[131] = 99;  // the last 32-bit field
    UnmapViewOfFile(seen);
    CloseHandle(other);
  });
  EXPECT_EQ(Join(child), 0);
  // The child's write shows through the parent's own mapping.
  EXPECT_EQ(view[131], 99u);
  EXPECT_TRUE(Exists("Speed")) << "the child's close leaves it to us";
  // A view one byte larger than the 528-byte section is refused.
  EXPECT_EQ(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 529), nullptr);
  EXPECT_TRUE(UnmapViewOfFile(view));
  // A view already unmapped cannot be unmapped again.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(section));
  // Closing the last handle removes the backing object.
  EXPECT_FALSE(Exists("Speed"));

  section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 528, u"Speed");
  view = static_cast<uint32_t *>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  EXPECT_EQ(view[0], 0u) << "made afresh";
  UnmapViewOfFile(view);
  CloseHandle(section);
}

TEST_F(SharedObjects, SectionRefusesWhatItCannotStandFor) {
  // A section is refused without a name, with a size of 0, or with a nonzero high size word. The
  // last failure leaves ERROR_INVALID_PARAMETER.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 528, nullptr), nullptr);
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"Empty"), nullptr);
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 1, 0, u"Huge"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SharedObjects, NamedMutexIsOwnedByOneProcessAtATime) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"SpeedMutex");
  ASSERT_NE(mutex, nullptr);
  const pid_t child = Fork([&] {
    HANDLE other = CreateMutexW(nullptr, FALSE, u"SpeedMutex");
    // A 0 timeout tries once; the child takes the mutex before signalling 'h'.
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);
    Tell(toParent_[1], 'h');  // holding it
    // The child blocks until the parent sends 'g', so the parent's checks run while the child
    // holds the mutex.
    Hear(toChild_[0]);
    EXPECT_TRUE(ReleaseMutex(other));
    Tell(toParent_[1], 'r');
    Hear(toChild_[0]);
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);  // the parent holds it now
    CloseHandle(other);
  });
  ASSERT_EQ(Hear(toParent_[0]), 'h');
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(mutex, 30), WAIT_TIMEOUT);
  // A 30 ms wait must take at least 25 ms, allowing a little slack in timing.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));
  Tell(toChild_[1], 'g');
  ASSERT_EQ(Hear(toParent_[0]), 'r');
  // an endless wait ends once the other process has let go
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "recursive within the owning thread";
  Tell(toChild_[1], 'g');
  EXPECT_EQ(Join(child), 0);
  // Two acquisitions need two releases before the mutex is free.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  // The mutex is backed by a shared object named with a ".mutex" suffix.
  EXPECT_TRUE(Exists("SpeedMutex.mutex"));
  EXPECT_TRUE(CloseHandle(mutex));
  EXPECT_FALSE(Exists("SpeedMutex.mutex")) << "removed with its last user";
}

}  // namespace

namespace {

TEST(NamedMutexHandles, EachOpenHasAHandleOfItsOwn) {
  // This test has no fixture, so it sets its own prefix and clears it again at the end.
  platform::SetSharedNamePrefix("korvex-test-" + std::to_string(getpid()) + "-");
  HANDLE first = CreateMutexW(nullptr, FALSE, u"Twice");
  HANDLE second = CreateMutexW(nullptr, FALSE, u"Twice");
  // The second open finds the existing mutex and reports ERROR_ALREADY_EXISTS, yet returns a
  // distinct handle.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_NE(first, second);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "still open through the other handle";
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_TRUE(CloseHandle(second));
  platform::SetSharedNamePrefix("");
}

}  // namespace
