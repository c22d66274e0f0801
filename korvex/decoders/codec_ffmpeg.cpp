/*
 * Adapts the libavcodec glue to the base codec. Open picks the H.264 or Motion JPEG decoder from
 * the codec id, budgets at most two threads and opens a glue decoder. DecodeFrame and DrainFrame
 * hand the caller's buffer to the glue and label each picture it returns as YV12.
 */
#include "korvex/decoders/codec_ffmpeg.h"

#include "korvex/formats/stream_types.h"

namespace {
// Threads share each picture or decode two at once, never more.
constexpr DWORD kMostThreads = 2;
}  // namespace

LONG CCodecFfmpeg::Open(const VDEC_CREATE_PARAM *param) {
  CBaseVideoCodec::Open(param);
  const DWORD threads = BudgetThreads(kMostThreads);
  // Any codec id other than Motion JPEG gets the H.264 decoder.
  const DWORD kind = param->dwCodecId == VIDEO_CODEC_MJPEG ? VDEC_KIND_MJPEG : VDEC_KIND_FFMPEG;
  SetThreadsAndKind(threads, kind);
  const bool lowDelay = (param->dwFlags & VDEC_FLAG_LOW_DELAY) != 0;
  decoder_ = FfmpegDecoderOpen(threads, (param->dwFlags & VDEC_FLAG_QUALITY) ? TRUE : FALSE, kind, lowDelay ? TRUE : FALSE);
  // Frame threads keep pictures in flight inside libavcodec, and the glue uses frame threads
  // unless low delay is set, so HoldsPictures is true only for several threads without low delay.
  holds_ = threads > 1 && !lowDelay;
  return decoder_ ? 0 : VDEC_E_CREATE;
}

void CCodecFfmpeg::Close() {
  FfmpegDecoderClose(decoder_);
  decoder_ = nullptr;
  CBaseVideoCodec::Close();
}

LONG CCodecFfmpeg::DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) {
  // The glue gives at most one picture per call; zero means none was ready or the buffer was too
  // small.
  if (!FfmpegDecoderDecode(decoder_, data, length, buffer, capacity, &out.dwWidth, &out.dwHeight))
    return VDEC_E_NO_PICTURE;
  out.dwFourCC = FOURCC_YV12;
  return 0;
}

LONG CCodecFfmpeg::DrainFrame(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) {
  if (!FfmpegDecoderDrain(decoder_, buffer, capacity, &out.dwWidth, &out.dwHeight)) return VDEC_E_NO_PICTURE;
  out.dwFourCC = FOURCC_YV12;
  return 0;
}
