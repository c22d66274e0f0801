// MSB-first bit reader over one frame. Reads never leave the frame: windows
// that reach past its end see zero bits, and the caller learns afterwards
// whether the syntax asked for more bits than the frame holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpeg4 {

class BitReader {
 public:
  BitReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  // The next n bits (1..32) without consuming them.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(Window64(pos_) >> (64 - n)); }
  // The bits from bit `pos` on, MSB first: 64 - pos % 8 of them valid.
  uint64_t Window64(size_t pos) const {
    size_t byte = pos >> 3;
    uint64_t word = byte + 8 <= size_ ? LoadBig64(data_ + byte) : LoadTail(byte);
    return word << (pos & 7);
  }
  void Skip(int n) { pos_ += static_cast<size_t>(n); }
  uint32_t Read(int n) {
    if (n == 0) return 0;
    uint32_t value = Peek(n);
    Skip(n);
    return value;
  }
  bool ReadBit() { return Read(1) != 0; }

  // Set when a window matched no code of its table.
  void Fail() { failed_ = true; }
  // True once the syntax consumed more bits than the frame holds or a code
  // was invalid; what was decoded since then is garbage.
  bool Broken() const { return failed_ || pos_ > size_ * 8; }
  size_t BitPosition() const { return pos_; }
  void SeekBit(size_t pos) { pos_ = pos; }
  size_t size() const { return size_; }

 private:
  static uint64_t LoadBig64(const uint8_t *p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  uint64_t LoadTail(size_t byte) const {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
      word <<= 8;
      if (byte + i < size_) word |= data_[byte + i];
    }
    return word;
  }

  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace mpeg4
