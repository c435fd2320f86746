// The QEL IP Configurator: finds the maker's devices on the local network and edits their
// network settings.
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <cstdio>
#include <cstdlib>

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
    if (!displayAvailable()) {
        std::fprintf(stderr, "qel-ip-configurator: no display available (set DISPLAY or WAYLAND_DISPLAY)\n");
        return 2;
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("QEL IP Configurator"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
