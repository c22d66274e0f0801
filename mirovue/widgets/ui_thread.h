// The way onto the UI thread for the program's other threads.
#pragma once

#include <functional>

using UiThreadPost = std::function<void(std::function<void()>)>;

// The returned function runs a call on the UI thread, from its event loop
// (modal loops included), after what was handed over before it; any thread
// may use it. Called on the UI thread once the toolkit has started: the
// first call sets up the event loop's watch.
UiThreadPost UiThreadPoster();
