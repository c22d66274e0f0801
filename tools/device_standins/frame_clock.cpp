#include "tools/device_standins/frame_clock.h"

#include <initializer_list>
#include <string_view>

namespace standin {
namespace {

uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void PutLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
void PutBe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
uint32_t Word(std::string_view four) { return Le32(reinterpret_cast<const uint8_t *>(four.data())); }

// A calendar time of seconds and milliseconds moved on by ms.
void AddMilliseconds(int64_t &seconds, int64_t &milliseconds, uint32_t ms) {
  const int64_t total = seconds * 1000 + milliseconds + ms;
  seconds = total / 1000 - (total % 1000 < 0 ? 1 : 0);
  milliseconds = total - seconds * 1000;
}

// V30: 16-byte headers with a sync word and a check value over the header
// bytes from 16 and samples of the payload; video frames carry number and
// time stamp in their information block.
class V30 final : public FrameFormat {
 public:
  uint64_t FrameLength(const uint8_t *d, size_t available) const override {
    if (available < 16 || Le32(d) != kSync) return 0;
    const uint32_t header = Le32(d + 4) & 0xFFFF, kind = Le32(d + 4) >> 16 & 7, payload = Le32(d + 12) & 0xFFFFFF;
    if (header < 16 || payload == 0 || kind > 4 || Le32(d + 8) >> 8 == 0) return 0;
    return uint64_t(header) + payload;
  }
  bool ReadClock(const uint8_t *f, size_t length, FrameClock *clock) const override {
    const uint32_t header = Le32(f + 4) & 0xFFFF, kind = Le32(f + 4) >> 16 & 7;
    if (kind < 1 || header < 32 || Le32(f + 8) >> 8 != CheckValue(f, length)) return false;
    *clock = {Le32(f + 24), Le32(f + 28)};
    return true;
  }
  void Advance(uint8_t *f, size_t length, uint32_t frames, uint32_t ms) const override {
    PutLe32(f + 24, Le32(f + 24) + frames);
    PutLe32(f + 28, Le32(f + 28) + ms);
    PutLe32(f + 8, (Le32(f + 8) & 0xFF) | CheckValue(f, length) << 8);
  }

 private:
  static constexpr uint32_t kSync = 0xFF620068;
  static uint32_t CheckValue(const uint8_t *f, size_t length) {
    const uint32_t header = Le32(f + 4) & 0xFFFF, samples = Le32(f + 8) & 0xFF;
    const size_t payload = length - header;
    uint32_t sum = 0;
    for (uint32_t i = 16; i < header; ++i) sum += f[i];
    if (2 * size_t(samples) <= payload)
      for (uint32_t i = 0; i < samples; ++i) sum += f[header + i] + f[length - samples + i];
    return (sum & 0x7FFFFF) | 0x800000;
  }
};

// V20: 20-byte headers behind one of two sync words; the time stamp is the
// calendar time (seconds and hundredths).
class V20 final : public FrameFormat {
 public:
  uint64_t FrameLength(const uint8_t *d, size_t available) const override {
    if (available < 20 || (Le32(d) != Word("QVMS") && Le32(d) != Word("MSV2"))) return 0;
    const uint32_t header = Le32(d + 4) & 0x1FF;
    const uint64_t payload = uint64_t(Le32(d + 4) >> 9 & 0x7FFFF) * (Le32(d) == Word("MSV2") ? 4 : 1);
    return header < 20 ? 0 : header + payload;
  }
  bool ReadClock(const uint8_t *f, size_t, FrameClock *clock) const override {
    const uint32_t kind = Le32(f + 4) >> 28;
    if (kind != 3 && kind != 5 && kind != 7 && kind != 9) return false;
    *clock = {Le32(f + 16), Le32(f + 12) * 1000 + (Le32(f + 8) >> 25) * 10};
    return true;
  }
  void Advance(uint8_t *f, size_t, uint32_t frames, uint32_t ms) const override {
    int64_t seconds = int32_t(Le32(f + 12)), milliseconds = (Le32(f + 8) >> 25) * 10;
    AddMilliseconds(seconds, milliseconds, ms);
    PutLe32(f + 12, uint32_t(seconds));
    PutLe32(f + 8, (Le32(f + 8) & 0x01FFFFFF) | uint32_t(milliseconds / 10) << 25);
    PutLe32(f + 16, Le32(f + 16) + frames);
  }
};

// RZ: headers behind 00 00 01 B3 with seconds, milliseconds and the frame
// number; key frames have a longer header.
class Rz final : public FrameFormat {
 public:
  uint64_t FrameLength(const uint8_t *d, size_t available) const override {
    if (available < 28 || Le32(d) != 0xB3010000) return 0;
    const uint32_t kind = Le32(d + 12), video = Le32(d + 20), audio = uint32_t(d[24] | d[25] << 8);
    if (kind == 0x21 && video > 0) return 88ull + video;
    if (kind == 0x20 && video > 0) return 28ull + video;
    if (kind == 0x10 && audio > 0) return 28ull + audio;
    return 0;
  }
  bool ReadClock(const uint8_t *f, size_t, FrameClock *clock) const override {
    if (Le32(f + 12) != 0x20 && Le32(f + 12) != 0x21) return false;
    *clock = {Le32(f + 16), Le32(f + 8) * 1000 + Le32(f + 4)};
    return true;
  }
  void Advance(uint8_t *f, size_t, uint32_t frames, uint32_t ms) const override {
    int64_t seconds = int32_t(Le32(f + 8)), milliseconds = Le32(f + 4);
    AddMilliseconds(seconds, milliseconds, ms);
    PutLe32(f + 8, uint32_t(seconds));
    PutLe32(f + 4, uint32_t(milliseconds));
    PutLe32(f + 16, Le32(f + 16) + frames);
  }
};

// Stream15: "00dc" and "00db" chunks with plain headers; the receiver counts
// time stamps from the frame numbers.
class Stream15 final : public FrameFormat {
 public:
  uint64_t FrameLength(const uint8_t *d, size_t available) const override {
    if (available >= 16 && Le32(d) == Word("00dc") && Le32(d + 12) <= 0x40000) return 16ull + Le32(d + 12);
    if (available >= 8 && Le32(d) == Word("00db")) return 8ull + Le32(d + 4);
    return 0;
  }
  bool ReadClock(const uint8_t *f, size_t, FrameClock *clock) const override {
    if (Le32(f) != Word("00dc")) return false;
    *clock = {Le32(f + 8), 0};
    return true;
  }
  void Advance(uint8_t *f, size_t, uint32_t frames, uint32_t) const override { PutLe32(f + 8, Le32(f + 8) + frames); }
};

// Reads big-endian bit fields, most significant bit first; reading past the
// end gives zeros and marks the reader failed.
class Bits {
 public:
  Bits(const uint8_t *data, size_t bytes) : data_(data), bits_(uint64_t(bytes) * 8) {}
  uint32_t Read(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++at_)
      value = value << 1 | (at_ < bits_ ? data_[at_ / 8] >> (7 - at_ % 8) & 1 : (failed_ = true, 0));
    return value;
  }
  void Skip(uint64_t count) { at_ += count; }
  bool Failed() const { return failed_ || at_ > bits_; }

 private:
  const uint8_t *data_;
  uint64_t bits_, at_ = 0;
  bool failed_ = false;
};

// V10: chunks whose headers are strings of bit fields; the payload length
// ends the video header, after its on-screen lines. Time stamp and frame
// number are whole bytes at fixed places.
class V10 final : public FrameFormat {
 public:
  uint64_t FrameLength(const uint8_t *d, size_t available) const override {
    if (available >= 12 && Le32(d) == Word("00db")) return 12ull + (d[10] << 8 | d[11]);
    if (available < 32 || Le32(d) != Word("00dc")) return 0;
    Bits bits(d, available);
    bits.Skip(36);
    const uint32_t header = bits.Read(14);
    if (header == 0 || header > available) return 0;
    bits = Bits(d, header);
    bits.Skip(56);
    if (ExtensionAt(d)) bits.Skip(64);
    bits.Skip(48 + 64 + 16);  // calendar time, time stamp and number, picture size
    if (bits.Read(2) != 0) {  // on-screen lines
      const uint32_t lines = bits.Read(6);
      if (lines > 8) return 0;
      for (uint32_t i = 0; i < lines && !bits.Failed(); ++i) {
        bits.Skip(48 + 8 + 20);  // unused bytes, selector, x and y
        const uint32_t lineWidth = bits.Read(8) * 8;
        bits.Skip(10);
        const uint32_t glyphWidth = bits.Read(5) * 4;
        bits.Skip(5);
        if (glyphWidth == 0) return 0;
        bits.Skip(16ull * (lineWidth / glyphWidth));  // cell codes
        bits.Skip(8ull * bits.Read(16));              // embedded bytes
      }
    }
    const uint32_t payload = bits.Read(24);
    return bits.Failed() ? 0 : uint64_t(header) + payload;
  }
  bool ReadClock(const uint8_t *f, size_t length, FrameClock *clock) const override {
    if (Le32(f) != Word("00dc") || length < Place(f) + 8) return false;
    *clock = {Be32(f + Place(f) + 4), Be32(f + Place(f))};
    return true;
  }
  void Advance(uint8_t *f, size_t, uint32_t frames, uint32_t ms) const override {
    PutBe32(f + Place(f), Be32(f + Place(f)) + ms);
    PutBe32(f + Place(f) + 4, Be32(f + Place(f) + 4) + frames);
  }

 private:
  static bool ExtensionAt(const uint8_t *d) { return (d[6] & 0x03) != 0; }
  // The byte of the time stamp; the frame number follows it.
  static size_t Place(const uint8_t *f) { return ExtensionAt(f) ? 21 : 13; }
};

struct Known {
  const FrameFormat &format;
  std::initializer_list<std::string_view> heads;
  bool framesAlone;  // recognised by a frame at the head's end too
};

bool Contains(const uint8_t *probe, size_t length, std::string_view text) {
  return std::string_view(reinterpret_cast<const char *>(probe), length).find(text) != std::string_view::npos;
}

}  // namespace

const FrameFormat *FormatOf(const uint8_t *probe, size_t length, size_t headBytes) {
  // Never destroyed: the delivery threads of streams a program left open
  // still use them while its exit handlers run.
  static const V30 &v30 = *new V30;
  static const V20 &v20 = *new V20;
  static const Stream15 &stream15 = *new Stream15;
  static const V10 &v10 = *new V10;
  static const Rz &rz = *new Rz;
  // The order the receiving library tries them in.
  static const Known known[] = {
      {v30, {"QVTKSTREAMV30", "QVTKIPCH", "QVTKIPCB"}, true},
      {v20, {"QVTKRVX ", "QVTKKelpT"}, true},
      {stream15, {"TALMOBMW"}, false},
      {v10, {"QVTKBMTW", "QVTKIPCA", "QVTKBMWH", "QVTKBMW ", "APIS"}, false},
      {rz, {"QVTK4JXJ"}, true},
  };
  for (const Known &k : known)
    for (std::string_view head : k.heads)
      if (Contains(probe, length, head)) return &k.format;
  for (const Known &k : known)
    if (k.framesAlone && headBytes < length && k.format.FrameLength(probe + headBytes, length - headBytes) > 0)
      return &k.format;
  return nullptr;
}

}  // namespace standin
