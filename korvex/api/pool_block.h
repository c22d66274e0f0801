// A block of the buffer pool for the length of one call.
#pragma once

#include "korvex/foundation/buffer_pool.h"
#include "platform/kernel/wintypes.h"

class CPoolBlock {
 public:
  explicit CPoolBlock(DWORD size) : m_size(size), m_data(static_cast<BYTE *>(BufferPoolTryAlloc(size))) {}
  ~CPoolBlock() {
    if (m_data != nullptr) BufferPoolTryFree(m_data, m_size);
  }
  CPoolBlock(const CPoolBlock &) = delete;
  CPoolBlock &operator=(const CPoolBlock &) = delete;
  BYTE *Data() const { return m_data; }

 private:
  DWORD m_size;
  BYTE *m_data;
};
