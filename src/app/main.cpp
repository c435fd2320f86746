// The QEL IP Configurator: finds the maker's devices on the local network and edits their
// network settings.
#include "app/ApplicationWindows.h"
#include "app/CommandLine.h"
#include "app/CommandLineOptions.h"
#include "app/frmMain.h"
#include "util/Component.h"
#include "util/DesktopSession.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <iostream>

int main(int argc, char **argv)
{
    // The command line needs no display: it runs on a core application.
    if (qel::app::IsCommandLine(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("QEL IP Configurator"));
        return qel::app::RunCommandLine(QCoreApplication::arguments().mid(1), std::cout, std::cerr, std::cin);
    }
    if (!qel::util::DisplayAvailable()) {
        std::fprintf(stderr, "qel-ip-configurator: no display available (set DISPLAY or WAYLAND_DISPLAY)\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QEL IP Configurator"));
    QPointer<QWidget> mainWindow;
    // A request to end the program closes the main window as the user would, so that what it
    // saves on closing is saved.
    qel::util::OnEndSignals([&mainWindow] {
        if (mainWindow)
            mainWindow->close();
        else
            QCoreApplication::exit(0);
    });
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
