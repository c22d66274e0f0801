// Drives a running Mirovue as a person at the screen would, through the X
// server alone: opens the first of its recent files from the File menu with
// the keyboard, arms a zoom selection with Alt+Z, drags one with the mouse
// over the playing picture and checks on the screen's pixels that the outline
// the player draws over the pictures is there, then that the zoom window opens
// with twice the selected part of the picture in it.
//
//   drive_zoom PICTURE_WIDTH PICTURE_HEIGHT SCREENSHOT
//
// PICTURE_WIDTH x PICTURE_HEIGHT: the size of the recording's pictures.
// SCREENSHOT: where the screen is saved (PPM): with the outline once it
// shows, or as it was at the step that failed. The player is found by its
// window title and its picture by the window the pictures are drawn into; no
// window manager is needed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  int x, y, width, height;
} Box;

static Display *display;
static Window root;
static const char *screenshot;

static long NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

static int Shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++shift;
  return shift;
}

// The red, green and blue of a pixel of a 24-bit true-colour image.
static void Rgb(XImage *image, int x, int y, int rgb[3]) {
  unsigned long pixel = XGetPixel(image, x, y);
  unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
  for (int i = 0; i < 3; ++i) rgb[i] = (int)((pixel & masks[i]) >> Shift(masks[i])) & 0xFF;
}

static XImage *Grab(Box box) {
  return XGetImage(display, root, box.x, box.y, (unsigned)box.width, (unsigned)box.height, AllPlanes, ZPixmap);
}

static int SaveScreen(const char *path) {
  XWindowAttributes screen;
  XGetWindowAttributes(display, root, &screen);
  XImage *image = Grab((Box){0, 0, screen.width, screen.height});
  FILE *file = fopen(path, "wb");
  if (image == NULL || file == NULL) return 0;
  fprintf(file, "P6\n%d %d\n255\n", screen.width, screen.height);
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      int rgb[3];
      Rgb(image, x, y, rgb);
      for (int i = 0; i < 3; ++i) fputc(rgb[i], file);
    }
  XDestroyImage(image);
  return fclose(file) == 0;
}

static void Fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(stderr, "drive_zoom: ");
  vfprintf(stderr, format, args);
  va_end(args);
  if (display != NULL && SaveScreen(screenshot))
    fprintf(stderr, "; the screen is in %s\n", screenshot);
  else
    fprintf(stderr, "; the screen could not be saved\n");
  exit(1);
}

// How long a wait for the player may take: only a hang takes this long,
// however busy the machine and however slow the sanitizer build of the player.
enum { kLimitSeconds = 60 };

// Waits for a condition, looking again every 20 ms until the limit; a limit
// passed fails with what was waited for.
#define WAIT_FOR(condition, ...) \
  do { \
    long deadline_ = NowMs() + kLimitSeconds * 1000L; \
    while (!(condition)) { \
      if (NowMs() > deadline_) Fail(__VA_ARGS__); \
      usleep(20000); \
    } \
  } while (0)

// Windows come and go while they are looked at (a menu, the zoom window
// being made): a request about one that is gone fails and is let pass, and
// what it would have found counts as not there.
static int LetPass(Display *unused, XErrorEvent *error) {
  (void)unused;
  (void)error;
  return 0;
}

static Box BoxOf(Window window) {
  XWindowAttributes attributes;
  Window child;
  Box box = {0, 0, 0, 0};
  if (XGetWindowAttributes(display, window, &attributes) &&
      XTranslateCoordinates(display, window, root, 0, 0, &box.x, &box.y, &child)) {
    box.width = attributes.width;
    box.height = attributes.height;
  }
  return box;
}

// The shown windows among the children of a window: menus (which the server
// does not let a window manager place) or not.
static int ShownChildren(Window parent, int menus, Window *found, int most) {
  Window unused, *children = NULL;
  unsigned count = 0;
  int shown = 0;
  if (!XQueryTree(display, parent, &unused, &unused, &children, &count)) return 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
        (attributes.override_redirect != 0) != menus)
      continue;
    if (shown < most) found[shown] = children[i];
    ++shown;
  }
  if (children) XFree(children);
  return shown;
}

static int Menus(void) {
  Window unused[1];
  return ShownChildren(root, 1, unused, 0);
}

static int HasTitle(Window window, const char *part) {
  char *name = NULL;
  int has = XFetchName(display, window, &name) && name != NULL && strstr(name, part) != NULL;
  if (name) XFree(name);
  return has;
}

// The shown top-level window whose title holds `part`, or None.
static Window FindTopLevel(const char *part) {
  Window windows[64];
  int count = ShownChildren(root, 0, windows, 64);
  for (int i = 0; i < count && i < 64; ++i)
    if (HasTitle(windows[i], part)) return windows[i];
  return None;
}

// A shown top-level window that is not among `known`, or None.
static Window NewTopLevel(const Window *known, int count) {
  Window windows[64];
  int shown = ShownChildren(root, 0, windows, 64);
  for (int i = 0; i < shown && i < 64; ++i) {
    int old = 0;
    for (int j = 0; j < count && j < 64; ++j) old |= windows[i] == known[j];
    if (!old) return windows[i];
  }
  return None;
}

// The player draws its pictures into a window of their own inside the main
// window; with one cell it is the largest one shown.
static Window PictureWindow(Window frame) {
  Window windows[64], largest = None;
  int count = ShownChildren(frame, 0, windows, 64), area = 0;
  for (int i = 0; i < count && i < 64; ++i) {
    Box box = BoxOf(windows[i]);
    if (box.width * box.height > area) area = box.width * box.height, largest = windows[i];
  }
  return largest;
}

// The share of an area's pixels that are not dark: the share a picture lights.
static double LitShare(Box box) {
  XImage *image = Grab(box);
  if (image == NULL) return 0;
  long lit = 0;
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < box.width; ++x) {
      int rgb[3];
      Rgb(image, x, y, rgb);
      lit += rgb[0] + rgb[1] + rgb[2] > 48;
    }
  XDestroyImage(image);
  return (double)lit / ((double)box.width * box.height);
}

// The outline's green, and no picture's bluish green.
static int IsOutline(XImage *image, int x, int y) {
  int rgb[3];
  Rgb(image, x, y, rgb);
  return rgb[1] > 0xB0 && rgb[0] < 0x40 && rgb[2] < 0x70;
}

// The share of the points on a rectangle's four sides (on the screen) that
// show the outline's colour.
static double OutlineShare(Box side) {
  XImage *image = Grab((Box){side.x, side.y, side.width + 1, side.height + 1});
  if (image == NULL) return 0;
  int points = 0, found = 0;
  for (int x = 0; x <= side.width; ++x, points += 2) found += IsOutline(image, x, 0) + IsOutline(image, x, side.height);
  for (int y = 1; y < side.height; ++y, points += 2) found += IsOutline(image, 0, y) + IsOutline(image, side.width, y);
  XDestroyImage(image);
  return (double)found / points;
}

// The same for a selection whose far corner the pointer may have left by a
// pixel: the larger share of the two.
static double DrawnShare(Box side) {
  double exact = OutlineShare(side);
  double short_ = OutlineShare((Box){side.x, side.y, side.width - 1, side.height - 1});
  return exact > short_ ? exact : short_;
}

static void Key(KeySym key, int down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down, CurrentTime);
  XSync(display, False);
}

static void Press(KeySym modifier, KeySym key) {
  if (modifier != NoSymbol) Key(modifier, True);
  Key(key, True);
  Key(key, False);
  if (modifier != NoSymbol) Key(modifier, False);
}

static void MoveTo(int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
}

static void Button(int down) {
  XTestFakeButtonEvent(display, 1, down, CurrentTime);
  XSync(display, False);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: drive_zoom PICTURE_WIDTH PICTURE_HEIGHT SCREENSHOT\n");
    return 2;
  }
  const int pictureWidth = atoi(argv[1]), pictureHeight = atoi(argv[2]);
  screenshot = argv[3];
  display = XOpenDisplay(NULL);
  if (display == NULL) Fail("no X display");
  root = DefaultRootWindow(display);
  XSetErrorHandler(LetPass);
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) Fail("the X server has no XTest");

  // The main window, its title the program's name (a file's name comes first
  // once one plays).
  Window frame = None;
  WAIT_FOR((frame = FindTopLevel("Mirovue")) != None, "no Mirovue window appeared");
  Box frameBox = BoxOf(frame);
  // Without a window manager keys go to the window under the pointer.
  MoveTo(frameBox.x + frameBox.width / 2, frameBox.y + frameBox.height / 2);

  // File > Recent File > 1: F10 opens the first menu of the menu bar with
  // nothing chosen; Up chooses its last entry, Exit, and Up again the recent
  // files above it, which Right opens.
  Press(NoSymbol, XK_F10);
  WAIT_FOR(Menus() >= 1, "F10 opened no menu");
  Press(NoSymbol, XK_Up);
  Press(NoSymbol, XK_Up);
  Press(NoSymbol, XK_Right);
  WAIT_FOR(Menus() >= 2, "the File menu's recent files did not open");
  Press(NoSymbol, XK_Return);
  WAIT_FOR(Menus() == 0, "the menus stayed open after the recent file was chosen");

  Window picture = None;
  Box zone = {0, 0, 0, 0};
  WAIT_FOR((picture = PictureWindow(frame)) != None && (zone = BoxOf(picture)).width > 100 && zone.height > 100 &&
               LitShare(zone) > 0.5,
           "the recent file shows no picture in the main window");
  printf("pictures play in %dx%d at %d,%d\n", zone.width, zone.height, zone.x, zone.y);

  // The picture view has the keys back from the menu: Alt+Z arms the zoom
  // in its cell.
  Press(XK_Alt_L, XK_z);

  // The drag, well inside the picture.
  const int left = zone.x + zone.width / 4, top = zone.y + zone.height / 4;
  const int width = zone.width / 5, height = zone.height / 6;
  const Box side = {left, top, width, height};
  const double before = DrawnShare(side);
  if (before > 0.1) Fail("%.0f%% of the selection's sides have the outline's colour before the drag", before * 100);
  MoveTo(left, top);
  Button(True);
  // A hand's drag: ten motions 10 ms apart.
  for (int step = 1; step <= 10; ++step) {
    usleep(10000);
    MoveTo(left + width * step / 10, top + height * step / 10);
  }
  // The outline is drawn over each picture as it comes, while the button is
  // held. The last motions of a quick drag can go unseen by the player's
  // window until the pointer moves again (the outline then stays at one of
  // the first steps), so, like a hand on a mouse, the pointer trembles by a
  // pixel at the far corner until the outline reaches it.
  double during = 0;
  int trembles = 0;
  for (long deadline = NowMs() + kLimitSeconds * 1000L; (during = DrawnShare(side)) <= 0.9; ++trembles) {
    if (NowMs() > deadline)
      Fail("no outline of the selection %dx%d at %d,%d: %.0f%% of its sides show it (%.0f%% before the drag)", width,
           height, left, top, during * 100, before * 100);
    usleep(20000);
    MoveTo(left + width - (trembles & 1), top + height - (trembles & 1));
  }
  printf(
      "outline of the selection %dx%d at %d,%d on %.0f%% of its sides (%.0f%% before the drag; the pointer "
      "trembled %d times)\n",
      width, height, left, top, during * 100, before * 100, trembles);
  if (SaveScreen(screenshot)) printf("the screen with the outline is in %s\n", screenshot);
  MoveTo(left + width, top + height);

  Window known[64];
  const int windows = ShownChildren(root, 0, known, 64);
  Button(False);
  Window zoom = None;
  WAIT_FOR((zoom = NewTopLevel(known, windows)) != None, "no zoom window opened");
  // Twice the part of the picture under the selection, and a picture in it.
  const int sourceWidth = width * pictureWidth / zone.width, sourceHeight = height * pictureHeight / zone.height;
  Box zoomBox = {0, 0, 0, 0};
  double zoomLit = 0;
  WAIT_FOR((zoomBox = BoxOf(zoom)).width > 0 && abs(zoomBox.width - 2 * sourceWidth) <= 4 &&
               abs(zoomBox.height - 2 * sourceHeight) <= 4 && (zoomLit = LitShare(zoomBox)) > 0.5,
           "the zoom window is %dx%d with %.0f%% of it lit, not twice the selected %dx%d of the picture with one",
           zoomBox.width, zoomBox.height, zoomLit * 100, sourceWidth, sourceHeight);
  printf("zoom window %dx%d for %dx%d of the picture, %.0f%% of it lit\n", zoomBox.width, zoomBox.height, sourceWidth,
         sourceHeight, zoomLit * 100);
  XCloseDisplay(display);
  return 0;
}
