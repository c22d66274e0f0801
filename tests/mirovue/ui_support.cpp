#include "tests/mirovue/ui_support.h"

#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/status_text.h"
#include "tests/mirovue/app_host.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>

// Last: Xlib defines macros (None, Bool) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool PumpUntil(const std::function<bool()> &done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    PumpOnce();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

bool SettleCells(int timeoutMs) {
  return PumpUntil([] { return !Frame().CellWorkPending(); }, timeoutMs);
}

bool OpenInCell(const std::u16string &path, int cell) {
  auto answer = std::make_shared<std::optional<bool>>();
  Frame().OpenFileInCell(path, cell, [answer](bool opened) { *answer = opened; });
  return PumpUntil([&] { return answer->has_value(); }, 20000) && SettleCells() && **answer;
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

namespace {
std::filesystem::path g_folder;
}

void SetTestFolder(const std::filesystem::path &folder) { g_folder = folder; }
const std::filesystem::path &TestFolder() { return g_folder; }

std::string MakeRecording(const std::string &format, const std::string &name, int frames, const std::string &extra) {
  std::string path = (g_folder / name).string();
  std::string command = std::string("'") + KORVEX_FIXTURES_TOOL + "' " + format + " '" + path + "' " + extra +
                        " --frames " + std::to_string(frames) + " > /dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return path;
}

CMainFrame &Frame() { return *g_pMainFrame.load(); }

void ClickToolOf(wxAuiToolBar *bar, int id) {
  wxRect tool = bar->GetToolRect(id);
  tool.SetPosition(bar->ClientToScreen(tool.GetPosition()));
  wxUIActionSimulator input;
  input.MouseMove(tool.GetPosition() + wxPoint(tool.width / 2, tool.height / 2));
  input.MouseClick();
}

void Command(int id) {
  wxCommandEvent command(wxEVT_MENU, id);
  Frame().GetEventHandler()->ProcessEvent(command);
  SettleCells();
}

void DoubleClickStatusPane(int id) {
  wxRect pane;
  Frame().GetStatusBar()->GetFieldRect(1 + (id - ID_INDICATOR_CPU_USAGE), pane);
  wxUIActionSimulator input;
  input.MouseMove(Frame().GetStatusBar()->ClientToScreen(pane.GetPosition() + wxPoint(4, pane.height / 2)));
  input.MouseDblClick();
}

std::u16string U16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

void MirovueUi::SetUp() {
  if (g_pMainFrame.load() == nullptr) GTEST_SKIP() << "no display: the program did not start";
}
