#include "tools/device_standins/looping_stream.h"

#include <algorithm>
#include <cstring>

#include "tools/device_standins/delivery.h"

namespace standin {
namespace {

// Bytes looked at for a frame header; more than any header of the formats.
constexpr uint64_t kLook = 64 << 10;
// Bytes read from the file at once.
constexpr uint64_t kReadAhead = 256 << 10;
// What a pass moves the clock on by after its last frame when the recording
// tells no gap: one picture at 25 a second.
constexpr uint32_t kDefaultGap = 40;

}  // namespace

LoopingStream::LoopingStream(const RecordingFile &file)
    : file_(file), format_(file.Format()), offset_(file.LoopStart()) {}

bool LoopingStream::Read(uint8_t *out, size_t length) {
  while (length > 0) {
    if (used_ == pending_.size() && !Refill()) return false;
    const size_t take = std::min(length, pending_.size() - used_);
    std::memcpy(out, pending_.data() + used_, take);
    used_ += take;
    out += take;
    length -= take;
  }
  return true;
}

bool LoopingStream::Refill() {
  if (offset_ == file_.Size()) {
    offset_ = file_.LoopStart();
    if (++pass_ == 1 && seen_) {
      passFrames_ = last_.number - first_.number + 1;
      passMilliseconds_ = last_.timeStamp - first_.timeStamp + (lastGap_ != 0 ? lastGap_ : kDefaultGap);
    }
  }
  const uint64_t left = file_.Size() - offset_;
  const size_t look = size_t(std::min(left, kLook));
  const uint8_t *at = Bytes(offset_, look);
  if (at == nullptr) return false;
  used_ = 0;
  const uint64_t length = format_ != nullptr ? format_->FrameLength(at, look) : 0;
  if (length > 0 && length <= left) {
    if ((at = Bytes(offset_, size_t(length))) == nullptr) return false;
    pending_.assign(at, at + length);
    FrameClock clock;
    if (format_->ReadClock(pending_.data(), pending_.size(), &clock)) {
      if (pass_ == 0)
        Count(clock);
      else
        format_->Advance(pending_.data(), pending_.size(), pass_ * passFrames_, pass_ * passMilliseconds_);
    }
  } else {
    // No frame here (fill bytes, a recording's closing mark, a format the
    // stand-ins do not know): the bytes up to the next frame go as they are.
    size_t skip = format_ != nullptr ? 1 : look;
    for (; skip < look; ++skip) {
      const uint64_t next = format_->FrameLength(at + skip, look - skip);
      if (next > 0 && next <= left - skip) break;
    }
    pending_.assign(at, at + skip);
  }
  offset_ += pending_.size();
  return true;
}

const uint8_t *LoopingStream::Bytes(uint64_t offset, size_t length) {
  if (offset < windowAt_ || offset + length > windowAt_ + window_.size()) {
    window_.resize(size_t(std::min(std::max<uint64_t>(length, kReadAhead), file_.Size() - offset)));
    windowAt_ = offset;
    if (!file_.Read(offset, window_.data(), window_.size())) {
      window_.clear();
      return nullptr;
    }
  }
  return window_.data() + (offset - windowAt_);
}

void LoopingStream::Count(const FrameClock &clock) {
  if (!seen_) first_ = clock;
  else lastGap_ = clock.timeStamp - last_.timeStamp;
  last_ = clock;
  seen_ = true;
}

}  // namespace standin
