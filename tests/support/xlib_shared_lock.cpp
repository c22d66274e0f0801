#include <chrono>
#include <future>

#include "tests/support/wait_until.h"
#include "tests/support/xlib_shared_lock.h"

// Xlib's internals: the lock its connections share. Last, and kept apart
// from the other helpers, as the header defines names of its own (BOOL, min,
// max).
#include <X11/Xlibint.h>
#include <X11/extensions/XShm.h>

namespace testing_support {

bool AnswersWhileXlibsSharedLockIsHeld(Display *other, const std::function<void()> &call) {
  XInitThreads();  // the lock exists once Xlib runs threaded, as the library has it
  XShmQueryExtension(other);
  _XLockMutex(_Xglobal_lock);
  std::future<void> answered = std::async(std::launch::async, call);
  // A call that needs the lock never answers while it is held; one that
  // does not answers in any time short of a hang.
  const bool inTime = answered.wait_for(testsupport::kHangLimit) == std::future_status::ready;
  _XUnlockMutex(_Xglobal_lock);
  answered.get();
  return inTime;
}

}  // namespace testing_support
