// Waiting in real time while the main thread's event loop runs: the UDP listener hands datagrams
// over through it, and the configurator's timers and windows live on it.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <unistd.h>

namespace qel::test {

// Runs the event loop until `done` holds or `ms` of real time have passed; returns `done()`.
// pauseUs: the sleep between rounds of the loop.
inline bool WaitUntil(const std::function<bool()> &done, int ms = 3000, int pauseUs = 1000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ::usleep(static_cast<useconds_t>(pauseUs));
    }
    return true;
}

// Runs the event loop for `ms` of real time (to show that nothing more arrives).
inline void Settle(int ms)
{
    (void)WaitUntil([] { return false; }, ms);
}

} // namespace qel::test
