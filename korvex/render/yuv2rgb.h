// YUV pictures to 24-bit BGR for the DrawDib back-end: through a cached
// libswscale converter when it can, otherwise with integer BT.601/BT.709.
#pragma once

#include <mutex>

#include "korvex/render/convert_types.h"
#include "korvex/render/swscale.h"

class CBaseConvert {
 public:
  constexpr CBaseConvert() = default;
  virtual ~CBaseConvert() = default;
  virtual BOOL Convert(const CONVERT_SETTING *setting) = 0;
};

class CYuv2Rgb : public CBaseConvert {
 public:
  constexpr CYuv2Rgb() = default;
  ~CYuv2Rgb() override;
  // Non-zero on success, 0 on any failure. Conversions of several callers are
  // serialised: they share the cached converter.
  BOOL Convert(const CONVERT_SETTING *setting) override;
  // Destroys the cached converter; the next conversion makes a new one.
  void ReleaseConverter();

 private:
  bool ConvertFast(const CONVERT_SETTING &setting);
  CSwScale *CachedConverter(const CONVERT_SETTING &setting);
  void DropConverter();

  std::mutex m_lock;
  CSwScale *m_scale = nullptr;
  SCALE_CREATE_PARAM m_scaleParam{};
};

// The process-wide converter; it makes its libswscale context on first use.
extern CYuv2Rgb g_Yuv2Rgb;
