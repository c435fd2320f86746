// The QEL IP Configurator: finds the maker's devices on the local network and edits their
// network settings.
#include "app/ApplicationWindows.h"
#include "app/CommandLine.h"
#include "app/CommandLineOptions.h"
#include "app/frmMain.h"
#include "util/Component.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>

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
    // The application owns every window; the language engine walks from here when it
    // translates them all.
    qel::util::TComponent application(nullptr, "Application");
    const qel::app::TApplicationWindows windows = qel::app::CreateApplicationWindows(application);
    qel::app::TfrmMain *frmMain = windows.frmMain;
    // The terminal may still be open: the program ends with its main window.
    QObject::connect(frmMain, &qel::app::TfrmMain::closed, &app, &QApplication::quit);
    frmMain->show();
    const int result = app.exec();
    application.DestroyComponents();
    return result;
}
