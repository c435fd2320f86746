// The options of the configurator's command line, read without any side effect so that every
// usage error is known before anything is sent. Messages are named by their language keys (the
// language to show them in may come later on the same line).
//
//   --scan [--format table|csv|json] [--interface IF]
//   --set MAC [--dhcp | --static] [--ip A] [--mask M] [--gateway G] [--dns A[,B]]
//             [--name N] [--comment C] [--yes] [--verify] [--interface IF]
//   --help, --version, --language cs|en
//
// A value follows its option as the next argument or after "=" (--format=json).
#pragma once

#include "app/DeviceExport.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace qel::app {

struct TCommandLineOptions
{
    enum class TAction { None, Help, Version, Scan, Set };

    TAction Action = TAction::None;
    TExportFormat Format = TExportFormat::Table;
    int LanguageId = 0; // 0: the user's default language
    QString Interface;
    QString Mac;
    std::optional<bool> Static; // --static: true, --dhcp: false
    std::optional<QString> Ip;
    std::optional<QString> Mask;
    std::optional<QString> Gateway;
    std::optional<QString> Dns;
    std::optional<QString> Name;
    std::optional<QString> Comment;
    bool Yes = false;
    bool Verify = false;
};

struct TCommandLineError
{
    std::string Key; // language key in section "CommandLine"; empty: no error
    QString Argument;
};

// Reads the arguments after the program name. On a usage error the options read so far are kept
// (the language among them) and the error names the message.
[[nodiscard]] TCommandLineError ParseCommandLine(const QStringList &arguments, TCommandLineOptions &options);

// One value the device would refuse or misread: the language key of the message and the value.
struct TSettingError
{
    std::string Key;
    QString Value;
};

// Checks every new setting with the settings dialog's rules, and also refuses what the
// configuration text would carry wrongly: a line break in any value (it would start a new line of
// the text), a ";" in an address (it would shift the fields after it), a third DNS server, and
// characters the device's code page cannot hold. Empty values pass, as in the dialog.
[[nodiscard]] std::vector<TSettingError> CheckSettings(const TCommandLineOptions &options);

// Puts the new settings into the device's record; what was not given stays.
void ApplySettings(const TCommandLineOptions &options, TDeviceInfo &device);

// True when the program was started for its command line rather than its window: an argument
// begins with "--" or is "-h". (Qt's own window options begin with a single "-".)
[[nodiscard]] bool IsCommandLine(int argc, const char *const *argv);

} // namespace qel::app
