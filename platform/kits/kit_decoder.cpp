#include "platform/kits/kit_decoder.h"

#include "platform/kits/kit_faults.h"

#include <atomic>
#include <bit>
#include <memory>

#include "platform/kernel/kernel.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::kits {

namespace {
// Units without a picture kept for the next picture: parameter sets and SEI
// take a few hundred bytes; more than this is not a stream's.
constexpr size_t kMaxLeadingBytes = 1 << 20;
}  // namespace

KitDecoder *KitDecoder::Create(const char *codec, int threads, KitThreading threading) {
  const AVCodec *decoder = avcodec_find_decoder_by_name(codec);
  if (decoder == nullptr) return nullptr;
  std::unique_ptr<KitDecoder> kit(new KitDecoder);
  kit->context_ = avcodec_alloc_context3(decoder);
  kit->current_ = av_frame_alloc();
  kit->packet_ = av_packet_alloc();
  if (!kit->context_ || !kit->current_ || !kit->packet_) return nullptr;
  kit->context_->apply_cropping = 0;
  kit->hevc_ = decoder->id == AV_CODEC_ID_HEVC;
  kit->context_->thread_count = threads > 1 ? threads : 1;
  kit->holds_ = threads > 1 && threading == KitThreading::Pictures;
  if (kit->holds_) {
    // Recorded streams carry one slice per picture: only whole pictures
    // decoded side by side keep several threads busy (and low delay would
    // rule that out).
    kit->context_->thread_type = FF_THREAD_FRAME;
  } else {
    kit->context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    kit->context_->thread_type = FF_THREAD_SLICE;
  }
  if (avcodec_open2(kit->context_, decoder, nullptr) != 0) return nullptr;
  return kit.release();
}

KitDecoder::~KitDecoder() {
  for (AVFrame *frame : ready_) av_frame_free(&frame);
  av_packet_free(&packet_);
  av_frame_free(&current_);
  avcodec_free_context(&context_);
}

void KitDecoder::Collect() {
  for (;;) {
    AVFrame *frame = av_frame_alloc();
    if (frame == nullptr || avcodec_receive_frame(context_, frame) < 0) {
      av_frame_free(&frame);
      return;
    }
    if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P)
      ready_.push_back(frame);
    else
      av_frame_free(&frame);  // a layout the kits do not deliver
  }
}

bool KitDecoder::Send(const BYTE *data, UINT length) {
  if (length > UINT(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;  // beyond what a packet can hold
  if (draining_) {  // input resumes after a drain
    avcodec_flush_buffers(context_);
    draining_ = false;
  }
  if (holds_ && !HoldsSlice(data, length)) {
    // A packet without a picture would take a thread's turn of its own.
    if (leading_.size() + length > kMaxLeadingBytes) leading_.clear();
    leading_.insert(leading_.end(), data, data + length);
    return true;
  }
  if (leading_.size() > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) - length) leading_.clear();
  if (!leading_.empty()) {
    leading_.insert(leading_.end(), data, data + length);
    data = leading_.data();
    length = UINT(leading_.size());
  }
  packet_->data = const_cast<BYTE *>(data);
  packet_->size = int(length);
  const int result = avcodec_send_packet(context_, packet_);
  leading_.clear();
  av_packet_unref(packet_);
  Collect();
  return result >= 0;
}

const AVFrame *KitDecoder::Next() {
  av_frame_unref(current_);
  Collect();
  if (ready_.empty()) return nullptr;
  AVFrame *frame = ready_.front();
  ready_.pop_front();
  av_frame_move_ref(current_, frame);
  av_frame_free(&frame);
  return current_;
}

bool KitDecoder::HoldsSlice(const BYTE *data, size_t length) const {
  uint32_t shifted = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    shifted = (shifted << 8) | data[i];
    if ((shifted & 0xFFFFFF00u) != 0x00000100u) continue;
    // the first byte of a NAL unit header: slices are H.265 types 0 to 31,
    // H.264 types 1 to 5
    const int type = hevc_ ? (data[i] >> 1) & 0x3F : data[i] & 0x1F;
    if (hevc_ ? type <= 31 : type >= 1 && type <= 5) return true;
  }
  return false;
}

const AVFrame *KitDecoder::Drain() {
  // A decoder that holds nothing back has every picture out already, and
  // keeps its references for whatever input follows.
  if (holds_ && !draining_) {
    leading_.clear();  // no picture follows them
    avcodec_send_packet(context_, nullptr);
    draining_ = true;
  }
  return Next();
}

const AVFrame *KitDecoder::Last() const { return current_->buf[0] ? current_ : nullptr; }

namespace {
std::atomic<KitFault> g_fault{KitFault::None};
}  // namespace

void SetKitFault(KitFault fault) { g_fault = fault; }
KitFault CurrentKitFault() { return g_fault; }

int KitThreads(UINT asked) {
  if (asked != 0) return int(asked);
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return std::popcount(ULONGLONG(process));
}

size_t H264PictureLength(const BYTE *data, size_t size) {
  enum : int { kSlice = 1, kIdrSlice = 5, kSei = 6, kSps = 7, kPps = 8, kDelimiter = 9 };
  uint32_t shifted = 0xFFFFFFFFu;
  bool sliceSeen = false;
  for (size_t i = 0; i < size; ++i) {
    shifted = (shifted << 8) | data[i];
    if ((shifted & 0xFFFFFF00u) != 0x00000100u) continue;
    const int type = data[i] & 0x1F;
    if (type == kSlice || type == kIdrSlice) {
      // first_mb_in_slice 0 (a lone 1 bit) begins a new picture
      if (sliceSeen && i + 1 < size && (data[i + 1] & 0x80)) return i - 3;
      sliceSeen = true;
    } else if (sliceSeen && (type == kSei || type == kSps || type == kPps || type == kDelimiter)) {
      return i - 3;
    }
  }
  return size;
}

}  // namespace platform::kits
