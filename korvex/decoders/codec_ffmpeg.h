// H.264 (codec ids 4 to 6) and Motion JPEG through libavcodec.
#pragma once

#include "korvex/decoders/base_video_codec.h"
#include "korvex/decoders/ffmpeg_glue.h"

class CCodecFfmpeg final : public CBaseVideoCodec {
 public:
  ~CCodecFfmpeg() override { Close(); }
  LONG Open(const VDEC_CREATE_PARAM *param) override;
  void Close() override;
  bool HoldsPictures() const override { return holds_; }

 protected:
  LONG DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) override;
  LONG DrainFrame(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) override;

 private:
  FFMPEG_DECODER *decoder_ = nullptr;
  bool holds_ = false;  // several pictures decoded at once
};
