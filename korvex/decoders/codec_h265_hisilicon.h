// H.265 (codec ids 8 and 9) through the H.265 decoder kit, fed access unit by
// access unit.
#pragma once

#include "korvex/decoders/base_video_codec.h"
#include "platform/kits/h265_kit.h"

extern LONG volatile g_lH265Instances;

class CCodecH265Hisilicon final : public CBaseVideoCodec {
 public:
  explicit CCodecH265Hisilicon(UINT instance) : instance_(instance) {}
  ~CCodecH265Hisilicon() override { Close(); }
  LONG Open(const VDEC_CREATE_PARAM *param) override;
  void Close() override;
  bool HoldsPictures() const override { return holds_; }

 protected:
  LONG DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) override;
  LONG DrainFrame(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) override;

 private:
  // Feeds one unit until the kit has taken it all; true when a picture was copied.
  bool FeedUnit(const BYTE *unit, size_t length, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out);
  // Copies the output record's picture; false when it does not fit. As with
  // the H.264 kit, the planes stay valid only until the kit's next call.
  static bool TakePicture(const IHW265D_OUTPUT &output, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out);

  const UINT instance_;
  IHW265D_HANDLE kit_ = nullptr;
  bool holds_ = false;  // the kit's threads decode several pictures at once
};
