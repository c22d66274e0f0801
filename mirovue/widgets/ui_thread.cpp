#include "mirovue/widgets/ui_thread.h"

#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <utility>

#include "mirovue/core/threads/doorbell.h"

namespace {

gboolean OnRing(gint, GIOCondition, gpointer bell) {
  static_cast<Doorbell *>(bell)->RunPosted();
  return G_SOURCE_CONTINUE;
}

// Not the toolkit's own CallAfter: its queue has a lock that the UI thread
// takes on every turn of its loop, and a poster holds it while allocating.
// Posters are workers of low priority and library threads; put aside by the
// scheduler with that lock held, they stopped the window for tens of
// milliseconds while sixteen cells opened on a busy machine.
//
// The watch is the main loop's own, in the toolkit's default context, and
// may run within itself: a call that runs a modal dialog's loop still lets
// what is posted meanwhile through.
Doorbell &UiDoorbell() {
  static Doorbell *bell = [] {
    auto *made = new Doorbell;  // never destroyed: threads that outlive the windows may still post
    GSource *watch = g_unix_fd_source_new(made->Fd(), G_IO_IN);
    g_source_set_callback(watch, G_SOURCE_FUNC(OnRing), made, nullptr);
    g_source_set_can_recurse(watch, TRUE);
    if (made->Fd() < 0 || g_source_attach(watch, nullptr) == 0)
      std::fprintf(stderr, "mirovue: no way to hand work to the window: nothing opened will answer\n");
    g_source_unref(watch);
    return made;
  }();
  return *bell;
}

}  // namespace

UiThreadPost UiThreadPoster() {
  Doorbell &bell = UiDoorbell();
  return [&bell](std::function<void()> call) { bell.Post(std::move(call)); };
}
