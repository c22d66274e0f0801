#include "korvex/decoders/codec_mpeg4.h"

LONG CCodecMpeg4::Open(const VDEC_CREATE_PARAM *param) {
  Close();
  CBaseVideoCodec::Open(param);
  state_ = create_(param->dwWidth, param->dwHeight, nullptr);
  if (state_ == nullptr) return VDEC_E_CREATE;
  // Top-down rows of the open width; the decoder writes no more than the
  // open width and height, so a buffer of the needed size always holds it.
  Mpeg4DecSetOutput(state_, LONG(2 * param->dwWidth), MPEG4_FORMAT_YUY2);
  SetThreadsAndKind(1, kind_);
  return 0;
}

void CCodecMpeg4::Close() {
  if (state_) Mpeg4DecDestroy(state_);
  state_ = nullptr;
  CBaseVideoCodec::Close();
}

LONG CCodecMpeg4::DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD, DECODED_PICTURE &out) {
  // The deblocking filter costs time; callers ask for it with the quality flag.
  const DWORD options = (Param().dwFlags & VDEC_FLAG_QUALITY) ? 0 : MPEG4_DEC_NO_DEBLOCK;
  if (Mpeg4DecDecode(state_, data, length, buffer, options) == 0) return VDEC_E_NO_PICTURE;
  out = {FOURCC_YUY2, Param().dwWidth, Param().dwHeight};
  return 0;
}
