/*
 * Entry points of the video decoder library: VdecCreate picks a decoder by codec id from a range
 * table and opens it, and the other calls check their pointers and record sizes before handing off
 * to the decoder's virtual methods.
 */
#include "korvex/decoders/vdec.h"

#include <memory>

#include "korvex/decoders/codec_cuda.h"
#include "korvex/decoders/codec_ffmpeg.h"
#include "korvex/decoders/codec_h265_hisilicon.h"
#include "korvex/decoders/codec_hisilicon.h"
#include "korvex/decoders/codec_mpeg4.h"
#include "korvex/formats/stream_types.h"

namespace {

// Codec ids firstId through lastId, both inclusive, go to make.
struct VideoCodecEntry {
  DWORD firstId;
  DWORD lastId;
  bool hardwareFirst;  // offered to CUDA first when hardware decoding is allowed
  CBaseVideoCodec *(*make)();
};

template <class Codec>
CBaseVideoCodec *Make() {
  return new Codec;
}

// Each call atomically increments the shared H.265 counter and passes the new value to the
// decoder.
CBaseVideoCodec *MakeH265() { return new CCodecH265Hisilicon(UINT(InterlockedIncrement(&g_lH265Instances))); }

// Searched in order and the first range holding the id wins; the H.265 entry never tries hardware.
constexpr VideoCodecEntry kVideoCodecs[] = {
    {VIDEO_CODEC_MPEG4, VIDEO_CODEC_MPEG4, false, Make<CCodecMpeg4>},
    {VIDEO_CODEC_MPEG4_ISO, VIDEO_CODEC_MPEG4_ISO, false, Make<CCodecMpeg4Iso>},
    {VIDEO_CODEC_H264, VIDEO_CODEC_H264, true, Make<CCodecHisilicon>},
    {VIDEO_CODEC_H264_V4, VIDEO_CODEC_H264_V6, true, Make<CCodecFfmpeg>},
    {VIDEO_CODEC_MJPEG, VIDEO_CODEC_MJPEG, false, Make<CCodecFfmpeg>},
    {VIDEO_CODEC_H265, VIDEO_CODEC_H265_V9, false, MakeH265},
};

// The CUDA decoder when it accepts the stream; a refusal is not reported.
CBaseVideoCodec *TryHardware(const VDEC_CREATE_PARAM *param) {
  auto codec = std::make_unique<CCodecCuda>();
  // A failed Open destroys the CUDA decoder through the unique_ptr.
  if (codec->Open(param) < 0) return nullptr;
  return codec.release();
}

}  // namespace

LONG VdecCreate(const VDEC_CREATE_PARAM *param, CBaseVideoCodec **decoder) {
  if (param == nullptr || decoder == nullptr) return VDEC_E_NULL_POINTER;
  if (param->dwSize != sizeof(VDEC_CREATE_PARAM)) return VDEC_E_RECORD_SIZE;
  for (const auto &entry : kVideoCodecs) {
    if (param->dwCodecId < entry.firstId || param->dwCodecId > entry.lastId) continue;
    // Only with VDEC_FLAG_HARDWARE set on a hardwareFirst entry; if CUDA refuses, the software
    // decoder of the same entry is made instead.
    if (entry.hardwareFirst && (param->dwFlags & VDEC_FLAG_HARDWARE)) {
      if (CBaseVideoCodec *hardware = TryHardware(param)) {
        *decoder = hardware;
        return 0;
      }
    }
    std::unique_ptr<CBaseVideoCodec> codec(entry.make());
    const LONG result = codec->Open(param);
    // On failure the decoder is destroyed and *decoder is left unchanged; a non-negative result,
    // not only zero, is passed back with the decoder.
    if (result < 0) return result;
    *decoder = codec.release();
    return result;
  }
  return VDEC_E_UNSUPPORTED;
}

LONG VdecDecode(CBaseVideoCodec *decoder, const BYTE *data, DWORD length, VIDEO_PICTURE *picture) {
  // Checks run in this order, so a call with both a null decoder and null data reports
  // VDEC_E_NULL_OBJECT.
  if (decoder == nullptr) return VDEC_E_NULL_OBJECT;
  if (data == nullptr) return VDEC_E_NULL_POINTER;
  // An empty buffer is refused here, before the decoder sees it.
  if (length == 0) return VDEC_E_BAD_VALUE;
  if (picture == nullptr) return VDEC_E_NULL_POINTER;
  if (picture->dwSize != sizeof(VIDEO_PICTURE)) return VDEC_E_RECORD_SIZE;
  return decoder->Decode(data, length, picture);
}

LONG VdecSetColor(CBaseVideoCodec *decoder, const COLOR_ADJUST *color) {
  if (decoder == nullptr) return VDEC_E_NULL_OBJECT;
  if (color == nullptr) return VDEC_E_NULL_POINTER;
  if (color->dwSize != sizeof(COLOR_ADJUST)) return VDEC_E_RECORD_SIZE;
  return decoder->SetColor(color);
}

LONG VdecGetStatus(CBaseVideoCodec *decoder, VDEC_STATUS *status) {
  if (decoder == nullptr) return VDEC_E_NULL_OBJECT;
  if (status == nullptr) return VDEC_E_NULL_POINTER;
  if (status->dwSize != sizeof(VDEC_STATUS)) return VDEC_E_RECORD_SIZE;
  return decoder->GetStatus(status);
}

LONG VdecFlush(CBaseVideoCodec *decoder, VIDEO_PICTURE *picture) {
  if (decoder == nullptr) return VDEC_E_NULL_OBJECT;
  if (picture == nullptr) return VDEC_E_NULL_POINTER;
  if (picture->dwSize != sizeof(VIDEO_PICTURE)) return VDEC_E_RECORD_SIZE;
  return decoder->Flush(picture);
}

// A null decoder answers FALSE instead of an error code.
BOOL VdecHoldsPictures(const CBaseVideoCodec *decoder) { return decoder != nullptr && decoder->HoldsPictures(); }

BOOL VdecOutOfBudget(const CBaseVideoCodec *decoder) { return decoder != nullptr && decoder->OutOfBudget(); }
