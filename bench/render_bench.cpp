// Per-picture costs of the render path: converting a D1 picture to BGR24
// (libswscale and the integer path) and drawing a frame's captions into it
// once they are cached, against rendering them afresh.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "korvex/render/osd.h"
#include "korvex/render/swscale.h"
#include "korvex/render/yuv2rgb.h"

namespace {

constexpr int kWidth = 704, kHeight = 576;

std::vector<BYTE> GreyPicture(size_t bytes) { return std::vector<BYTE>(bytes, 128); }

void BM_ConvertPictureI420ToBgr24(benchmark::State &state) {
  SCALE_CREATE_PARAM param = {sizeof(SCALE_CREATE_PARAM),
                              {16, FOURCC_I420, kWidth, kHeight},
                              {16, PIXEL_FORMAT_BGR24, kWidth, kHeight},
                              SCALE_AREA,
                              {}};
  CSwScale *converter = nullptr;
  CreatePictureConverter(&param, &converter);
  std::vector<BYTE> in = GreyPicture(kWidth * kHeight * 3 / 2), out(kWidth * kHeight * 3);
  for (auto _ : state) {
    DATA_BUFFER source = {sizeof(DATA_BUFFER), DWORD(in.size()), in.data(), 0};
    DATA_BUFFER destination = {sizeof(DATA_BUFFER), DWORD(out.size()), out.data(), 0};
    benchmark::DoNotOptimize(ConvertPicture(converter, &source, &destination));
  }
  DestroyPictureConverter(converter);
}
BENCHMARK(BM_ConvertPictureI420ToBgr24)->Unit(benchmark::kMillisecond);

// ConvertPicture between buffers of exactly their pictures' size: widths of
// whole libswscale steps (352, 1920) and not (720, 100), pairs that keep
// their rows in place and pairs whose target planes are not aligned.
void BM_ConvertPicture(benchmark::State &state, DWORD from, DWORD to) {
  const LONG width = LONG(state.range(0)), height = LONG(state.range(1));
  SCALE_CREATE_PARAM param = {sizeof(SCALE_CREATE_PARAM), {16, from, width, height}, {16, to, width, height},
                              SCALE_AREA, {}};
  CSwScale *converter = nullptr;
  if (CreatePictureConverter(&param, &converter) < 0) {
    state.SkipWithError("no converter");
    return;
  }
  LONG inBytes = 0, outBytes = 0;
  GetPictureBufferSize(&param.stSrc, &inBytes);
  GetPictureBufferSize(&param.stDst, &outBytes);
  std::vector<BYTE> in = GreyPicture(size_t(inBytes)), out(static_cast<size_t>(outBytes));
  for (auto _ : state) {
    DATA_BUFFER source = {sizeof(DATA_BUFFER), DWORD(in.size()), in.data(), 0};
    DATA_BUFFER destination = {sizeof(DATA_BUFFER), DWORD(out.size()), out.data(), 0};
    benchmark::DoNotOptimize(ConvertPicture(converter, &source, &destination));
  }
  DestroyPictureConverter(converter);
}
void PictureSizes(benchmark::internal::Benchmark *b) {
  for (const auto &[w, h] : {std::pair{100, 62}, std::pair{352, 288}, std::pair{720, 576}, std::pair{1920, 1080}})
    b->Args({w, h});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK_CAPTURE(BM_ConvertPicture, yv12_to_bgr24, FOURCC_YV12, PIXEL_FORMAT_BGR24)->Apply(PictureSizes);
BENCHMARK_CAPTURE(BM_ConvertPicture, i420_to_bgra, FOURCC_I420, PIXEL_FORMAT_BGRA)->Apply(PictureSizes);
BENCHMARK_CAPTURE(BM_ConvertPicture, nv12_to_yv12, FOURCC_NV12, FOURCC_YV12)->Apply(PictureSizes);
BENCHMARK_CAPTURE(BM_ConvertPicture, yuy2_to_i420, FOURCC_YUY2, FOURCC_I420)->Apply(PictureSizes);
BENCHMARK_CAPTURE(BM_ConvertPicture, bgr24_to_i420, PIXEL_FORMAT_BGR24, FOURCC_I420)->Apply(PictureSizes);

// Width 704 takes libswscale; 702 (not a multiple of 4) the integer path.
void BM_Yuv2RgbI420(benchmark::State &state) {
  const int width = int(state.range(0));
  std::vector<BYTE> in = GreyPicture(size_t(width) * kHeight * 3 / 2), out(size_t(width) * kHeight * 3);
  CONVERT_SETTING setting = {FOURCC_I420, DWORD(width), kHeight, in.data(), DWORD(in.size()),
                             out.data(), DWORD(out.size()), FALSE, DWORD(width * 3)};
  for (auto _ : state) benchmark::DoNotOptimize(g_Yuv2Rgb.Convert(&setting));
}
BENCHMARK(BM_Yuv2RgbI420)->Arg(704)->Arg(702)->Unit(benchmark::kMillisecond);

OSD_ITEM Caption(WORD x, WORD y, const char16_t *text) {
  OSD_ITEM item = {};
  item.dwType = OSD_ITEM_TEXT;
  item.wX = x, item.wY = y;
  std::u16string(text).copy(item.szText, OSD_TEXT_CHARS - 1);
  return item;
}

// A recorder's usual captions: the time and the channel name.
void BM_OsdDrawCaptions(benchmark::State &state) {
  const bool cached = state.range(0) != 0;
  OSD_CREATE_PARAM param = {sizeof(OSD_CREATE_PARAM), 0, nullptr, 0, 0, 0, 0, {}};
  COsdObject *osd = nullptr;
  OsdCreate(&param, &osd);
  std::vector<BYTE> picture = GreyPicture(kWidth * kHeight * 3 / 2);
  VIDEO_PICTURE record = {sizeof(VIDEO_PICTURE), FOURCC_I420, kWidth, kHeight, picture.data(),
                          DWORD(picture.size()), 40000, 0};
  OSD_ITEM items[] = {Caption(24, 24, u"2026-12-12 14:30:59 星期六"), Caption(24, 520, u"通道01 Entrance")};
  int second = 0;
  for (auto _ : state) {
    // Uncached: every picture a new second, so the time caption is made again.
    if (!cached) items[0].szText[18] = char16_t(u'0' + second++ % 10);
    benchmark::DoNotOptimize(OsdDraw(osd, &record, items, 2));
  }
  delete osd;
}
BENCHMARK(BM_OsdDrawCaptions)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A player's first captions: a new OSD object with its own font map.
void BM_OsdCreateAndFirstCaption(benchmark::State &state) {
  OSD_CREATE_PARAM param = {sizeof(OSD_CREATE_PARAM), 0, nullptr, 0, 0, 0, 0, {}};
  std::vector<BYTE> picture = GreyPicture(kWidth * kHeight * 3 / 2);
  VIDEO_PICTURE record = {sizeof(VIDEO_PICTURE), FOURCC_I420, kWidth, kHeight, picture.data(),
                          DWORD(picture.size()), 40000, 0};
  const OSD_ITEM item = Caption(24, 24, u"2026-12-12 14:30:59 星期六");
  for (auto _ : state) {
    COsdObject *osd = nullptr;
    OsdCreate(&param, &osd);
    benchmark::DoNotOptimize(OsdDraw(osd, &record, &item, 1));
    delete osd;
  }
}
BENCHMARK(BM_OsdCreateAndFirstCaption)->Unit(benchmark::kMillisecond);

}  // namespace
