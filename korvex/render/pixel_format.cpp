/*
 * Maps the converter's format codes to FFmpeg pixel formats by a linear table lookup, and checks
 * widths against the converter's rule. IsConvertFormat accepts exactly the codes in that table.
 */
#include "korvex/render/pixel_format.h"

#include "korvex/render/swscale.h"

namespace korvex::render {
namespace {

struct FormatName {
  DWORD format;
  AVPixelFormat av;
};

constexpr FormatName kFormats[] = {
    {FOURCC_I420, AV_PIX_FMT_YUV420P},   {FOURCC_YV12, AV_PIX_FMT_YUV420P},
    {FOURCC_NV12, AV_PIX_FMT_NV12},      {FOURCC_NV21, AV_PIX_FMT_NV21},
    {FOURCC_YUY2, AV_PIX_FMT_YUYV422},   {FOURCC_UYVY, AV_PIX_FMT_UYVY422},
    {PIXEL_FORMAT_RGB24, AV_PIX_FMT_RGB24}, {PIXEL_FORMAT_BGR24, AV_PIX_FMT_BGR24},
    {PIXEL_FORMAT_ARGB, AV_PIX_FMT_ARGB},   {PIXEL_FORMAT_RGBA, AV_PIX_FMT_RGBA},
    {PIXEL_FORMAT_ABGR, AV_PIX_FMT_ABGR},   {PIXEL_FORMAT_BGRA, AV_PIX_FMT_BGRA},
};

}  // namespace

AVPixelFormat ToAvPixelFormat(DWORD format) {
  for (const FormatName &entry : kFormats) {
    if (entry.format == format) return entry.av;
  }
  return AV_PIX_FMT_NONE;
}

bool IsConvertWidth(DWORD format, LONG width) {
  if (width <= 0) return false;
  // For example, RGB24 at width 6 is refused, while YUY2 at width 6 is accepted.
  if (format == PIXEL_FORMAT_RGB24 || format == PIXEL_FORMAT_BGR24) return width % 4 == 0;
  return width % 2 == 0;
}

}  // namespace korvex::render

BOOL IsConvertFormat(DWORD format) { return korvex::render::ToAvPixelFormat(format) != AV_PIX_FMT_NONE; }
