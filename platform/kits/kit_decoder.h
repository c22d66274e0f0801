// What both decoder kits stand on: one of FFmpeg's decoders run with low
// delay and without cropping, so the coded size and the crops are reported.
#pragma once

#include "platform/kernel/wintypes.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::kits {

class KitDecoder {
 public:
  // codec: "h264" or "hevc"; threads above 1 decode slices in parallel.
  static KitDecoder *Create(const char *codec, int threads);
  ~KitDecoder();
  KitDecoder(const KitDecoder &) = delete;
  KitDecoder &operator=(const KitDecoder &) = delete;

  // Hands the decoder one unit of the stream; false when it refuses it.
  bool Send(const BYTE *data, UINT length);
  // The next picture the decoder has ready (planar 8-bit 4:2:0 only), valid
  // until the next call; null when there is none.
  const AVFrame *Next();

 private:
  KitDecoder() = default;
  AVCodecContext *context_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVPacket *packet_ = nullptr;
};

}  // namespace platform::kits
