// What both decoder kits stand on: one of FFmpeg's decoders run without
// cropping, so the coded size and the crops are reported.
#pragma once

#include <deque>
#include <vector>

#include "platform/kernel/wintypes.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::kits {

// How several threads share the work.
enum class KitThreading {
  Slices,    // each picture's slices: every picture comes out at once
  Pictures,  // whole pictures side by side: up to threads - 1 held back
};

class KitDecoder {
 public:
  // codec: "h264" or "hevc". One thread, or threads sharing slices, hand
  // each picture out as soon as it is decoded; threads decoding whole
  // pictures hold some back until later input or Drain pushes them out.
  static KitDecoder *Create(const char *codec, int threads, KitThreading threading);
  ~KitDecoder();
  KitDecoder(const KitDecoder &) = delete;
  KitDecoder &operator=(const KitDecoder &) = delete;

  // Hands the decoder one picture's units; false when it refuses them. When
  // pictures are held back, units without a picture (parameter sets and the like) wait for
  // the picture they come before: each thread takes one whole picture.
  bool Send(const BYTE *data, UINT length);
  // The next picture the decoder has ready (planar 8-bit 4:2:0 only), valid
  // until the next call; null when there is none.
  const AVFrame *Next();
  // Next, once the input has ended: pictures the threads still hold come out
  // in order. Input after a drain starts the decoder afresh.
  const AVFrame *Drain();
  // The picture Next handed out last, or null.
  const AVFrame *Last() const;
  // True when pictures may be held back.
  bool Holds() const { return holds_; }

 private:
  KitDecoder() = default;
  // True when the units hold a slice of a picture.
  bool HoldsSlice(const BYTE *data, size_t length) const;
  // Moves the pictures the decoder has finished into the queue.
  void Collect();

  AVCodecContext *context_ = nullptr;
  AVFrame *current_ = nullptr;
  AVPacket *packet_ = nullptr;
  std::deque<AVFrame *> ready_;
  bool holds_ = false;     // pictures may be held back
  bool draining_ = false;  // the end of input was signalled
  bool hevc_ = false;
  std::vector<BYTE> leading_;  // units waiting for their picture
};

// Threads a kit's caller asked for; 0 asks for one per processor the process
// may run on.
int KitThreads(UINT asked);

// Length of the H.264 picture that starts the `size` bytes at `data`: it ends
// where the next picture's first slice, or a parameter set, delimiter or SEI
// after a slice, begins.
size_t H264PictureLength(const BYTE *data, size_t size);

}  // namespace platform::kits
