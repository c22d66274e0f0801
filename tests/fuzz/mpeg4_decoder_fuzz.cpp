// Fuzz target for both MPEG-4 framings. The input chooses the framing, build,
// options, output format and picture size, then carries frames, each behind
// a 16-bit little-endian length. Output buffers are exactly as large as the
// chosen format needs, so the sanitizers see any write past them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvex/decoders/mpeg4/mpeg4_decoder.h"

namespace {

struct Format {
  DWORD code;
  int bytes_per_pixel;  // planar: 1 with half again for chroma
};
constexpr Format kFormats[] = {
    {MPEG4_FORMAT_YUY2, 2},   {MPEG4_FORMAT_BGRX, 4},   {MPEG4_FORMAT_BGR24, 3},
    {MPEG4_FORMAT_RGB565, 2}, {MPEG4_FORMAT_RGB555, 2}, {MPEG4_FORMAT_I420, 1},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  bool iso = data[0] & 1;
  Mpeg4DecSelectBuild(data[0] & 2 ? MPEG4_BUILD_SSE : MPEG4_BUILD_PORTABLE);
  DWORD options = (data[0] >> 2) & 3;
  const Format &format = kFormats[(data[0] >> 4) % 6];
  bool bottom_up = data[0] & 0x80 && format.code != MPEG4_FORMAT_I420;
  int width = 2 * (1 + data[1] % 40), height = 2 * (1 + data[2] % 40);
  MPEG4_DEC_STATE *state = iso ? Mpeg4IsoDecCreate(width, height, nullptr)
                               : Mpeg4DecCreate(width, height, nullptr);
  Mpeg4DecSelectBuild(MPEG4_BUILD_AUTO);
  if (!state) return 0;
  LONG stride = width * format.bytes_per_pixel;
  Mpeg4DecSetOutput(state, bottom_up ? -stride : stride, format.code);
  size_t out_size = (options & MPEG4_DEC_RAW_OUTPUT)
                        ? Mpeg4DecRawSize(state)
                        : static_cast<size_t>(stride) * height *
                              (format.code == MPEG4_FORMAT_I420 ? 3 : 2) / 2;
  std::unique_ptr<uint8_t[]> out(new uint8_t[out_size]);

  size_t pos = 3;
  while (pos + 2 <= size) {
    size_t length = data[pos] | data[pos + 1] << 8;
    pos += 2;
    if (length > size - pos) length = size - pos;
    // Each frame in a buffer of its own size, so reads past it are caught.
    std::vector<uint8_t> frame(data + pos, data + pos + length);
    bool to_buffer = data[pos - 1] & 0x80;
    Mpeg4DecDecode(state, frame.data(), static_cast<DWORD>(frame.size()),
                   to_buffer ? nullptr : out.get(), options);
    pos += length;
  }
  Mpeg4DecDestroy(state);
  return 0;
}
