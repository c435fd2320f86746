/*
 * Turns the arguments after the program name into a TQelTerminalOptions in one pass. Options are
 * matched as they come, everything else is collected as positional, and the first bad option stops
 * the pass with Error set. A help or version request skips the checks on positionals; otherwise
 * the first positional is the port and an optional second one the configuration. QelTerminalUsage
 * holds the matching --help text.
 */
#include "QelTerminalOptions.h"

namespace qel::qelterminal {

TQelTerminalOptions ParseQelTerminalArguments(const QStringList &arguments)
{
    TQelTerminalOptions options;
    QStringList positional;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone "-" and everything after "--" are positional, so a port name that starts with a
        // dash can still be given after "--".
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            positional.push_back(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            options.Help = true;
        } else if (argument == QLatin1String("-V") || argument == QLatin1String("--version")) {
            options.Version = true;
        } else if (argument == QLatin1String("--log")) {
            // --log as the last argument has no value to take; the pass stops here and later
            // arguments are not read.
            if (i + 1 >= arguments.size()) {
                options.Error = QStringLiteral("The option --log needs a file name");
                return options;
            }
            options.LogFile = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--log="))) {
            // mid(6) drops the six characters of "--log="; "--log=" with nothing after it is
            // accepted and leaves LogFile empty.
            options.LogFile = argument.mid(6);
        } else {
            // An unknown option stops the pass even when --help came before it, so such a line
            // never reaches the help check below.
            options.Error = QStringLiteral("Unknown option: %1").arg(argument);
            return options;
        }
    }
    // Help and version need no port.
    if (options.Help || options.Version)
        return options;
    // An empty first positional, as in qel-terminal "", counts as no port at all.
    if (positional.isEmpty() || positional.front().isEmpty()) {
        options.Error = QStringLiteral("No port given");
        return options;
    }
    if (positional.size() > 2) {
        // With "a b c" the message names "c", the first positional that cannot be used.
        options.Error = QStringLiteral("Too many arguments: %1").arg(positional.at(2));
        return options;
    }
    options.Port = positional.front();
    // Config stays empty when only the port is given, and OpenPort then leaves the transport's
    // configuration as it is.
    if (positional.size() == 2)
        options.Config = positional.at(1);
    return options;
}

QString QelTerminalUsage()
{
    return QStringLiteral(
        "Usage: qel-terminal [--log FILE] PORT [CONFIG]\n"
        "\n"
        "Opens a port and shows a terminal window: what arrives appears in the output area, the\n"
        "line below it (or the hex line) sends, with or without a carriage return.\n"
        "\n"
        "PORT is a port name:\n"
        "  /dev/ttyUSB0          a serial port (any serial device or pseudo-terminal)\n"
        "  tcp://HOST:PORT       connect to a TCP server, e.g. tcp://192.168.1.20:502\n"
        "  tcp://PORT            listen on a TCP port and talk to every client that connects\n"
        "  SERIAL                a USB HID-to-SMBus bridge, by its serial string\n"
        "\n"
        "CONFIG is the port's configuration text, as its transport reads it. For a serial port:\n"
        "  *,115200,8,1,None    port, baud rate, data bits, stop bits (1, 1.5, 2), parity (None,\n"
        "                       Odd, Even, Mark, Space); \"*\" keeps PORT, an item left out keeps\n"
        "                       its value (19200, 8, 1, None at first)\n"
        "\n"
        "Options:\n"
        "  --log FILE     copy everything the terminal shows to FILE\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n"
        "\n"
        "Exit status: 0 when the window is closed (or on SIGTERM, SIGINT, SIGHUP), 1 when the port\n"
        "cannot be opened, 2 for a wrong command line or no display.\n");
}

} // namespace qel::qelterminal
