// The command line of qel-terminal: qel-terminal [--log FILE] PORT [CONFIG], --help, --version.
#pragma once

#include <QString>
#include <QStringList>

namespace qel::qelterminal {

struct TQelTerminalOptions
{
    bool Help = false;
    bool Version = false;
    QString Port;
    QString Config;
    QString LogFile;
    // Why the line cannot be used; empty when it can.
    QString Error;
};

// Reads the arguments after the program name.
[[nodiscard]] TQelTerminalOptions ParseQelTerminalArguments(const QStringList &arguments);
// The text --help prints.
[[nodiscard]] QString QelTerminalUsage();

} // namespace qel::qelterminal
