#include "mirovue/frame/ui_thread.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include <utility>

#include "mirovue/core/doorbell.h"

namespace {

// Not the toolkit's own CallAfter: its queue has a lock that the UI thread
// takes on every turn of its loop, and a poster holds it while allocating.
// Posters are workers of low priority and library threads; put aside by the
// scheduler with that lock held, they stopped the window for tens of
// milliseconds while sixteen cells opened on a busy machine.
class DoorbellWatch : public wxEventLoopSourceHandler {
 public:
  explicit DoorbellWatch(Doorbell &bell) : m_bell(bell) {}
  void OnReadWaiting() override { m_bell.RunPosted(); }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}

 private:
  Doorbell &m_bell;
};

// Never destroyed: threads that outlive the windows may still post.
Doorbell &UiDoorbell() {
  static Doorbell *bell = [] {
    auto *made = new Doorbell;
    wxEventLoopBase::AddSourceForFD(made->Fd(), new DoorbellWatch(*made), wxEVENT_SOURCE_INPUT);
    return made;
  }();
  return *bell;
}

}  // namespace

UiThreadPost UiThreadPoster() {
  Doorbell &bell = UiDoorbell();
  return [&bell](std::function<void()> call) { bell.Post(std::move(call)); };
}
