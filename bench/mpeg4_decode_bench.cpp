// Decode speed of a D1 start-code MPEG-4 stream: the own decoder against
// libavcodec's mpeg4 decoder (one thread), in one run. Frames per second are
// reported as the "fps" counter; the ratio of the own decoder's fps to
// libavcodec's is the figure of merit, I420 being the like-for-like output.
// For whole-process timing, run one benchmark with --benchmark_min_time=0.0001
// and --benchmark_repetitions=N: N passes over the stream after its set-up.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "korvex/decoders/mpeg4/mpeg4_decoder.h"
#include "tools/fixtures/mpeg4/libav_streams.h"

namespace {

constexpr int kWidth = 720, kHeight = 576, kFrames = 50;

const mpeg4_fixture::EncodedStream &Stream() {
  static const mpeg4_fixture::EncodedStream stream = [] {
    std::vector<mpeg4_fixture::YuvPicture> pictures;
    for (int i = 0; i < kFrames; ++i) pictures.push_back(mpeg4_fixture::SceneFrame(kWidth, kHeight, i));
    return mpeg4_fixture::EncodeStream(pictures, mpeg4_fixture::EncodeSettings{4, 25});
  }();
  return stream;
}

void OwnDecoder(benchmark::State &state, DWORD format, int bytes_per_pixel, DWORD options) {
  const auto &stream = Stream();
  MPEG4_DEC_STATE *decoder = Mpeg4IsoDecCreate(kWidth, kHeight, nullptr);
  Mpeg4DecSetOutput(decoder, kWidth * bytes_per_pixel, format);
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 2);
  for (auto _ : state) {
    for (const auto &frame : stream.frames) {
      DWORD result = Mpeg4DecDecode(decoder, frame.data(), static_cast<DWORD>(frame.size()),
                                    out.data(), options);
      benchmark::DoNotOptimize(result);
    }
  }
  Mpeg4DecDestroy(decoder);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_OwnI420NoDeblock(benchmark::State &state) {
  OwnDecoder(state, MPEG4_FORMAT_I420, 1, MPEG4_DEC_NO_DEBLOCK);
}
void BM_OwnI420Deblock(benchmark::State &state) { OwnDecoder(state, MPEG4_FORMAT_I420, 1, 0); }
void BM_OwnYuy2NoDeblock(benchmark::State &state) {
  OwnDecoder(state, MPEG4_FORMAT_YUY2, 2, MPEG4_DEC_NO_DEBLOCK);
}
void BM_OwnYuy2Deblock(benchmark::State &state) { OwnDecoder(state, MPEG4_FORMAT_YUY2, 2, 0); }

void BM_Libavcodec(benchmark::State &state) {
  const auto &stream = Stream();
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVFrame *frame = av_frame_alloc();
  AVPacket *packet = av_packet_alloc();
  for (auto _ : state) {
    for (const auto &data : stream.packets) {
      av_new_packet(packet, static_cast<int>(data.size()));
      std::memcpy(packet->data, data.data(), data.size());
      avcodec_send_packet(ctx, packet);
      av_packet_unref(packet);
      while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Libavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnI420NoDeblock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnI420Deblock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnYuy2NoDeblock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnYuy2Deblock)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Output alone: one decoded D1 picture written as YUY2, with and without
// the deblocking filter.
void OutputOnly(benchmark::State &state, DWORD options) {
  const auto &stream = Stream();
  MPEG4_DEC_STATE *decoder = Mpeg4IsoDecCreate(kWidth, kHeight, nullptr);
  Mpeg4DecSetOutput(decoder, kWidth * 2, MPEG4_FORMAT_YUY2);
  std::vector<uint8_t> raw(Mpeg4DecRawSize(decoder)), out(static_cast<size_t>(kWidth) * kHeight * 2);
  Mpeg4DecDecode(decoder, stream.frames[0].data(), static_cast<DWORD>(stream.frames[0].size()),
                 raw.data(), MPEG4_DEC_RAW_OUTPUT);
  for (auto _ : state) {
    Mpeg4DecOutputPicture(decoder, raw.data(), out.data(), options);
    benchmark::DoNotOptimize(out.data());
  }
  Mpeg4DecDestroy(decoder);
}

void BM_OutputYuy2(benchmark::State &state) { OutputOnly(state, MPEG4_DEC_NO_DEBLOCK); }
void BM_OutputYuy2Deblocked(benchmark::State &state) { OutputOnly(state, 0); }

BENCHMARK(BM_OutputYuy2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutputYuy2Deblocked)->Unit(benchmark::kMicrosecond);

}  // namespace
