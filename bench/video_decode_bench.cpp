// Decoding a 1080p H.264 elementary stream through VdecDecode against
// FFmpeg's own decoder on the same stream with the same thread count, in one
// run; and a 1080p recording's pictures pulled through QV_PLAY2_GetDecodeFrame
// with the library's default flags against FFmpeg with two threads on the
// recording's stream. "ratio" is the library's wall time over FFmpeg's,
// "cpu_ratio" the same for processor time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "korvex/api/korvex.h"
#include "korvex/decoders/base_video_codec.h"
#include "korvex/decoders/vdec.h"
#include "korvex/formats/stream_types.h"
#include "tests/decoders/test_streams.h"  // the fixture writer's streams
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using test_streams::Bytes;

using bench_support::Spent;
using bench_support::Stopwatch;

const std::vector<Bytes> &Stream() {
  static const auto *frames =
      new std::vector<Bytes>(test_streams::Encode({test_streams::Codec::H264, 1920, 1080, 60, 30}));
  return *frames;
}

Spent ModuleTime(DWORD codec, DWORD flags) {
  const VDEC_CREATE_PARAM param{sizeof(VDEC_CREATE_PARAM), codec, 1920, 1080, flags, 0};
  CBaseVideoCodec *decoder = nullptr;
  if (VdecCreate(&param, &decoder) < 0) return {};
  std::vector<BYTE> buffer(1920 * 1080 * 3 / 2);
  VIDEO_PICTURE picture{};
  picture.dwSize = sizeof(VIDEO_PICTURE);
  const Stopwatch stopwatch;
  int pictures = 0;
  for (const Bytes &frame : Stream()) {
    picture.pBuffer = buffer.data();
    picture.dwBufferSize = DWORD(buffer.size());
    pictures += VdecDecode(decoder, frame.data(), DWORD(frame.size()), &picture) == 0;
  }
  do {
    picture.pBuffer = buffer.data();
    picture.dwBufferSize = DWORD(buffer.size());
  } while (VdecFlush(decoder, &picture) == 0 && ++pictures);
  const Spent spent = stopwatch.Stop();
  delete decoder;
  benchmark::DoNotOptimize(pictures);
  return spent;
}

Spent FfmpegTime(int threads, const std::vector<Bytes> &stream = Stream()) {
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext *context = avcodec_alloc_context3(codec);
  context->thread_type = FF_THREAD_FRAME;
  if (threads > 1) context->thread_count = threads;
  avcodec_open2(context, codec, nullptr);
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  const Stopwatch stopwatch;
  int pictures = 0;
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      ++pictures;
      av_frame_unref(frame);
    }
  };
  for (const Bytes &coded : stream) {
    packet->data = const_cast<uint8_t *>(coded.data());
    packet->size = int(coded.size());
    avcodec_send_packet(context, packet);
    receive();
  }
  avcodec_send_packet(context, nullptr);
  receive();
  const Spent spent = stopwatch.Stop();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  benchmark::DoNotOptimize(pictures);
  return spent;
}

// The library's and FFmpeg's times summed over the iterations, each run once
// per iteration, in turn first; an iteration lasts the library's time.
template <class Ours, class Theirs>
std::pair<Spent, Spent> Alternate(benchmark::State &state, Ours ours, Theirs theirs) {
  Spent oursTotal, theirsTotal;
  bench_support::Alternate(state, ours, theirs, [&](const Spent &one, const Spent &other) {
    oursTotal.wall += one.wall;
    oursTotal.cpu += one.cpu;
    theirsTotal.wall += other.wall;
    theirsTotal.cpu += other.cpu;
  });
  return {oursTotal, theirsTotal};
}

// A 1080p recording in a file of its own, and its H.264 stream.
struct PulledRecording {
  std::string path;
  std::vector<Bytes> stream;
};

const PulledRecording &Recording1080p() {
  static const auto *recording = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.width = 1920;
    recipe.video.height = 1080;
    recipe.video.frames = 250;
    recipe.video.gop = 30;
    const fixtures::v30::Recording made = fixtures::v30::MakeRecording(recipe);
    auto *pulled = new PulledRecording{"/tmp/korvex_pull_bench_" + std::to_string(getpid()) + ".v30", {}};
    std::ofstream(pulled->path, std::ios::binary)
        .write(reinterpret_cast<const char *>(made.bytes.data()), std::streamsize(made.bytes.size()));
    for (const fixtures::AccessUnit &unit : made.video) pulled->stream.push_back(unit.bytes);
    std::atexit([] { std::remove(Recording1080p().path.c_str()); });
    return pulled;
  }();
  return *recording;
}

// Open, pull every frame with the default flags (pull mode added), close.
Spent PullTime(const std::string &path) {
  const std::u16string wide(path.begin(), path.end());
  const Stopwatch stopwatch;
  PLAY_HANDLE player = nullptr;
  if (QV_PLAY2_OpenFileW(&player, reinterpret_cast<const WCHAR *>(wide.c_str())) < 0) return {};
  QV_PLAY2_SetEnableFlag(player, PLAY_FLAG_DEFAULT | PLAY_FLAG_PULL_MODE);
  int pictures = 0;
  for (;;) {
    PLAY2_FRAME_INFO info{};
    if (QV_PLAY2_GetDecodeFrame(player, 0, &info) < 0) break;
    pictures += info.dwFrameType != FRAME_TYPE_AUDIO;
    QV_PLAY2_FreeDecodeFrame(player, &info);
  }
  QV_PLAY2_Close(player);
  benchmark::DoNotOptimize(pictures);
  return stopwatch.Stop();
}

void BM_H264_1080p_PullDefaultVersusFfmpegTwoThreads(benchmark::State &state) {
  const PulledRecording &recording = Recording1080p();
  const auto [pulled, ffmpeg] = Alternate(
      state, [&] { return PullTime(recording.path); }, [&] { return FfmpegTime(2, recording.stream); });
  state.counters["ratio"] = pulled.wall / ffmpeg.wall;
  state.counters["cpu_ratio"] = pulled.cpu / ffmpeg.cpu;
}
BENCHMARK(BM_H264_1080p_PullDefaultVersusFfmpegTwoThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The module's decoder for `codec` with `flags` against FFmpeg with `threads`.
void VdecVersusFfmpeg(benchmark::State &state, DWORD codec, DWORD flags, int threads) {
  Stream();
  const auto [module, ffmpeg] =
      Alternate(state, [&] { return ModuleTime(codec, flags); }, [&] { return FfmpegTime(threads); });
  const double frames = double(Stream().size()) * double(state.iterations());
  state.counters["module_ms_per_frame"] = module.wall * 1000 / frames;
  state.counters["ffmpeg_ms_per_frame"] = ffmpeg.wall * 1000 / frames;
  state.counters["ratio"] = module.wall / ffmpeg.wall;
  state.counters["cpu_ratio"] = module.cpu / ffmpeg.cpu;
}

// range(0): decoder threads (1, or 2 through VDEC_FLAG_MULTI_THREAD)
void BM_H264_1080p_VdecVersusFfmpeg(benchmark::State &state) {
  const int threads = int(state.range(0));
  VdecVersusFfmpeg(state, VIDEO_CODEC_H264_V4, threads > 1 ? VDEC_FLAG_MULTI_THREAD : 0, threads);
}
BENCHMARK(BM_H264_1080p_VdecVersusFfmpeg)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// H.264 as players decode it by default (the kit, several threads allowed)
// against FFmpeg with two threads.
void BM_H264_1080p_DefaultVersusFfmpegTwoThreads(benchmark::State &state) {
  VdecVersusFfmpeg(state, VIDEO_CODEC_H264, VDEC_FLAG_MULTI_THREAD, 2);
}
BENCHMARK(BM_H264_1080p_DefaultVersusFfmpegTwoThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
