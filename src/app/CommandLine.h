// The configurator's command line: scans once and prints the devices, or changes one device's
// settings, with the same components, sequencer and rules as the window and no widget at all (it
// runs on a QCoreApplication, so no display is needed).
//
// Exit codes: 0 success; 1 the device did not acknowledge, was not found, showed other settings
// when verified, or the write was declined; 2 a usage error or an invalid value (nothing sent);
// 3 a network error (nothing could be sent).
#pragma once

#include <QStringList>

#include <iosfwd>

namespace qel::app {

enum TCommandLineExit : int {
    ExitSuccess = 0,
    ExitNotDone = 1,
    ExitUsage = 2,
    ExitNetwork = 3,
};

// Runs the command line given by the arguments after the program name: results go to `out`,
// messages to `err`, the confirmation is read from `in`. Needs a QCoreApplication (or a
// QApplication) and runs its event loop until done.
[[nodiscard]] int RunCommandLine(const QStringList &arguments, std::ostream &out, std::ostream &err,
                                 std::istream &in);

} // namespace qel::app
