// The qel-terminal executable as a shell or a desktop session runs it: its help and version, its
// exit codes for a wrong command line and for ports that cannot be opened, each kind of port
// (TCP client and server, a pseudo-terminal as a serial port, the stand-in bridge) showing what
// arrives, and a normal end on the session's request while a peer is connected.
#include "EventLoopWait.h"
#include "LoopbackPeers.h"

#include <QFile>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

using qel::test::TFd;

namespace {

constexpr int kPatienceMs = 60000; // the machine may be loaded

struct TRun
{
    int exitCode = -1;
    bool ended = false;
    QString out, err;
};

// The bridges the program sees: none (no bridge library: every name that is not a TCP one is a
// serial port), or the stand-in library's one bridge "STANDIN01" whose slave echoes.
enum class TBridges { None, StandIn, StandInFailingToOpen };

QProcessEnvironment environment(const QString &settings, TBridges bridges = TBridges::None)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QEL_SETTINGS_DIR"), settings);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), settings); // else Qt warns on stderr
    if (bridges == TBridges::None) {
        env.insert(QStringLiteral("QEL_HIDSMBUS_LIBRARY"),
                   settings + QStringLiteral("/no-bridge-library.so"));
        return env;
    }
    env.insert(QStringLiteral("QEL_HIDSMBUS_LIBRARY"), QStringLiteral(QEL_BRIDGE_LIBRARY));
    env.insert(QStringLiteral("HIDSMBUS_STANDIN_DEVICES"), QStringLiteral("STANDIN01"));
    env.insert(QStringLiteral("HIDSMBUS_STANDIN_SLAVE"), QStringLiteral("echo"));
    env.insert(QStringLiteral("HIDSMBUS_STANDIN_FAIL"),
               bridges == TBridges::StandInFailingToOpen ? QStringLiteral("open") : QString());
    return env;
}

// Runs the program to its end.
TRun run(const QStringList &arguments, TBridges bridges = TBridges::None)
{
    QTemporaryDir dir;
    QProcess program;
    program.setProcessEnvironment(environment(dir.path(), bridges));
    program.start(QStringLiteral(QEL_TERMINAL_PATH), arguments);
    TRun result;
    if (!program.waitForStarted(kPatienceMs))
        return result;
    result.ended = program.waitForFinished(kPatienceMs);
    if (!result.ended) {
        program.kill();
        program.waitForFinished(10000);
    }
    result.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    result.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(program.readAllStandardError());
    return result;
}

// Reads the log file until it holds `text` or the program has ended; gives what it read.
QByteArray waitForLog(const QString &path, const QByteArray &text, const QProcess &program)
{
    QByteArray log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline && !log.contains(text) &&
           program.state() == QProcess::Running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            log = file.readAll();
    }
    return log;
}

// Asks the running program to end with `signal`; true when it ended normally with code 0.
::testing::AssertionResult endsWithZero(QProcess &program, int signal)
{
    if (::kill(static_cast<pid_t>(program.processId()), signal) != 0)
        return ::testing::AssertionFailure() << "cannot signal the program";
    if (!program.waitForFinished(kPatienceMs)) {
        program.kill();
        program.waitForFinished(10000);
        return ::testing::AssertionFailure() << "still running after the request to end";
    }
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return ::testing::AssertionFailure()
               << "exit status " << program.exitStatus() << ", code " << program.exitCode() << ": "
               << program.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(QelTerminalProgram, HelpAndVersionPrintAndEndWithZero)
{
    const TRun help = run({QStringLiteral("--help")});
    ASSERT_TRUE(help.ended);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: qel-terminal [--log FILE] PORT [CONFIG]"))) << help.out.toStdString();
    for (const char *word : {"tcp://HOST:PORT", "tcp://PORT", "/dev/ttyUSB0", "--log FILE", "--version"})
        EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word;
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const TRun version = run({QStringLiteral("--version")});
    ASSERT_TRUE(version.ended);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("qel-terminal 1.3.0.0\n"));
}

TEST(QelTerminalProgram, AWrongCommandLineEndsWithTwoAndPointsToTheHelp)
{
    const QStringList lines[] = {{}, {QStringLiteral("--bogus"), QStringLiteral("tcp://1")},
                                 {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                 {QStringLiteral("--log")}};
    for (const QStringList &arguments : lines) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const TRun r = run(arguments);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("qel-terminal: "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Try 'qel-terminal --help'")));
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(QelTerminalProgram, WithoutADisplayItEndsWithTwoAndSaysSo)
{
    QTemporaryDir dir;
    QProcessEnvironment env = environment(dir.path());
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QEL_TERMINAL_PATH), {QStringLiteral("tcp://127.0.0.1:1")});
    ASSERT_TRUE(program.waitForStarted(kPatienceMs));
    ASSERT_TRUE(program.waitForFinished(kPatienceMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()),
              QStringLiteral("qel-terminal: no display available (set DISPLAY or WAYLAND_DISPLAY)\n"));
}

TEST(QelTerminalProgram, APortThatCannotBeOpenedEndsWithOneAndSaysWhy)
{
    uint16_t taken = 0;
    TFd holder = qel::test::ListenOnLoopback(taken);
    ASSERT_NE(taken, 0);
    const uint16_t closed = qel::test::UnusedLoopbackPort();
    struct Case
    {
        QString port;
        TBridges bridges;
        QString reason;
    } cases[] = {
        {QStringLiteral("/dev/qel-terminal-no-such-device"), TBridges::None, QStringLiteral("No such file")},
        {QStringLiteral("tcp://%1").arg(taken), TBridges::None, QStringLiteral("listen")},
        {QStringLiteral("tcp://127.0.0.1:%1").arg(closed), TBridges::None, QStringLiteral("refused")},
        {QStringLiteral("QEL-7"), TBridges::None, QStringLiteral("reserved")},
        // A bare name that is neither a device nor an attached bridge's serial string.
        {QStringLiteral("0BADB1D6E"), TBridges::StandIn,
         QStringLiteral("no attached USB bridge has that serial string")},
        {QStringLiteral("0BADB1D6E"), TBridges::None,
         QStringLiteral("USB bridges were not looked for: cannot load")},
        // An attached bridge that refuses to open says so in its own words.
        {QStringLiteral("STANDIN01"), TBridges::StandInFailingToOpen,
         QStringLiteral("Cannot open \"STANDIN01\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port.toStdString() + " bridges " + std::to_string(static_cast<int>(c.bridges)));
        const TRun r = run({c.port}, c.bridges);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.exitCode, 1);
        // The offscreen platform may say something of its own before.
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.back().startsWith(QStringLiteral("qel-terminal: cannot open ") + c.port + QStringLiteral(": ")))
            << r.err.toStdString();
        EXPECT_TRUE(lines.back().contains(c.reason, Qt::CaseInsensitive)) << r.err.toStdString();
    }
}

TEST(QelTerminalProgram, EndsWithZeroWhenTheSessionAsksWithAPeerConnected)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        const uint16_t port = qel::test::UnusedLoopbackPort();
        ASSERT_NE(port, 0);
        QProcess program;
        program.setProcessEnvironment(environment(dir.path()));
        program.start(QStringLiteral(QEL_TERMINAL_PATH),
                      {QStringLiteral("tcp://%1").arg(port), QStringLiteral("--log"), dir.filePath(QStringLiteral("t.log"))});
        ASSERT_TRUE(program.waitForStarted(kPatienceMs));
        // It listens once the window is up; a client that gets in knows the program runs.
        TFd client;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (!(client = qel::test::ConnectToLoopback(port)).valid() && std::chrono::steady_clock::now() < deadline &&
               program.state() == QProcess::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(client.valid()) << program.readAllStandardError().toStdString();
        ASSERT_TRUE(client.WriteAll("bye\n"));
        // What the window shows reaches the log: the program has taken the line in.
        QByteArray log;
        while (std::chrono::steady_clock::now() < deadline && !log.contains("+ bye<#0A>")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QFile file(dir.filePath(QStringLiteral("t.log")));
            if (file.open(QIODevice::ReadOnly))
                log = file.readAll();
        }
        EXPECT_TRUE(log.contains("+ bye<#0A>")) << log.toStdString();

        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        const bool ended = program.waitForFinished(kPatienceMs);
        if (!ended) {
            program.kill();
            program.waitForFinished(10000);
        }
        ASSERT_TRUE(ended) << "still running after the request to end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // The connection was closed with the program.
        std::string rest;
        EXPECT_TRUE(qel::test::WaitUntil([&] { return !client.Drain(rest); }, 10000));
    }
}

TEST(QelTerminalProgram, OpensEachKindOfPortAndShowsWhatThePeerSends)
{
    uint16_t port = 0;
    TFd listener = qel::test::ListenOnLoopback(port);
    ASSERT_NE(port, 0);
    qel::test::TPtyPair pty = qel::test::TPtyPair::Open();
    ASSERT_TRUE(pty.master.valid());
    TFd server;
    struct Case
    {
        QStringList arguments;
        TBridges bridges;
        // The other end once the port stands (none for the bridge, whose slave only answers).
        std::function<const TFd *()> peer;
    } cases[] = {
        {{QStringLiteral("tcp://127.0.0.1:%1").arg(port)},
         TBridges::None,
         [&]() -> const TFd * {
             qel::test::WaitUntil([&] { return (server = qel::test::AcceptNow(listener)).valid(); },
                                  kPatienceMs);
             return &server;
         }},
        {{QString::fromStdString(pty.slavePath), QStringLiteral("*,115200")},
         TBridges::None,
         [&] { return &pty.master; }},
        {{QStringLiteral("STANDIN01")}, TBridges::StandIn, [] { return nullptr; }},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.arguments.front().toStdString());
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("t.log"));
        QProcess program;
        program.setProcessEnvironment(environment(dir.path(), c.bridges));
        program.start(QStringLiteral(QEL_TERMINAL_PATH),
                      QStringList{QStringLiteral("--log"), logPath} + c.arguments);
        ASSERT_TRUE(program.waitForStarted(kPatienceMs));
        const QByteArray connected = "Connected: " + c.arguments.front().toLocal8Bit();
        QByteArray log = waitForLog(logPath, connected, program);
        ASSERT_TRUE(log.contains(connected))
            << log.toStdString() << program.readAllStandardError().toStdString();
        if (const TFd *peer = c.peer()) {
            ASSERT_TRUE(peer->valid());
            ASSERT_TRUE(peer->WriteAll("from the peer\n"));
            log = waitForLog(logPath, "+ from the peer<#0A>", program);
            EXPECT_TRUE(log.contains("+ from the peer<#0A>")) << log.toStdString();
        }
        EXPECT_TRUE(endsWithZero(program, SIGTERM));
    }
}
