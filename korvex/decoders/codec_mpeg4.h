// The recorders' two MPEG-4 framings through the own MPEG-4 decoder: frames
// with the recorders' frame-header word (codec id 1, CCodecMpeg4) and
// elementary-stream frames with start codes (codec id 2, CCodecMpeg4Iso).
// The decoder writes packed 4:2:2 straight into the caller's buffer.
#pragma once

#include "korvex/decoders/base_video_codec.h"
#include "korvex/decoders/mpeg4/mpeg4_decoder.h"

class CCodecMpeg4 : public CBaseVideoCodec {
 public:
  CCodecMpeg4() : CCodecMpeg4(Mpeg4DecCreate, VDEC_KIND_MPEG4) {}
  ~CCodecMpeg4() override { Close(); }
  LONG Open(const VDEC_CREATE_PARAM *param) override;
  void Close() override;

 protected:
  using CreateFunction = MPEG4_DEC_STATE *(*)(DWORD width, DWORD height, void *memory);
  CCodecMpeg4(CreateFunction create, DWORD kind) : create_(create), kind_(kind) {}

  LONG DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) override;
  bool PackedOutput() const override { return true; }

 private:
  CreateFunction create_;
  DWORD kind_;
  MPEG4_DEC_STATE *state_ = nullptr;
};

class CCodecMpeg4Iso final : public CCodecMpeg4 {
 public:
  CCodecMpeg4Iso() : CCodecMpeg4(Mpeg4IsoDecCreate, VDEC_KIND_MPEG4_ISO) {}
};
