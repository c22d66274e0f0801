/*
 * Every picture is drawn by a painter lambda run through Paint, which gives it a transparent
 * image, a graphics context scaled so that the painter always works in a 16-unit square, and an
 * ink pen and brush to start from. Triangle, Bar and Camera are shapes shared by several pictures.
 * ToolIcon maps command ids, DeviceTreeIcon tree image numbers and PaneIcon pane commands to
 * painters, and each gives an empty bitmap for a value it does not know. ProgramIcons runs one
 * painter at three sizes.
 */
#include "mirovue/widgets/toolbar_icons.h"

#include <wx/graphics.h>
#include <wx/brush.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/pen.h>

#include <functional>
#include <memory>

#include "mirovue/core/commands/commands.h"

namespace {

// The design square: every painter's coordinates lie in 0..16, whatever size Paint is asked for.
constexpr int kSize = 16;
const wxColour kInk(0x30, 0x40, 0x60);
const wxColour kAccent(0x28, 0x80, 0xD0);

using Painter = std::function<void(wxGraphicsContext &)>;

// Paints in a 16 x 16 space, scaled to a picture of size x size.
wxBitmap Paint(const Painter &paint, int size = kSize) {
  wxImage image(size, size);
  // InitAlpha adds an alpha channel, and the loop clears it, so every pixel no painter touches is
  // transparent.
  image.InitAlpha();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) image.SetAlpha(x, y, 0);
  {
    // The context lives in its own block: it writes its drawing into the image when it is
    // destroyed, which must happen before the bitmap is made from the image.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    // For a size of 48 the factor is 3: a rectangle from 1 to 15 covers pixels 3 to 45.
    gc->Scale(double(size) / kSize, double(size) / kSize);
    // A painter that sets no pen or brush outlines and fills in ink.
    gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(kInk)));
    gc->SetBrush(wxBrush(kInk));
    paint(*gc);
  }
  return wxBitmap(image);
}

// A triangle pointing right (forward) or left, between x0 and x1.
void Triangle(wxGraphicsContext &gc, double x0, double x1, bool right) {
  // Base from y 3 to 13, tip at y 8: Triangle(gc, 3, 13, true) has corners (3, 3), (13, 8) and (3,
  // 13).
  wxGraphicsPath path = gc.CreatePath();
  path.MoveToPoint(right ? x0 : x1, 3);
  path.AddLineToPoint(right ? x1 : x0, 8);
  path.AddLineToPoint(right ? x0 : x1, 13);
  path.CloseSubpath();
  gc.FillPath(path);
}

// Ten units high from y 3, the same span as Triangle's base, so bars and triangles line up side by
// side.
void Bar(wxGraphicsContext &gc, double x, double width) { gc.DrawRectangle(x, 3, width, 10); }

// A camera body with its lens to the right.
void Camera(wxGraphicsContext &gc, const wxColour &colour) {
  // Leaves the brush set to colour for whatever the caller draws next.
  gc.SetBrush(wxBrush(colour));
  gc.DrawRoundedRectangle(1, 4, 10, 8, 1.5);
  wxGraphicsPath lens = gc.CreatePath();
  // The lens widens from a point on the body's right edge at mid height to a 7-unit edge at x 15.
  lens.MoveToPoint(11, 8), lens.AddLineToPoint(15, 4.5), lens.AddLineToPoint(15, 11.5);
  lens.CloseSubpath();
  gc.FillPath(lens);
}

}  // namespace

// Warm against the captions' greys and the toolkit's blue highlights.
const wxColour kPaneIconMark(0xE8, 0x84, 0x1C);

wxBitmap ToolIcon(int id) {
  switch (id) {
    case ID_FILE_OPEN:
      return Paint([](wxGraphicsContext &gc) {
        gc.SetBrush(wxBrush(wxColour(0xF0, 0xC0, 0x40)));
        // Half-unit coordinates put the 1-unit outline on pixel centres at 16 x 16, so each edge
        // covers whole pixels.
        gc.DrawRectangle(1.5, 4.5, 13, 9);
        gc.DrawRectangle(1.5, 2.5, 6, 2);
      });
    case ID_FILE_SNAPSHOT:
      return Paint([](wxGraphicsContext &gc) {
        gc.SetBrush(wxBrush(kInk));
        gc.DrawRoundedRectangle(1, 4, 14, 10, 2);
        gc.SetBrush(wxBrush(*wxWHITE));
        gc.DrawEllipse(5, 6, 6, 6);
        gc.SetBrush(wxBrush(kInk));
        gc.DrawRectangle(5, 2, 5, 2);
      });
    case ID_PLAY_SLOWER:
      // Two 7-unit triangles, the second starting where the first ends.
      return Paint([](wxGraphicsContext &gc) { Triangle(gc, 1, 8, false), Triangle(gc, 8, 15, false); });
    case ID_PLAY_PREVIOUS_FRAME:
      return Paint([](wxGraphicsContext &gc) { Bar(gc, 3, 2), Triangle(gc, 6, 13, false); });
    case ID_PLAY_PLAY_BACKWARD:
      return Paint([](wxGraphicsContext &gc) { Triangle(gc, 3, 13, false); });
    case ID_PLAY_PAUSE:
      // Two 3-unit bars from x 4 and x 9, with a 2-unit gap between them.
      return Paint([](wxGraphicsContext &gc) { Bar(gc, 4, 3), Bar(gc, 9, 3); });
    case ID_PLAY_STOP:
      return Paint([](wxGraphicsContext &gc) { gc.DrawRectangle(4, 4, 8, 8); });
    case ID_PLAY_PLAY_FORWARD:
      return Paint([](wxGraphicsContext &gc) { Triangle(gc, 3, 13, true); });
    case ID_PLAY_NEXT_FRAME:
      return Paint([](wxGraphicsContext &gc) { Triangle(gc, 3, 10, true), Bar(gc, 11, 2); });
    case ID_PLAY_FASTER:
      return Paint([](wxGraphicsContext &gc) { Triangle(gc, 1, 8, true), Triangle(gc, 8, 15, true); });
    case ID_PLAY_SOUND:
      return Paint([](wxGraphicsContext &gc) {
        wxGraphicsPath path = gc.CreatePath();
        path.MoveToPoint(2, 6), path.AddLineToPoint(5, 6), path.AddLineToPoint(9, 2);
        path.AddLineToPoint(9, 14), path.AddLineToPoint(5, 10), path.AddLineToPoint(2, 10);
        path.CloseSubpath();
        gc.FillPath(path);
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kInk).Width(1.5)));
        // Three short strokes fan out to the right of the speaker shape.
        gc.StrokeLine(11, 5, 13, 3), gc.StrokeLine(11.5, 8, 14.5, 8), gc.StrokeLine(11, 11, 13, 13);
      });
    case ID_VIEW_SIZE_1X:
      return Paint([](wxGraphicsContext &gc) {
        // A transparent brush leaves the rectangle as an outline only.
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawRectangle(1.5, 2.5, 13, 11);
        gc.SetFont(wxFont(wxFontInfo(7).Bold()), kInk);
        gc.DrawText("1:1", 2.5, 3.5);
      });
    case ID_VIEW_SIZE_FULL_SCREEN:
      return Paint([](wxGraphicsContext &gc) {
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kInk).Width(2)));
        // Eight strokes make four corner brackets, each two strokes of 4 units meeting at a
        // corner.
        gc.StrokeLine(2, 6, 2, 2), gc.StrokeLine(2, 2, 6, 2), gc.StrokeLine(14, 6, 14, 2), gc.StrokeLine(14, 2, 10, 2);
        gc.StrokeLine(2, 10, 2, 14), gc.StrokeLine(2, 14, 6, 14), gc.StrokeLine(14, 10, 14, 14);
        gc.StrokeLine(14, 14, 10, 14);
      });
    case ID_VIEW_SIZE_ZOOM_IN:
      return Paint([](wxGraphicsContext &gc) {
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kInk).Width(2)));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawEllipse(2, 2, 9, 9);
        gc.StrokeLine(10, 10, 14, 14);
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kAccent).Width(1.5)));
        gc.StrokeLine(4.5, 6.5, 8.5, 6.5), gc.StrokeLine(6.5, 4.5, 6.5, 8.5);
      });
    case ID_VIEW_PICTURE_1 + 1:
      return Paint([](wxGraphicsContext &gc) {
        gc.SetBrush(wxBrush(kAccent));
        // Four 5-unit squares at x and y 2 and 9, with a 2-unit gap between them.
        for (double x : {2.0, 9.0})
          for (double y : {2.0, 9.0}) gc.DrawRectangle(x, y, 5, 5);
      });
    // The playlist and the device list share the same plus sign, and below them the same minus and
    // cross.
    case ID_PLAYLIST_ADD:
    case ID_DEVICE_ADD:
      return Paint([](wxGraphicsContext &gc) {
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kAccent).Width(2.5)));
        gc.StrokeLine(8, 2, 8, 14), gc.StrokeLine(2, 8, 14, 8);
      });
    case ID_PLAYLIST_REMOVE:
    case ID_DEVICE_REMOVE:
      return Paint([](wxGraphicsContext &gc) {
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kInk).Width(2.5)));
        gc.StrokeLine(2, 8, 14, 8);
      });
    case ID_PLAYLIST_REMOVE_ALL:
    case ID_DEVICE_REMOVE_ALL:
      return Paint([](wxGraphicsContext &gc) {
        // A red cross, apart from the ink of the single minus.
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(wxColour(0xC0, 0x30, 0x30)).Width(2.5)));
        gc.StrokeLine(3, 3, 13, 13), gc.StrokeLine(13, 3, 3, 13);
      });
    case ID_PLAYLIST_ORDER:
      return Paint([](wxGraphicsContext &gc) {
        for (double y : {3.0, 7.0, 11.0}) gc.DrawRectangle(1, y, 8, 2);
        Triangle(gc, 10, 15, true);
      });
    case ID_PLAYLIST_LIST_LOOP:
    case ID_PLAYLIST_SINGLE_LOOP:
      // id is captured so that one painter draws both loop pictures.
      return Paint([id](wxGraphicsContext &gc) {
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kInk).Width(1.5)));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawRoundedRectangle(2, 4, 12, 8, 3);
        gc.SetBrush(wxBrush(kInk));
        wxGraphicsPath head = gc.CreatePath();
        head.MoveToPoint(9, 1.5), head.AddLineToPoint(12, 4), head.AddLineToPoint(9, 6.5);
        head.CloseSubpath();
        gc.FillPath(head);
        // The single loop adds a bar inside the loop, under the arrow head.
        if (id == ID_PLAYLIST_SINGLE_LOOP) gc.DrawRectangle(7, 6, 2, 5);
      });
    case ID_PLAYLIST_SINGLE:
      return Paint([](wxGraphicsContext &gc) {
        gc.DrawRectangle(7, 2, 2.5, 12);
        gc.DrawRectangle(5, 12, 6.5, 2);
        gc.DrawRectangle(5, 3, 2, 2);
      });
    case ID_DEVICE_PREVIEW:
      return Paint([](wxGraphicsContext &gc) { Camera(gc, kAccent); });
    default:
      return wxBitmap();
  }
}

wxBitmap DeviceTreeIcon(int image) {
  // Grey for anything offline: a device body in the first pair of images, a camera in the second.
  const wxColour offline(0x90, 0x90, 0x90);
  switch (image) {
    case 0:  // an embedded device, online
    case 1:  // a device offline
      return Paint([image, offline](wxGraphicsContext &gc) {
        // Image 0 is an ink body with a green dot and image 1 a grey body with a red dot.
        gc.SetBrush(wxBrush(image == 0 ? kInk : offline));
        gc.DrawRoundedRectangle(1, 4, 14, 8, 1.5);
        gc.SetBrush(wxBrush(image == 0 ? wxColour(0x30, 0xD0, 0x40) : wxColour(0xD0, 0x30, 0x30)));
        gc.DrawEllipse(10, 6.5, 3, 3);
      });
    case 2:  // a capture board
      return Paint([](wxGraphicsContext &gc) {
        gc.SetBrush(wxBrush(wxColour(0x20, 0x80, 0x40)));
        gc.DrawRectangle(1, 3, 14, 9);
        gc.SetBrush(wxBrush(wxColour(0xE0, 0xC0, 0x40)));
        // Four pins under the board, from y 12 to 14.5.
        for (double x : {3.0, 6.0, 9.0, 12.0}) gc.DrawRectangle(x, 12, 1.5, 2.5);
      });
    case 3:  // a channel
    case 4:  // a channel of a device offline
      return Paint([image, offline](wxGraphicsContext &gc) { Camera(gc, image == 3 ? kAccent : offline); });
    default:
      return wxBitmap();
  }
}

wxBitmap PaneIcon(int id) {
  switch (id) {
    case ID_VIEW_PLAYLIST:  // rows of paths, the playing one marked
      return Paint([](wxGraphicsContext &gc) {
        // The three rows use Paint's ink brush; only the triangle that marks the playing row is
        // drawn in the mark colour.
        for (double y : {2.0, 7.0, 12.0}) gc.DrawRectangle(6, y, 9, 2);
        gc.SetBrush(wxBrush(kPaneIconMark));
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kPaneIconMark)));
        Triangle(gc, 1, 5, true);
      });
    case ID_VIEW_ATTRIBUTE:  // a grid of names and values
      return Paint([](wxGraphicsContext &gc) {
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawRectangle(1.5, 1.5, 13, 13);
        // The grid lines use Paint's ink pen, since only the brush was changed.
        gc.StrokeLine(6.5, 1.5, 6.5, 14.5), gc.StrokeLine(1.5, 6, 14.5, 6), gc.StrokeLine(1.5, 10.5, 14.5, 10.5);
        gc.SetBrush(wxBrush(kPaneIconMark));
        // One value cell per row, right of the name column, in the mark colour.
        for (double y : {2.5, 7.0, 11.5}) gc.DrawRectangle(8, y, 5.5, 2.5);
      });
    case ID_VIEW_DEVICE:
      return Paint([](wxGraphicsContext &gc) { Camera(gc, kPaneIconMark); });
    default:
      return wxBitmap();
  }
}

// The same painter is drawn at 16, 32 and 48 pixels, with Paint's scaling giving factors 1, 2 and
// 3, and the bundle holds all three sizes for the desktop to choose from.
wxIconBundle ProgramIcons() {
  wxIconBundle icons;
  // A picture with a play mark, cut into the four cells of a grid.
  for (int size : {16, 32, 48}) {
    wxIcon icon;
    icon.CopyFromBitmap(Paint(
        [](wxGraphicsContext &gc) {
          gc.SetBrush(wxBrush(kInk));
          // A rounded frame that nearly fills the square, with half a unit left at the sides.
          gc.DrawRoundedRectangle(0.5, 1.5, 15, 13, 2.5);
          gc.SetBrush(wxBrush(kAccent));
          gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kAccent)));
          for (double x : {2.0, 8.5})
            for (double y : {3.0, 8.5}) gc.DrawRectangle(x, y, 5.5, 4.5);
          gc.SetBrush(*wxWHITE_BRUSH);
          gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(*wxWHITE)));
          // A white triangle from x 5.5 to 11.5, over the middle of the four cells.
          Triangle(gc, 5.5, 11.5, true);
        },
        size));
    icons.AddIcon(icon);
  }
  return icons;
}
