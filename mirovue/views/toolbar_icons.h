// The pictures of the view's toolbar buttons, drawn in code: plain shapes
// that need no icon theme and look the same on every desktop.
#pragma once

#include <wx/bitmap.h>

#include <string_view>

// A button of a toolbar: its command and the language key of its tool tip
// (id 0: a separator).
struct TOOL_BUTTON {
  int id;
  std::u16string_view tipKey;
};

// The 16 x 16 picture of a toolbar command; an empty bitmap for an id
// without one.
wxBitmap ToolIcon(int commandId);

// The device tree's pictures: 0 an embedded device online, 1 a device
// offline, 2 a capture board, 3 a channel, 4 a channel of a device offline.
wxBitmap DeviceTreeIcon(int image);
