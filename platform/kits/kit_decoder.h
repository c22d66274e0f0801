// What both decoder kits stand on: one of FFmpeg's decoders run with low
// delay and without cropping, so the coded size and the crops are reported.
#pragma once

#include <deque>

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

  // Hands the decoder one picture's units; false when it refuses them.
  bool Send(const BYTE *data, UINT length);
  // The next picture the decoder has ready (planar 8-bit 4:2:0 only), valid
  // until the next call; null when there is none.
  const AVFrame *Next();
  // The picture Next handed out last, or null.
  const AVFrame *Last() const;

 private:
  KitDecoder() = default;
  // Moves the pictures the decoder has finished into the queue.
  void Collect();

  AVCodecContext *context_ = nullptr;
  AVFrame *current_ = nullptr;
  AVPacket *packet_ = nullptr;
  std::deque<AVFrame *> ready_;
};

// Length of the H.264 picture that starts the `size` bytes at `data`: it ends
// where the next picture's first slice, or a parameter set, delimiter or SEI
// after a slice, begins.
size_t H264PictureLength(const BYTE *data, size_t size);

}  // namespace platform::kits
