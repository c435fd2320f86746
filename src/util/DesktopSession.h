// What a desktop program needs from the session that starts it: whether a display can be
// reached at all, and a request to end (the session ends, Ctrl+C in the shell that started it)
// turned into an ordinary call on the event loop, so that the program can close its main
// window as the user would and save what it saves on closing.
#pragma once

#include <functional>

namespace qel::util {

// True when a platform is named (QT_QPA_PLATFORM) or a display is set (DISPLAY,
// WAYLAND_DISPLAY); Qt aborts when no platform plugin can start, so check this first.
[[nodiscard]] bool DisplayAvailable();

// Runs onEnd on the event loop of the running application for each SIGTERM, SIGINT or SIGHUP.
// Call it once, after the application object exists.
void OnEndSignals(std::function<void()> onEnd);

} // namespace qel::util
