/*
 * Keeps per-size caches of heap blocks in one global pool. The first BufferPoolAddUser creates it
 * and the last BufferPoolRemoveUser destroys it under an exclusive lock, which the Try functions
 * hold shared around each allocation and return. A request goes to the first class whose block
 * size reaches it and comes from that class's cache or a malloc of the full block size; returns
 * refill the cache up to its limit, and periodic trims shrink caches. Sizes past the largest class
 * go straight to the heap.
 */
#include "korvex/foundation/buffer_pool.h"

#include <malloc.h>

#include <cstdlib>
#include <new>
#include <mutex>
#include <shared_mutex>

BUFFER_POOL *g_pBufferPool = nullptr;
LONG g_lBufferPoolUsers = 0;

namespace {

struct ClassShape {
  DWORD blockSize;
  DWORD cacheLimit;
};

constexpr DWORD KiB = 1024;
// FindClass relies on the ascending order to pick the smallest fitting class: 100 bytes take a
// 128-byte block, anything over 7424 KiB is a plain malloc.
constexpr ClassShape kBufferPoolClasses[kBufferClassCount] = {
    {64, 512},          {128, 512},         {256, 256},         {512, 256},         {1 * KiB, 256},
    {2 * KiB, 128},     {4 * KiB, 128},     {8 * KiB, 64},      {16 * KiB, 64},     {32 * KiB, 32},
    {64 * KiB, 32},     {128 * KiB, 16},    {256 * KiB, 16},    {512 * KiB, 8},     {640 * KiB, 8},
    {832 * KiB, 8},     {1024 * KiB, 4},    {1408 * KiB, 4},    {1920 * KiB, 4},    {3072 * KiB, 4},
    {4608 * KiB, 4},    {7424 * KiB, 4},
};

// A class trims itself on every 8192nd return to it, and every 65536th return to the pool trims
// all classes.
constexpr LONG kClassTrimPeriodMask = 8192 - 1;
constexpr LONG kPoolTrimPeriodMask = 65536 - 1;

// Guards the user count together with the pool pointer: a new first user
// cannot see a pool that the last user is still tearing down, and the Try
// variants cannot use a pool while it is being destroyed.
std::shared_mutex &PoolLifetime() {
  // Allocated and never deleted, so the lock is never destroyed.
  static auto *lock = new std::shared_mutex;
  return *lock;
}

BUFFER_CLASS *BufferClassInit(const ClassShape &shape) {
  auto *bufferClass = new (std::nothrow) BUFFER_CLASS;
  if (bufferClass == nullptr) return nullptr;
  InitializeCriticalSectionAndSpinCount(&bufferClass->lock, 0);
  bufferClass->dwBlockSize = shape.blockSize;
  bufferClass->dwCacheLimit = shape.cacheLimit;
  bufferClass->bTrim = 1;
  bufferClass->lGets = 0;
  bufferClass->lPuts = 0;
  bufferClass->lMallocs = 0;
  return bufferClass;
}

void BufferClassDestroy(BUFFER_CLASS *bufferClass) {
  if (bufferClass == nullptr) return;
  for (void *block : bufferClass->cache) std::free(block);
  DeleteCriticalSection(&bufferClass->lock);
  delete bufferClass;
}

BUFFER_CLASS *FindClass(BUFFER_POOL *pool, size_t size) {
  for (BUFFER_CLASS *bufferClass : pool->classes)
    if (bufferClass->dwBlockSize >= size) return bufferClass;
  return nullptr;
}

}  // namespace

BUFFER_POOL *CreateBufferPool() {
  // Value-initialised, so class pointers not yet made are null and DestroyBufferPool can clear a
  // partly built pool.
  auto *pool = new (std::nothrow) BUFFER_POOL{};
  if (pool == nullptr) return nullptr;
  for (int i = 0; i < kBufferClassCount; ++i) {
    pool->classes[i] = BufferClassInit(kBufferPoolClasses[i]);
    if (pool->classes[i] == nullptr) {
      DestroyBufferPool(pool);
      return nullptr;
    }
  }
  pool->lReturns = 0;
  return pool;
}

void DestroyBufferPool(BUFFER_POOL *pool) {
  for (BUFFER_CLASS *bufferClass : pool->classes) BufferClassDestroy(bufferClass);
  delete pool;
}

void BufferPoolAddUser() {
  std::unique_lock lock(PoolLifetime());
  // Only the first user creates the pool; if creation fails it stays null and allocations answer
  // null.
  if (InterlockedIncrement(&g_lBufferPoolUsers) == 1) g_pBufferPool = CreateBufferPool();
}

void BufferPoolRemoveUser() {
  std::unique_lock lock(PoolLifetime());
  // Removals without a user are ignored instead of driving the count negative.
  if (g_lBufferPoolUsers <= 0) return;
  if (InterlockedDecrement(&g_lBufferPoolUsers) == 0 && g_pBufferPool != nullptr) {
    DestroyBufferPool(g_pBufferPool);
    g_pBufferPool = nullptr;
    // With the last user gone the pictures, frames and decoders are freed
    // too: the heap hands the free pages back to the system rather than keep
    // them for players that may never come.
    malloc_trim(0);
  }
}

void *BufferClassGet(BUFFER_CLASS *bufferClass) {
  EnterCriticalSection(&bufferClass->lock);
  if (!bufferClass->cache.empty()) {
    void *block = bufferClass->cache.back();
    bufferClass->cache.pop_back();
    LeaveCriticalSection(&bufferClass->lock);
    InterlockedIncrement(&bufferClass->lGets);
    return block;
  }
  LeaveCriticalSection(&bufferClass->lock);
  void *block = std::malloc(bufferClass->dwBlockSize);
  if (block == nullptr) return nullptr;
  // lMallocs counts blocks the cache could not supply; lGets counts every block handed out.
  InterlockedIncrement(&bufferClass->lMallocs);
  InterlockedIncrement(&bufferClass->lGets);
  return block;
}

void BufferClassTrim(BUFFER_CLASS *bufferClass) {
  // Trimming keeps half the limit, or 2 when the limit is under 6: a 512-block class keeps 256, a
  // 4-block class 2.
  const size_t target = bufferClass->dwCacheLimit < 6 ? 2 : bufferClass->dwCacheLimit / 2;
  EnterCriticalSection(&bufferClass->lock);
  while (bufferClass->cache.size() > target) {
    std::free(bufferClass->cache.back());
    bufferClass->cache.pop_back();
  }
  LeaveCriticalSection(&bufferClass->lock);
}

void *BufferPoolAlloc(size_t size) {
  if (size == 0 || g_pBufferPool == nullptr) return nullptr;
  BUFFER_CLASS *bufferClass = FindClass(g_pBufferPool, size);
  if (bufferClass == nullptr) return std::malloc(size);
  return BufferClassGet(bufferClass);
}

void BufferPoolFree(void *block, size_t size) {
  // size must be the one asked of BufferPoolAlloc so that FindClass picks the class the block came
  // from.
  if (block == nullptr || size == 0) return;
  BUFFER_POOL *pool = g_pBufferPool;
  if (pool == nullptr) {  // a block outliving the pool still goes back to the heap
    std::free(block);
    return;
  }
  if (BUFFER_CLASS *bufferClass = FindClass(pool, size)) {
    // The limit is checked under the lock, so concurrent returns never leave
    // a class above it.
    EnterCriticalSection(&bufferClass->lock);
    bool cached = bufferClass->cache.size() < bufferClass->dwCacheLimit;
    if (cached) bufferClass->cache.push_back(block);
    LeaveCriticalSection(&bufferClass->lock);
    if (!cached) std::free(block);
    LONG puts = InterlockedIncrement(&bufferClass->lPuts);
    if (bufferClass->bTrim && (puts & kClassTrimPeriodMask) == 0) BufferClassTrim(bufferClass);
  } else {
    std::free(block);
  }
  if ((InterlockedIncrement(&pool->lReturns) & kPoolTrimPeriodMask) == 0) {
    for (BUFFER_CLASS *bufferClass : pool->classes) BufferClassTrim(bufferClass);
  }
}

void *BufferPoolTryAlloc(size_t size) {
  // The plain functions take no lifetime lock; these wrappers hold it shared so the pool cannot be
  // destroyed during the call.
  std::shared_lock lock(PoolLifetime());
  return BufferPoolAlloc(size);
}

void BufferPoolTryFree(void *block, size_t size) {
  std::shared_lock lock(PoolLifetime());
  BufferPoolFree(block, size);
}
