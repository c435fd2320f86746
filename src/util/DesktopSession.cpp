/*
 * Turns end-of-session signals into a call on the Qt event loop. The handler writes one byte to a
 * socket pair, a QSocketNotifier on the read end wakes the loop, and the connected lambda reads
 * that byte and runs the callback. DisplayAvailable only reads environment variables.
 */
#include "util/DesktopSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::util {

namespace {

// The signal handler only writes a byte; the event loop reads it and runs the handler.
int g_signalPipe[2] = {-1, -1};

void onEndSignal(int)
{
    // write is one of the calls POSIX permits inside a signal handler; Qt calls are not.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool DisplayAvailable()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

void OnEndSignals(std::function<void()> onEnd)
{
    // Once the pair is open, later calls return at once; if socketpair fails, the signals keep
    // their default action.
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                     [onEnd = std::move(onEnd)] {
                         char byte = 0;
                         [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
                         onEnd();
                     });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace qel::util
