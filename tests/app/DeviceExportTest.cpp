// The device list as a table, CSV, JSON and clipboard text.
#include "app/DeviceExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace qel::app;

namespace {

// Only the MAC, name and comment vary between tests; the fixed serial R9900042 gives the product
// column "ORBEL", and the DNS value holds a comma, which the CSV test expects to be quoted.
TDeviceInfo Device(const std::string &mac, const std::string &name, const std::string &comment)
{
    TDeviceInfo d;
    d.Mac = mac;
    d.RealIp = "10.0.0.7";
    d.Hml = "HML2";
    d.Serial = "R9900042";
    d.Version = "1.4.2";
    // A static record gives the mode column "static"; the JSON test clears IsStatic on its second
    // record to get "DHCP".
    d.IsStatic = true;
    d.Ip = "10.0.0.7";
    d.Mask = "255.0.0.0";
    d.Gateway = "10.0.0.1";
    d.Dns = "10.0.0.1,8.8.8.8";
    d.HostName = name;
    d.Comment = comment;
    return d;
}

} // namespace

// Quoting is expected only when a field holds a comma, a quote, CR, LF, or a leading or trailing
// blank; an inner blank, a semicolon and non-ASCII letters stay bare. A quote inside is doubled,
// so say "hi" becomes "say ""hi""", and a lone quote becomes four: the opening one, the doubled
// pair and the closing one. Empty input gives empty output.
TEST(DeviceExportTest, CsvFieldsAreQuotedOnlyWhenTheyMustBe)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QString(), QString()},
        {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("\""), QStringLiteral("\"\"\"\"")},
        {QStringLiteral("two\nlines"), QStringLiteral("\"two\nlines\"")},
        {QStringLiteral("cr\rhere"), QStringLiteral("\"cr\rhere\"")},
        {QStringLiteral(" lead"), QStringLiteral("\" lead\"")},
        {QStringLiteral("trail "), QStringLiteral("\"trail \"")},
        {QStringLiteral("in side"), QStringLiteral("in side")},
        {QStringLiteral("a;b"), QStringLiteral("a;b")},
        {QStringLiteral("kůň"), QStringLiteral("kůň")},
    };
    // Streaming the input after each check names the failing case in the report.
    for (const auto &c : cases)
        EXPECT_EQ(CsvField(c.in), c.out) << c.in.toStdString();
}

TEST(DeviceExportTest, JsonStringsEscapeWhatJsonRequires)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("\"plain\"")},
        {QStringLiteral("q\"b\\"), QStringLiteral("\"q\\\"b\\\\\"")},
        {QStringLiteral("a\nb\rc\td"), QStringLiteral("\"a\\nb\\rc\\td\"")},
        {QString(QChar(1)) + QChar(0x1F), QStringLiteral("\"\\u0001\\u001f\"")},
        {QStringLiteral("kůň /"), QStringLiteral("\"kůň /\"")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JsonString(c.in), c.out) << c.in.toStdString();
        // And a JSON reader gets the text back.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + JsonString(c.in).toUtf8() + "]");
        ASSERT_TRUE(doc.isArray()) << c.out.toStdString();
        EXPECT_EQ(doc.array().at(0).toString(), c.in);
    }
}

TEST(DeviceExportTest, JsonIsAnArrayOfObjectsWithEveryColumnsKey)
{
    // The first comment holds a comma and quotes, which JSON must carry without CSV quoting. The
    // second record is empty apart from the fixed fields.
    TDeviceList devices = {Device("02:00:00:00:00:01", "one", "first, \"quoted\""), Device("", "", "")};
    devices[1].IsStatic = false;
    const QString json = FormatDevices(devices, TExportFormat::Json);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    const QJsonArray array = doc.array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array.at(0).toObject();
    // Each object has exactly one key per export column, so no extra key can appear unnoticed.
    ASSERT_EQ(first.size(), static_cast<qsizetype>(ExportColumns().size()));
    const QStringList values = ExportValues(devices[0]);
    // Each key holds the text that ExportValues gives at the same position, so one column list
    // drives both the JSON and the other formats.
    for (std::size_t c = 0; c < ExportColumns().size(); ++c)
        EXPECT_EQ(first.value(QLatin1String(ExportColumns()[c].Key)).toString(), values[static_cast<qsizetype>(c)])
            << ExportColumns()[c].Key;
    EXPECT_EQ(first.value(QLatin1String("mode")).toString(), QStringLiteral("static"));
    EXPECT_EQ(first.value(QLatin1String("product")).toString(), QStringLiteral("ORBEL"));
    EXPECT_EQ(first.value(QLatin1String("comment")).toString(), QStringLiteral("first, \"quoted\""));
    EXPECT_EQ(array.at(1).toObject().value(QLatin1String("mode")).toString(), QStringLiteral("DHCP"));
    // An empty list still gives a valid empty array, followed by a newline.
    EXPECT_EQ(FormatDevices(TDeviceList{}, TExportFormat::Json), QStringLiteral("[]\n"));
}

TEST(DeviceExportTest, ValuesFollowTheColumnsAndTheDevicesCodePage)
{
    // The comment is a raw 8-bit device text; the expected list shows it read through the host
    // code page.
    TDeviceInfo d = Device("02:00:00:00:00:09", "name", "caf\xE9");
    d.Reach.Interface = "eth0";
    d.DuplicateIp = true;
    const QStringList v = ExportValues(d);
    ASSERT_EQ(v.size(), static_cast<qsizetype>(ExportColumns().size()));
    // The expected order is the column order: mac, address, mode, ip, mask, gateway, dns, name,
    // comment, product, serial, firmware, hml, interface, hints. The interface comes from
    // Reach.Interface and the hints from the DuplicateIp flag.
    const QStringList expected = {QStringLiteral("02:00:00:00:00:09"), QStringLiteral("10.0.0.7"),
                                  QStringLiteral("static"),           QStringLiteral("10.0.0.7"),
                                  QStringLiteral("255.0.0.0"),        QStringLiteral("10.0.0.1"),
                                  QStringLiteral("10.0.0.1,8.8.8.8"), QStringLiteral("name"),
                                  QStringLiteral("café"),             QStringLiteral("ORBEL"),
                                  QStringLiteral("R9900042"),         QStringLiteral("1.4.2"),
                                  QStringLiteral("HML2"),             QStringLiteral("eth0"),
                                  QStringLiteral("duplicate-ip")};
    EXPECT_EQ(v, expected) << "code page 1252 under the tests' English locale";
}

TEST(DeviceExportTest, CsvHasTheKeysAsHeaderAndOneLinePerDevice)
{
    TDeviceList devices = {Device("m1", "a", "x,y"), Device("m2", "b", "")};
    devices[0].Reach.Interface = "eth1";
    devices[0].OutsideSubnet = true;
    devices[0].DuplicateIp = true;
    // The text ends in a newline, so splitting it gives an empty last piece after the header and
    // the two device lines.
    const QStringList lines = FormatDevices(devices, TExportFormat::Csv).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << "header, two devices and the end of the last line";
    EXPECT_EQ(lines[0], QStringLiteral("mac,address,mode,ip,mask,gateway,dns,name,comment,product,serial,firmware,hml,interface,hints"));
    // Several hints share one cell, separated by a blank, with outside-subnet before duplicate-ip.
    // The DNS value and the comment are quoted only because they hold commas.
    EXPECT_EQ(lines[1], QStringLiteral("m1,10.0.0.7,static,10.0.0.7,255.0.0.0,10.0.0.1,\"10.0.0.1,8.8.8.8\",a,\"x,y\","
                                       "ORBEL,R9900042,1.4.2,HML2,eth1,outside-subnet duplicate-ip"));
    EXPECT_TRUE(lines[3].isEmpty());
    // With no devices only the header is written, ending in its newline.
    EXPECT_EQ(FormatDevices(TDeviceList{}, TExportFormat::Csv).count(QLatin1Char('\n')), 1);
}

TEST(DeviceExportTest, TableColumnsLineUpWhateverTheTextsLength)
{
    TDeviceList devices = {Device("02:00:00:00:00:01", "short", "kůň"), Device("m", "a-much-longer-name", "")};
    devices[1].Serial = "X1";
    QStringList captions;
    for (const TExportColumn &c : ExportColumns())
        captions << QString::fromLatin1(c.Caption);
    // A non-ASCII caption of a different length replaces the name heading, so column widths must
    // follow the texts actually shown. This also checks that given captions replace the English
    // defaults.
    captions[7] = QStringLiteral("Jméno");
    // SkipEmptyParts drops the empty piece after the final newline, leaving the heading line and
    // one line per device.
    const QStringList lines = FormatDevices(devices, TExportFormat::Table, captions).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // Every cell begins where its heading begins, in every line.
    for (qsizetype c = 1; c < captions.size(); ++c) {
        const qsizetype at = lines[0].indexOf(QLatin1String("  ") + captions[c]) + 2;
        // indexOf gives -1 for a missing heading, which makes at equal to 1, so this fails when
        // the heading is not there.
        ASSERT_GT(at, 1) << captions[c].toStdString();
        for (std::size_t r = 0; r < devices.size(); ++r) {
            const QString &line = lines[static_cast<qsizetype>(r) + 1];
            const QString value = ExportValues(devices[r])[c];
            // A line that ends before the column start means the trailing cells were left out;
            // that is only allowed when the value is empty.
            if (line.size() <= at) {
                // Empty cells at the end of a line are not padded.
                EXPECT_TRUE(value.isEmpty()) << captions[c].toStdString() << ": " << line.toStdString();
                continue;
            }
            EXPECT_EQ(line[at - 1], QLatin1Char(' ')) << captions[c].toStdString() << ": " << line.toStdString();
            // The cell must begin with its value, and the value must be followed by a blank or the
            // end of the line. Trimming the value plus one character back to the value checks
            // exactly that.
            EXPECT_TRUE(line.mid(at).startsWith(value) && (value.isEmpty() || line.mid(at, value.size() + 1).trimmed() == value))
                << captions[c].toStdString() << ": " << line.toStdString();
        }
    }
    // The longest name widens its column, so it starts exactly where the Jméno heading starts.
    EXPECT_EQ(lines[2].indexOf(QStringLiteral("a-much-longer-name")), lines[0].indexOf(QStringLiteral("Jméno")));
    for (const QString &line : lines)
        EXPECT_FALSE(line.endsWith(QLatin1Char(' '))) << line.toStdString();
    // Without captions the English ones head the table.
    EXPECT_TRUE(FormatDevices(devices, TExportFormat::Table).startsWith(QStringLiteral("MAC  ")));
}

TEST(DeviceExportTest, ClipboardTextIsOneTabSeparatedLinePerDevice)
{
    const TDeviceInfo a = Device("m1", "a", "with\ttab and\nbreak");
    const TDeviceInfo b = Device("m2", "b", "");
    // FormatDevices also accepts pointers. b is given first to show the output keeps the given
    // order rather than sorting.
    const QString text = FormatDevices(std::vector<const TDeviceInfo *>{&b, &a}, TExportFormat::Tsv);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Two device lines and the empty piece after the final newline.
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("m2\t10.0.0.7\tstatic\t"))) << "in the order given";
    const QStringList fields = lines[1].split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), static_cast<qsizetype>(ExportColumns().size()));
    // The tab and the line break in the comment each become one blank. This keeps one field per
    // column and one line per device; index 8 is the comment column.
    EXPECT_EQ(fields[8], QStringLiteral("with tab and break"));
}

TEST(DeviceExportTest, FormatsAreNamedAsOnTheCommandLine)
{
    // Names match exactly and in lower case. Upper case, a trailing blank and the clipboard
    // format's "tsv" are not accepted.
    EXPECT_EQ(ExportFormatByName("table"), TExportFormat::Table);
    EXPECT_EQ(ExportFormatByName("csv"), TExportFormat::Csv);
    EXPECT_EQ(ExportFormatByName("json"), TExportFormat::Json);
    for (const char *other : {"", "JSON", "tsv", "xml", "csv "})
        EXPECT_FALSE(ExportFormatByName(other).has_value()) << other;
}
