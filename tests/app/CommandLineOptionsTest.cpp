// The command line's options and the checks of new settings, before anything is sent.
#include "app/CommandLineOptions.h"

#include <gtest/gtest.h>

using namespace qel::app;
using TAction = TCommandLineOptions::TAction;

namespace {

// Turns a braced list of UTF-8 C strings into a QStringList in the same order, so each table row
// can spell its arguments as literals; an empty list gives an empty QStringList, which the first
// usage case expects to fail with NoAction.
QStringList Args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out << QString::fromUtf8(a);
    return out;
}

} // namespace

// Each row gives the arguments, the error key ParseCommandLine must return and the argument that
// error names. The argument is empty where no single option is to blame. For example,
// AddressWithDhcp names nothing whichever option came first, while TwoActions and DhcpAndStatic
// name the later of the two clashing options.
TEST(CommandLineOptionsTest, UsageErrorsNameTheirMessageAndArgument)
{
    // Format values are matched case-sensitively: "json" passes later but "CSV" is BadFormat. A
    // following option such as "--yes" is not taken as a value, so "--format --yes" is
    // MissingValue on "--format".
    const struct
    {
        std::initializer_list<const char *> args;
        const char *key;
        const char *argument;
    } cases[] = {
        {{}, "NoAction", ""},
        {{"--yes"}, "NoAction", ""},
        {{"--bogus"}, "UnknownOption", "--bogus"},
        {{"--scan", "-x"}, "UnknownOption", "-x"},
        {{"--scan", "extra"}, "UnknownOption", "extra"},
        {{"--scan", "--format"}, "MissingValue", "--format"},
        {{"--scan", "--format", "--yes"}, "MissingValue", "--format"},
        {{"--scan", "--format", "yaml"}, "BadFormat", "yaml"},
        {{"--scan", "--format=CSV"}, "BadFormat", "CSV"},
        {{"--scan", "--scan=1"}, "UnexpectedValue", "--scan"},
        {{"--scan", "--interface="}, "MissingValue", "--interface"},
        {{"--scan", "--language", "de"}, "BadLanguage", "de"},
        {{"--scan", "--set", "m"}, "TwoActions", "--set"},
        {{"--set", "m", "--scan"}, "TwoActions", "--scan"},
        {{"--set"}, "MissingValue", "--set"},
        {{"--set="}, "MissingValue", "--set"},
        {{"--set", "m"}, "NothingToSet", ""},
        {{"--set", "m", "--yes", "--verify"}, "NothingToSet", ""},
        {{"--set", "m", "--dhcp", "--static"}, "DhcpAndStatic", "--static"},
        {{"--set", "m", "--static", "--dhcp"}, "DhcpAndStatic", "--dhcp"},
        {{"--set", "m", "--dhcp", "--ip", "1.2.3.4"}, "AddressWithDhcp", ""},
        {{"--set", "m", "--gateway", "1.2.3.4", "--dhcp"}, "AddressWithDhcp", ""},
        {{"--set", "m", "--name", "x", "--format", "json"}, "OnlyWithScan", "--format"},
        {{"--scan", "--comment", "c"}, "OnlyWithSet", "--comment"},
        {{"--scan", "--dhcp"}, "OnlyWithSet", "--dhcp"},
        {{"--scan", "--yes"}, "OnlyWithSet", "--yes"},
        {{"--scan", "--verify"}, "OnlyWithSet", "--verify"},
    };
    // A fresh TCommandLineOptions per row keeps one case's partly filled fields from leaking into
    // the next; the joined arguments are printed so a failing row can be identified.
    for (const auto &c : cases) {
        TCommandLineOptions o;
        const QStringList args = Args(c.args);
        const TCommandLineError e = ParseCommandLine(args, o);
        EXPECT_EQ(e.Key, c.key) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(e.Argument, QString::fromUtf8(c.argument)) << args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CommandLineOptionsTest, ValidLinesGiveTheirOptions)
{
    TCommandLineOptions scan;
    // Options may come in any order, so "--scan" last still selects the scan action, and both
    // "--format=json" and "--interface eth1" forms are read. LanguageId stays 0 when no
    // "--language" is given.
    ASSERT_EQ(ParseCommandLine(Args({"--format=json", "--interface", "eth1", "--scan"}), scan).Key, "");
    EXPECT_EQ(scan.Action, TAction::Scan);
    EXPECT_EQ(scan.Format, TExportFormat::Json);
    EXPECT_EQ(scan.Interface, QStringLiteral("eth1"));
    EXPECT_EQ(scan.LanguageId, 0);

    TCommandLineOptions plain;
    ASSERT_EQ(ParseCommandLine(Args({"--scan"}), plain).Key, "");
    // Without "--format" the table format is used and the interface stays empty.
    EXPECT_EQ(plain.Format, TExportFormat::Table);
    EXPECT_TRUE(plain.Interface.isEmpty());

    TCommandLineOptions set;
    // A separate empty argument after "--gateway" is taken as its value rather than as missing.
    // The "=" form lets "--comment" carry a value that itself starts with dashes. "--language cs"
    // maps to 1029.
    ASSERT_EQ(ParseCommandLine(Args({"--set", "02:51:45:00:00:01", "--static", "--ip", "10.0.0.2", "--mask=255.0.0.0",
                                     "--gateway", "", "--dns", "1.1.1.1,8.8.8.8", "--name", "n", "--comment=--dash",
                                     "--yes", "--verify", "--language", "cs"}),
                               set)
                  .Key,
              "");
    EXPECT_EQ(set.Action, TAction::Set);
    EXPECT_EQ(set.Mac, QStringLiteral("02:51:45:00:00:01"));
    EXPECT_EQ(set.Static, std::optional<bool>(true));
    EXPECT_EQ(set.Ip, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(set.Mask, QStringLiteral("255.0.0.0"));
    // Gateway is optional, so "given but empty" (clear it) stays distinct from "not given" (keep
    // it).
    ASSERT_TRUE(set.Gateway.has_value());
    EXPECT_TRUE(set.Gateway->isEmpty()) << "an empty value clears the gateway";
    EXPECT_EQ(set.Dns, QStringLiteral("1.1.1.1,8.8.8.8"));
    EXPECT_EQ(set.Name, QStringLiteral("n"));
    EXPECT_EQ(set.Comment, QStringLiteral("--dash"));
    EXPECT_TRUE(set.Yes);
    EXPECT_TRUE(set.Verify);
    EXPECT_EQ(set.LanguageId, 1029);

    TCommandLineOptions dhcp;
    // Repeating "--dhcp" is accepted rather than reported as DhcpAndStatic, and leaves Static
    // false. Options not named stay unset: the optionals stay nullopt and the flags stay false.
    ASSERT_EQ(ParseCommandLine(Args({"--set", "m", "--dhcp", "--dhcp", "--dns", "1.1.1.1"}), dhcp).Key, "");
    EXPECT_EQ(dhcp.Static, std::optional<bool>(false));
    EXPECT_FALSE(dhcp.Ip.has_value());
    EXPECT_FALSE(dhcp.Yes);
    EXPECT_FALSE(dhcp.Verify);
    EXPECT_FALSE(dhcp.Name.has_value());
}

// Help, version and language are honoured regardless of position or other errors. "--bogus --help"
// gives Help with no error. Help beats version in either order. A scan followed by "--version"
// becomes Version.
TEST(CommandLineOptionsTest, HelpVersionAndLanguageWinWhereverTheyStand)
{
    const struct
    {
        std::initializer_list<const char *> args;
        TAction action;
        int language;
        const char *error;
    } cases[] = {
        {{"--bogus", "--help"}, TAction::Help, 0, ""},
        {{"-h"}, TAction::Help, 0, ""},
        {{"--version", "--help"}, TAction::Help, 0, ""},
        {{"--help", "--version"}, TAction::Help, 0, ""},
        {{"--scan", "--version"}, TAction::Version, 0, ""},
        {{"--help", "--language", "en"}, TAction::Help, 1033, ""},
        {{"--help", "--language", "xx"}, TAction::Help, 0, "BadLanguage"},
        {{"--bogus", "--language=cs"}, TAction::None, 1029, "UnknownOption"},
        {{"--scan", "--format", "x", "--language", "en"}, TAction::Scan, 1033, "BadFormat"},
    };
    for (const auto &c : cases) {
        TCommandLineOptions o;
        const QStringList args = Args(c.args);
        EXPECT_EQ(ParseCommandLine(args, o).Key, c.error) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(o.Action, c.action) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(o.LanguageId, c.language) << args.join(QLatin1Char(' ')).toStdString();
    }
}

// IsCommandLine decides from argv alone whether the program runs as a command line. argv[0] is
// skipped. Single-dash options such as "-platform offscreen" or "-style=fusion" do not count. Any
// argument starting with "--", including a bare "--", or "-h" does count, even after those
// single-dash options.
TEST(CommandLineOptionsTest, CommandLineStartsWithADoubleDashOrHelp)
{
    const struct
    {
        std::initializer_list<const char *> argv;
        bool cli;
    } cases[] = {
        {{"prog"}, false},
        {{"prog", "-platform", "offscreen"}, false},
        {{"prog", "-style=fusion"}, false},
        {{"prog", "--scan"}, true},
        {{"prog", "-platform", "offscreen", "--version"}, true},
        {{"prog", "-h"}, true},
        {{"prog", "--"}, true},
    };
    for (const auto &c : cases) {
        // Copying into a vector gives a contiguous array for argv.data(), with argc taken from its
        // size.
        std::vector<const char *> argv(c.argv);
        EXPECT_EQ(IsCommandLine(static_cast<int>(argv.size()), argv.data()), c.cli) << argv.back();
    }
}

// Each value is passed as "--set m --option=value", and the parse is asserted to succeed so that
// every expected error comes from CheckSettings alone. The rows show the limits: at most two
// comma-separated DNS servers, either of which may be empty; names of up to 63 letters, digits or
// hyphens; comments with no CR or LF, limited to characters the device's code page holds.
TEST(CommandLineOptionsTest, EveryInvalidSettingIsNamedWithTheDialogsRulesAndTheTextsLimits)
{
    struct Case
    {
        const char *option;
        QString value;
        const char *key; // empty: valid
    };
    const std::vector<Case> cases = {
        {"--ip", QStringLiteral("192.168.1.10"), ""},
        {"--ip", QString(), ""},
        {"--ip", QStringLiteral("1.2.3.4x"), ""},
        {"--ip", QStringLiteral("1.2.3.4.5"), ""},
        {"--ip", QStringLiteral("-0.1.2.3"), ""},
        {"--ip", QStringLiteral("192.168.1"), "InvalidIp"},
        {"--ip", QStringLiteral("256.1.1.1"), "InvalidIp"},
        {"--ip", QStringLiteral(" 1.1.1.1"), "InvalidIp"},
        {"--ip", QStringLiteral("1.1.1.1;2"), "InvalidIp"},
        {"--ip", QStringLiteral("1.1.1.1,2.2.2.2"), "InvalidIp"},
        {"--ip", QStringLiteral("1.1.1.1\r"), "InvalidIp"},
        {"--mask", QStringLiteral("255.255.255.0"), ""},
        {"--mask", QStringLiteral("255.255.255"), "InvalidMask"},
        {"--mask", QStringLiteral("255.255.0.0\nIP=DHCP"), "InvalidMask"},
        {"--gateway", QStringLiteral("10.0.0.1"), ""},
        {"--gateway", QStringLiteral("gw"), "InvalidGateway"},
        {"--dns", QStringLiteral("8.8.8.8"), ""},
        {"--dns", QStringLiteral("8.8.8.8,1.1.1.1"), ""},
        {"--dns", QStringLiteral(",1.1.1.1"), ""},
        {"--dns", QStringLiteral("8.8.8.8,"), ""},
        {"--dns", QStringLiteral("8.8.8.8,1.1.1.1,9.9.9.9"), "InvalidDns"},
        {"--dns", QStringLiteral("8.8.8,1.1.1.1"), "InvalidDns"},
        {"--dns", QStringLiteral("8.8.8.8,1.1.1"), "InvalidDns"},
        {"--dns", QStringLiteral("8.8.8.8;1.1.1.1"), "InvalidDns"},
        {"--name", QStringLiteral("abc-XYZ-09"), ""},
        {"--name", QString(), ""},
        {"--name", QString(63, QLatin1Char('n')), ""},
        {"--name", QString(64, QLatin1Char('n')), "InvalidName"},
        {"--name", QStringLiteral("a b"), "InvalidName"},
        {"--name", QStringLiteral("a.b"), "InvalidName"},
        {"--name", QStringLiteral("a_b"), "InvalidName"},
        {"--name", QStringLiteral("kůň"), "InvalidName"},
        {"--comment", QStringLiteral("anything; at, all \"quoted\""), ""},
        {"--comment", QStringLiteral("café"), ""},
        {"--comment", QStringLiteral("line\rbreak"), "InvalidComment"},
        {"--comment", QStringLiteral("line\nbreak"), "InvalidComment"},
        {"--comment", QStringLiteral("kůň"), "InvalidComment"},
        {"--comment", QStringLiteral("\u65e5\u672c"), "InvalidComment"},
    };
    for (const Case &c : cases) {
        TCommandLineOptions o;
        ASSERT_EQ(ParseCommandLine({QStringLiteral("--set"), QStringLiteral("m"), QLatin1String(c.option) + QLatin1Char('=') + c.value}, o).Key, "")
            << c.option;
        const std::vector<TSettingError> errors = CheckSettings(o);
        const std::string what = std::string(c.option) + " '" + c.value.toStdString() + "'";
        // An empty key marks a valid row; testing the first character is enough to tell.
        if (!*c.key) {
            EXPECT_TRUE(errors.empty()) << what;
            continue;
        }
        // An invalid row must give exactly one error, and its Value must echo the rejected text
        // unchanged, so a message can quote it back.
        ASSERT_EQ(errors.size(), 1u) << what;
        EXPECT_EQ(errors[0].Key, c.key) << what;
        EXPECT_EQ(errors[0].Value, c.value) << what;
    }
    // All of them at once: each one is named, in the order of the fields.
    TCommandLineOptions all;
    // Fields are set directly here, bypassing the parser and leaving Action unset, so
    // CheckSettings is shown to check whatever settings are present. The six bad values must come
    // back in field order: ip, mask, gateway, dns, name, comment.
    all.Ip = QStringLiteral("1");
    all.Mask = QStringLiteral("2");
    all.Gateway = QStringLiteral("3");
    all.Dns = QStringLiteral("4");
    all.Name = QStringLiteral("5 5");
    all.Comment = QStringLiteral("6\n6");
    std::vector<std::string> keys;
    for (const TSettingError &e : CheckSettings(all))
        keys.push_back(e.Key);
    EXPECT_EQ(keys, (std::vector<std::string>{"InvalidIp", "InvalidMask", "InvalidGateway", "InvalidDns", "InvalidName",
                                              "InvalidComment"}));
}

TEST(CommandLineOptionsTest, AppliedSettingsChangeOnlyWhatWasGiven)
{
    // Stored settings of a DHCP device; each case copies it and checks that ApplySettings writes
    // only the options that hold a value.
    TDeviceInfo device;
    device.Mac = "02:00:00:00:00:01";
    device.IsStatic = false;
    device.Ip = "10.0.0.5";
    device.Mask = "255.0.0.0";
    device.Gateway = "10.0.0.1";
    device.Dns = "10.0.0.1";
    device.HostName = "old";
    device.Comment = "kept";

    TDeviceInfo a = device;
    TCommandLineOptions o;
    o.Static = true;
    o.Ip = QStringLiteral("10.0.0.9");
    o.Dns = QStringLiteral("8.8.8.8,");
    o.Name = QString();
    ApplySettings(o, a);
    EXPECT_TRUE(a.IsStatic);
    EXPECT_EQ(a.Ip, "10.0.0.9");
    EXPECT_EQ(a.Mask, "255.0.0.0");
    EXPECT_EQ(a.Gateway, "10.0.0.1");
    EXPECT_EQ(a.Dns, "8.8.8.8") << "a lone DNS server is stored without its comma";
    EXPECT_EQ(a.HostName, "") << "an empty value clears";
    EXPECT_EQ(a.Comment, "kept");
    EXPECT_EQ(a.Mac, device.Mac);

    TDeviceInfo b = device;
    b.IsStatic = true;
    TCommandLineOptions comment;
    comment.Comment = QStringLiteral("café ;,");
    comment.Dns = QStringLiteral(",1.1.1.1");
    ApplySettings(comment, b);
    EXPECT_TRUE(b.IsStatic) << "the mode stays unless given";
    EXPECT_EQ(b.Comment, "caf\xE9 ;,") << "in the device's code page (1252 here)";
    EXPECT_EQ(b.Dns, "1.1.1.1");

    TDeviceInfo c = device;
    c.IsStatic = true;
    TCommandLineOptions dhcp;
    dhcp.Static = false;
    // Switching to DHCP only clears IsStatic; the stored address fields are left as they were.
    ApplySettings(dhcp, c);
    EXPECT_FALSE(c.IsStatic);
    EXPECT_EQ(c.Ip, "10.0.0.5") << "the address stays stored with DHCP";
}
