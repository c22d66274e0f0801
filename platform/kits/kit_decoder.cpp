#include "platform/kits/kit_decoder.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::kits {

KitDecoder *KitDecoder::Create(const char *codec, int threads) {
  const AVCodec *decoder = avcodec_find_decoder_by_name(codec);
  if (decoder == nullptr) return nullptr;
  std::unique_ptr<KitDecoder> kit(new KitDecoder);
  kit->context_ = avcodec_alloc_context3(decoder);
  kit->frame_ = av_frame_alloc();
  kit->packet_ = av_packet_alloc();
  if (!kit->context_ || !kit->frame_ || !kit->packet_) return nullptr;
  kit->context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  kit->context_->apply_cropping = 0;
  kit->context_->thread_type = FF_THREAD_SLICE;
  kit->context_->thread_count = threads > 1 ? threads : 1;
  if (avcodec_open2(kit->context_, decoder, nullptr) != 0) return nullptr;
  return kit.release();
}

KitDecoder::~KitDecoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

bool KitDecoder::Send(const BYTE *data, UINT length) {
  packet_->data = const_cast<BYTE *>(data);
  packet_->size = int(length);
  const int result = avcodec_send_packet(context_, packet_);
  av_packet_unref(packet_);
  return result >= 0;
}

const AVFrame *KitDecoder::Next() {
  av_frame_unref(frame_);
  while (avcodec_receive_frame(context_, frame_) >= 0) {
    if (frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P) return frame_;
    av_frame_unref(frame_);  // a layout the kits do not deliver
  }
  return nullptr;
}

}  // namespace platform::kits
