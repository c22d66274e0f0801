// Drives the decoder as its wrappers do and hands back the written picture.
#pragma once

#include <memory>
#include <vector>

#include "korvex/decoders/mpeg4/mpeg4_decoder.h"
#include "tools/fixtures/mpeg4/libav_streams.h"

namespace mpeg4_test {

using mpeg4_fixture::EncodedStream;
using mpeg4_fixture::EncodeSettings;
using mpeg4_fixture::EncodeStream;
using mpeg4_fixture::FlatBlocksFrame;
using mpeg4_fixture::Psnr;
using mpeg4_fixture::SceneFrame;
using mpeg4_fixture::YuvPicture;

struct StateDeleter {
  void operator()(MPEG4_DEC_STATE *state) const { Mpeg4DecDestroy(state); }
};
using DecoderPtr = std::unique_ptr<MPEG4_DEC_STATE, StateDeleter>;

// A decoder of either framing writing planar 4:2:0 at a tight stride.
class PlanarDecoder {
 public:
  PlanarDecoder(DecoderPtr decoder, int width, int height)
      : decoder_(std::move(decoder)), width_(width), height_(height) {
    Mpeg4DecSetOutput(decoder_.get(), width, MPEG4_FORMAT_I420);
  }
  // The result of the decode; the picture is written into `picture`.
  DWORD Decode(const std::vector<uint8_t> &frame, YuvPicture *picture,
               DWORD options = MPEG4_DEC_NO_DEBLOCK) {
    *picture = YuvPicture::Blank(width_, height_);
    return Mpeg4DecDecode(decoder_.get(), frame.data(), static_cast<DWORD>(frame.size()),
                          picture->data.data(), options);
  }
  MPEG4_DEC_STATE *get() { return decoder_.get(); }

 private:
  DecoderPtr decoder_;
  int width_, height_;
};

inline PlanarDecoder IsoDecoder(int width, int height) {
  return PlanarDecoder(DecoderPtr(Mpeg4IsoDecCreate(width, height, nullptr)), width, height);
}
inline PlanarDecoder FramedDecoder(int width, int height) {
  return PlanarDecoder(DecoderPtr(Mpeg4DecCreate(width, height, nullptr)), width, height);
}

}  // namespace mpeg4_test
