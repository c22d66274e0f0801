// Driving the video-decoder module as the player does: create, size query,
// decode into a buffer of the needed size, and drain at the end.
#pragma once

#include <memory>
#include <vector>

#include "korvex/decoders/base_video_codec.h"
#include "korvex/decoders/vdec.h"
#include "tests/decoders/test_streams.h"

namespace video_decoding {

using test_streams::Bytes;

struct VdecDeleter {
  void operator()(CBaseVideoCodec *codec) const { delete codec; }
};
using Vdec = std::unique_ptr<CBaseVideoCodec, VdecDeleter>;

VDEC_CREATE_PARAM CreateParam(DWORD codec, DWORD width, DWORD height, DWORD flags = 0);
// The decoder, or null with `result` set.
Vdec Create(DWORD codec, DWORD width, DWORD height, DWORD flags = 0, LONG *result = nullptr);

struct Decoded {
  LONG result = 0;
  DWORD fourcc = 0;
  DWORD width = 0;
  DWORD height = 0;
  Bytes data;  // the picture's bytes (width x height x 3 / 2 for 4:2:0)
};

// One frame, with a buffer of exactly the size the query answered.
Decoded DecodeFrame(CBaseVideoCodec *decoder, const Bytes &frame);
// The next held-back picture once the input has ended.
Decoded Flush(CBaseVideoCodec *decoder);
// Every picture of the stream, drained at the end.
std::vector<Decoded> DecodeStream(CBaseVideoCodec *decoder, const std::vector<Bytes> &frames);
VDEC_STATUS Status(CBaseVideoCodec *decoder);

// Our pictures equal FFmpeg's, one for one, as YV12 at the same sizes.
void ExpectSamePictures(const std::vector<Decoded> &ours, const std::vector<test_streams::Picture> &reference);

}  // namespace video_decoding
