/* play_sample: plays a recording in a window through the QV_PLAY2_ functions,
 * the way a program that uses libkorvex.so does.
 *
 *   play_sample FILE [SECONDS [SNAPSHOT.bmp]]
 *
 * Plays FILE to its end, or for SECONDS seconds when given (0: to the end),
 * then writes the picture shown to SNAPSHOT.bmp when given. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <X11/Xlib.h>

#include <korvex/korvex.h>

static volatile int g_ended;

static void OnFileEnded(PLAY_HANDLE handle, void *user) { g_ended = 1; }

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + now.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE [SECONDS [SNAPSHOT.bmp]]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? atof(argv[2]) : 0;
  Display *x = XOpenDisplay(NULL);
  if (x == NULL) {
    fprintf(stderr, "play_sample: no X display to show the pictures in (DISPLAY is not set or cannot be opened)\n");
    return 3;
  }
  Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 704, 576, 0, 0, 0);
  XStoreName(x, window, "Korvex sample");
  XMapWindow(x, window);
  XSync(x, False);

  PLAY_HANDLE player = NULL;
  LONG result = QV_PLAY2_OpenFileA(&player, argv[1]);
  if (result < 0) {
    fprintf(stderr, "play_sample: cannot open %s (0x%08X)\n", argv[1], (unsigned)result);
    XCloseDisplay(x);
    return 1;
  }
  VIEWPORT_INFO viewport = {.dwSize = sizeof(VIEWPORT_INFO), .dwViewportId = 1, .hWnd = (HWND)window};
  QV_PLAY2_AddViewport(player, &viewport);
  QV_PLAY2_RegisterFileEndedCallback(player, OnFileEnded, NULL);
  QV_PLAY2_Play(player);

  const double start = Now();
  while (!g_ended && (seconds <= 0 || Now() - start < seconds)) {
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
    }
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  DWORD index = 0;
  QV_PLAY2_GetPlayVideoFrameIndex(player, &index);
  printf("play_sample: %s, %u pictures shown\n", g_ended ? "file ended" : "time up", (unsigned)index + 1);
  if (argc > 3) {
    result = QV_PLAY2_SnapshotToBmpFileA(player, argv[3]);
    printf("play_sample: snapshot %s: %s\n", argv[3], result >= 0 ? "written" : "failed");
  }
  QV_PLAY2_Close(player);
  XDestroyWindow(x, window);
  XCloseDisplay(x);
  return result >= 0 ? 0 : 1;
}
