// The fixture writer's elementary streams, one coded frame each, and
// FFmpeg's own decode of them as the reference the decoders are compared
// with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_streams {

using Bytes = std::vector<uint8_t>;

enum class Codec { H264, H265, Mjpeg420, Mjpeg422 };

struct StreamRecipe {
  Codec codec;
  int width;
  int height;
  int frames;
  int gop = 10;
};

// One coded frame (access unit) per picture, Annex B for H.264 and H.265,
// parameter sets repeated at every key frame.
std::vector<Bytes> Encode(const StreamRecipe &recipe);

// A decoded picture packed as the decoders deliver it: Y, then V, then U.
struct Picture {
  int width = 0;
  int height = 0;
  Bytes yv12;
};

// FFmpeg's decode of the frames ("h264", "hevc" or "mjpeg"), one thread, all
// pictures including those held back to the end; pictures that are not
// planar 4:2:0 are converted the way the library converts them.
std::vector<Picture> ReferenceDecode(const char *decoder, const std::vector<Bytes> &frames);

// NV12 form of a YV12 picture.
Bytes Yv12ToNv12(const Picture &picture);

}  // namespace test_streams
