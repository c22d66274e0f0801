// Start-code test streams made at test time with libavcodec's MPEG-4 encoder
// under the recorders' constraints, and libavcodec's own decode of them.
#pragma once

#include <cstdint>
#include <vector>

namespace mpeg4_test {

// A planar 4:2:0 picture with tight planes (width x height, then the two
// half-size chroma planes).
struct YuvPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> data;
  uint8_t *y() { return data.data(); }
  uint8_t *u() { return data.data() + width * height; }
  uint8_t *v() { return u() + width * height / 4; }
  const uint8_t *y() const { return data.data(); }
  const uint8_t *u() const { return data.data() + width * height; }
  const uint8_t *v() const { return u() + width * height / 4; }
  static YuvPicture Blank(int width, int height) {
    return YuvPicture{width, height, std::vector<uint8_t>(width * height * 3 / 2)};
  }
};

// A moving, textured test scene; frame `index` of it.
YuvPicture SceneFrame(int width, int height, int index);
// A picture of flat 8 x 8 blocks whose values follow `index`.
YuvPicture FlatBlocksFrame(int width, int height, int index);

struct EncodeSettings {
  int qscale = 4;
  int gop = 12;
};

struct EncodedStream {
  std::vector<std::vector<uint8_t>> packets;  // as libavcodec wrote them
  std::vector<std::vector<uint8_t>> frames;   // as a recorder frames them
  std::vector<YuvPicture> decoded;            // libavcodec's decode of the packets
};

EncodedStream EncodeStream(const std::vector<YuvPicture> &pictures, const EncodeSettings &settings);

// Peak signal-to-noise ratio over all three planes; 99 for identical pictures.
double Psnr(const YuvPicture &a, const YuvPicture &b);

}  // namespace mpeg4_test
