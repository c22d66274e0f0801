#include "korvex/decoders/h265_access_units.h"

namespace {

constexpr int kLastSliceType = 31;
constexpr int kFirstParameterSetType = 32;  // video, sequence and picture parameter sets
constexpr int kLastParameterSetType = 34;

}  // namespace

size_t H265AccessUnitLength(const BYTE *data, size_t size) {
  uint32_t shifted = 0xFFFFFFFFu;
  bool started = false;
  for (size_t i = 0; i < size; ++i) {
    shifted = (shifted << 8) | data[i];
    // 00 00 01 before this byte: it is the first byte of a NAL unit header
    if ((shifted & 0xFFFFFF00u) != 0x00000100u) continue;
    const int type = (data[i] >> 1) & 0x3F;
    bool ends = false;
    if (type <= kLastSliceType) {
      // a slice with first_slice_segment_in_pic_flag begins a new picture
      ends = started && i + 2 < size && (data[i + 2] & 0x80) != 0;
    } else if (type >= kFirstParameterSetType && type <= kLastParameterSetType) {
      ends = started;
    } else {
      continue;  // SEI, delimiters and the like neither start nor end a unit
    }
    if (ends) return i - 3;
    started = true;
  }
  return size;
}
