/*
 * Builds the coded test streams and FFmpeg's reference pictures of them. Encode maps a recipe onto
 * the fixture writer's video recipe and returns each coded unit's bytes in order. ReferenceDecode
 * opens an FFmpeg decoder by name, sends the frames one by one and drains the pictures after each
 * one, then flushes, packing every picture into the Y, V, U layout. Yv12ToNv12 turns such a packed
 * picture into the interleaved form. A failed lookup, open or packet allocation throws
 * std::runtime_error through Check.
 */
#include "tests/decoders/test_streams.h"

#include "tools/fixtures/es/elementary.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace test_streams {
namespace {

void Check(bool ok, const char *what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

std::vector<Bytes> Encode(const StreamRecipe &recipe) {
  fixtures::VideoRecipe video;
  // Anything that is neither H.264 nor H.265 is written as Motion JPEG, so both Mjpeg420 and
  // Mjpeg422 land here and only chroma422 tells them apart.
  video.codec = recipe.codec == Codec::H264   ? fixtures::VideoCodec::kH264
                : recipe.codec == Codec::H265 ? fixtures::VideoCodec::kH265
                                            : fixtures::VideoCodec::kMjpeg;
  video.chroma422 = recipe.codec == Codec::Mjpeg422;
  video.width = recipe.width;
  video.height = recipe.height;
  video.frames = recipe.frames;
  video.gop = recipe.gop;
  std::vector<Bytes> frames;
  for (auto &unit : fixtures::EncodeVideo(video)) frames.push_back(std::move(unit.bytes));
  return frames;
}

namespace {

// Packs the frame as Y, then V, then U. Odd sizes round the chroma down: a 64x48 picture takes
// 3072 + 2 * 768 = 4608 bytes.
Picture Pack(const AVFrame *frame) {
  Picture picture;
  const int w = frame->width, h = frame->height;
  picture.width = w;
  picture.height = h;
  picture.yv12.resize(size_t(w) * h + 2 * size_t(w / 2) * (h / 2));
  uint8_t *y = picture.yv12.data();
  uint8_t *v = y + size_t(w) * h;
  uint8_t *u = v + size_t(w / 2) * (h / 2);
  // Planar 4:2:0, whether full or limited range, is copied plane by plane without conversion. The
  // V plane is data[2] and goes first, after Y.
  if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) {
    av_image_copy_plane(y, w, frame->data[0], frame->linesize[0], w, h);
    av_image_copy_plane(v, w / 2, frame->data[2], frame->linesize[2], w / 2, h / 2);
    av_image_copy_plane(u, w / 2, frame->data[1], frame->linesize[1], w / 2, h / 2);
  } else {
    // Other formats, such as 4:2:2 Motion JPEG, are scaled to YUVJ420P. swscale takes its planes
    // as Y, U, V, so the U pointer is listed second while still pointing past V.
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
  // Receives until the decoder answers with anything but 0, which covers "needs more input" and
  // end of stream. Each frame is unreferenced so that it can be reused.
  auto drain = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      pictures.push_back(Pack(frame));
      av_frame_unref(frame);
    }
  };
  for (const Bytes &coded : frames) {
    Check(av_new_packet(packet, int(coded.size())) == 0, "packet");
    std::copy(coded.begin(), coded.end(), packet->data);
    // The result of the send is not checked, so a packet the decoder refuses simply yields no
    // picture.
    avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    drain();
  }
  // A null packet starts draining, which releases the pictures the decoder held back for
  // reordering.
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
  // The luma plane is copied as is. Each chroma sample then becomes a U, V pair: U from the third
  // plane, at luma + chroma, and V from the second, at luma.
  Bytes nv12(picture.yv12.begin(), picture.yv12.begin() + luma);
  for (size_t i = 0; i < chroma; ++i) {
    nv12.push_back(picture.yv12[luma + chroma + i]);  // U
    nv12.push_back(picture.yv12[luma + i]);           // V
  }
  return nv12;
}

}  // namespace test_streams
