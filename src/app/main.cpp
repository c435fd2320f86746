// The QEL IP Configurator: finds the maker's devices on the local network and edits their
// network settings.
#include "app/ApplicationWindows.h"
#include "app/CommandLine.h"
#include "app/CommandLineOptions.h"
#include "app/frmMain.h"
#include "util/Component.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Qt aborts when no platform plugin can start; say so plainly instead.
bool displayAvailable()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

// A request to end the program (the session ends, Ctrl+C in the shell that started it) closes
// the main window as the user would, so that what it saves on closing is saved.
int g_signalPipe[2] = {-1, -1};

void onEndSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void closeOnEndSignals(QPointer<QWidget> &window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [&window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        if (window)
            window->close();
        else
            QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
} // namespace

int main(int argc, char **argv)
{
    // The command line needs no display: it runs on a core application.
    if (qel::app::IsCommandLine(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("QEL IP Configurator"));
        return qel::app::RunCommandLine(QCoreApplication::arguments().mid(1), std::cout, std::cerr, std::cin);
    }
    if (!displayAvailable()) {
        std::fprintf(stderr, "qel-ip-configurator: no display available (set DISPLAY or WAYLAND_DISPLAY)\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QEL IP Configurator"));
    QPointer<QWidget> mainWindow;
    closeOnEndSignals(mainWindow);
    // The application owns every window; the language engine walks from here when it
    // translates them all.
    qel::util::TComponent application(nullptr, "Application");
    const qel::app::TApplicationWindows windows = qel::app::CreateApplicationWindows(application);
    qel::app::TfrmMain *frmMain = windows.frmMain;
    mainWindow = frmMain;
    // The program ends with its main window, whatever other windows are open: exit, unlike quit,
    // does not ask the other windows first (the terminal window refuses to close).
    QObject::connect(frmMain, &qel::app::TfrmMain::closed, &app, [] { QCoreApplication::exit(0); });
    frmMain->show();
    const int result = app.exec();
    application.DestroyComponents();
    return result;
}
