/*
 * Wraps one libswscale context that turns pictures of one fixed source format and size into one
 * fixed destination format and size. The module functions check records and pointers before
 * touching the object. CreatePictureConverter checks both formats and the flag, then builds a
 * CSwScale and opens its context. Convert and ConvertInto lay plane pointers over caller bytes
 * with LayPlanes and pass them to Scale, which counts each successful conversion and its
 * microseconds in the status that GetConverterStatus reports.
 */
#include "korvex/render/swscale.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "korvex/render/pixel_format.h"
#include "korvex/render/stopwatch.h"

using korvex::render::PicturePlanes;

namespace {

// CreatePictureConverter accepts a flag word only when it equals exactly one of these entries, so
// an OR of two flags is refused with CONVERT_E_FLAGS.
constexpr DWORD kScaleFlags[] = {SCALE_FAST_BILINEAR, SCALE_BILINEAR, SCALE_BICUBIC, SCALE_EXPERIMENTAL,
                                 SCALE_POINT,         SCALE_AREA,     SCALE_GAUSS,   SCALE_SINC,
                                 SCALE_LANCZOS,       SCALE_SPLINE};

// Returns 0 or the code of the first failing check, tried as format, then width, then height; the
// height must be positive and even, so 480 passes while 0 or 481 give CONVERT_E_HEIGHT.
LONG CheckPictureFormat(const PICTURE_FORMAT &format) {
  if (!IsConvertFormat(format.dwFormat)) return CONVERT_E_FORMAT;
  if (!korvex::render::IsConvertWidth(format.dwFormat, format.dwWidth)) return CONVERT_E_WIDTH;
  if (format.dwHeight <= 0 || format.dwHeight % 2 != 0) return CONVERT_E_HEIGHT;
  return 0;
}

// Lays the planes of a tightly packed picture over the buffer's bytes; the
// buffer must hold the whole picture.
LONG LayPlanes(const PICTURE_FORMAT &format, const DATA_BUFFER &buffer, PicturePlanes &planes) {
  AVPixelFormat av = korvex::render::ToAvPixelFormat(format.dwFormat);
  int size = av_image_get_buffer_size(av, format.dwWidth, format.dwHeight, 1);
  if (size <= 0) return CONVERT_E_FAILURE;
  if (buffer.dwLength < static_cast<uint64_t>(size)) return CONVERT_E_BUFFER_TOO_SMALL;
  if (av_image_fill_arrays(planes.data, planes.linesize, static_cast<const uint8_t *>(buffer.pData), av,
                           format.dwWidth, format.dwHeight, 1) < 0)
    return CONVERT_E_FAILURE;
  // For YV12 the second and third plane pointers and line sizes are exchanged, so the two chroma
  // planes are taken from the opposite places in the buffer.
  if (format.dwFormat == FOURCC_YV12) {
    std::swap(planes.data[1], planes.data[2]);
    std::swap(planes.linesize[1], planes.linesize[2]);
  }
  return size;
}

}  // namespace

CSwScale::CSwScale(const SCALE_CREATE_PARAM &param) : m_param(param), m_status{} {
  m_status.dwSize = sizeof(CONVERT_STATUS);
  // The libav log level is process-wide, so this quiets logging for every libav user in the
  // process, not just this converter.
  av_log_set_level(AV_LOG_QUIET);
}

CSwScale::~CSwScale() { sws_freeContext(m_context); }

LONG CSwScale::Open() {
  const PICTURE_FORMAT &src = m_param.stSrc;
  const PICTURE_FORMAT &dst = m_param.stDst;
  // Only the context is made here; a null result from sws_getContext becomes CONVERT_E_FAILURE,
  // which CreatePictureConverter answers by deleting the object.
  m_context = sws_getContext(src.dwWidth, src.dwHeight, korvex::render::ToAvPixelFormat(src.dwFormat), dst.dwWidth,
                             dst.dwHeight, korvex::render::ToAvPixelFormat(dst.dwFormat),
                             static_cast<int>(m_param.dwFlags), nullptr, nullptr, nullptr);
  return m_context ? 0 : CONVERT_E_FAILURE;
}

LONG CSwScale::Convert(const DATA_BUFFER *source, DATA_BUFFER *destination) {
  LONGLONG start = korvex::render::PerformanceTicks();
  PicturePlanes src, dst;
  LONG code = LayPlanes(m_param.stSrc, *source, src);
  if (code < 0) return code;
  // The destination buffer must also hold a whole tightly packed picture; on success its dwLength
  // is overwritten with that size, even when the buffer is longer.
  LONG size = LayPlanes(m_param.stDst, *destination, dst);
  if (size < 0) return size;
  code = Scale(src, dst, start);
  if (code < 0) return code;
  destination->dwLength = static_cast<DWORD>(size);
  return 0;
}

// Only the source is checked against its buffer; the caller's destination planes are used exactly
// as given.
LONG CSwScale::ConvertInto(const DATA_BUFFER *source, const PicturePlanes &destination) {
  LONGLONG start = korvex::render::PerformanceTicks();
  PicturePlanes src;
  LONG code = LayPlanes(m_param.stSrc, *source, src);
  if (code < 0) return code;
  return Scale(src, destination, start);
}

LONG CSwScale::Scale(const PicturePlanes &source, const PicturePlanes &destination, LONGLONG startTicks) {
  const PICTURE_FORMAT &src = m_param.stSrc, &dst = m_param.stDst;
  // Same format and same size, for example NV12 640x480 to NV12 640x480, takes the copy branch;
  // any difference in format, width or height goes through the scaler.
  if (src.dwFormat == dst.dwFormat && src.dwWidth == dst.dwWidth && src.dwHeight == dst.dwHeight) {
    // libswscale's unscaled copy of semi-planar pictures leaves the chroma
    // plane empty; a same-format, same-size conversion is a plain copy.
    PicturePlanes out = destination;
    const uint8_t *in[4] = {source.data[0], source.data[1], source.data[2], source.data[3]};
    av_image_copy(out.data, out.linesize, in, source.linesize, korvex::render::ToAvPixelFormat(src.dwFormat),
                  src.dwWidth, src.dwHeight);
  } else {
    // The caller's buffers end where its pictures end.
    platform::ScalePicture from{korvex::render::ToAvPixelFormat(src.dwFormat), src.dwWidth, src.dwHeight};
    platform::ScalePicture to{korvex::render::ToAvPixelFormat(dst.dwFormat), dst.dwWidth, dst.dwHeight};
    std::copy(source.data, source.data + 4, from.data);
    std::copy(source.linesize, source.linesize + 4, from.linesize);
    std::copy(destination.data, destination.data + 4, to.data);
    std::copy(destination.linesize, destination.linesize + 4, to.linesize);
    if (!m_scaler.Scale(m_context, int(m_param.dwFlags), from, to)) return CONVERT_E_FAILURE;
  }
  // Counters grow only after a successful copy or scale, and the time is measured from before the
  // planes were laid, so layout checks count too.
  m_status.dwConversions++;
  m_status.qwTime += korvex::render::MicrosecondsSince(startTicks);
  return 0;
}

void CSwScale::GetStatus(CONVERT_STATUS *status) const {
  *status = m_status;
  status->dwSize = sizeof(CONVERT_STATUS);
}

LONG GetPictureBufferSize(const PICTURE_FORMAT *format, LONG *size) {
  if (!format || !size) return CONVERT_E_NULL_POINTER;
  if (format->dwSize != sizeof(PICTURE_FORMAT)) return CONVERT_E_RECORD_SIZE;
  if (!IsConvertFormat(format->dwFormat)) return CONVERT_E_FORMAT;
  // Unlike creation, the size query checks only the record size and the format, not the width or
  // the height's parity.
  int bytes = av_image_get_buffer_size(korvex::render::ToAvPixelFormat(format->dwFormat), format->dwWidth,
                                       format->dwHeight, 1);
  if (bytes < 0) return CONVERT_E_FAILURE;
  *size = bytes;
  return 0;
}

LONG CreatePictureConverter(const SCALE_CREATE_PARAM *param, CSwScale **converter) {
  if (!param || !converter) return CONVERT_E_NULL_POINTER;
  if (param->dwSize != sizeof(SCALE_CREATE_PARAM)) return CONVERT_E_RECORD_SIZE;
  LONG code = CheckPictureFormat(param->stSrc);
  if (code == 0) code = CheckPictureFormat(param->stDst);
  if (code != 0) return code;
  bool knownFlag = false;
  for (DWORD flag : kScaleFlags) knownFlag = knownFlag || flag == param->dwFlags;
  if (!knownFlag) return CONVERT_E_FLAGS;

  auto *made = new (std::nothrow) CSwScale(*param);
  if (!made) return CONVERT_E_FAILURE;
  code = made->Open();
  if (code < 0) {
    delete made;
    return code;
  }
  *converter = made;
  return 0;
}

LONG DestroyPictureConverter(CSwScale *converter) {
  if (!converter) return CONVERT_E_INVALID_OBJECT;
  delete converter;
  return 0;
}

LONG ConvertPicture(CSwScale *converter, const DATA_BUFFER *source, DATA_BUFFER *destination) {
  if (!converter) return CONVERT_E_INVALID_OBJECT;
  if (!source || !destination) return CONVERT_E_NULL_POINTER;
  if (source->dwSize != sizeof(DATA_BUFFER) || destination->dwSize != sizeof(DATA_BUFFER))
    return CONVERT_E_RECORD_SIZE;
  // Record sizes are checked before the data pointers, so a zeroed record fails with
  // CONVERT_E_RECORD_SIZE rather than CONVERT_E_NULL_POINTER.
  if (!source->pData || !destination->pData) return CONVERT_E_NULL_POINTER;
  return converter->Convert(source, destination);
}

LONG GetConverterStatus(CSwScale *converter, CONVERT_STATUS *status) {
  if (!converter) return CONVERT_E_INVALID_OBJECT;
  if (!status) return CONVERT_E_NULL_POINTER;
  if (status->dwSize != sizeof(CONVERT_STATUS)) return CONVERT_E_RECORD_SIZE;
  converter->GetStatus(status);
  return 0;
}
