/*
 * Builds MPEG-4 test streams at run time. Synthetic YUV pictures are encoded by libavcodec with a
 * fixed quantiser, no B-pictures and bit-exact single-threaded settings. Each packet is then
 * reframed the way a recorder stores it, and libavcodec decodes the original packets to give a
 * reference picture. EncodeStream drives the path: Encode, then RecorderFrame for each packet,
 * then Decode. CopyIn and CopyOut move planes between the tight YuvPicture layout and libav
 * frames, whose rows may be padded. Psnr compares two pictures over all of their bytes.
 */
#include "tests/decoders/mpeg4/libav_streams.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace mpeg4_test {
namespace {

constexpr uint8_t kVopStart[4] = {0, 0, 1, 0xB6};
constexpr uint8_t kVoStart[4] = {0, 0, 1, 0x00};
// The number of bytes after the object start code that a recorder keeps; a shorter header is
// padded with zeros up to this length.
constexpr size_t kLayerHeaderBytes = 15;

// Returns the offset of the first match of the 4-byte code, or data.size() when there is none;
// input shorter than four bytes never enters the loop, so it reports no match.
size_t Find(const std::vector<uint8_t> &data, const uint8_t (&code)[4]) {
  for (size_t i = 0; i + 4 <= data.size(); ++i)
    if (std::memcmp(data.data() + i, code, 4) == 0) return i;
  return data.size();
}

// The recorders keep the video object start code and 15 bytes of the layer
// header in front of an intra plane; other header bytes are not kept.
std::vector<uint8_t> RecorderFrame(const std::vector<uint8_t> &packet) {
  // A packet without a plane start code cannot be framed, so the whole stream build stops with an
  // exception.
  size_t vop = Find(packet, kVopStart);
  if (vop == packet.size()) throw std::runtime_error("packet without a plane");
  std::vector<uint8_t> frame;
  size_t vo = Find(packet, kVoStart);
  // The object header is kept only when it comes before the plane; a packet without one starts
  // straight at the plane. Example: object code at 0 and plane at 10 copies the 4-byte code, then
  // bytes 4 to 9, then nine zero bytes, so 4 + 15 header bytes always precede the plane.
  if (vo < vop) {
    frame.assign(packet.begin() + vo, packet.begin() + vo + 4);
    for (size_t i = 0; i < kLayerHeaderBytes; ++i)
      frame.push_back(vo + 4 + i < vop ? packet[vo + 4 + i] : 0);
  }
  // Everything from the plane start code to the end of the packet is kept unchanged.
  frame.insert(frame.end(), packet.begin() + vop, packet.end());
  return frame;
}

// libav calls report failure as a negative value; the message names the failing step.
void Check(int result, const char *what) {
  if (result < 0) throw std::runtime_error(what);
}

// Copies the planes row by row. Source rows are tight at w bytes, while the destination advances
// by linesize, which can be wider than the row. Chroma planes use half width and half height; for
// example, 176x144 gives 88x72.
void CopyIn(const YuvPicture &picture, AVFrame *frame) {
  for (int p = 0; p < 3; ++p) {
    int w = p ? picture.width / 2 : picture.width, h = p ? picture.height / 2 : picture.height;
    const uint8_t *src = p == 0 ? picture.y() : p == 1 ? picture.u() : picture.v();
    for (int r = 0; r < h; ++r) std::memcpy(frame->data[p] + r * frame->linesize[p], src + r * w, w);
  }
}

// Works in reverse of CopyIn: it sizes a blank picture from the decoded frame's own dimensions and
// drops any row padding.
YuvPicture CopyOut(const AVFrame *frame) {
  YuvPicture picture = YuvPicture::Blank(frame->width, frame->height);
  for (int p = 0; p < 3; ++p) {
    int w = p ? picture.width / 2 : picture.width, h = p ? picture.height / 2 : picture.height;
    uint8_t *dst = p == 0 ? picture.y() : p == 1 ? picture.u() : picture.v();
    for (int r = 0; r < h; ++r) std::memcpy(dst + r * w, frame->data[p] + r * frame->linesize[p], w);
  }
  return picture;
}

// The pictures must be non-empty and all the size of the first, because the context and the single
// reused frame are sized from pictures[0].
std::vector<std::vector<uint8_t>> Encode(const std::vector<YuvPicture> &pictures,
                                         const EncodeSettings &settings) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->width = pictures[0].width;
  ctx->height = pictures[0].height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  ctx->gop_size = settings.gop;
  // Without B-pictures, no picture is reordered, so packets come out in input order.
  ctx->max_b_frames = 0;
  ctx->me_range = 15;
  // QSCALE fixes the quantiser through global_quality instead of rate control; BITEXACT and a
  // single thread keep the output identical from run to run.
  ctx->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
  // global_quality is in lambda units, so qscale 4 becomes 4 * FF_QP2LAMBDA.
  ctx->global_quality = FF_QP2LAMBDA * settings.qscale;
  ctx->thread_count = 1;
  Check(avcodec_open2(ctx, codec, nullptr), "cannot open the encoder");
  AVFrame *frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = ctx->width;
  frame->height = ctx->height;
  Check(av_frame_get_buffer(frame, 0), "no frame buffer");
  AVPacket *packet = av_packet_alloc();
  std::vector<std::vector<uint8_t>> packets;
  // Collects every packet the encoder has ready; the loop ends on EAGAIN or end of stream. Each
  // packet is copied out and unreferenced so the same AVPacket can be reused.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      packets.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  };
  for (size_t i = 0; i < pictures.size(); ++i) {
    // The encoder may still reference the buffer from the previous send; this gives a private
    // buffer before the next picture overwrites it.
    Check(av_frame_make_writable(frame), "frame not writable");
    CopyIn(pictures[i], frame);
    // pts counts pictures in the 1/25 time base.
    frame->pts = static_cast<int64_t>(i);
    Check(avcodec_send_frame(ctx, frame), "encode failed");
    drain();
  }
  // A null frame starts draining, so the final drain collects the packets the encoder was still
  // holding.
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return packets;
}

// Decodes the packets in order, returning one picture per frame the decoder outputs; each picture
// takes the size of its decoded frame.
std::vector<YuvPicture> Decode(const std::vector<std::vector<uint8_t>> &packets) {
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_BITEXACT;
  Check(avcodec_open2(ctx, codec, nullptr), "cannot open the decoder");
  AVFrame *frame = av_frame_alloc();
  AVPacket *packet = av_packet_alloc();
  std::vector<YuvPicture> pictures;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) pictures.push_back(CopyOut(frame));
  };
  for (const auto &data : packets) {
    // The payload is allocated with libav's input padding, the bytes are copied in, and the packet
    // is released after sending so it can be reused.
    Check(av_new_packet(packet, static_cast<int>(data.size())), "no packet");
    std::memcpy(packet->data, data.data(), data.size());
    Check(avcodec_send_packet(ctx, packet), "decode failed");
    av_packet_unref(packet);
    drain();
  }
  // A null packet flushes the decoder, so its last buffered frames are received by the drain
  // below.
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return pictures;
}

}  // namespace

// Luma is a sum of sines whose phase moves 1.5 horizontally and 0.5 vertically per index, clamped
// to 16..235 and rounded. Diagonal bands of 12x12 cells are brightened by 40 and move 2 pixels per
// index. Example: index 0 at (0,0) gives 128, and cell sum 0 lies in a band, so the pixel is 168.
YuvPicture SceneFrame(int width, int height, int index) {
  YuvPicture picture = YuvPicture::Blank(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double fx = x + 1.5 * index, fy = y + 0.5 * index;
      double v = 128 + 50 * std::sin(fx / 7.0) * std::cos(fy / 5.0) + 30 * std::sin((fx + fy) / 23.0);
      if (((x - 2 * index) / 12 + y / 12) % 5 == 0) v += 40;
      picture.y()[y * width + x] = static_cast<uint8_t>(std::lround(std::fmin(235, std::fmax(16, v))));
    }
  // Chroma is half size. U varies along columns and V along rows, both within 128 plus or minus
  // 40, and the cast truncates the fraction.
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x) {
      picture.u()[y * width / 2 + x] = static_cast<uint8_t>(128 + 40 * std::sin((x + index) / 9.0));
      picture.v()[y * width / 2 + x] = static_cast<uint8_t>(128 + 40 * std::cos((y - index) / 6.0));
    }
  return picture;
}

// Every 8x8 block of a plane gets one value in 40..199, mixed from its block position, the index
// and a per-plane salt; chroma blocks span 8x8 chroma samples. Example: luma block (1,0) at index
// 0 is 40 + 37 = 77.
YuvPicture FlatBlocksFrame(int width, int height, int index) {
  YuvPicture picture = YuvPicture::Blank(width, height);
  auto value = [index](int bx, int by, int salt) {
    return static_cast<uint8_t>(40 + ((bx * 37 + by * 53 + index * 11 + salt) % 160));
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.y()[y * width + x] = value(x / 8, y / 8, 0);
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x) {
      picture.u()[y * width / 2 + x] = value(x / 8, y / 8, 17);
      picture.v()[y * width / 2 + x] = value(x / 8, y / 8, 71);
    }
  return picture;
}

// Packets and frames correspond one to one. RecorderFrame throws if any packet lacks a plane start
// code, and the decode uses libav's packets, not the recorder frames.
EncodedStream EncodeStream(const std::vector<YuvPicture> &pictures, const EncodeSettings &settings) {
  EncodedStream stream;
  stream.packets = Encode(pictures, settings);
  for (const auto &packet : stream.packets) stream.frames.push_back(RecorderFrame(packet));
  stream.decoded = Decode(stream.packets);
  return stream;
}

// Both pictures must hold data of the same size, and the sum runs over luma and chroma bytes
// alike. Example: every byte off by 1 gives mse 1 and 10 * log10(65025), about 48.1 dB. Empty
// pictures also leave the sum at 0 and return 99.
double Psnr(const YuvPicture &a, const YuvPicture &b) {
  double sum = 0;
  for (size_t i = 0; i < a.data.size(); ++i) {
    double d = static_cast<double>(a.data[i]) - b.data[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  double mse = sum / static_cast<double>(a.data.size());
  return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace mpeg4_test
