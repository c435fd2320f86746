// qel-terminal: a terminal on any port the maker's devices speak through: a serial port, a TCP
// server or client, a USB HID-to-SMBus bridge.
#include "QelTerminalOptions.h"
#include "TfrmQelTerminal.h"

#include "appinfo/VQelAppInfo.h"
#include "util/Component.h"
#include "util/DesktopSession.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

#include <cstdio>

namespace {

// Prefixes every message with the program name and writes it to stderr in the local 8-bit
// encoding.
void printError(const QString &text)
{
    std::fprintf(stderr, "qel-terminal: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    const qel::qelterminal::TQelTerminalOptions options = qel::qelterminal::ParseQelTerminalArguments(arguments);
    // Argument errors are checked before --help, so a bad command line exits with 2 even when it
    // also asks for help.
    if (!options.Error.isEmpty()) {
        printError(options.Error);
        std::fprintf(stderr, "Try 'qel-terminal --help' for more information.\n");
        return 2;
    }
    if (options.Help) {
        std::fputs(qel::qelterminal::QelTerminalUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // Only a core application is built here, so --version works without a display.
    if (options.Version) {
        QCoreApplication app(argc, argv);
        const qel::appinfo::VQelAppInfo info;
        std::printf("qel-terminal %s\n", info.GetVersionText().c_str());
        return 0;
    }
    // Checked before the QApplication is built, so a missing display ends the program with code 2
    // and a message.
    if (!qel::util::DisplayAvailable()) {
        printError(QStringLiteral("no display available (set DISPLAY or WAYLAND_DISPLAY)"));
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QEL Terminal"));
    // The QPointer goes null if the window is deleted; the end handler then stops the event loop
    // directly.
    QPointer<QWidget> mainWindow;
    // A request to end the program closes the window as the user would.
    qel::util::OnEndSignals([&mainWindow] {
        if (mainWindow)
            mainWindow->close();
        else
            QCoreApplication::exit(0);
    });
    qel::util::TComponent application(nullptr, "Application");
    auto *window = new qel::qelterminal::TfrmQelTerminal(&application);
    mainWindow = window;
    const QString port = options.Port;
    // Handles a connection that fails later; exit(1) makes app.exec() return 1.
    window->OnOpenFailed = [port](const QString &reason) {
        printError(QStringLiteral("cannot open %1: %2").arg(port, reason));
        QCoreApplication::exit(1);
    };
    if (!options.LogFile.isEmpty())
        window->SetLogFile(options.LogFile);
    QString error;
    // An immediate failure returns 1 without entering the event loop, after destroying the
    // components the application owns.
    if (!window->OpenPort(options.Port.toStdString(), options.Config.toStdString(), error)) {
        printError(QStringLiteral("cannot open %1: %2").arg(port, error));
        application.DestroyComponents();
        return 1;
    }
    QObject::connect(window, &qel::qelterminal::TfrmQelTerminal::closed, &app, [] { QCoreApplication::exit(0); });
    window->show();
    const int result = app.exec();
    // The window belongs to the application component, so this destroys it after the loop ends.
    application.DestroyComponents();
    return result;
}
