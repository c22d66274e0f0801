/*
 * Tests the process-wide buffer pool: the first BufferPoolUser creates g_pBufferPool and the last
 * one destroys it, and requests are served from size classes running from 64 bytes to 7424 KiB.
 * Each class keeps freed blocks in a last-in first-out cache bounded by its cache limit and counts
 * its gets, heap allocations and returns, while the pool counts every return. The tests read these
 * counters and caches directly, check the trims every 8192 returns to a class and every 65536
 * returns to the pool, and churn users and blocks on several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "korvex/foundation/buffer_pool.h"

namespace {

constexpr size_t KiB = 1024;

// Reaches straight into the current pool, so it is valid only while some user keeps the pool
// alive.
BUFFER_CLASS *ClassOf(int index) { return g_pBufferPool->classes[index]; }

class BufferPool : public ::testing::Test {
 protected:
  BufferPoolUser user_;  // a fresh pool for every test
};

TEST(BufferPoolLifetime, FirstUserMakesThePoolAndLastDestroysIt) {
  ASSERT_EQ(g_pBufferPool, nullptr);
  // With no user there is no pool, and TryAlloc gives nullptr.
  EXPECT_EQ(BufferPoolTryAlloc(64), nullptr);
  {
    BufferPoolUser first;
    ASSERT_NE(g_pBufferPool, nullptr);
    BUFFER_POOL *pool = g_pBufferPool;
    {
      // A second user shares the existing pool instead of making another.
      BufferPoolUser second;
      EXPECT_EQ(g_pBufferPool, pool);
    }
    EXPECT_EQ(g_pBufferPool, pool);
    void *block = BufferPoolTryAlloc(100);
    EXPECT_NE(block, nullptr);
    BufferPoolTryFree(block, 100);
  }
  EXPECT_EQ(g_pBufferPool, nullptr);
  EXPECT_EQ(g_lBufferPoolUsers, 0);
  BufferPoolRemoveUser();  // an extra removal changes nothing
  EXPECT_EQ(g_lBufferPoolUsers, 0);
}

TEST(BufferPoolLifetime, UsersComingAndGoingOnManyThreadsAlwaysSeeAPool) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 300; ++i) {
        BufferPoolUser user;
        ASSERT_NE(g_pBufferPool, nullptr);
        // Sizes run from 64 bytes to 128 KiB, each freed with the size it was requested with.
        void *block = BufferPoolAlloc(size_t(64 << (i % 12)));
        ASSERT_NE(block, nullptr);
        BufferPoolFree(block, size_t(64 << (i % 12)));
      }
    });
  for (auto &t : threads) t.join();
  // Once every thread has joined no user remains, so the pool is gone.
  EXPECT_EQ(g_pBufferPool, nullptr);
  EXPECT_EQ(g_lBufferPoolUsers, 0);
}

TEST_F(BufferPool, ClassesCoverSixtyFourBytesTo7424KiB) {
  // Class 0 holds 64-byte blocks and caches up to 512; class 14 holds 640 KiB and caches 8; class
  // 21 holds 7424 KiB and caches 4.
  EXPECT_EQ(ClassOf(0)->dwBlockSize, 64u);
  EXPECT_EQ(ClassOf(0)->dwCacheLimit, 512u);
  EXPECT_EQ(ClassOf(14)->dwBlockSize, 640 * KiB);
  EXPECT_EQ(ClassOf(14)->dwCacheLimit, 8u);
  EXPECT_EQ(ClassOf(21)->dwBlockSize, 7424 * KiB);
  EXPECT_EQ(ClassOf(21)->dwCacheLimit, 4u);
  for (int i = 1; i < kBufferClassCount; ++i) EXPECT_GT(ClassOf(i)->dwBlockSize, ClassOf(i - 1)->dwBlockSize);
}

struct ClassChoice {
  size_t size;
  int expectedClass;
};

class BufferPoolClassChoice : public BufferPool, public ::testing::WithParamInterface<ClassChoice> {};

TEST_P(BufferPoolClassChoice, SmallestClassThatFitsServesTheRequest) {
  const auto [size, expected] = GetParam();
  void *block = BufferPoolAlloc(size);
  ASSERT_NE(block, nullptr);
  // In a fresh pool the class's first get is also its first heap allocation.
  EXPECT_EQ(ClassOf(expected)->lMallocs, 1);
  EXPECT_EQ(ClassOf(expected)->lGets, 1);
  static_cast<char *>(block)[ClassOf(expected)->dwBlockSize - 1] = 1;  // the whole class size is usable
  // Freed with the requested size, not the block size; the block still lands in its class's cache.
  BufferPoolFree(block, size);
  EXPECT_EQ(ClassOf(expected)->cache.size(), 1u);
  EXPECT_EQ(ClassOf(expected)->lPuts, 1);
}

// The smallest class whose block size is at least the request serves it: 1000 and 1024 both land
// in class 4, 1 MiB + 1 in class 17, and a 1920 x 1080 frame at 3/2 bytes per pixel, 3110400
// bytes, in class 19, above the 1900 KiB of class 18.
INSTANTIATE_TEST_SUITE_P(Sizes, BufferPoolClassChoice,
                         ::testing::Values(ClassChoice{1, 0}, ClassChoice{64, 0}, ClassChoice{65, 1},
                                           ClassChoice{1000, 4}, ClassChoice{1024, 4}, ClassChoice{600 * KiB, 14},
                                           ClassChoice{1024 * KiB + 1, 17}, ClassChoice{1920 * 1080 * 3 / 2, 19}, ClassChoice{1900 * KiB, 18},
                                           ClassChoice{7424 * KiB, 21}),
                         [](const auto &info) { return std::to_string(info.param.size) + "_bytes"; });

TEST_F(BufferPool, ReturnedBlockIsHandedOutAgainForAnySizeOfItsClass) {
  void *block = BufferPoolAlloc(65);
  BufferPoolFree(block, 65);
  // 65 and 100 bytes share class 1, so the cached block is reused and two gets cost one heap
  // allocation.
  EXPECT_EQ(BufferPoolAlloc(100), block);
  EXPECT_EQ(ClassOf(1)->lMallocs, 1);
  EXPECT_EQ(ClassOf(1)->lGets, 2);
  BufferPoolFree(block, 100);
}

TEST_F(BufferPool, CacheIsALastInFirstOutStack) {
  void *a = BufferPoolAlloc(300), *b = BufferPoolAlloc(300);
  BufferPoolFree(a, 300);
  BufferPoolFree(b, 300);
  // The block freed last comes out first.
  EXPECT_EQ(BufferPoolAlloc(300), b);
  EXPECT_EQ(BufferPoolAlloc(300), a);
  BufferPoolFree(a, 300);
  BufferPoolFree(b, 300);
}

TEST_F(BufferPool, ZeroAndNullAreIgnoredAndNotCounted) {
  EXPECT_EQ(BufferPoolAlloc(0), nullptr);
  void *block = BufferPoolAlloc(64);
  BufferPoolFree(nullptr, 64);
  BufferPoolFree(block, 0);
  // Neither the null pointer nor the zero size counts as a return.
  EXPECT_EQ(ClassOf(0)->lPuts, 0);
  EXPECT_EQ(g_pBufferPool->lReturns, 0);
  BufferPoolFree(block, 64);
}

TEST_F(BufferPool, OversizeRequestsBypassTheClassesButCountAReturn) {
  // One byte more than the largest class holds.
  const size_t big = 7424 * KiB + 1;
  void *block = BufferPoolAlloc(big);
  ASSERT_NE(block, nullptr);
  static_cast<char *>(block)[big - 1] = 1;
  BufferPoolFree(block, big);
  // The block counts in the pool's returns, yet no class records a get or caches it.
  EXPECT_EQ(g_pBufferPool->lReturns, 1);
  for (int i = 0; i < kBufferClassCount; ++i) {
    EXPECT_EQ(ClassOf(i)->lGets, 0);
    EXPECT_TRUE(ClassOf(i)->cache.empty());
  }
}

TEST_F(BufferPool, ReturnsBeyondTheCacheLimitGoBackToTheHeap) {
  std::vector<void *> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(BufferPoolAlloc(3 * 1024 * KiB));  // class 19, limit 4
  for (void *block : blocks) BufferPoolFree(block, 3 * 1024 * KiB);
  // Only four of the six freed blocks are cached and the other two go back to the heap, yet all
  // six count as puts.
  EXPECT_EQ(ClassOf(19)->cache.size(), 4u);
  EXPECT_EQ(ClassOf(19)->lPuts, 6);
}

struct TrimCase {
  int classIndex;
  size_t expectedAfterTrim;
};

class BufferPoolClassTrim : public BufferPool, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(BufferPoolClassTrim, EveryEightThousandOneHundredNinetySecondReturnTrimsTheClass) {
  const auto [index, expected] = GetParam();
  BUFFER_CLASS *bufferClass = ClassOf(index);
  const size_t size = bufferClass->dwBlockSize;
  std::vector<void *> blocks;
  // Filling the cache to its limit first gives the trim something to cut.
  for (DWORD i = 0; i < bufferClass->dwCacheLimit; ++i) blocks.push_back(BufferPoolAlloc(size));
  for (void *block : blocks) BufferPoolFree(block, size);
  ASSERT_EQ(bufferClass->cache.size(), bufferClass->dwCacheLimit);
  // churn one block until the class has seen 8192 returns
  while (bufferClass->lPuts < 8191) BufferPoolFree(BufferPoolAlloc(size), size);
  // Up to 8191 returns the cache stays full.
  EXPECT_EQ(bufferClass->cache.size(), bufferClass->dwCacheLimit);
  BufferPoolFree(BufferPoolAlloc(size), size);
  EXPECT_EQ(bufferClass->lPuts, 8192);
  // The 8192nd return halves the cache: 16 to 8, 4 to 2, 512 to 256.
  EXPECT_EQ(bufferClass->cache.size(), expected);
}

INSTANTIATE_TEST_SUITE_P(Limits, BufferPoolClassTrim,
                         ::testing::Values(TrimCase{11, 8},  // limit 16 keeps 8
                                           TrimCase{21, 2},  // limit 4 keeps 2
                                           TrimCase{0, 256}),
                         [](const auto &info) { return "class_" + std::to_string(info.param.classIndex); });

TEST_F(BufferPool, EverySixtyFiveThousandFiveHundredThirtySixthReturnTrimsEveryClass) {
  std::vector<void *> blocks;
  for (int i = 0; i < 16; ++i) blocks.push_back(BufferPoolAlloc(200 * KiB));  // class 12, limit 16
  for (void *block : blocks) BufferPoolFree(block, 200 * KiB);
  ASSERT_EQ(ClassOf(12)->cache.size(), 16u);
  // returns spread over classes 0..10 so that none of them reaches its own trim
  int size = 0;
  // The 16 returns above already count, so about 65519 more are spread over eleven classes, under
  // 6000 each and short of the 8192 that trims a single class.
  while (g_pBufferPool->lReturns < 65535) {
    size_t n = size_t(64) << (size++ % 11);
    BufferPoolFree(BufferPoolAlloc(n), n);
  }
  EXPECT_EQ(ClassOf(12)->cache.size(), 16u);
  // The 65536th return trims every class, halving class 12's cache from 16 to 8.
  BufferPoolFree(BufferPoolAlloc(64), 64);
  EXPECT_EQ(ClassOf(12)->cache.size(), 8u);
}

TEST_F(BufferPool, ClassGetServesThatClass) {
  // Takes a block from class 16 directly; freeing it with 1 MiB, that class's block size, puts it
  // in the same cache, from which the next get returns it.
  void *block = BufferClassGet(ClassOf(16));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ClassOf(16)->lGets, 1);
  BufferPoolFree(block, 1024 * KiB);
  EXPECT_EQ(BufferClassGet(ClassOf(16)), block);
  BufferPoolFree(block, 1024 * KiB);
}

TEST_F(BufferPool, ConcurrentAllocAndFreeKeepTheCountsBalanced) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      std::vector<std::pair<void *, size_t>> held;
      for (int i = 0; i < 2000; ++i) {
        // Sizes from 64 bytes to 512 KiB all fall within the classes, so each allocation counts
        // one get and each free one put.
        size_t n = size_t(64) << ((i + t) % 14);
        void *block = BufferPoolAlloc(n);
        ASSERT_NE(block, nullptr);
        // Writing the last byte checks that the block holds the full requested size.
        static_cast<char *>(block)[n - 1] = char(i);
        held.emplace_back(block, n);
        // Each thread keeps its five newest blocks and frees the oldest, so blocks go back in a
        // different order from the one they came out in.
        if (held.size() > 5) {
          BufferPoolFree(held.front().first, held.front().second);
          held.erase(held.begin());
        }
      }
      for (auto [block, n] : held) BufferPoolFree(block, n);
    });
  for (auto &t : threads) t.join();
  LONG gets = 0, puts = 0;
  for (int i = 0; i < kBufferClassCount; ++i) {
    gets += ClassOf(i)->lGets;
    puts += ClassOf(i)->lPuts;
    EXPECT_LE(ClassOf(i)->cache.size(), ClassOf(i)->dwCacheLimit);
  }
  // 8 threads times 2000 allocations, each freed exactly once.
  EXPECT_EQ(gets, 8 * 2000);
  EXPECT_EQ(puts, 8 * 2000);
}

}  // namespace
