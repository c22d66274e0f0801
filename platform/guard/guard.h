// Guarded copies: runs a piece of code that touches memory it does not own
// (caller or device buffers) and turns an access violation inside it into a
// failed call. Only faults of the calling thread while it is inside the guard
// are caught; any other fault goes on to the handler that was there before.
#pragma once

namespace platform {

// Runs fn(context); false when it faulted (SIGSEGV or SIGBUS). The code run
// must not own objects with destructors: a fault leaves it by a long jump.
bool GuardedCall(void (*fn)(void *context), void *context);

template <class Body>
bool Guarded(Body &&body) {
  return GuardedCall([](void *context) { (*static_cast<Body *>(context))(); }, &body);
}

}  // namespace platform
