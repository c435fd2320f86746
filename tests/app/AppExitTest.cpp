// The real executable ends when its main window closes, whatever other windows are open: started
// offscreen with the Debug terminal shown (as a user who left Debug ticked starts it), asked to
// end as a desktop session asks (which closes the main window), it exits with code 0 and leaves
// what it saves on closing in the settings store and the terminal's log file.
#include "app/ConfiguratorSettings.h"
#include "util/SettingsStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using qel::app::TConfiguratorSettings;

namespace {

bool waitFor(const std::function<bool()> &done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST(AppExit, ClosingTheMainWindowEndsTheProgramWithTheTerminalShownOrNot)
{
    for (const int debug : {1, 0}) {
        SCOPED_TRACE(debug ? "terminal shown" : "terminal hidden");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString settings = dir.filePath(QStringLiteral("settings"));
        const QString log = dir.filePath(QStringLiteral("terminal.log"));
        qel::util::TSettingsStore store(settings);
        ASSERT_TRUE(store.WriteInteger(TConfiguratorSettings::kKey, TConfiguratorSettings::kDebug, debug));
        ASSERT_TRUE(store.WriteString(TConfiguratorSettings::kKey, TConfiguratorSettings::kTerminalLog, log.toStdString()));

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QEL_SETTINGS_DIR"), settings);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(QEL_CONFIGURATOR_PATH), {});
        ASSERT_TRUE(app.waitForStarted(30000));
        // The terminal opens its log while the main window is made, after the program listens
        // for the request to end.
        ASSERT_TRUE(waitFor([&] { return QFile::exists(log); }, std::chrono::seconds(60)));
        ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGTERM), 0);
        const bool ended = app.waitForFinished(60000);
        if (!ended) {
            app.kill();
            app.waitForFinished(10000);
        }
        ASSERT_TRUE(ended) << "the program kept running after its main window closed";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);

        // Closing saved the window and the Debug switch; the log holds its opening mark.
        EXPECT_FALSE(store.ReadString(TConfiguratorSettings::kKey, TConfiguratorSettings::kWindowGeometry).empty());
        EXPECT_EQ(store.ReadInteger(TConfiguratorSettings::kKey, TConfiguratorSettings::kDebug, -1), debug);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("\r\n\r\n"));
    }
}
