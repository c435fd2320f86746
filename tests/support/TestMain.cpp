// Entry point of every test executable: a Qt application object for the whole run, the offscreen
// platform, and a settings store in a temporary folder of this process's own so that parallel
// tests never see each other's settings.
#include <QTemporaryDir>
#include <QThreadPool>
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
    // Qt's pooled threads (the offscreen platform's image drawing): one, kept for the whole run.
    // Qt hands its pool's queue between pooled threads under its own locks, which thread checkers
    // cannot see; with one pooled thread there is no such hand-over, and our code stays checked.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    QTemporaryDir settings;
    if (settings.isValid())
        ::setenv("QEL_SETTINGS_DIR", settings.path().toLocal8Bit().constData(), 1);
    return RUN_ALL_TESTS();
}
