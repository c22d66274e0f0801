// libswscale over pictures whose memory ends where their rows end.
//
// libswscale works in SIMD-sized steps and takes FFmpeg's own frames for
// granted: rows aligned, and padding after the last row. It reads past the
// end of a row and writes past it into the next row or, after the last row,
// past the end of the buffer; into rows whose line size is not a multiple of
// its step it leaves the last pixels unconverted, and some converters fault
// outright on unaligned rows. Pictures in memory of our own are laid out the
// way it expects (ScaleImage); pictures in buffers a caller sized exactly go
// through aligned and padded copies of the rows libswscale would overrun.
//
// One reader keeps to a source's own pixels: the filtering scaler, which
// every conversion that changes the size goes through, reading planar 8-bit
// 4:2:0 (which it takes without converting it first) at least a step wide,
// with any algorithm but the fast bilinear one, whose upscaler reads past a
// row's end. Such a source is read where it lies, whatever its layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace platform {

// Line sizes of memory of our own are multiples of this (bytes)...
constexpr int kScaleRowAlign = 64;
// ...and this many bytes after a picture's last row stay free for libswscale.
constexpr size_t kScalePadding = 256;

// A line size that holds `rowBytes` and keeps the rows aligned.
constexpr int AlignedLineSize(size_t rowBytes) {
  return int((rowBytes + kScaleRowAlign - 1) & ~size_t(kScaleRowAlign - 1));
}

// Zeroed bytes aligned to kScaleRowAlign with kScalePadding more after them.
class ScaleBytes {
 public:
  // Makes room for `size` bytes; what was there is kept only while the size
  // does not grow.
  bool Reserve(size_t size);
  uint8_t *Data() const { return bytes_.get(); }
  size_t Size() const { return size_; }

 private:
  struct Free {
    void operator()(uint8_t *bytes) const;
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
};

// One picture's planes in libswscale's terms. `padded` says that the memory
// around the rows is the picture's own: every row up to its line size, and
// kScalePadding bytes after the last row of every plane, with aligned line
// sizes of at least the width rounded up to 16 pixels.
struct ScalePicture {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0, height = 0;
  uint8_t *data[4] = {};
  int linesize[4] = {};
  bool padded = false;

  // Sets the format and the planes, keeping the size and `padded`.
  void Lay(AVPixelFormat to, std::initializer_list<uint8_t *> planes, std::initializer_list<int> linesizes);
};

// A padded picture in memory of its own, for pictures made on the way.
class ScaleImage {
 public:
  // Lays out `rows` rows of a picture of the format and width; false when
  // the format is unknown or memory runs out.
  bool Prepare(AVPixelFormat format, int width, int rows);
  const ScalePicture &Picture() const { return picture_; }

 private:
  ScaleBytes bytes_;
  ScalePicture picture_;
};

// A libswscale context kept while the conversion asked for stays the same.
// libswscale's own cache (sws_getCachedContext) compares a request with what
// the context made of it: BGR0 is kept as BGRA, a full-range format as the
// plain one with a range, so for those formats it made a new context, its
// filters and tables, for every picture.
class KeptScaler {
 public:
  KeptScaler() = default;
  ~KeptScaler();
  KeptScaler(const KeptScaler &) = delete;
  KeptScaler &operator=(const KeptScaler &) = delete;

  // The context for the conversion, made anew only when it is another than
  // the last one's; null when libswscale refuses it.
  SwsContext *For(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth, int targetHeight,
                  AVPixelFormat targetFormat, int flags);

 private:
  SwsContext *context_ = nullptr;
  int key_[7] = {};
};

// Runs libswscale over a source and a target picture so that it reads and
// writes only the pictures' own memory and converts every pixel. Pictures
// that are not padded may be laid out anyhow (line sizes of any sign, rows of
// other owners beside them): only their rows' pixels are read and written.
class BoundedScaler {
 public:
  BoundedScaler() = default;
  ~BoundedScaler();
  BoundedScaler(const BoundedScaler &) = delete;
  BoundedScaler &operator=(const BoundedScaler &) = delete;

  // `whole` is a context for the pictures' formats and sizes made with
  // `flags`. False when libswscale fails or memory runs out.
  bool Scale(SwsContext *whole, int flags, const ScalePicture &source, const ScalePicture &target);

 private:
  bool ScaleInTwo(int flags, const ScalePicture &source, const ScalePicture &target, int topRows, bool inPlace);

  KeptScaler top_, bottom_;                        // the two parts of a picture cut in two
  ScaleImage sourceRows_;                          // source rows copied
  ScaleImage targetRows_;                          // the target, or its top part, made apart
  ScaleImage bottomRows_;                          // the bottom part of a target cut in two
};

}  // namespace platform
