#include "tests/decoders/test_streams.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace test_streams {
namespace {

void Check(bool ok, const char *what) {
  if (!ok) throw std::runtime_error(what);
}

// A moving pattern with detail in every plane, so that prediction, chroma
// and motion all matter.
void Paint(AVFrame *frame, int index, bool chroma422) {
  const int chromaHeight = chroma422 ? frame->height : frame->height / 2;
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x)
      frame->data[0][y * frame->linesize[0] + x] = uint8_t((x * 3 + y * 2 + index * 5) ^ ((x / 8 + y / 8 + index) % 2 * 40));
  for (int y = 0; y < chromaHeight; ++y)
    for (int x = 0; x < frame->width / 2; ++x) {
      frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + 60 * ((x + index) % 32 < 16 ? 1 : -1) + y % 7);
      frame->data[2][y * frame->linesize[2] + x] = uint8_t(100 + (y * 2 + index * 3) % 90);
    }
}

struct EncoderChoice {
  const char *name;
  AVPixelFormat format;
};

EncoderChoice Choose(Codec codec) {
  switch (codec) {
    case Codec::H264: return {"libx264", AV_PIX_FMT_YUV420P};
    case Codec::H265: return {"libx265", AV_PIX_FMT_YUV420P};
    case Codec::Mjpeg420: return {"mjpeg", AV_PIX_FMT_YUVJ420P};
    case Codec::Mjpeg422: return {"mjpeg", AV_PIX_FMT_YUVJ422P};
  }
  return {};
}

void Collect(AVCodecContext *context, AVPacket *packet, std::vector<Bytes> &frames) {
  while (avcodec_receive_packet(context, packet) == 0) {
    frames.emplace_back(packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
}

}  // namespace

std::vector<Bytes> Encode(const StreamSpec &spec) {
  const EncoderChoice choice = Choose(spec.codec);
  const AVCodec *encoder = avcodec_find_encoder_by_name(choice.name);
  Check(encoder != nullptr, "encoder missing");
  AVCodecContext *context = avcodec_alloc_context3(encoder);
  context->width = spec.width;
  context->height = spec.height;
  context->pix_fmt = choice.format;
  context->time_base = {1, 25};
  context->framerate = {25, 1};
  context->gop_size = spec.gop;
  context->max_b_frames = 0;
  context->thread_count = 1;
  AVDictionary *options = nullptr;
  if (spec.codec == Codec::H264) {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
  } else if (spec.codec == Codec::H265) {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "x265-params", "log-level=none:pools=none:frame-threads=1:bframes=0", 0);
  } else {
    context->qmin = context->qmax = 3;
  }
  Check(avcodec_open2(context, encoder, &options) == 0, "encoder open");
  av_dict_free(&options);

  AVFrame *frame = av_frame_alloc();
  frame->width = spec.width;
  frame->height = spec.height;
  frame->format = choice.format;
  Check(av_frame_get_buffer(frame, 0) == 0, "frame buffer");
  AVPacket *packet = av_packet_alloc();
  std::vector<Bytes> frames;
  for (int i = 0; i < spec.frames; ++i) {
    Check(av_frame_make_writable(frame) == 0, "writable");
    Paint(frame, i, choice.format == AV_PIX_FMT_YUVJ422P);
    frame->pts = i;
    Check(avcodec_send_frame(context, frame) == 0, "encode");
    Collect(context, packet, frames);
  }
  avcodec_send_frame(context, nullptr);
  Collect(context, packet, frames);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return frames;
}

namespace {

Picture Pack(const AVFrame *frame) {
  Picture picture;
  const int w = frame->width, h = frame->height;
  picture.width = w;
  picture.height = h;
  picture.yv12.resize(size_t(w) * h + 2 * size_t(w / 2) * (h / 2));
  uint8_t *y = picture.yv12.data();
  uint8_t *v = y + size_t(w) * h;
  uint8_t *u = v + size_t(w / 2) * (h / 2);
  if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) {
    av_image_copy_plane(y, w, frame->data[0], frame->linesize[0], w, h);
    av_image_copy_plane(v, w / 2, frame->data[2], frame->linesize[2], w / 2, h / 2);
    av_image_copy_plane(u, w / 2, frame->data[1], frame->linesize[1], w / 2, h / 2);
  } else {
    SwsContext *convert = sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_YUVJ420P, SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
    uint8_t *planes[4] = {y, u, v, nullptr};
    const int strides[4] = {w, w / 2, w / 2, 0};
    sws_scale(convert, frame->data, frame->linesize, 0, h, planes, strides);
    sws_freeContext(convert);
  }
  return picture;
}

}  // namespace

std::vector<Picture> ReferenceDecode(const char *decoderName, const std::vector<Bytes> &frames) {
  const AVCodec *decoder = avcodec_find_decoder_by_name(decoderName);
  Check(decoder != nullptr, "decoder missing");
  AVCodecContext *context = avcodec_alloc_context3(decoder);
  context->thread_count = 1;
  Check(avcodec_open2(context, decoder, nullptr) == 0, "decoder open");
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  std::vector<Picture> pictures;
  auto drain = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      pictures.push_back(Pack(frame));
      av_frame_unref(frame);
    }
  };
  for (const Bytes &coded : frames) {
    Check(av_new_packet(packet, int(coded.size())) == 0, "packet");
    std::copy(coded.begin(), coded.end(), packet->data);
    avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    drain();
  }
  avcodec_send_packet(context, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return pictures;
}

Bytes Yv12ToNv12(const Picture &picture) {
  const size_t luma = size_t(picture.width) * picture.height;
  const size_t chroma = size_t(picture.width / 2) * (picture.height / 2);
  Bytes nv12(picture.yv12.begin(), picture.yv12.begin() + luma);
  for (size_t i = 0; i < chroma; ++i) {
    nv12.push_back(picture.yv12[luma + chroma + i]);  // U
    nv12.push_back(picture.yv12[luma + i]);           // V
  }
  return nv12;
}

}  // namespace test_streams
