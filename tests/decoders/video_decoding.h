// Driving the video-decoder module as the player does: create, size query,
// decode into a buffer of the needed size, and drain at the end.
#pragma once

#include <algorithm>
#include <cmath>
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

inline COLOR_ADJUST Color(DWORD b, DWORD c, DWORD s, DWORD u) { return {sizeof(COLOR_ADJUST), b, c, s, u, 0}; }

// The adjustment as the formulas state it, in the test's own words.
struct ColorFormula {
  int B, C, K, S, G;
  bool luma, chroma;

  explicit ColorFormula(const COLOR_ADJUST &color) {
    auto clampValue = [](DWORD v) { return int(std::min<DWORD>(v, 127)); };
    const int b = clampValue(color.dwBrightness), c = clampValue(color.dwContrast);
    const int s = clampValue(color.dwSaturation), u = clampValue(color.dwHue);
    const double offset = b == 64 ? 0 : b < 64 ? b * 1.5625 - 100 : b * 1.5873 - 101.587;
    auto gain = [](int v) { return v == 64 ? 1.0 : v < 64 ? v * 0.015625 : (v - 1) * 0.01587; };
    const double angle = u == 64 ? 0 : u < 64 ? u * 0.04909 - 3.14159 : u * 0.04987 - 3.19146;
    B = int(offset);
    C = int(1024 * gain(c));
    K = int(1024 * std::cos(angle));
    S = int(1024 * std::sin(angle));
    G = int(1024 * gain(s) * gain(c));
    luma = b != 64 || c != 64;
    chroma = c != 64 || s != 64 || u != 64;
  }
  int Luma(int y) const { return luma ? std::clamp((y - 16) * C / 1024 + B + 16, 16, 235) : y; }
  std::pair<int, int> Chroma(int U, int V) const {
    if (!chroma) return {U, V};
    const long long u = U - 128, v = V - 128;
    return {int(std::clamp<long long>((K * u + S * v) * G / 1048576 + 128, 16, 240)),
            int(std::clamp<long long>((K * v - S * u) * G / 1048576 + 128, 16, 240))};
  }
  Bytes ApplyNv12(const Bytes &picture, int w, int h) const {
    Bytes out = picture;
    const size_t luma = size_t(w) * h, chroma = size_t(w / 2) * (h / 2);
    for (size_t i = 0; i < luma; ++i) out[i] = BYTE(Luma(picture[i]));
    for (size_t i = 0; i < chroma; ++i) {
      auto [u, v] = Chroma(picture[luma + 2 * i], picture[luma + 2 * i + 1]);
      out[luma + 2 * i] = BYTE(u);
      out[luma + 2 * i + 1] = BYTE(v);
    }
    return out;
  }
  Bytes ApplyYuy2(const Bytes &picture, int w, int h) const {
    Bytes out = picture;
    for (size_t i = 0; i + 3 < size_t(w) * h * 2; i += 4) {
      out[i] = BYTE(Luma(picture[i]));
      out[i + 2] = BYTE(Luma(picture[i + 2]));
      auto [u, v] = Chroma(picture[i + 1], picture[i + 3]);
      out[i + 1] = BYTE(u);
      out[i + 3] = BYTE(v);
    }
    return out;
  }
  Bytes ApplyYv12(const Bytes &picture, int w, int h) const {
    Bytes out = picture;
    const size_t luma = size_t(w) * h, chroma = size_t(w / 2) * (h / 2);
    for (size_t i = 0; i < luma; ++i) out[i] = BYTE(Luma(picture[i]));
    for (size_t i = 0; i < chroma; ++i) {
      auto [u, v] = Chroma(picture[luma + chroma + i], picture[luma + i]);
      out[luma + chroma + i] = BYTE(u);
      out[luma + i] = BYTE(v);
    }
    return out;
  }
};

// A field picture doubled the way the rule states: row k to row 2k, odd rows
// the mean of their neighbours, the last a copy of the row above.
Bytes DoubledYv12(const Bytes &field, int w, int h);
Bytes DoubledNv12(const Bytes &field, int w, int h);
Bytes DoubledYuy2(const Bytes &field, int w, int h);

// Our pictures equal FFmpeg's, one for one, as YV12 at the same sizes.
void ExpectSamePictures(const std::vector<Decoded> &ours, const std::vector<test_streams::Picture> &reference);

}  // namespace video_decoding
