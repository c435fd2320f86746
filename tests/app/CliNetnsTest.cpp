// The command line end to end: the real executable (and, where a test must skip the 19 s before
// a rescan, the same code in this process) against the device simulator inside the namespace
// harness. Run only by tests/netns/run-in-netns.sh; QEL_CLI names the executable. The CTest
// entries start the simulator with different options and pick the tests that go with them:
//   CliScan.*, CliSet.*, CliVerify.*  --config-file data/cli-devices.cp1250
//   CliNoAck.*                        --devices 2 --drop-acks -1
//   CliInterface.*                    the same and --second-lan with two devices
//
// The configuration file holds the devices' texts in code page 1250, so the command line runs
// with a Czech user's locale: the texts then read as Czech letters.
#include "EventLoopWait.h"
#include "NetnsGuard.h"
#include "NetnsTestSupport.h"
#include "ShiftedClock.h"
#include "app/CommandLine.h"
#include "util/TextHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qel;
using qel::test::Env;
using qel::test::Settle;
using qel::test::SimLog;
using qel::test::WaitUntil;

namespace {

// AddGlobalTestEnvironment takes ownership of the guard and runs its SetUp before the first test.
// The constant exists only so that this registration happens during static initialisation.
const auto *const g_guard =
    ::testing::AddGlobalTestEnvironment(new test::NetnsGuard("QEL_CLI", "QEL_CLI must name the executable"));

// The outcome of one run of the executable. Out and Err are decoded as UTF-8, and Ms is the wall
// time from just before the start until the process ended.
struct TRun
{
    // Stays -1 when the process did not start within 10 s or did not finish within 60 s. It is -2
    // when the process did not exit normally, so a crash is never mistaken for exit code 0.
    int Exit = -1;
    QString Out;
    QString Err;
    double Ms = 0;
};

// Runs the executable with a Czech user's locale (the devices' code page 1250) unless `lang`
// says otherwise.
TRun Cli(const QStringList &arguments, const QByteArray &input = {}, const QString &lang = QStringLiteral("cs_CZ.UTF-8"),
         const QString &wrapper = {})
{
    QProcess p;
    // Starts from this process's own environment and changes only the locale and display
    // variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LANG alone picks the locale. LC_ALL and LC_MESSAGES are removed because either one would
    // take precedence over LANG and undo the Czech default.
    env.insert(QStringLiteral("LANG"), lang);
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    // Without any display variable the executable has no display to reach, so a run that passes
    // shows that the command line needs none.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    const QString cli = QString::fromStdString(Env("QEL_CLI"));
    // Taken before start(), so Ms includes the time the process needs to start.
    const auto start = std::chrono::steady_clock::now();
    if (wrapper.isEmpty()) {
        p.start(cli, arguments);
    } else {
        // The wrapper is split at blanks, so its own arguments cannot contain blanks. For example,
        // "unshare --net" runs "unshare" with "--net", then the executable, then the arguments.
        QStringList all = wrapper.split(QLatin1Char(' '));
        const QString program = all.takeFirst();
        p.start(program, all << cli << arguments);
    }
    TRun r;
    if (!p.waitForStarted(10000))
        return r;
    // Stdin is closed right after the input is written. With an empty input, a prompt therefore
    // reads end of file instead of waiting until the 60 s limit.
    p.write(input);
    p.closeWriteChannel();
    // A hung run is killed and reaped, and the result keeps Exit -1 and Ms 0.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Lets `<< r` on a gtest assertion print the exit code and both streams of a failed run.
std::ostream &operator<<(std::ostream &os, const TRun &r)
{
    return os << "exit " << r.Exit << "\n--- stdout ---\n"
              << r.Out.toStdString() << "--- stderr ---\n"
              << r.Err.toStdString();
}

// A CSV reader written apart from the writer: fields separated by commas, quoted fields with
// doubled quotes and line breaks inside, records ended by LF (or CR LF).
std::vector<QStringList> ReadCsv(const QString &text)
{
    // Each record is a list of fields. A text ending in LF yields no empty trailing record.
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    // quoted: inside a quoted section. wasQuoted: this field has already had a quoted section, so
    // another quote in it is plain text. For example, `a,"b ""c""",d` LF reads as a, then b "c"
    // (each doubled quote kept once), then d.
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside a quoted section adds one quote, and the index skips the
            // second one.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                // Commas, CR and LF inside quotes are kept as text, so a quoted field can span
                // lines.
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\n')) {
            record << field;
            records.push_back(record);
            record.clear();
            field.clear();
            wasQuoted = false;
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    // A last record without a final LF is still kept.
    if (!field.isEmpty() || !record.isEmpty())
        records.push_back(record << field);
    return records;
}

// The CSV header's column order, with mac first because the tests use column 0 as the device key.
// Sorted, it is also the exact key set that every JSON object must have.
const QStringList kKeys = {QStringLiteral("mac"),     QStringLiteral("address"), QStringLiteral("mode"),
                           QStringLiteral("ip"),      QStringLiteral("mask"),    QStringLiteral("gateway"),
                           QStringLiteral("dns"),     QStringLiteral("name"),    QStringLiteral("comment"),
                           QStringLiteral("product"), QStringLiteral("serial"),  QStringLiteral("firmware"),
                           QStringLiteral("hml"),     QStringLiteral("interface"), QStringLiteral("hints")};

// The three devices of data/cli-devices.cp1250 as the command line must show them.
std::map<QString, std::map<QString, QString>> ExpectedDevices()
{
    // Keyed by MAC in upper case, which is why no "mac" entry is inside. The interface is the
    // harness's host interface. Fields the device does not report are empty, for example the DHCP
    // device's ip, mask, gateway and dns.
    return {
        {QStringLiteral("02:51:45:C1:00:01"),
         {{QStringLiteral("address"), QStringLiteral("10.201.1.1")},
          {QStringLiteral("mode"), QStringLiteral("static")},
          {QStringLiteral("ip"), QStringLiteral("10.201.1.1")},
          {QStringLiteral("mask"), QStringLiteral("255.255.0.0")},
          {QStringLiteral("gateway"), QStringLiteral("10.201.0.1")},
          {QStringLiteral("dns"), QStringLiteral("10.201.0.1,8.8.8.8")},
          {QStringLiteral("name"), QStringLiteral("kuchyn")},
          {QStringLiteral("comment"), QStringLiteral("Příliš žluťoučký kůň, \"úpěl\"")},
          {QStringLiteral("product"), QStringLiteral("SULVOR")},
          {QStringLiteral("serial"), QStringLiteral("R9812345")},
          {QStringLiteral("firmware"), QStringLiteral("1.4.2")},
          {QStringLiteral("hml"), QStringLiteral("HML2")},
          {QStringLiteral("interface"), QString::fromStdString(Env("QEL_NETNS_HOST_IF"))},
          {QStringLiteral("hints"), QString()}}},
        {QStringLiteral("02:51:45:C1:00:02"),
         {{QStringLiteral("address"), QStringLiteral("10.201.1.2")},
          {QStringLiteral("mode"), QStringLiteral("DHCP")},
          {QStringLiteral("ip"), QString()},
          {QStringLiteral("mask"), QString()},
          {QStringLiteral("gateway"), QString()},
          {QStringLiteral("dns"), QString()},
          {QStringLiteral("name"), QStringLiteral("sklad-2")},
          {QStringLiteral("comment"), QStringLiteral("plain")},
          {QStringLiteral("product"), QStringLiteral("ORBEL")},
          {QStringLiteral("serial"), QStringLiteral("r9900002")},
          {QStringLiteral("firmware"), QStringLiteral("1.4.3")},
          {QStringLiteral("hml"), QStringLiteral("HML2")},
          {QStringLiteral("interface"), QString::fromStdString(Env("QEL_NETNS_HOST_IF"))},
          {QStringLiteral("hints"), QString()}}},
        {QStringLiteral("02:51:45:C1:00:03"),
         {{QStringLiteral("address"), QStringLiteral("10.201.1.3")},
          {QStringLiteral("mode"), QStringLiteral("static")},
          {QStringLiteral("ip"), QStringLiteral("10.201.1.3")},
          {QStringLiteral("mask"), QStringLiteral("255.255.0.0")},
          {QStringLiteral("gateway"), QStringLiteral("10.201.0.1")},
          {QStringLiteral("dns"), QString()},
          {QStringLiteral("name"), QString()},
          {QStringLiteral("comment"), QStringLiteral(" blank first, a \"quote\", a; semicolon")},
          {QStringLiteral("product"), QString()},
          {QStringLiteral("serial"), QStringLiteral("X0000003")},
          {QStringLiteral("firmware"), QStringLiteral("2.0")},
          {QStringLiteral("hml"), QStringLiteral("HML3")},
          {QStringLiteral("interface"), QString::fromStdString(Env("QEL_NETNS_HOST_IF"))},
          {QStringLiteral("hints"), QString()}}},
    };
}

// Returns the devices keyed by their "mac" value, with every other key as a text field. Values
// that are not JSON strings become empty texts. The error is set when the text is not a JSON
// array, and then the map is empty. It is also set for each object whose key set differs from
// kKeys, and parsing goes on in that case.
std::map<QString, std::map<QString, QString>> ParseJson(const QString &text, QString &error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    std::map<QString, std::map<QString, QString>> devices;
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        error = parseError.errorString();
        return devices;
    }
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        QStringList sorted = kKeys;
        sorted.sort();
        // QJsonObject returns its keys in sorted order, hence the sorted copy of kKeys. Both a
        // missing key and an extra key make a mismatch, and only the last mismatch is kept.
        if (o.keys() != sorted)
            error = QStringLiteral("keys: ") + o.keys().join(QLatin1Char(' '));
        std::map<QString, QString> fields;
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.key() != QLatin1String("mac"))
                fields[it.key()] = it.value().toString();
        // Objects sharing a MAC overwrite each other, so such a duplicate shows up as a device
        // missing from the comparison.
        devices[o.value(QLatin1String("mac")).toString()] = fields;
    }
    return devices;
}

// Shared by all five test groups. The simulator options each group needs come from the CTest
// entry, not from this fixture.
class CliOnTheWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::InPrivateNetworkNamespace());
        // Marking comes first so that the line counts each test checks start with that test. Tests
        // that run the executable several times mark again before each run.
        log.Mark();
    }
    [[nodiscard]] std::vector<std::string> Kind(const std::string &kind) const
    {
        // The blanks on both sides make "scan" match only the kind scan and not a longer word that
        // begins with it.
        return log.Lines(" kind=" + kind + " ");
    }
    SimLog log;
};

using CliScan = CliOnTheWire;
using CliSet = CliOnTheWire;
using CliNoAck = CliOnTheWire;
using CliInterface = CliOnTheWire;
using CliVerify = CliOnTheWire;

} // namespace

TEST_F(CliScan, JsonListsEveryDeviceWithStableKeysAfterTheWindowsRequests)
{
    const TRun r = Cli({QStringLiteral("--scan"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(r.Exit, 0) << r;
    QString error;
    const auto devices = ParseJson(r.Out, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString() << "\n" << r;
    // Comparing the whole maps checks every field of every device, and also that there are exactly
    // three devices.
    EXPECT_EQ(devices, ExpectedDevices()) << r;
    // The same requests as the window: the scan request twice, the probe four times, and one
    // found notice per device.
    EXPECT_EQ(Kind("scan").size(), 2u);
    EXPECT_EQ(Kind("probe").size(), 4u);
    EXPECT_EQ(log.Lines("note found-notice").size(), 3u);
    EXPECT_GT(r.Ms, 3700.0) << "a scan takes about 4 s";
}

TEST_F(CliScan, CsvReadsBackWithItsQuoting)
{
    // The `--format=csv` form is used here and the separate-value form in the JSON test, so both
    // spellings of the option are exercised.
    const TRun r = Cli({QStringLiteral("--scan"), QStringLiteral("--format=csv")});
    ASSERT_EQ(r.Exit, 0) << r;
    // Commas and quotes in a field are quoted, quotes doubled; a blank at the start keeps it.
    EXPECT_TRUE(r.Out.contains(QStringLiteral(",\"Příliš žluťoučký kůň, \"\"úpěl\"\"\","))) << r;
    EXPECT_TRUE(r.Out.contains(QStringLiteral(",\" blank first, a \"\"quote\"\", a; semicolon\","))) << r;
    EXPECT_TRUE(r.Out.contains(QStringLiteral(",\"10.201.0.1,8.8.8.8\","))) << r;
    const std::vector<QStringList> records = ReadCsv(r.Out);
    // One header record and one record per device.
    ASSERT_EQ(records.size(), 4u) << r;
    EXPECT_EQ(records[0], kKeys);
    std::map<QString, std::map<QString, QString>> devices;
    for (std::size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), kKeys.size()) << records[i].join(QLatin1Char('|')).toStdString();
        // Column 0 is the MAC and becomes the key; the other columns fill the same shape that
        // ExpectedDevices returns.
        for (qsizetype c = 1; c < kKeys.size(); ++c)
            devices[records[i][0]][kKeys[c]] = records[i][c];
    }
    EXPECT_EQ(devices, ExpectedDevices());
}

TEST_F(CliScan, TableIsAlignedWithHeadingsInTheUsersLanguage)
{
    // First with the user's Czech locale, then with --language en overriding that locale.
    for (const bool czech : {true, false}) {
        QStringList args = {QStringLiteral("--scan")};
        if (!czech)
            args << QStringLiteral("--language") << QStringLiteral("en");
        const TRun r = Cli(args);
        ASSERT_EQ(r.Exit, 0) << r;
        // SkipEmptyParts drops the empty piece after the final LF. The 4 lines are the heading and
        // three devices; the found-devices count goes to stderr.
        QStringList lines = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << r;
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("MAC "))) << r;
        EXPECT_TRUE(lines[0].contains(czech ? QStringLiteral("Komentář") : QStringLiteral("Comment"))) << r;
        EXPECT_TRUE(r.Err.contains(czech ? QStringLiteral("Nalezená zařízení: 3") : QStringLiteral("Devices found: 3")))
            << r;
        // Every column starts at the same character in every line: the address column (second)
        // and the column after the comment, whose texts differ most in length and letters.
        const qsizetype address = lines[1].indexOf(QStringLiteral("10.201.1."));
        // The product column is located by its heading; every device line must have, at that same
        // offset, a product name or blanks (the third device has no product).
        const qsizetype product = lines[0].indexOf(czech ? QStringLiteral("Výrobek") : QStringLiteral("Product"));
        // Greater than 0, because the MAC column comes before the address.
        ASSERT_GT(address, 0);
        EXPECT_EQ(lines[0].indexOf(czech ? QStringLiteral("Adresa") : QStringLiteral("Address")), address);
        for (const QString &line : lines.mid(1)) {
            EXPECT_EQ(line.indexOf(QStringLiteral("10.201.1.")), address) << line.toStdString();
            // Offsets count UTF-16 characters of the decoded output, so the Czech letters in the
            // comment column must be padded as characters, not as bytes.
            const QString rest = line.mid(product);
            EXPECT_TRUE(rest.startsWith(QStringLiteral("SULVOR")) || rest.startsWith(QStringLiteral("ORBEL")) ||
                        rest.startsWith(QStringLiteral("        ")))
                << line.toStdString();
        }
    }
}

TEST_F(CliScan, UsageErrorsSendNothing)
{
    struct Case
    {
        QStringList args;
        QString message;
    };
    // Each case must end with exit code 2, its message on stderr and nothing on stdout.
    const std::vector<Case> cases = {
        {{}, QStringLiteral("Nothing to do")},
        {{QStringLiteral("--scan"), QStringLiteral("--format"), QStringLiteral("xml")},
         QStringLiteral("Unknown output format: xml")},
        {{QStringLiteral("--scan"), QStringLiteral("--format")}, QStringLiteral("The option --format needs a value")},
        {{QStringLiteral("--scan"), QStringLiteral("--bogus")}, QStringLiteral("Unknown option: --bogus")},
        {{QStringLiteral("--scan"), QStringLiteral("--set"), QStringLiteral("02:51:45:C1:00:01")},
         QStringLiteral("cannot be combined")},
        {{QStringLiteral("--scan"), QStringLiteral("--name"), QStringLiteral("x")},
         QStringLiteral("The option --name is used with --set only")},
        {{QStringLiteral("--set"), QStringLiteral("02:51:45:C1:00:01")}, QStringLiteral("at least one setting")},
        {{QStringLiteral("--set"), QStringLiteral("02:51:45:C1:00:01"), QStringLiteral("--dhcp"), QStringLiteral("--static")},
         QStringLiteral("--dhcp and --static cannot be used together")},
        {{QStringLiteral("--set"), QStringLiteral("02:51:45:C1:00:01"), QStringLiteral("--dhcp"), QStringLiteral("--ip"),
          QStringLiteral("10.1.1.1")},
         QStringLiteral("cannot be used with --dhcp")},
        // A language it does not know leaves the user's own (Czech here).
        {{QStringLiteral("--scan"), QStringLiteral("--language"), QStringLiteral("de")},
         QStringLiteral("Neznámý jazyk: de (použijte cs nebo en)")},
    };
    for (const Case &c : cases) {
        QStringList args = c.args;
        // English is forced so that the messages compare in English, except in the case that sets
        // its own language: there the unknown language leaves Czech.
        if (!args.contains(QStringLiteral("--language")))
            args << QStringLiteral("--language") << QStringLiteral("en");
        const TRun r = Cli(args);
        EXPECT_EQ(r.Exit, 2) << args.join(QLatin1Char(' ')).toStdString() << "\n" << r;
        EXPECT_TRUE(r.Err.contains(c.message)) << args.join(QLatin1Char(' ')).toStdString() << "\n" << r;
        EXPECT_TRUE(r.Out.isEmpty()) << r;
    }
    // The same message in Czech, the language of the user's locale.
    const TRun cz = Cli({QStringLiteral("--scan"), QStringLiteral("--bogus")});
    EXPECT_EQ(cz.Exit, 2);
    EXPECT_TRUE(cz.Err.contains(QStringLiteral("Neznámá volba: --bogus"))) << cz;
    // Gives any datagram in flight time to reach the simulator's log before the check that nothing
    // arrived.
    Settle(200);
    EXPECT_TRUE(log.Lines(" recv ").empty()) << "nothing reached the devices";
}

TEST_F(CliScan, HelpAndVersionNeedNoNetworkAndNoDisplay)
{
    // An English locale, so the help text is English.
    const TRun help = Cli({QStringLiteral("--help")}, {}, QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(help.Exit, 0) << help;
    for (const char *option : {"--scan", "--format", "--set", "--dhcp", "--static", "--ip", "--mask", "--gateway",
                               "--dns", "--name", "--comment", "--yes", "--verify", "--interface", "--language"})
        EXPECT_TRUE(help.Out.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.Out.contains(QStringLiteral("3  network error"))) << help;
    // With the default Czech locale the short option gives the Czech usage text.
    const TRun cz = Cli({QStringLiteral("-h")});
    EXPECT_TRUE(cz.Out.startsWith(QStringLiteral("Použití: qel-ip-configurator"))) << cz;
    const TRun version = Cli({QStringLiteral("--version")});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Out, QStringLiteral("qel-ip-configurator 1.3.0.0\n"));
    Settle(200);
    EXPECT_TRUE(log.Lines(" recv ").empty());
}

TEST_F(CliScan, NoNetworkIsANetworkError)
{
    // In a network namespace of its own with nothing but a loopback that is down, no request can
    // leave.
    const TRun r = Cli({QStringLiteral("--scan"), QStringLiteral("--language"), QStringLiteral("en")}, {},
                       QStringLiteral("en_US.UTF-8"), QStringLiteral("unshare --net"));
    EXPECT_EQ(r.Exit, 3) << r;
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Network error: "))) << r;
    EXPECT_TRUE(r.Out.isEmpty()) << r;
    // An interface name that does not exist is also a network error (exit code 3), not a usage
    // error.
    const TRun unknown = Cli({QStringLiteral("--scan"), QStringLiteral("--interface"), QStringLiteral("nosuch0"),
                              QStringLiteral("--language"), QStringLiteral("en")});
    EXPECT_EQ(unknown.Exit, 3) << unknown;
    EXPECT_TRUE(unknown.Err.contains(QStringLiteral("No usable network interface nosuch0"))) << unknown;
    Settle(200);
    EXPECT_TRUE(log.Lines(" recv ").empty());
}

namespace {

// The bytes of a text in code page 1250, as the simulator logs them.
std::string Hex1250(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        // The few Czech letters the tests use, and ASCII.
        static const std::map<char16_t, char> czech = {{u'ý', '\xFD'}, {u'ř', '\xF8'}, {u'č', '\xE8'}};
        const auto it = czech.find(c.unicode());
        bytes += it != czech.end() ? it->second : static_cast<char>(c.unicode());
    }
    // Any blanks that BytesToHexText puts into its text are removed so the result can be compared
    // with the simulator's "hex" field.
    std::string hex = util::BytesToHexText(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return hex;
}

} // namespace

TEST_F(CliSet, ValidSettingsAreWrittenAcknowledgedAndShownByTheNextScan)
{
    // The MAC in lower case finds the device; the write carries the device's own product line.
    const TRun r = Cli({QStringLiteral("--set"), QStringLiteral("02:51:45:c1:00:02"), QStringLiteral("--static"),
                        QStringLiteral("--ip"), QStringLiteral("10.201.1.2"), QStringLiteral("--mask=255.255.0.0"),
                        QStringLiteral("--gateway"), QStringLiteral("10.201.0.1"), QStringLiteral("--dns"),
                        QStringLiteral("10.201.0.1,1.1.1.1"), QStringLiteral("--name"), QStringLiteral("new-name"),
                        QStringLiteral("--comment"), QStringLiteral("Nový; \"řád\", č. 2"), QStringLiteral("--yes"),
                        QStringLiteral("--language"), QStringLiteral("en")});
    ASSERT_EQ(r.Exit, 0) << r;
    EXPECT_TRUE(r.Err.contains(QStringLiteral("  Mode: DHCP -> static"))) << r;
    EXPECT_TRUE(r.Err.contains(QStringLiteral("  Name: sklad-2 -> new-name"))) << r;
    // Progress on stderr, in order: the scan, the change, the write, the acknowledgement.
    const QStringList steps = {QStringLiteral("Scanning the network..."), QStringLiteral("Device 02:51:45:C1:00:02 (10.201.1.2):"),
                               QStringLiteral("Writing the settings..."),
                               QStringLiteral("The device acknowledged the new settings")};
    // Each step is searched from where the previous one was found, so the steps must appear in
    // this order. Taking the maximum keeps `at` from going back to -1 after a missing step, so the
    // later steps are still checked.
    qsizetype at = 0;
    for (const QString &step : steps) {
        const qsizetype found = r.Err.indexOf(step, at);
        EXPECT_GE(found, at) << step.toStdString() << "\n" << r;
        at = std::max(at, found);
    }
    EXPECT_FALSE(r.Err.contains(QStringLiteral("Write these settings"))) << "--yes asks nothing";
    // Exactly one write datagram, even though the run also scanned.
    const auto writes = Kind("write");
    ASSERT_EQ(writes.size(), 1u);
    // The write goes to the broadcast address, not to the device's own IP.
    EXPECT_EQ(SimLog::Field(writes[0], "to"), "255.255.255.255");
    // The whole payload is compared: the "+PRODUCT=" line carries the device's own serial in lower
    // case and its firmware. All the text is in code page 1250, so the comparison goes through
    // Hex1250.
    EXPECT_EQ(SimLog::Field(writes[0], "hex"),
              Hex1250(QStringLiteral("+PRODUCT=02:51:45:C1:00:02;HML2;r9900002;1.4.3\rIP=static;10.201.1.2;"
                                     "255.255.0.0;10.201.0.1;10.201.0.1,1.1.1.1\rNAME=new-name\r"
                                     "COMMENT=Nový; \"řád\", č. 2\r")));
    EXPECT_EQ(log.Lines("note write mac=02:51:45:C1:00:02 devices=1").size(), 1u);

    // The simulated device took the settings: the next scan shows them.
    const TRun scan = Cli({QStringLiteral("--scan"), QStringLiteral("--format"), QStringLiteral("json")});
    QString error;
    const auto devices = ParseJson(scan.Out, error);
    ASSERT_TRUE(error.isEmpty()) << scan;
    // What the second scan must show: the first scan's devices, with this device changed in
    // exactly the fields the write set.
    auto expected = ExpectedDevices();
    auto &d = expected[QStringLiteral("02:51:45:C1:00:02")];
    d[QStringLiteral("mode")] = QStringLiteral("static");
    d[QStringLiteral("ip")] = QStringLiteral("10.201.1.2");
    d[QStringLiteral("mask")] = QStringLiteral("255.255.0.0");
    d[QStringLiteral("gateway")] = QStringLiteral("10.201.0.1");
    d[QStringLiteral("dns")] = QStringLiteral("10.201.0.1,1.1.1.1");
    d[QStringLiteral("name")] = QStringLiteral("new-name");
    d[QStringLiteral("comment")] = QStringLiteral("Nový; \"řád\", č. 2");
    EXPECT_EQ(devices, expected) << scan;
}

TEST_F(CliSet, EachInvalidValueIsNamedAndNothingIsSent)
{
    struct Case
    {
        const char *option;
        QString value;
        QString message;
    };
    const QString mac = QStringLiteral("02:51:45:C1:00:01");
    const std::vector<Case> cases = {
        {"--ip", QStringLiteral("10.201.1"), QStringLiteral("Invalid IP address: 10.201.1")},
        {"--ip", QStringLiteral("256.1.1.1"), QStringLiteral("Invalid IP address: 256.1.1.1")},
        {"--ip", QStringLiteral(" 10.1.1.1"), QStringLiteral("Invalid IP address:  10.1.1.1")},
        {"--mask", QStringLiteral("255.255.0.0;1.2.3.4"), QStringLiteral("Invalid mask: 255.255.0.0;1.2.3.4")},
        {"--gateway", QStringLiteral("gw"), QStringLiteral("Invalid default gateway: gw")},
        {"--dns", QStringLiteral("1.1.1.1,2.2.2.2,3.3.3.3"), QStringLiteral("Invalid DNS servers")},
        {"--dns", QStringLiteral("1.1.1.1,x"), QStringLiteral("Invalid DNS servers")},
        {"--name", QStringLiteral("with blank"), QStringLiteral("Invalid host name")},
        {"--name", QString(64, QLatin1Char('a')), QStringLiteral("Invalid host name")},
        {"--name", QStringLiteral("k\u00fchl"), QStringLiteral("Invalid host name")},
        {"--comment", QStringLiteral("two\rlines"), QStringLiteral("Invalid comment")},
        {"--comment", QStringLiteral("two\nlines"), QStringLiteral("Invalid comment")},
        {"--comment", QStringLiteral("\u65e5\u672c"), QStringLiteral("Invalid comment")},
    };
    for (const Case &c : cases) {
        const QStringList args = {QStringLiteral("--set"), mac, QLatin1String(c.option), c.value, QStringLiteral("--yes"),
                                  QStringLiteral("--language"), QStringLiteral("en")};
        const TRun r = Cli(args);
        EXPECT_EQ(r.Exit, 2) << c.option << " " << c.value.toStdString() << "\n" << r;
        EXPECT_TRUE(r.Err.contains(c.message)) << c.option << " " << c.value.toStdString() << "\n" << r;
    }
    // Several invalid values: each one is named.
    const TRun r = Cli({QStringLiteral("--set"), mac, QStringLiteral("--static"), QStringLiteral("--ip"),
                        QStringLiteral("1.2.3"), QStringLiteral("--name"), QStringLiteral("a_b"),
                        QStringLiteral("--language"), QStringLiteral("en")});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Invalid IP address: 1.2.3"))) << r;
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Invalid host name"))) << r;
    // The values the dialog accepts pass here too: empty ones, and what follows a fourth number.
    const TRun empty = Cli({QStringLiteral("--set"), QStringLiteral("02:51:45:C1:00:99"), QStringLiteral("--ip="),
                            QStringLiteral("--gateway"), QStringLiteral("1.2.3.4x"), QStringLiteral("--language"),
                            QStringLiteral("en"), QStringLiteral("--yes")});
    EXPECT_EQ(empty.Exit, 1) << empty;
    EXPECT_TRUE(empty.Err.contains(QStringLiteral("Device 02:51:45:C1:00:99 not found"))) << empty;
    Settle(200);
    EXPECT_TRUE(Kind("write").empty()) << "nothing was written";
    // One scan sends two scan requests, so two requests mean that only the last run reached the
    // network.
    EXPECT_EQ(Kind("scan").size(), 2u) << "only the last run, with valid values, scanned";
}

TEST_F(CliSet, TheUsersAnswerDecides)
{
    const QStringList args = {QStringLiteral("--set"), QStringLiteral("02:51:45:C1:00:03"), QStringLiteral("--name"),
                              QStringLiteral("asked")};
    // No, in Czech (the user's language), and no answer at all: nothing is written.
    for (const QByteArray &answer : {QByteArray("n\n"), QByteArray()}) {
        log.Mark();
        const TRun no = Cli(args, answer);
        EXPECT_EQ(no.Exit, 1) << no;
        EXPECT_TRUE(no.Err.contains(QStringLiteral("Zapsat toto nastavení do zařízení? [a/N]"))) << no;
        EXPECT_TRUE(no.Err.contains(QStringLiteral("Nic nebylo zapsáno"))) << no;
        Settle(200);
        EXPECT_TRUE(Kind("write").empty());
    }
    log.Mark();
    // "ano" is the Czech yes for the [a/N] prompt.
    const TRun yes = Cli(args, "ano\n");
    EXPECT_EQ(yes.Exit, 0) << yes;
    // Waits for the write to show up in the simulator's log before the payload is read from it.
    ASSERT_TRUE(log.WaitFor(" kind=write "));
    EXPECT_NE(SimLog::Field(Kind("write")[0], "hex").find(Hex1250(QStringLiteral("\rNAME=asked\r"))), std::string::npos);
    EXPECT_EQ(log.Lines("note write mac=02:51:45:C1:00:03 devices=2").size(), 1u);
}

TEST_F(CliNoAck, NoAcknowledgementFailsWithTheWindowsMessage)
{
    // The simulator for this group drops every acknowledgement, so both languages must fail after
    // sending exactly one write.
    for (const bool czech : {false, true}) {
        log.Mark();
        const TRun r = Cli({QStringLiteral("--set"), QStringLiteral("02:51:45:00:00:02"), QStringLiteral("--comment"),
                            QStringLiteral("never"), QStringLiteral("--yes"), QStringLiteral("--language"),
                            czech ? QStringLiteral("cs") : QStringLiteral("en")});
        EXPECT_EQ(r.Exit, 1) << r;
        EXPECT_TRUE(r.Err.contains(czech ? QStringLiteral("Nepodařilo se zapsat nastavení")
                                         : QStringLiteral("Failed to write settings")))
            << r;
        EXPECT_EQ(Kind("write").size(), 1u);
        EXPECT_EQ(log.Lines("note ack-dropped").size(), 1u);
        // For example, 4000 ms for the scan plus 3000 ms waiting for the acknowledgement, minus
        // 300 ms of slack, gives 6700 ms.
        EXPECT_GT(r.Ms, 4000.0 + 3000.0 - 300.0) << "a scan, then 3 s for the acknowledgement";
    }
}

TEST_F(CliInterface, OnlyTheNamedInterfaceCarriesTheRequests)
{
    const QString first = QString::fromStdString(Env("QEL_NETNS_HOST_IF"));
    const QString second = QString::fromStdString(Env("QEL_NETNS_HOST_IF2"));
    // The second host interface exists only when the harness was started with --second-lan.
    ASSERT_FALSE(second.isEmpty()) << "the harness runs this with --second-lan";
    // The simulator on the second LAN writes its own log.
    SimLog log2(Env("QEL_SIM_LOG2"));
    const QStringList lan1 = {QStringLiteral("02:51:45:C1:00:01"), QStringLiteral("02:51:45:C1:00:02"),
                              QStringLiteral("02:51:45:C1:00:03")};
    const QStringList lan2 = {QStringLiteral("02:51:45:00:00:65"), QStringLiteral("02:51:45:00:00:66")};
    // Three runs: the second interface only, the first interface only, and no interface, which
    // must reach both LANs.
    const struct
    {
        QString interface;
        QStringList macs;
        bool lan1Hears;
        bool lan2Hears;
    } cases[] = {
        {second, lan2, false, true},
        {first, lan1, true, false},
        {QString(), lan1 + lan2, true, true},
    };
    for (const auto &c : cases) {
        log.Mark();
        log2.Mark();
        QStringList args = {QStringLiteral("--scan"), QStringLiteral("--format"), QStringLiteral("csv")};
        if (!c.interface.isEmpty())
            args << QStringLiteral("--interface") << c.interface;
        const TRun r = Cli(args);
        ASSERT_EQ(r.Exit, 0) << r;
        QStringList macs;
        // The header record is skipped by its "mac" field, leaving one MAC per device found.
        for (const QStringList &record : ReadCsv(r.Out))
            if (record.first() != QLatin1String("mac"))
                macs << record.first();
        macs.sort();
        QStringList expected = c.macs;
        expected.sort();
        EXPECT_EQ(macs, expected) << c.interface.toStdString() << "\n" << r;
        // The scan requests and probes reach the named interface's LAN only, and every device
        // found gets its notice.
        Settle(200);
        // For each LAN, a LAN that hears the run gets a whole scan (two scan requests, four
        // probes) and a notice for each of its devices. A LAN that does not hear it receives
        // nothing at all.
        for (const auto &[sim, hears, devices] : {std::tuple{&log, c.lan1Hears, lan1}, std::tuple{&log2, c.lan2Hears, lan2}}) {
            const std::string what = c.interface.toStdString() + (sim == &log ? " lan1" : " lan2");
            EXPECT_EQ(sim->Lines(" kind=scan ").size(), hears ? 2u : 0u) << what;
            EXPECT_EQ(sim->Lines(" kind=probe ").size(), hears ? 4u : 0u) << what;
            if (!hears) {
                EXPECT_TRUE(sim->Lines(" recv ").empty()) << what;
            }
            for (const QString &mac : devices)
                EXPECT_EQ(sim->Lines("note found-notice mac=" + mac.toStdString()).empty(), !hears) << what << " " << mac.toStdString();
        }
    }
}

TEST_F(CliVerify, TheRescanAfterTheWriteShowsTheNewSettings)
{
    // Lives for the whole test, so the clock shift below applies while RunCommandLine runs.
    test::ShiftedClock clock;
    // Run in this process so that the 19 s before the rescan can be skipped: once the device has
    // acknowledged, the clock moves on.
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    // Fires every 10 ms but only while RunCommandLine processes Qt events; `skipped` being true
    // afterwards shows that it did.
    QTimer skip;
    bool skipped = false;
    QObject::connect(&skip, &QTimer::timeout, [&] {
        // Once the acknowledgement is reported on stderr, the clock jumps 19000 ms, exactly once.
        if (!skipped && err.str().find("acknowledged") != std::string::npos) {
            skipped = true;
            clock.Skip(19000);
        }
    });
    skip.start(10);
    const int exit = app::RunCommandLine({QStringLiteral("--set"), QStringLiteral("02:51:45:C1:00:01"),
                                          QStringLiteral("--name"), QStringLiteral("verified"), QStringLiteral("--yes"),
                                          QStringLiteral("--verify"), QStringLiteral("--language"), QStringLiteral("en")},
                                         out, err, in);
    EXPECT_EQ(exit, 0) << err.str();
    EXPECT_TRUE(skipped);
    EXPECT_NE(err.str().find("The device shows the new settings"), std::string::npos) << err.str();
    const auto scans = Kind("scan");
    // Two scans of two scan requests each: the first scan, then the rescan.
    ASSERT_EQ(scans.size(), 4u) << "the first scan and the rescan";
    // The rescan followed the skipped clock, not 19 real seconds: on the wire, as the simulator
    // stamped the write and the rescan's first request (milliseconds apart on an idle machine).
    const auto writes = log.Lines("note write mac=");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_LT(SimLog::Seconds(scans[2]) - SimLog::Seconds(writes[0]), 15.0);
}

TEST_F(CliVerify, SettingsChangedByAnotherHandAreReported)
{
    test::ShiftedClock clock;
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    QTimer skip;
    bool changed = false;
    // After the acknowledgement someone else gives the device another name before the rescan.
    QObject::connect(&skip, &QTimer::timeout, [&] {
        if (changed || err.str().find("acknowledged") == std::string::npos)
            return;
        changed = true;
        // A plain UDP socket of this test process, so the change does not come from the code under
        // test.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // The simulator's port comes from QEL_SIM_PORT, and the address is the third device's.
        to.sin_port = htons(static_cast<uint16_t>(std::stoi(Env("QEL_SIM_PORT"))));
        inet_pton(AF_INET, "10.201.1.3", &to.sin_addr);
        // Written in the same form as the command line's writes. The comment is the device's
        // current one, so only the name differs from what the command line wrote.
        const std::string write =
            "+PRODUCT=02:51:45:C1:00:03;HML3;X0000003;2.0\rIP=static;10.201.1.3;255.255.0.0;10.201.0.1;\r"
            "NAME=other-hand\rCOMMENT= blank first, a \"quote\", a; semicolon\r";
        ::sendto(fd, write.data(), write.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        ::close(fd);
        // The clock is skipped only after the simulator has logged this write, so the rescan
        // cannot run before the change.
        EXPECT_TRUE(log.WaitFor("note write mac=02:51:45:C1:00:03"));
        clock.Skip(19000);
    });
    skip.start(10);
    const int exit = app::RunCommandLine({QStringLiteral("--set"), QStringLiteral("02:51:45:C1:00:03"),
                                          QStringLiteral("--name"), QStringLiteral("mine"), QStringLiteral("--yes"),
                                          QStringLiteral("--verify"), QStringLiteral("--language"), QStringLiteral("en")},
                                         out, err, in);
    EXPECT_TRUE(changed);
    // Settings that differ from what was written make the verified run fail with exit code 1.
    EXPECT_EQ(exit, 1) << err.str();
    EXPECT_NE(err.str().find("The device shows other settings than were written:"), std::string::npos) << err.str();
    // Each differing field shows what the device now reports, then the written value in
    // parentheses.
    EXPECT_NE(err.str().find("  Name: other-hand (written: mine)"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("Comment:"), std::string::npos) << "only what differs is listed\n" << err.str();
}
