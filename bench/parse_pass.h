// One pass of a recording through the stream-parser module as a player makes
// it: created on the first bytes, fed in 1 MiB chunks (or pieces of another
// size), every frame taken and released after each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvex/formats/demux.h"
#include "tools/fixtures/es/elementary.h"

namespace bench {

// The picture the format benchmarks record: 640 x 368 H.264, 50 frames with
// a key frame every 25.
inline fixtures::VideoRecipe SampleVideo() {
  fixtures::VideoRecipe video;
  video.width = 640;
  video.height = 368;
  video.frames = 50;
  video.gop = 25;
  video.quality = 20;
  return video;
}

// A recording's frames repeated behind its first `head` bytes (its file
// head) to at least `total` bytes.
inline std::vector<uint8_t> Repeated(const std::vector<uint8_t> &recording, size_t head, size_t total) {
  std::vector<uint8_t> bytes(recording.begin(), recording.begin() + long(head));
  while (bytes.size() < total) bytes.insert(bytes.end(), recording.begin() + long(head), recording.end());
  return bytes;
}

// The number of frames, or 0 when no format recognises the bytes.
inline size_t ParsePass(const uint8_t *data, size_t size, size_t chunk = size_t(1) << 20) {
  STREAM_INPUT probe{sizeof(STREAM_INPUT), DWORD(std::min<size_t>(size, 65536)), data, 0};
  CBaseStream *parser = nullptr;
  if (DemuxCreate(&probe, &parser) != 0) return 0;
  size_t frames = 0;
  for (size_t at = 0; at < size; at += chunk) {
    STREAM_INPUT input{sizeof(STREAM_INPUT), DWORD(std::min(chunk, size - at)), data + at, 0};
    DemuxInputData(parser, &input);
    STREAM_FRAME *frame = nullptr;
    while (DemuxGetFrame(parser, &frame) == 0) {
      ++frames;
      DemuxReleaseFrame(parser, frame);
    }
  }
  delete parser;
  return frames;
}

}  // namespace bench
