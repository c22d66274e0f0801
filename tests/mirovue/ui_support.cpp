#include "tests/mirovue/ui_support.h"

#include <wx/app.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

// Last: Xlib defines macros (None, Bool) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool PumpUntil(const std::function<bool()> &done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

wxImage Screenshot(wxWindow *window, const std::string &name) {
  wxPoint at = window->GetScreenPosition();
  wxSize size = window->GetSize();
  Display *display = XOpenDisplay(nullptr);
  XImage *shot = XGetImage(display, DefaultRootWindow(display), at.x, at.y, size.x, size.y, AllPlanes, ZPixmap);
  wxImage image(size.x, size.y);
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x) {
      unsigned long pixel = XGetPixel(shot, x, y);
      image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
  XDestroyImage(shot);
  XCloseDisplay(display);
  std::filesystem::path folder = std::filesystem::current_path() / "mirovue_screens";
  std::filesystem::create_directories(folder);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
  image.SaveFile((folder / (name + ".png")).string(), wxBITMAP_TYPE_PNG);
  return image;
}

PictureContent Content(const wxImage &image) {
  size_t lit = 0;
  std::set<int> colours;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      if (r + g + b > 48) ++lit;
      colours.insert((r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
    }
  return {double(lit) / (image.GetWidth() * image.GetHeight()), colours.size()};
}
