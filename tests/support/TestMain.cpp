// Entry point of every test executable: a Qt application object for the whole run, the offscreen
// platform, and a settings store in a temporary folder of this process's own so that parallel
// tests never see each other's settings.
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#ifdef QEL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TestApplication app(argc, argv);
    QTemporaryDir settings;
    if (settings.isValid())
        ::setenv("QEL_SETTINGS_DIR", settings.path().toLocal8Bit().constData(), 1);
    return RUN_ALL_TESTS();
}
