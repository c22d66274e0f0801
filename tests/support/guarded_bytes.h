// Memory of a test's own that ends where a page the process may not touch
// begins: a library that reads or writes one byte past it faults at that
// instruction, in any build, sanitizers or not.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace testing_support {

class GuardedBytes {
 public:
  explicit GuardedBytes(size_t size) : size_(size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    length_ = (size + page - 1) / page * page + page;
    void *mapped = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("no memory for guarded bytes");
    mapping_ = static_cast<uint8_t *>(mapped);
    if (mprotect(mapping_ + length_ - page, page, PROT_NONE) != 0) throw std::runtime_error("no guard page");
    data_ = mapping_ + length_ - page - size;
  }
  // A copy of `bytes`, ending at the guard page.
  GuardedBytes(const void *bytes, size_t size) : GuardedBytes(size) { std::memcpy(data_, bytes, size); }
  ~GuardedBytes() { munmap(mapping_, length_); }
  GuardedBytes(const GuardedBytes &) = delete;
  GuardedBytes &operator=(const GuardedBytes &) = delete;

  uint8_t *data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t *begin() const { return data_; }
  uint8_t *end() const { return data_ + size_; }

 private:
  uint8_t *mapping_ = nullptr;
  uint8_t *data_ = nullptr;
  size_t size_ = 0, length_ = 0;
};

}  // namespace testing_support
