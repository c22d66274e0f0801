// The common part of the display back-ends: the viewports with their clipped
// rectangles, the current picture, the picture checks, the render loops and
// the copy of YUV pictures into locked surfaces.
#pragma once

#include <list>
#include <vector>

#include "korvex/render/display_types.h"
#include "platform/kernel/kernel.h"

struct DISPLAY_VIEWPORT {
  VIEWPORT_INFO stInfo;  // as the caller added it
  RECT rcSource;         // clipped source of the last render
  RECT rcDest;           // clipped destination of the last render
  DWORD bChanged;        // back-end resources must be rebuilt
  void *pBackEnd;        // the back-end's own record, null while it holds nothing
};

class CBaseDisplay {
 public:
  CBaseDisplay(DWORD slot, CDisplayManager *manager) : m_dwSlot(slot), m_pManager(manager) {}
  virtual ~CBaseDisplay();
  CBaseDisplay(const CBaseDisplay &) = delete;
  CBaseDisplay &operator=(const CBaseDisplay &) = delete;

  virtual LONG Open() = 0;
  virtual LONG Close() = 0;
  virtual LONG AddViewport(const VIEWPORT_INFO *viewport);
  virtual LONG RemoveViewport(DWORD viewportId);
  virtual LONG GetViewports(VIEWPORT_INFO *viewports, DWORD *count);
  virtual LONG SetPicture(const VIDEO_PICTURE *picture, const DISPLAY_CONTROL *control);
  virtual LONG RenderViewport(DISPLAY_VIEWPORT *viewport);
  virtual LONG RenderWindow(HWND window);
  virtual LONG RenderAll();
  virtual void OnPictureChanged(const VIDEO_PICTURE *picture) = 0;
  virtual BOOL CopyYuv2Surface(DWORD fourcc, void *surface, INT pitch, const void *yuv, DWORD width, DWORD height);

  DWORD Slot() const { return m_dwSlot; }
  const VIDEO_PICTURE *CurrentPicture() const { return m_pPicture; }

 protected:
  DISPLAY_VIEWPORT *FindViewport(DWORD viewportId);
  // Identifiers in list order: loops that call out (render, DC-draw) walk these,
  // so a viewport removed meanwhile is skipped rather than followed.
  std::vector<DWORD> ViewportIds() const;
  LONG RemoveAllViewports();

  DWORD m_dwSlot;
  CDisplayManager *m_pManager;
  const VIDEO_PICTURE *m_pPicture = nullptr;
  const DISPLAY_CONTROL *m_pControl = nullptr;
  std::list<DISPLAY_VIEWPORT> m_Viewports;
};

bool IsDisplayFourCC(DWORD fourcc);
DWORD GetDisplayBitsPerPixel(DWORD fourcc);
LONG ValidatePicture(const VIDEO_PICTURE *picture);
bool PicturesDiffer(const CBaseDisplay *display, const VIDEO_PICTURE *picture);
void GetSourceRect(const VIDEO_PICTURE *picture, const VIEWPORT_INFO *viewport, RECT *source);
void GetDestRect(const VIEWPORT_INFO *viewport, RECT *dest);
// The library's debug trace: formats into 1024 UTF-16 characters and writes
// it to the debugger output.
void TraceDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));
