// The pictures of the toolbar buttons, the panes' captions and the program
// itself, drawn in code: plain shapes that need no icon theme and look the
// same on every desktop.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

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

// The small picture of a pane's caption, by the command that shows the pane
// (ID_VIEW_PLAYLIST, ID_VIEW_ATTRIBUTE, ID_VIEW_DEVICE); an empty bitmap for
// other ids. Each carries kPaneIconMark.
wxBitmap PaneIcon(int viewCommandId);
extern const wxColour kPaneIconMark;

// The program's icon at the sizes the desktop asks for (16, 32 and 48).
wxIconBundle ProgramIcons();
