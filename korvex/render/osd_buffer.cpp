/*
 * Growable byte buffer: Reserve only enlarges it, keeps the old block when realloc fails, and the
 * destructor frees it.
 */
#include <cstdlib>

#include "korvex/render/osd_render.h"

namespace korvex::render {

OsdBuffer::~OsdBuffer() { std::free(data_); }

bool OsdBuffer::Reserve(size_t bytes) {
  if (bytes <= capacity_) return true;
  void *grown = std::realloc(data_, bytes);
  if (!grown) return false;
  data_ = static_cast<BYTE *>(grown);
  capacity_ = bytes;
  return true;
}

}  // namespace korvex::render
