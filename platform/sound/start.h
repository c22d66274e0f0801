// SDL's audio subsystem, shared by every open device. Its start may block
// for good (a driver waiting on a session bus or a sound server that never
// answers), so it runs on a thread of its own, one start for all callers,
// and each caller waits for it a bounded time only. The last device that
// uses it stops it, so that the next one starts it afresh.
#pragma once

#include <string>

namespace platform::sound {

// Takes a use of the started subsystem, starting it where no one does. A
// start under way is waited for until 2 s after it began: false when it
// failed or has not answered by then, with what went wrong in `failure`. A
// later call finds out whether it has answered since; a failed start is
// made again.
bool AcquireAudio(std::string &failure);
// Gives a use back; the last one stops the subsystem.
void ReleaseAudio();

}  // namespace platform::sound
