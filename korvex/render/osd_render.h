// What the drawers that render (glyph bitmaps and texts) share: the glyph
// and outline pixels of a rendered image, level lumas, growable buffers and
// their per-position caches.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "platform/kernel/wintypes.h"

namespace korvex::render {

// In a rendered 24-bit image a pixel that is not black is a glyph pixel; a
// black pixel with a non-black pixel among its eight neighbours is an
// outline pixel.
enum class OsdInk { Glyph, Outline };

// Calls visit(x, y, ink, pixel) for every glyph and outline pixel, row by
// row; pixel points at the B, G, R bytes of the image (rows of width × 3).
template <class Visit>
void ForEachInkPixel(const BYTE *image, int width, int height, Visit &&visit) {
  auto lit = [&](int x, int y) {
    const BYTE *p = image + (size_t(y) * width + x) * 3;
    return p[0] | p[1] | p[2];
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const BYTE *pixel = image + (size_t(y) * width + x) * 3;
      if (lit(x, y)) {
        visit(x, y, OsdInk::Glyph, pixel);
        continue;
      }
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          const int nx = x + dx, ny = y + dy;
          edge = nx >= 0 && ny >= 0 && nx < width && ny < height && lit(nx, ny);
        }
      if (edge) visit(x, y, OsdInk::Outline, pixel);
    }
  }
}

// Luma of a grey level: (scale × level) / 128 + 16, at most 235.
inline BYTE OsdLevelLuma(int scale, int level) {
  const int luma = scale * level / 128 + 16;
  return BYTE(luma > 235 ? 235 : luma);
}

// A growable malloc'd buffer: its growth can fail without an exception.
class OsdBuffer {
 public:
  OsdBuffer() = default;
  OsdBuffer(OsdBuffer &&other) noexcept : data_(other.data_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.capacity_ = 0;
  }
  OsdBuffer &operator=(OsdBuffer &&) = delete;
  ~OsdBuffer();
  bool Reserve(size_t bytes);
  BYTE *data() const { return data_; }

 private:
  BYTE *data_ = nullptr;
  size_t capacity_ = 0;
};

// The cache entry of the n-th item of a kind, appended when missing; null
// when memory runs out.
template <class Entry>
Entry *OsdCacheEntry(std::vector<Entry> &cache, size_t n) {
  if (cache.size() < n + 1) {
    try {
      cache.emplace_back();
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
  }
  return &cache[n];
}

}  // namespace korvex::render
