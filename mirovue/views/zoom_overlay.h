// The zoom selection drawn into the pictures of a cell while the user drags
// it: the library hands each picture's device context to its drawing
// callback before the picture is shown, and the rectangle and its size in
// picture pixels are drawn into it with the system's drawing interface. It
// runs on the library's drawing threads.
#pragma once

#include <mutex>

#include "korvex/korvex.h"

// The selection as the zone stores it while the mouse moves (first corner
// where the button went down, second the latest mouse position) and the
// zone's size, under a lock of their own: the zone writes them on the UI
// thread and the drawing callback reads them on the library's.
class ZoomDrag {
 public:
  struct Shape {
    RECT drag;
    int zoneWidth;
    int zoneHeight;
  };
  void SetCorner(int x, int y, bool first);
  void SetZoneSize(int width, int height);
  Shape Read() const;

 private:
  mutable std::mutex m_lock;
  Shape m_shape{};
};

// The DC-render callback that draws a zone's selection into its player's
// pictures; user is the zone's ZoomDrag, which outlives the registration.
void DrawZoomDrag(PLAY_HANDLE player, HDC dc, const VIEWPORT_INFO *viewport, void *user);

// Draws the selection drag (zone coordinates, as stored: first corner where
// the button went down) into dc, the picture of a zone of zoneWidth x
// zoneHeight showing a picture of pictureWidth x pictureHeight. Leaves the
// context's objects and settings as it found them.
void DrawZoomSelection(HDC dc, const RECT &drag, int zoneWidth, int zoneHeight, int pictureWidth, int pictureHeight);
