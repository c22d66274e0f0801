// The window layout saved in the settings (the docking panes' places and
// sizes, and the main window's size), checked before it is applied: the
// settings file is outside data, and the toolkit takes a layout it cannot
// parse, or sizes of billions of pixels, with an assertion or worse.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The screen the windows go on: all monitors together.
struct ScreenArea {
  int left;
  int top;
  int width;
  int height;
};

// A docking pane of the window as the program made it.
struct LayoutPane {
  std::string name;
  uint32_t state;  // its option and button flags (the docking manager's)
  bool centre;     // the centre pane: it stays shown, in the centre
};

// The longest saved pane layout used: a few times what four panes with
// long captions take.
constexpr size_t kMaxLayoutLength = 16 * 1024;

// True when layout, a pane layout as the docking manager saves it, parses
// there without complaint, places each of panes exactly once, changes no
// more of a pane than where it is, whether it is shown and floats, and its
// sizes (the centre pane stays shown in the centre), and has sizes and
// floating places that fit the screen.
bool IsUsableLayout(std::string_view layout, std::span<const LayoutPane> panes, const ScreenArea &screen);

// True when a saved size of the main window is at least its minimum and
// fits the screen.
bool IsUsableFrameSize(long width, long height, int minWidth, int minHeight, const ScreenArea &screen);
