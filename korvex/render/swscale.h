// The converter module: one libswscale context for one fixed source and
// destination format and size, behind five module functions.
#pragma once

#include <cstdint>

#include "korvex/render/convert_types.h"
#include "platform/surface/bounded_scaler.h"

struct SwsContext;

namespace korvex::render {

// Planes of one picture laid over caller bytes.
struct PicturePlanes {
  uint8_t *data[4] = {};
  int linesize[4] = {};
};

}  // namespace korvex::render

class CSwScale {
 public:
  explicit CSwScale(const SCALE_CREATE_PARAM &param);
  virtual ~CSwScale();
  CSwScale(const CSwScale &) = delete;
  CSwScale &operator=(const CSwScale &) = delete;

  LONG Open();
  LONG Convert(const DATA_BUFFER *source, DATA_BUFFER *destination);
  // Converts into destination planes the caller laid out itself (its own row
  // pitch or a bottom-up picture with a negative line size).
  LONG ConvertInto(const DATA_BUFFER *source, const korvex::render::PicturePlanes &destination);
  void GetStatus(CONVERT_STATUS *status) const;
  const SCALE_CREATE_PARAM &Param() const { return m_param; }

 private:
  LONG Scale(const korvex::render::PicturePlanes &source, const korvex::render::PicturePlanes &destination,
             LONGLONG startTicks);

  SCALE_CREATE_PARAM m_param;
  CONVERT_STATUS m_status;
  SwsContext *m_context = nullptr;
  platform::BoundedScaler m_scaler;  // keeps libswscale inside the callers' buffers
};

// Non-zero for the six YUV FourCCs libswscale reads and the six packed RGB
// formats.
BOOL IsConvertFormat(DWORD format);
LONG GetPictureBufferSize(const PICTURE_FORMAT *format, LONG *size);
LONG CreatePictureConverter(const SCALE_CREATE_PARAM *param, CSwScale **converter);
LONG DestroyPictureConverter(CSwScale *converter);
LONG ConvertPicture(CSwScale *converter, const DATA_BUFFER *source, DATA_BUFFER *destination);
LONG GetConverterStatus(CSwScale *converter, CONVERT_STATUS *status);
