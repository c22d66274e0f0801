/* Programs that return from main while a file plays into many windows, with
 * callbacks that read their player's state and a thread that keeps polling
 * it. The library closes the players left open before anything of its own
 * goes: no callback may start once the exit has begun, and nothing may touch
 * an object already torn down (the sanitizers catch that).
 *
 * Each round is a child process of its own, leaving at another moment of
 * play; the parent counts the rounds that did not end cleanly, a hang at
 * exit included. Usage: api_play2_exit RECORDING [ROUNDS]. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "korvex/api/korvex.h"

enum { kViewports = 16 };
/* Limits only a hang reaches, however busy the machine. */
enum { kExitLimitSeconds = 60, kDisplayLimitSeconds = 10 };

/* The program's own connection stays open to the end, as a windowed
 * program's does. */
static Display *g_display;
static PLAY_HANDLE g_player;
static atomic_int g_exiting;
static atomic_int g_lateCallbacks;

static void SleepMs(long ms) {
  struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&delay, NULL);
}

static long NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

static DWORD FrameIndex(PLAY_HANDLE player) {
  DWORD index = 0;
  QV_PLAY2_GetPlayVideoFrameIndex(player, &index);
  return index;
}

/* What a caller's callbacks commonly do: read where the player is. */
static void ReadState(PLAY_HANDLE player) {
  if (atomic_load(&g_exiting)) atomic_fetch_add(&g_lateCallbacks, 1);
  DWORD state = 0;
  QV_PLAY2_GetState(player, &state);
  FrameIndex(player);
}

static void OnDecode(PLAY_HANDLE player, PLAY2_FRAME_INFO *frame, void *user) {
  (void)frame;
  (void)user;
  ReadState(player);
}

static void OnDraw(PLAY_HANDLE player, HDC dc, const VIEWPORT_INFO *viewport, void *user) {
  (void)dc;
  (void)viewport;
  (void)user;
  ReadState(player);
}

static void *Poll(void *unused) {
  (void)unused;
  for (;;) {
    FrameIndex(g_player);
    SleepMs(1);
  }
  return NULL;
}

/* Registered before the first player is opened, so it runs after the
 * library's own handling of the exit and before the library's objects go:
 * from here on no callback may come. */
static void AfterPlayersClosed(void) {
  atomic_store(&g_exiting, 1);
  /* A few picture intervals and refresh periods for callbacks that should
   * not come: a busy machine only makes this check weaker. */
  SleepMs(150);
  const int late = atomic_load(&g_lateCallbacks);
  if (late != 0) {
    fprintf(stderr, "%d callbacks started after the exit began\n", late);
    _exit(3);
  }
}

static int PlayAndLeave(const char *path, int lingerMs) {
  atexit(AfterPlayersClosed);
  /* Parallel tests open many connections at once; the server refuses some:
   * tried again until it takes this one. */
  const char *name = getenv("DISPLAY");
  const long deadline = NowMs() + kDisplayLimitSeconds * 1000L;
  while (name != NULL && name[0] != 0 && (g_display = XOpenDisplay(NULL)) == NULL && NowMs() < deadline) SleepMs(10);
  if (g_display == NULL) {
    fprintf(stderr, "no X display\n");
    return 2;
  }
  if (QV_PLAY2_OpenFileA(&g_player, path) < 0) {
    fprintf(stderr, "cannot open %s\n", path);
    return 2;
  }
  if (QV_PLAY2_RegisterDecodeCallback(g_player, 0, OnDecode, NULL) < 0 ||
      QV_PLAY2_RegisterDcRenderCallback(g_player, OnDraw, NULL) < 0) {
    fprintf(stderr, "callbacks refused\n");
    return 2;
  }
  for (int i = 0; i < kViewports; ++i) {
    const Window window =
        XCreateSimpleWindow(g_display, DefaultRootWindow(g_display), (i % 4) * 90, (i / 4) * 75, 88, 72, 0, 0, 0);
    XMapWindow(g_display, window);
    XSync(g_display, False);
    VIEWPORT_INFO viewport = {0};
    viewport.dwSize = sizeof(viewport);
    viewport.dwViewportId = (DWORD)i;
    viewport.hWnd = (HWND)(uintptr_t)window;
    if (QV_PLAY2_AddViewport(g_player, &viewport) < 0) {
      fprintf(stderr, "viewport %d refused\n", i);
      return 2;
    }
  }
  if (QV_PLAY2_Play(g_player) < 0) {
    fprintf(stderr, "play refused\n");
    return 2;
  }
  pthread_t poller;
  if (pthread_create(&poller, NULL, Poll, NULL) != 0) return 2;
  pthread_detach(poller);
  /* Some rounds leave as soon as play began, the others once pictures are
   * shown, at another moment each. */
  if (lingerMs >= 0) {
    for (int i = 0; i < 5000 && FrameIndex(g_player) < 2; ++i) SleepMs(2);
    SleepMs(lingerMs);
  }
  return 0;
}

/* 0 when the child ended by returning 0 within the limit. */
static int WaitForRound(pid_t child, int round) {
  for (int waited = 0; waited < kExitLimitSeconds * 100; ++waited) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
      if (WIFSIGNALED(status)) {
        fprintf(stderr, "round %d: ended by signal %d\n", round, WTERMSIG(status));
      } else {
        fprintf(stderr, "round %d: exit status %d\n", round, WEXITSTATUS(status));
      }
      return 1;
    }
    SleepMs(10);
  }
  fprintf(stderr, "round %d: still exiting after %d s\n", round, kExitLimitSeconds);
  kill(child, SIGKILL);
  waitpid(child, NULL, 0);
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s RECORDING [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? atoi(argv[2]) : 12;
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    fflush(NULL);
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) return PlayAndLeave(argv[1], round % 4 == 0 ? -1 : (round % 4) * 15);
    failed += WaitForRound(child, round);
  }
  if (failed != 0) fprintf(stderr, "%d of %d rounds did not exit cleanly\n", failed, rounds);
  return failed == 0 ? 0 : 1;
}
