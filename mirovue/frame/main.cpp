// The program's entry: the toolkit's start with the application object.
#include <cstdlib>

#include "mirovue/frame/app.h"

int main(int argc, char **argv) {
  // The library draws into X11 windows: stay on X11 on a Wayland desktop.
  setenv("GDK_BACKEND", "x11", 0);
  wxApp::SetInstance(new CQVPlayerApp());
  // The program takes no arguments; the toolkit still gets its own.
  return wxEntry(argc, argv);
}
