// The zoom selection drawn into the pictures of a cell while the user drags
// it: the library hands each picture's device context to its drawing
// callback before the picture is shown, and the rectangle and its size in
// picture pixels are drawn into it with the system's drawing interface. It
// runs on the library's drawing threads.
#pragma once

#include "korvex/korvex.h"

// Draws the selection drag (zone coordinates, as stored: first corner where
// the button went down) into dc, the picture of a zone of zoneWidth x
// zoneHeight showing a picture of pictureWidth x pictureHeight. Leaves the
// context's objects and settings as it found them.
void DrawZoomSelection(HDC dc, const RECT &drag, int zoneWidth, int zoneHeight, int pictureWidth, int pictureHeight);
