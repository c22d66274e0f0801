// The libavcodec objects of one decoder, and the calls that open it, decode a
// frame into planar 4:2:0 in YV12 order, and close it.
#pragma once

#include "platform/kernel/wintypes.h"
#include "platform/surface/bounded_scaler.h"

struct AVCodecContext;
struct AVCodec;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct FFMPEG_DECODER {
  AVCodecContext *pContext;
  const AVCodec *pCodec;
  AVFrame *pPicture;
  DWORD dwThreads;
  BOOL bQuality;
  AVPacket *pPacket;
  platform::KeptScaler convert;  // made for pictures that are not planar 4:2:0
  BOOL bDraining;        // the end of input was signalled
  platform::BoundedScaler bounded;  // keeps convert inside the caller's buffer
};

// kind: VDEC_KIND_FFMPEG (H.264) or VDEC_KIND_MJPEG. Several threads decode
// several pictures at once, which holds pictures back, unless lowDelay asks
// them to share each picture instead. Null on any failure.
FFMPEG_DECODER *FfmpegDecoderOpen(DWORD threads, BOOL quality, DWORD kind, BOOL lowDelay);
// 1 when a picture was copied (width and height written), else 0.
int FfmpegDecoderDecode(FFMPEG_DECODER *decoder, const BYTE *data, DWORD length, BYTE *destination, DWORD capacity,
                        DWORD *width, DWORD *height);
// Signals the end of input and copies the next picture the decoder still
// holds: 1 when one was copied, else 0. Decoding may resume afterwards.
int FfmpegDecoderDrain(FFMPEG_DECODER *decoder, BYTE *destination, DWORD capacity, DWORD *width, DWORD *height);
// 1, or 0 for null.
int FfmpegDecoderClose(FFMPEG_DECODER *decoder);
