// qel-terminal's command line read into its options: the port and its configuration text, the
// log file in both spellings, help and version, and the lines it refuses with their reasons.
#include "QelTerminalOptions.h"

#include <gtest/gtest.h>

#include <string>

using qel::qelterminal::ParseQelTerminalArguments;
using qel::qelterminal::TQelTerminalOptions;

namespace {

// Builds a label for a case's trace by wrapping each argument in brackets, e.g. {"--log", "s.log"}
// gives "[--log] [s.log]"; an empty list and a single empty argument both give "[]".
std::string Shown(const QStringList &arguments)
{
    return "[" + arguments.join(QStringLiteral("] [")).toStdString() + "]";
}

// Each case lists the arguments, then the expected Port, Config and LogFile, where {} means the
// field must stay empty. Together they show that --log takes its file name either as the next
// argument or after "=", and that options may come before or after the port.
TEST(QelTerminalOptions, ALineThatCanBeUsedGivesPortConfigAndLogFile)
{
    struct Case
    {
        QStringList arguments;
        QString port, config, logFile;
    } cases[] = {
        {{QStringLiteral("tcp://5000")}, QStringLiteral("tcp://5000"), {}, {}},
        {{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("*,115200,8,1,None")},
         QStringLiteral("/dev/ttyUSB0"),
         QStringLiteral("*,115200,8,1,None"),
         {}},
        {{QStringLiteral("--log"), QStringLiteral("s.log"), QStringLiteral("COM3")},
         QStringLiteral("COM3"),
         {},
         QStringLiteral("s.log")},
        {{QStringLiteral("--log=s.log"), QStringLiteral("COM3")},
         QStringLiteral("COM3"),
         {},
         QStringLiteral("s.log")},
        // Options may follow the port.
        {{QStringLiteral("COM3"), QStringLiteral("--log"), QStringLiteral("s.log"), QStringLiteral("*,9600")},
         QStringLiteral("COM3"),
         QStringLiteral("*,9600"),
         QStringLiteral("s.log")},
        // After "--" and as "-" alone, a dash begins a port name.
        {{QStringLiteral("--"), QStringLiteral("-odd"), QStringLiteral("--log")},
         QStringLiteral("-odd"),
         QStringLiteral("--log"),
         {}},
        {{QStringLiteral("-")}, QStringLiteral("-"), {}, {}},
    };
    // Every usable line must leave Error empty and both Help and Version false, besides giving the
    // three fields.
    for (const Case &c : cases) {
        // All cases run inside one test, so the trace names the argument list of whichever case
        // fails.
        SCOPED_TRACE(Shown(c.arguments));
        const TQelTerminalOptions o = ParseQelTerminalArguments(c.arguments);
        EXPECT_EQ(o.Error, QString());
        EXPECT_FALSE(o.Help);
        EXPECT_FALSE(o.Version);
        EXPECT_EQ(o.Port, c.port);
        EXPECT_EQ(o.Config, c.config);
        EXPECT_EQ(o.LogFile, c.logFile);
    }
}

// The short forms -h and -V count the same as --help and --version. With either present, an empty
// port or three positional arguments raise no error.
TEST(QelTerminalOptions, HelpAndVersionNeedNoPort)
{
    struct Case
    {
        QStringList arguments;
        bool help, version;
    } cases[] = {
        {{QStringLiteral("--help")}, true, false},
        {{QStringLiteral("-h")}, true, false},
        {{QStringLiteral("--version")}, false, true},
        {{QStringLiteral("-V")}, false, true},
        // Neither a missing nor a surplus port matters beside them.
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("-h")}, true, false},
        {{QStringLiteral(""), QStringLiteral("-V")}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Shown(c.arguments));
        const TQelTerminalOptions o = ParseQelTerminalArguments(c.arguments);
        EXPECT_EQ(o.Error, QString());
        EXPECT_EQ(o.Help, c.help);
        EXPECT_EQ(o.Version, c.version);
    }
}

// Each expected message is compared whole, so any change to its wording breaks the case. An empty
// string counts as no port at all, and the surplus message names the third positional argument. A
// trailing --log with nothing after it is reported as needing a file name rather than being read
// as the configuration.
TEST(QelTerminalOptions, ALineThatCannotBeUsedSaysWhy)
{
    struct Case
    {
        QStringList arguments;
        QString error;
    } cases[] = {
        {{}, QStringLiteral("No port given")},
        {{QStringLiteral("")}, QStringLiteral("No port given")},
        {{QStringLiteral("--log"), QStringLiteral("s.log")}, QStringLiteral("No port given")},
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         QStringLiteral("Too many arguments: c")},
        {{QStringLiteral("COM3"), QStringLiteral("--log")},
         QStringLiteral("The option --log needs a file name")},
        {{QStringLiteral("--bogus"), QStringLiteral("COM3")}, QStringLiteral("Unknown option: --bogus")},
        // A wrong option is reported even beside --help.
        {{QStringLiteral("--help"), QStringLiteral("-x")}, QStringLiteral("Unknown option: -x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Shown(c.arguments));
        EXPECT_EQ(ParseQelTerminalArguments(c.arguments).Error, c.error);
    }
}

} // namespace
