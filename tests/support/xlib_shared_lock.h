// For display tests: calls that must not take the lock that all Xlib
// connections of a process share (extension look-ups take it).
#pragma once

#include <functional>

typedef struct _XDisplay Display;

namespace testing_support {

// Runs `call` on another thread while this one holds that lock. True when it
// returned within the hang limit; it ends once the lock is let go. Xlib looks
// up the record of the connection it met last without the lock: `other`'s
// shared-memory record is looked up first, as other cells' and the
// toolkit's would be in a program.
bool AnswersWhileXlibsSharedLockIsHeld(Display *other, const std::function<void()> &call);

}  // namespace testing_support
