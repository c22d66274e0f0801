// H.264 (codec id 3) through the H.264 decoder kit.
#pragma once

#include "korvex/decoders/base_video_codec.h"
#include "platform/kits/h264_kit.h"

class CCodecHisilicon final : public CBaseVideoCodec {
 public:
  ~CCodecHisilicon() override { Close(); }
  LONG Open(const VDEC_CREATE_PARAM *param) override;
  void Close() override;
  bool HoldsPictures() const override { return holds_; }

 protected:
  LONG DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) override;
  LONG DrainFrame(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) override;

 private:
  // Copies the picture of the output record, cropped; false when it does not
  // fit. The kit reuses the record's planes at its next call, and the player
  // keeps a picture far longer (texts drawn into it, queued for the display,
  // lent to callbacks), so it is copied out once, into the player's block.
  bool TakePicture(const H264_KIT_OUTPUT &output, BYTE *buffer, DECODED_PICTURE &out) const;

  H264_KIT_HANDLE kit_ = nullptr;
  bool holds_ = false;  // the kit's threads decode several pictures at once
};
