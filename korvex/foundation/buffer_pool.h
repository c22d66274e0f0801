// The process-wide pool of freed blocks in 22 size classes. Frame and picture
// buffers are taken from it and returned with the size that was asked for.
#pragma once

#include <deque>

#include "platform/kernel/kernel.h"

constexpr int kBufferClassCount = 22;
constexpr DWORD kBufferLargestClass = 7424 * 1024;

struct BUFFER_CLASS {
  std::deque<void *> cache;  // used as a stack: last returned, first handed out
  CRITICAL_SECTION lock;
  DWORD dwBlockSize;
  DWORD dwCacheLimit;
  BYTE bTrim;
  LONG lGets;
  LONG lPuts;
  LONG lMallocs;
};

struct BUFFER_POOL {
  BUFFER_CLASS *classes[kBufferClassCount];
  LONG lReturns;
};

extern BUFFER_POOL *g_pBufferPool;
extern LONG g_lBufferPoolUsers;

// Pool users (player objects, display managers, stream parsers) call these
// from their constructors and destructors; the first makes the pool, the last
// destroys it.
void BufferPoolAddUser();
void BufferPoolRemoveUser();

BUFFER_POOL *CreateBufferPool();
void DestroyBufferPool(BUFFER_POOL *pool);

// Only while the caller is a pool user.
void *BufferPoolAlloc(size_t size);
void BufferPoolFree(void *block, size_t size);
void *BufferClassGet(BUFFER_CLASS *bufferClass);
void BufferClassTrim(BUFFER_CLASS *bufferClass);

// For callers that may run while no pool exists.
void *BufferPoolTryAlloc(size_t size);
void BufferPoolTryFree(void *block, size_t size);

// RAII pool membership for objects that use the pool.
class BufferPoolUser {
 public:
  BufferPoolUser() { BufferPoolAddUser(); }
  ~BufferPoolUser() { BufferPoolRemoveUser(); }
  BufferPoolUser(const BufferPoolUser &) = delete;
  BufferPoolUser &operator=(const BufferPoolUser &) = delete;
};
