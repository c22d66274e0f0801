// Helpers of the player's window tests: running the event loop until a fact
// holds, and reading back what the screen shows.
#pragma once

#include <wx/image.h>
#include <wx/window.h>

#include <functional>
#include <string>

// Runs the program's event loop until done() holds or the time is up; the
// last answer of done().
bool PumpUntil(const std::function<bool()> &done, int timeoutMs = 10000);
// Runs the event loop for a while.
void Pump(int ms);

// The pixels of a window as the screen shows them, also saved as
// mirovue_screens/<name>.png in the working folder for a person to look at.
wxImage Screenshot(wxWindow *window, const std::string &name);

// How much of a picture is something other than black, and how many
// distinct colours it holds (a coarse count: 4 bits a channel).
struct PictureContent {
  double lit;
  size_t colours;
};
PictureContent Content(const wxImage &image);
