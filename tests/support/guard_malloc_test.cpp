// The allocator the guard-page runs preload (guard_malloc.c): that larger
// blocks end at a protected page and freed ones cannot be touched, that the
// allocation calls keep their meaning, and that a forked child can allocate
// while other threads do. Run only with the allocator preloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

size_t GuardedFrom() {
  auto *minBytes = reinterpret_cast<size_t (*)()>(dlsym(RTLD_DEFAULT, "korvex_guard_malloc_min_bytes"));
  return minBytes ? minBytes() : 0;
}

class GuardMalloc : public testing::Test {
 protected:
  void SetUp() override {
    if (GuardedFrom() == 0) GTEST_SKIP() << "the guard allocator is not preloaded";
  }
};

// The allocations are made in the child the death test runs, through a
// volatile pointer, so that the compiler keeps every access.
void Touch(volatile uint8_t *at) { *at = 1; }
uint8_t Read(volatile const uint8_t *at) { return *at; }

TEST_F(GuardMalloc, LargerBlocksEndAtAProtectedPage) {
  const size_t size = std::max<size_t>(GuardedFrom(), 4096) + 64;
  using Allocate = uint8_t *(*)(size_t);
  struct Case {
    const char *what;
    Allocate allocate;
  };
  const Case cases[] = {
      {"malloc", [](size_t n) { return static_cast<uint8_t *>(std::malloc(n)); }},
      {"calloc", [](size_t n) { return static_cast<uint8_t *>(std::calloc(n / 64, 64)); }},
      {"realloc", [](size_t n) { return static_cast<uint8_t *>(std::realloc(std::malloc(8), n)); }},
      {"aligned_alloc", [](size_t n) { return static_cast<uint8_t *>(std::aligned_alloc(64, n)); }},
      {"new[]", [](size_t n) { return new uint8_t[n]; }},
  };
  for (const Case &c : cases) {
    uint8_t *block = c.allocate(size);
    ASSERT_NE(block, nullptr) << c.what;
    Touch(block);
    Touch(block + size - 1);
    EXPECT_DEATH(Touch(block + size), "") << c.what;
    EXPECT_DEATH(Read(block + size + 8), "") << c.what;
  }
}

TEST_F(GuardMalloc, FreedBlocksCannotBeTouched) {
  uint8_t *volatile block = static_cast<uint8_t *>(std::malloc(8192));
  Touch(block + 100);
  std::free(block);
  EXPECT_DEATH(Read(block + 100), "");
}

TEST_F(GuardMalloc, TheCallsKeepTheirMeaning) {
  const size_t size = std::max<size_t>(GuardedFrom(), 4096) * 2 + 3;
  auto *grown = static_cast<uint8_t *>(std::malloc(size));
  for (size_t i = 0; i < size; ++i) grown[i] = uint8_t(i);
  EXPECT_GE(malloc_usable_size(grown), size);
  grown = static_cast<uint8_t *>(std::realloc(grown, size * 2));
  ASSERT_NE(grown, nullptr);
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(grown[i], uint8_t(i));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 16, 0u) << "malloc's alignment";
  grown = static_cast<uint8_t *>(std::realloc(grown, 16));  // down to glibc's blocks
  ASSERT_NE(grown, nullptr);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(grown[i], uint8_t(i));
  std::free(grown);

  auto *zeroed = static_cast<uint8_t *>(std::calloc(size, 1));
  EXPECT_TRUE(std::all_of(zeroed, zeroed + size, [](uint8_t b) { return b == 0; }));
  std::free(zeroed);
  void *aligned = nullptr;
  ASSERT_EQ(posix_memalign(&aligned, 4096, size), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 4096, 0u);
  std::free(aligned);
  EXPECT_EQ(posix_memalign(&aligned, 3, size), EINVAL);
  void *small = std::malloc(16);  // below the threshold: glibc's
  EXPECT_NE(small, nullptr);
  std::free(small);
  std::free(nullptr);
}

TEST_F(GuardMalloc, AForkedChildAllocatesWhileOtherThreadsDo) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < 4; ++i)
    busy.emplace_back([&stop] {
      while (!stop) std::free(std::malloc(8192));
    });
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      void *block = std::malloc(8192);
      std::free(std::malloc(16));
      _exit(block != nullptr ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  stop = true;
  for (std::thread &thread : busy) thread.join();
}

}  // namespace
