// The common part of the display back-ends: the viewports with their clipped
// rectangles and the life of each back-end's record of them, the current
// picture, the picture checks, the render loops and the copy of YUV pictures
// into locked surfaces.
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
  // Whether a viewport's destination differs from where its last render drew
  // (its window was resized since).
  bool DestinationsChanged() const;
  const VIDEO_PICTURE *CurrentPicture() const { return m_pPicture; }

 protected:
  DISPLAY_VIEWPORT *FindViewport(DWORD viewportId);
  // Identifiers in list order: loops that call out (render, DC-draw) walk these,
  // so a viewport removed meanwhile is skipped rather than followed.
  std::vector<DWORD> ViewportIds() const;
  LONG RemoveAllViewports();

  // The back-end's own record of a viewport (pBackEnd). The base asks for one
  // when a viewport is first added (null: the back-end keeps none), has what
  // it holds released when the viewport is added again, and has it deleted
  // (pBackEnd cleared) when the viewport is removed; a record still there
  // after that refuses the removal.
  virtual void *NewViewportRecord() { return nullptr; }
  virtual void ReleaseViewportRecord(DISPLAY_VIEWPORT *) {}
  virtual void DeleteViewportRecord(DISPLAY_VIEWPORT *) {}

  DWORD m_dwSlot;
  CDisplayManager *m_pManager;
  const VIDEO_PICTURE *m_pPicture = nullptr;
  const DISPLAY_CONTROL *m_pControl = nullptr;
  std::list<DISPLAY_VIEWPORT> m_Viewports;
};

// A back-end whose viewports each carry a `Record`, value-initialised when
// made. The back-end says only how a record's resources are released.
template <class Record>
class CRecordDisplay : public CBaseDisplay {
 public:
  using CBaseDisplay::CBaseDisplay;

 protected:
  static Record *RecordOf(const DISPLAY_VIEWPORT *viewport) {
    return viewport != nullptr ? static_cast<Record *>(viewport->pBackEnd) : nullptr;
  }
  // When its viewport is added again, and before the record is deleted.
  virtual void ReleaseRecord(Record *record) = 0;

 private:
  void *NewViewportRecord() final { return new Record{}; }
  void ReleaseViewportRecord(DISPLAY_VIEWPORT *viewport) final { ReleaseRecord(RecordOf(viewport)); }
  void DeleteViewportRecord(DISPLAY_VIEWPORT *viewport) final {
    Record *record = RecordOf(viewport);
    ReleaseRecord(record);
    delete record;
    viewport->pBackEnd = nullptr;
  }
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
