// The DirectDraw 7 display back-end: one DirectDraw device per monitor with a
// primary surface and a clipper, the picture as a YUV surface in its FourCC
// (its own memory, or a copy in the device's surface where the driver does
// not take that), and one RGB surface per viewport of the destination's size.
// The device's blitter scales and converts each picture into every
// viewport's RGB surface, which is then blitted to the window's place on the
// primary.
#pragma once

#include <optional>
#include <vector>

#include "korvex/render/base_display.h"
#include "platform/ddraw/ddraw.h"

struct DDRAW7_DEVICE {
  std::optional<GUID> guid;  // none for the primary display driver
  HMONITOR hMonitor;
  RECT rcMonitor;  // virtual-screen coordinates
  IDirectDraw7 *pDirectDraw;
  std::vector<DWORD> FourCCs;  // what the driver converts
  IDirectDrawSurface7 *pPrimary;
  IDirectDrawClipper *pClipper;
  DWORD bSurfaceOutdated;
  IDirectDrawSurface7 *pYuvSurface;  // a copy of the picture, where its own memory is not taken
  DWORD bSurfaceFilled;
};

struct DDRAW7_VIEWPORT {
  HMONITOR hMonitor;  // the device the RGB surface was made on
  IDirectDrawSurface7 *pRgbSurface;
  DWORD bConverted;  // the current picture is in the RGB surface
};

class CDirectDraw7 : public CRecordDisplay<DDRAW7_VIEWPORT> {
 public:
  explicit CDirectDraw7(CDisplayManager *manager);
  ~CDirectDraw7() override;

  LONG Open() override;
  LONG Close() override;
  LONG RenderViewport(DISPLAY_VIEWPORT *viewport) override;
  void OnPictureChanged(const VIDEO_PICTURE *picture) override;

 private:
  void ReleaseRecord(DDRAW7_VIEWPORT *record) override;  // its RGB surface
  static BOOL OnDriver(GUID *guid, char *description, char *name, void *context, HMONITOR monitor);
  LONG ReadMonitors();
  void ReleaseDevice(DDRAW7_DEVICE &device);
  LONG PrepareDevice(DDRAW7_DEVICE &device);
  // The picture's FourCC, checked again whenever the picture's kind changed.
  LONG CheckFourCC(DDRAW7_DEVICE &device);
  // What the picture is blitted from: its own memory where the driver takes
  // that as a system-memory surface; else a copy in the device's YUV
  // surface (made on first need).
  LONG PictureSurface(DDRAW7_DEVICE &device, IDirectDrawSurface7 **source);
  LONG PrepareRgbSurface(DDRAW7_DEVICE &device, DISPLAY_VIEWPORT *viewport);
  LONG RestoreLost(DDRAW7_DEVICE &device, DDRAW7_VIEWPORT *record);
  LONG Fill(DDRAW7_DEVICE &device);
  LONG Convert(DDRAW7_DEVICE &device, DISPLAY_VIEWPORT *viewport);
  LONG CallDcDraw(DISPLAY_VIEWPORT *viewport);
  LONG Present(DDRAW7_DEVICE &device, DISPLAY_VIEWPORT *viewport);

  HMODULE m_hModule = nullptr;
  PFN_DIRECTDRAW_ENUMERATE_EXA m_pfnEnumerate = nullptr;
  PFN_DIRECTDRAW_CREATE_EX m_pfnCreate = nullptr;
  std::vector<DDRAW7_DEVICE> m_Devices;
};
