/*
 * Reads the command line in two passes and checks the new setting values before anything is sent.
 * The first pass finds help, version and the language anywhere on the line. The second takes each
 * option with its value, sets the action and collects settings, stopping at the first wrong option
 * with a language key and the argument. CheckSettings tests each given value in the device's code
 * page, and ApplySettings copies the given values into a device record. IsCommandLine decides from
 * the raw arguments whether the command line runs at all.
 */
#include "app/CommandLineOptions.h"

#include "app/DeviceText.h"
#include "app/SettingsRules.h"

#include <cstring>

namespace qel::app {

namespace {

using TAction = TCommandLineOptions::TAction;

// Options that set one of the new settings, and whether --set is needed for them.
std::optional<QString> *settingOf(TCommandLineOptions &o, const QString &name)
{
    // Returns the field for one of the six text settings, or null for any other option. --dhcp and
    // --static are handled separately because they set a bool.
    if (name == QLatin1String("--ip"))
        return &o.Ip;
    if (name == QLatin1String("--mask"))
        return &o.Mask;
    if (name == QLatin1String("--gateway"))
        return &o.Gateway;
    if (name == QLatin1String("--dns"))
        return &o.Dns;
    if (name == QLatin1String("--name"))
        return &o.Name;
    if (name == QLatin1String("--comment"))
        return &o.Comment;
    return nullptr;
}

bool takesValue(const QString &name)
{
    // Each option listed here takes the next argument or an "=value". --language is among them, so
    // its value is consumed and never read as an option.
    static const char *const withValue[] = {"--format", "--interface", "--language", "--set", "--ip",
                                            "--mask",   "--gateway",   "--dns",      "--name", "--comment"};
    for (const char *o : withValue)
        if (name == QLatin1String(o))
            return true;
    return false;
}

TCommandLineError setAction(TCommandLineOptions &o, TAction action, const QString &name)
{
    // Repeating the same action is allowed. A second, different action is a TwoActions error
    // naming the later option.
    if (o.Action != TAction::None && o.Action != action)
        return {"TwoActions", name};
    o.Action = action;
    return {};
}

// The value in the device's code page, or nothing when the code page cannot hold it.
std::optional<std::string> deviceText(const QString &value)
{
    // Converts to the device's code page and back. Any difference means a character was lost, and
    // the value is refused.
    std::string bytes = WideToDevice(value);
    if (DeviceToWide(bytes) != value)
        return std::nullopt;
    return bytes;
}

bool hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool isAddress(std::string_view text)
{
    // Besides the IP syntax check, ';', ',' and line breaks are refused; ',' separates the two
    // servers of --dns.
    return IsValidIpText(text) && text.find_first_of(";,\r\n") == std::string_view::npos;
}

} // namespace

std::vector<TSettingError> CheckSettings(const TCommandLineOptions &o)
{
    std::vector<TSettingError> errors;
    // Each given value must convert without loss and pass its rule, or it is reported once under
    // its key. Every setting is checked, so all errors are shown together.
    auto check = [&errors](const std::optional<QString> &value, const char *key, auto valid) {
        if (!value)
            return;
        const std::optional<std::string> bytes = deviceText(*value);
        if (!bytes || !valid(*bytes))
            errors.push_back({key, *value});
    };
    check(o.Ip, "InvalidIp", isAddress);
    check(o.Mask, "InvalidMask", isAddress);
    check(o.Gateway, "InvalidGateway", isAddress);
    // Both parts from SplitDns must pass the address test.
    check(o.Dns, "InvalidDns", [](const std::string &dns) {
        const auto [first, second] = SplitDns(dns);
        return isAddress(first) && isAddress(second);
    });
    check(o.Name, "InvalidName", [](const std::string &name) { return IsValidHostName(name); });
    check(o.Comment, "InvalidComment", [](const std::string &comment) { return !hasLineBreak(comment); });
    return errors;
}

void ApplySettings(const TCommandLineOptions &o, TDeviceInfo &d)
{
    // Only options that were given change the record.
    if (o.Static)
        d.IsStatic = *o.Static;
    auto apply = [](const std::optional<QString> &value, std::string &field) {
        if (value)
            field = WideToDevice(*value);
    };
    apply(o.Ip, d.Ip);
    apply(o.Mask, d.Mask);
    apply(o.Gateway, d.Gateway);
    // DNS is stored in the form JoinDns builds from the two parts, not as it was typed.
    if (o.Dns) {
        const auto [first, second] = SplitDns(WideToDevice(*o.Dns));
        d.Dns = JoinDns(first, second);
    }
    apply(o.Name, d.HostName);
    apply(o.Comment, d.Comment);
}

bool IsCommandLine(int argc, const char *const *argv)
{
    // Starts at 1 to skip the program name, and skips null entries. "prog -style fusion" stays a
    // window run, while "prog --scan" and "prog -h" are command lines.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (std::strncmp(argv[i], "--", 2) == 0 || std::strcmp(argv[i], "-h") == 0))
            return true;
    return false;
}

TCommandLineError ParseCommandLine(const QStringList &arguments, TCommandLineOptions &o)
{
    // Help and version win over everything else on the line, usage errors included; the
    // language is known before any message is shown, wherever it stands.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            o.Action = TAction::Help;
        else if (a == QLatin1String("--version") && o.Action != TAction::Help)
            o.Action = TAction::Version;
        // "--language=cs" yields "cs", because mid(11) skips the 11 characters of "--language=";
        // "--language cs" takes the next argument. Only cs and en set an id here (1029 and 1033);
        // the second pass reports any other value.
        const QString language = a.startsWith(QLatin1String("--language="))        ? a.mid(11)
                                 : a == QLatin1String("--language") && i + 1 < arguments.size() ? arguments[i + 1]
                                                                                              : QString();
        if (language == QLatin1String("cs"))
            o.LanguageId = 1029;
        else if (language == QLatin1String("en"))
            o.LanguageId = 1033;
    }
    // When help or version was found, the second pass still takes values and checks the language
    // but skips every action option.
    const bool informational = o.Action != TAction::None;
    bool addressGiven = false;
    bool setOnlyGiven = false;
    QString setOnlyName;
    QString scanOnlyName;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> value;
        // Splits at the first '=', so "--comment=a=b" gives the comment "a=b".
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            value = name.mid(name.indexOf(QLatin1Char('=')) + 1);
            name = name.left(name.indexOf(QLatin1Char('=')));
        }
        if (takesValue(name)) {
            if (!value) {
                // "--format --yes" lacks the format; a value that begins with "--" is given as
                // --option=value.
                if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--")))
                    return {"MissingValue", name};
                value = arguments[++i];
            }
        } else if (value) {
            // An "=value" on an option that takes none, such as "--yes=1", is an error.
            return {"UnexpectedValue", name};
        }

        if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("--version"))
            continue;
        if (name == QLatin1String("--language")) {
            // The value is always present here because takesValue lists --language.
            if (*value != QLatin1String("cs") && *value != QLatin1String("en"))
                return {"BadLanguage", *value};
            continue;
        }
        // In a help or version run, every other option is skipped once its value has been taken,
        // unknown options included. The value and language errors above still stop the run.
        if (informational)
            continue;
        if (name == QLatin1String("--scan")) {
            if (TCommandLineError e = setAction(o, TAction::Scan, name); !e.Key.empty())
                return e;
        } else if (name == QLatin1String("--set")) {
            if (TCommandLineError e = setAction(o, TAction::Set, name); !e.Key.empty())
                return e;
            // An empty value, as in "--set=", counts as a missing MAC.
            if (value->isEmpty())
                return {"MissingValue", name};
            o.Mac = *value;
        } else if (name == QLatin1String("--format")) {
            const std::optional<TExportFormat> format = ExportFormatByName(value->toStdString());
            if (!format)
                return {"BadFormat", *value};
            o.Format = *format;
            // Remembered so that --format together with --set can be refused after all options
            // have been read.
            scanOnlyName = name;
        } else if (name == QLatin1String("--interface")) {
            if (value->isEmpty())
                return {"MissingValue", name};
            o.Interface = *value;
        } else if (name == QLatin1String("--dhcp") || name == QLatin1String("--static")) {
            const bool isStatic = name == QLatin1String("--static");
            // --dhcp and --static together are refused; repeating the same one is accepted.
            if (o.Static && *o.Static != isStatic)
                return {"DhcpAndStatic", name};
            o.Static = isStatic;
            setOnlyGiven = true;
            setOnlyName = name;
        } else if (std::optional<QString> *setting = settingOf(o, name)) {
            *setting = *value;
            setOnlyGiven = true;
            setOnlyName = name;
            // Records whether ip, mask or gateway (not dns) was given, for the DHCP check at the
            // end.
            addressGiven = addressGiven || setting == &o.Ip || setting == &o.Mask || setting == &o.Gateway;
        } else if (name == QLatin1String("--yes")) {
            o.Yes = true;
        } else if (name == QLatin1String("--verify")) {
            o.Verify = true;
        } else {
            // The argument is reported as written, including any "=value".
            return {"UnknownOption", arguments[i]};
        }
    }
    if (informational)
        return {};

    switch (o.Action) {
    case TAction::None:
        return {"NoAction", {}};
    // --scan refuses the set-only options, --yes and --verify. The first set-only option named is
    // the last one read.
    case TAction::Scan:
        if (setOnlyGiven)
            return {"OnlyWithSet", setOnlyName};
        if (o.Yes || o.Verify)
            return {"OnlyWithSet", o.Yes ? QStringLiteral("--yes") : QStringLiteral("--verify")};
        break;
    case TAction::Set:
        // --set refuses --format and needs at least one setting or mode.
        if (!scanOnlyName.isEmpty())
            return {"OnlyWithScan", scanOnlyName};
        if (!setOnlyGiven)
            return {"NothingToSet", {}};
        // With DHCP the device takes its address from the network; an address given beside it
        // would be stored but never used, which is more likely a mistake than a wish.
        if (addressGiven && o.Static && !*o.Static)
            return {"AddressWithDhcp", {}};
        break;
    default:
        break;
    }
    return {};
}

} // namespace qel::app
