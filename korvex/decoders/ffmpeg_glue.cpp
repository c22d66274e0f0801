/*
 * Wraps libavcodec behind a C-style decoder handle. Open finds the H.264 or Motion JPEG decoder
 * and sets its threading and skipping under FfmpegLockGuard, as Close frees it. Decode sends one
 * packet and receives at most one picture. Drain sends the end of stream once and then takes out
 * one held picture per call. Each picture is copied into the caller's block as Y, V, U planes.
 * bDraining links Drain and Decode: the next Decode after a drain flushes the codec so input can
 * resume.
 */
#include "korvex/decoders/ffmpeg_glue.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "korvex/decoders/ffmpeg_runtime.h"
#include "korvex/decoders/vdec.h"

namespace {

// Also frees partly built decoders, since the libavutil and libavcodec free calls accept pointers
// still left null.
void Release(FFMPEG_DECODER *decoder) {
  av_frame_free(&decoder->pPicture);
  av_packet_free(&decoder->pPacket);
  avcodec_free_context(&decoder->pContext);
  delete decoder;
}

bool IsPlanar420(AVPixelFormat format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// Copies the picture in the decoder's frame into `destination` as Y, V, U
// planes, converting other layouts (4:2:2 and 4:4:4 Motion JPEG) to 4:2:0.
int CopyPicture(FFMPEG_DECODER *decoder, BYTE *destination, DWORD capacity, DWORD *width, DWORD *height) {
  const AVFrame *frame = decoder->pPicture;
  const int w = frame->width, h = frame->height;
  // The YV12 size is computed in 64 bits; a block that is too small yields no picture rather than
  // a partial copy.
  if (w <= 0 || h <= 0 || ULONGLONG(w) * ULONGLONG(h) * 3 / 2 > capacity) return 0;
  BYTE *y = destination;
  // The V plane follows Y, and U follows V. For 1920x1080 the V plane starts at byte 2,073,600 and
  // the U plane at byte 2,592,000.
  BYTE *v = y + size_t(w) * h;
  BYTE *u = v + size_t(w / 2) * (h / 2);
  const auto format = AVPixelFormat(frame->format);
  if (IsPlanar420(format)) {
    // Copied row by row, dropping libavcodec's line padding.
    av_image_copy_plane(y, w, frame->data[0], frame->linesize[0], w, h);
    // In libavcodec's planar layouts data[1] is U and data[2] is V, so the planes swap here to
    // give the Y, V, U order.
    av_image_copy_plane(v, w / 2, frame->data[2], frame->linesize[2], w / 2, h / 2);
    av_image_copy_plane(u, w / 2, frame->data[1], frame->linesize[1], w / 2, h / 2);
  } else {
    // Keep the sample range: full-range sources go to full-range 4:2:0.
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ422P ||
                           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P;
    const AVPixelFormat target = fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    // The target size is rounded down to even so that the 4:2:0 chroma planes halve exactly.
    SwsContext *convert = decoder->convert.For(w, h, format, w & ~1, h & ~1, target, SWS_BILINEAR);
    if (convert == nullptr) return 0;
    // libavcodec's frame is padded; the destination ends where the picture does.
    platform::ScalePicture from{format, w, h, {}, {}, true};
    std::copy(frame->data, frame->data + 4, from.data);
    std::copy(frame->linesize, frame->linesize + 4, from.linesize);
    // The scaler takes planes in Y, U, V order, so U is given second even though it lies after V
    // in the block.
    platform::ScalePicture to{target, w & ~1, h & ~1, {y, u, v}, {w, w / 2, w / 2}};
    if (!decoder->bounded.Scale(convert, SWS_BILINEAR, from, to)) return 0;
  }
  *width = DWORD(w);
  *height = DWORD(h);
  return 1;
}

// Takes one picture out of the decoder into `destination`.
int ReceiveInto(FFMPEG_DECODER *decoder, BYTE *destination, DWORD capacity, DWORD *width, DWORD *height) {
  // Every failure, including no picture ready yet and end of stream, returns 0.
  if (avcodec_receive_frame(decoder->pContext, decoder->pPicture) < 0) return 0;
  const int copied = CopyPicture(decoder, destination, capacity, width, height);
  // Unref lets the next receive reuse the same frame.
  av_frame_unref(decoder->pPicture);
  return copied;
}

}  // namespace

FFMPEG_DECODER *FfmpegDecoderOpen(DWORD threads, BOOL quality, DWORD kind, BOOL lowDelay) {
  FfmpegLockGuard lock;
  auto *decoder = new (std::nothrow) FFMPEG_DECODER{};
  if (decoder == nullptr) return nullptr;
  decoder->dwThreads = threads;
  decoder->bQuality = quality;
  decoder->pCodec = avcodec_find_decoder(kind == VDEC_KIND_FFMPEG ? AV_CODEC_ID_H264 : AV_CODEC_ID_MJPEG);
  // The comma expression releases the partial decoder and then returns nullptr.
  if (decoder->pCodec == nullptr) return Release(decoder), nullptr;
  decoder->pContext = avcodec_alloc_context3(decoder->pCodec);
  decoder->pPicture = av_frame_alloc();
  decoder->pPacket = av_packet_alloc();
  if (!decoder->pContext || !decoder->pPicture || !decoder->pPacket) return Release(decoder), nullptr;

  AVCodecContext *context = decoder->pContext;
  context->workaround_bugs = FF_BUG_AUTODETECT;
  context->strict_std_compliance = FF_COMPLIANCE_NORMAL;
  context->error_concealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
  context->debug = 0;
  context->lowres = 0;
  // Slice threads add no delay, while frame threads hold pictures in flight.
  context->thread_type = lowDelay ? FF_THREAD_SLICE : FF_THREAD_FRAME;
  // NONE decodes everything; DEFAULT lets libavcodec drop only what it deems useless.
  const AVDiscard discard = quality ? AVDISCARD_NONE : AVDISCARD_DEFAULT;
  context->skip_loop_filter = discard;
  context->skip_idct = discard;
  context->skip_frame = discard;
  if (threads > 1) context->thread_count = int(threads);
  if (avcodec_open2(context, decoder->pCodec, nullptr) != 0) return Release(decoder), nullptr;
  return decoder;
}

int FfmpegDecoderDecode(FFMPEG_DECODER *decoder, const BYTE *data, DWORD length, BYTE *destination, DWORD capacity,
                        DWORD *width, DWORD *height) {
  if (!decoder || !data || !length || !destination || !capacity || !width || !height) return 0;
  // The padding size is subtracted so that the size plus padding still fits in an int.
  if (length > DWORD(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return 0;  // beyond what a packet can hold
  // After a drain the codec refuses packets until it is flushed, so the first Decode after Drain
  // flushes it first.
  if (decoder->bDraining) {  // input resumes after a drain
    avcodec_flush_buffers(decoder->pContext);
    decoder->bDraining = FALSE;
  }
  AVPacket *packet = decoder->pPacket;
  packet->data = const_cast<BYTE *>(data);
  packet->size = int(length);
  // Every packet is marked as a key frame.
  packet->flags = AV_PKT_FLAG_KEY;
  int copied = 0;
  int sent = avcodec_send_packet(decoder->pContext, packet);
  // EAGAIN means the codec will take no input until a picture is received; that picture is the one
  // this call returns.
  if (sent == AVERROR(EAGAIN)) {
    // Output is full: take a picture out first, then the frame goes in.
    copied = ReceiveInto(decoder, destination, capacity, width, height);
    sent = avcodec_send_packet(decoder->pContext, packet);
  }
  // The packet has no buffer reference, so unref only clears its fields and leaves the caller's
  // data alone.
  av_packet_unref(packet);
  // If the resend fails, a picture already taken out is still returned.
  if (sent < 0) return copied;
  // At most one picture per call; any others stay in the codec for later calls or for Drain.
  if (!copied) copied = ReceiveInto(decoder, destination, capacity, width, height);
  return copied;
}

int FfmpegDecoderDrain(FFMPEG_DECODER *decoder, BYTE *destination, DWORD capacity, DWORD *width, DWORD *height) {
  if (!decoder || !destination || !capacity || !width || !height) return 0;
  if (!decoder->bDraining) {
    // A null packet puts the codec into draining mode, and it is sent only once per drain.
    avcodec_send_packet(decoder->pContext, nullptr);
    decoder->bDraining = TRUE;
  }
  // Gives one picture per call and returns 0 once the codec is empty.
  return ReceiveInto(decoder, destination, capacity, width, height);
}

int FfmpegDecoderClose(FFMPEG_DECODER *decoder) {
  // A null handle is accepted and returns 0.
  if (decoder == nullptr) return 0;
  FfmpegLockGuard lock;
  Release(decoder);
  return 1;
}
