// The DrawDib display back-end: the software path. Each picture is turned
// once into a bottom-up 24-bit RGB bitmap and stretched into every viewport
// by DrawDib, so it needs nothing of the display driver.
#pragma once

#include "korvex/render/base_display.h"
#include "platform/vfw/vfw.h"

struct DRAWDIB_VIEWPORT {
  HDRAWDIB hDrawDib;  // 0 until the first render
};

class CDrawDib : public CRecordDisplay<DRAWDIB_VIEWPORT> {
 public:
  explicit CDrawDib(CDisplayManager *manager);
  ~CDrawDib() override;

  LONG Open() override;
  LONG Close() override;
  LONG RenderViewport(DISPLAY_VIEWPORT *viewport) override;
  void OnPictureChanged(const VIDEO_PICTURE *picture) override;

  // The picture into the destination with the rows of every plane in reverse
  // order, each plane where it was.
  static LONG InserseYuv(const VIDEO_PICTURE *picture, BYTE *destination);

 private:
  void ReleaseRecord(DRAWDIB_VIEWPORT *record) override;
  void FreeBuffers();
  LONG PrepareBuffers();
  LONG ConvertPicture();
  LONG Draw(DISPLAY_VIEWPORT *viewport, DRAWDIB_VIEWPORT *record);
  LONG CallDcDraw(DISPLAY_VIEWPORT *viewport);

  HMODULE m_hModule = nullptr;
  PFN_DRAWDIB_OPEN m_pfnOpen = nullptr;
  PFN_DRAWDIB_CLOSE m_pfnClose = nullptr;
  PFN_DRAWDIB_DRAW m_pfnDraw = nullptr;
  DWORD m_bBuffersOutdated = 0;
  BYTE *m_pFlipped = nullptr;
  DWORD m_dwFlippedSize = 0;
  BYTE *m_pRgb = nullptr;
  DWORD m_dwRgbSize = 0;
  DWORD m_dwRgbStride = 0;
  DWORD m_bConverted = 0;
};
