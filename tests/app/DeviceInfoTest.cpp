// The device record and its configuration text, in both directions.
#include "app/DeviceInfo.h"
#include "app/DeviceText.h"

#include <gtest/gtest.h>
#include <random>

using namespace qel::app;

namespace {

// show makes bytes readable in failure messages: CR and LF as <CR> and <LF>, and any other control
// byte or byte above 126 as its decimal value, so byte 233 prints as <233>. Reading through
// unsigned char keeps bytes above 127 from turning negative.
std::string show(std::string_view s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "<CR>";
        else if (c == '\n')
            out += "<LF>";
        else if (c < 32 || c >= 127)
            out += "<" + std::to_string(c) + ">";
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Each line is bracketed so empty lines show as [] and the number of lines can be seen.
std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const auto &l : lines)
        out += "[" + show(l) + "]";
    return out;
}

// One parse case: the input text, the record it should give, and the unknown lines
// ParseDeviceConfig should return.
struct ParseCase
{
    const char *name;
    std::string text;
    TDeviceInfo expected;
    std::vector<std::string> unknown;
};

// Only the named fields are set and the rest stay default. A misspelt key fails the test instead
// of being silently dropped. IsStatic defaults to false, which matches a DHCP reply.
TDeviceInfo make(std::initializer_list<std::pair<const char *, std::string>> fields, bool isStatic = false)
{
    TDeviceInfo d;
    for (const auto &[k, v] : fields) {
        const std::string key = k;
        if (key == "Mac") d.Mac = v;
        else if (key == "Hml") d.Hml = v;
        else if (key == "Serial") d.Serial = v;
        else if (key == "Version") d.Version = v;
        else if (key == "Ip") d.Ip = v;
        else if (key == "Mask") d.Mask = v;
        else if (key == "Gateway") d.Gateway = v;
        else if (key == "Dns") d.Dns = v;
        else if (key == "HostName") d.HostName = v;
        else if (key == "Comment") d.Comment = v;
        else ADD_FAILURE() << "unknown field " << key;
    }
    d.IsStatic = isStatic;
    return d;
}

// Every field the parser touches is folded into one string, so a mismatch shows the whole record.
// RealIp and the two request flags are included so the clearing on parse is checked too.
// WriteInProgress and RescanAt are checked separately.
std::string describe(const TDeviceInfo &d)
{
    return "RealIp=" + show(d.RealIp) + " Mac=" + show(d.Mac) + " Hml=" + show(d.Hml) + " Serial="
        + show(d.Serial) + " Version=" + show(d.Version) + " IsStatic=" + (d.IsStatic ? "1" : "0")
        + " Ip=" + show(d.Ip) + " Mask=" + show(d.Mask) + " Gateway=" + show(d.Gateway)
        + " Dns=" + show(d.Dns) + " HostName=" + show(d.HostName) + " Comment=" + show(d.Comment)
        + " NotifyFound=" + (d.NotifyFound ? "1" : "0") + " WriteRequested="
        + (d.WriteRequested ? "1" : "0");
}

} // namespace

TEST(DeviceConfigParse, Table)
{
    // PRODUCT fills MAC, HML, serial and version in order and drops fields past the fourth. In IP,
    // "dhcp" in either case means DHCP and any other word, including an empty one, means static.
    // Blanks are kept. NAME and COMMENT take the rest of the line. Keywords must be upper case at
    // the start of a line. Lines end at CR or LF, so CR LF leaves an empty unknown line. A later
    // line overrides an earlier one. Quotes protect semicolons, and an unterminated quote gives
    // one empty unknown line.
    const std::vector<ParseCase> cases = {
        {"empty text", "", {}, {}},
        {"product with four fields", "PRODUCT=00:11:22:33:44:55;H1;R990001;1.07",
         make({{"Mac", "00:11:22:33:44:55"}, {"Hml", "H1"}, {"Serial", "R990001"}, {"Version", "1.07"}}),
         {}},
        {"product with two fields", "PRODUCT=AA;BB\r", make({{"Mac", "AA"}, {"Hml", "BB"}}), {}},
        {"product with six fields", "PRODUCT=a;b;c;d;e;f\r",
         make({{"Mac", "a"}, {"Hml", "b"}, {"Serial", "c"}, {"Version", "d"}}), {}},
        {"address dhcp lower case", "IP=dhcp;1.2.3.4;255.0.0.0;1.2.3.1;8.8.8.8",
         make({{"Ip", "1.2.3.4"}, {"Mask", "255.0.0.0"}, {"Gateway", "1.2.3.1"}, {"Dns", "8.8.8.8"}}, false),
         {}},
        {"address DHCP", "IP=DHCP;;;;\r", make({}, false), {}},
        {"address static", "IP=static;10.0.0.2;255.255.255.0;10.0.0.1;10.0.0.1,8.8.4.4\r",
         make({{"Ip", "10.0.0.2"}, {"Mask", "255.255.255.0"}, {"Gateway", "10.0.0.1"},
               {"Dns", "10.0.0.1,8.8.4.4"}},
              true),
         {}},
        {"address empty mode is static", "IP=;1.1.1.1\r", make({{"Ip", "1.1.1.1"}}, true), {}},
        {"address other word is static", "IP=auto\r", make({}, true), {}},
        {"address with blanks kept", "IP=DHCP; 1.2.3.4 ;x\r", make({{"Ip", " 1.2.3.4 "}, {"Mask", "x"}}, false),
         {}},
        {"name keeps semicolons and commas", "NAME=dev;one,two\r", make({{"HostName", "dev;one,two"}}), {}},
        {"comment rest of line", "COMMENT= hall; room 2 \n", make({{"Comment", " hall; room 2 "}}), {}},
        {"empty name", "NAME=\r", make({}), {}},
        {"CR LF gives empty unknown lines", "NAME=a\r\nCOMMENT=b\r\n",
         make({{"HostName", "a"}, {"Comment", "b"}}), {"", ""}},
        {"lower-case keyword unknown", "name=device\r", make({}), {"name=devic"}},
        {"13-character unknown line cut to 10", "ABCDEFGHIJKLM\rNAME=x", make({{"HostName", "x"}}),
         {"ABCDEFGHIJ"}},
        {"short unknown line kept whole", "XYZ", make({}), {"XYZ"}},
        {"keyword with blank before unknown", " NAME=x", make({}), {" NAME=x"}},
        {"later line overwrites earlier", "NAME=first\rNAME=second\rIP=static;1.1.1.1\rIP=DHCP;2.2.2.2\r",
         make({{"HostName", "second"}, {"Ip", "2.2.2.2"}}, false), {}},
        {"empty line between lines", "NAME=a\r\rCOMMENT=c", make({{"HostName", "a"}, {"Comment", "c"}}), {""}},
        {"quoted field keeps its semicolon", "PRODUCT=\"a;b\";c;d;e\r",
         make({{"Mac", "a;b"}, {"Hml", "c"}, {"Serial", "d"}, {"Version", "e"}}), {}},
        {"bracketed line is read without its brackets", "(NAME=x)\r", make({{"HostName", "x"}}), {}},
        {"quoted line with codes", "\"NAME=a\"#59\"b\"\r", make({{"HostName", "a;b"}}), {}},
        {"unterminated quoted line gives an empty unknown line", "\"NAME=x\rCOMMENT=y", make({}), {""}},
        {"full reply",
         "PRODUCT=00:0A:35:00:00:01;HML2;r980017;2.10\rIP=static;192.168.1.10;255.255.255.0;192.168.1.1;"
         "192.168.1.1\rNAME=scale-1\rCOMMENT=Warehouse\r",
         make({{"Mac", "00:0A:35:00:00:01"}, {"Hml", "HML2"}, {"Serial", "r980017"}, {"Version", "2.10"},
               {"Ip", "192.168.1.10"}, {"Mask", "255.255.255.0"}, {"Gateway", "192.168.1.1"},
               {"Dns", "192.168.1.1"}, {"HostName", "scale-1"}, {"Comment", "Warehouse"}},
              true),
         {}},
    };
    for (const auto &c : cases) {
        TDeviceInfo d;
        // The unknown lines come back in input order; an unknown line longer than 10 characters is
        // cut to its first 10, as in "name=devic".
        const auto unknown = ParseDeviceConfig(d, c.text);
        EXPECT_EQ(describe(d), describe(c.expected)) << c.name << ": input " << show(c.text);
        EXPECT_EQ(joined(unknown), joined(c.unknown)) << c.name << ": input " << show(c.text);
    }
}

// Parsing first resets the texts, IsStatic, RealIp, NotifyFound and WriteRequested, so nothing
// from the previous reply remains. WriteInProgress and RescanAt, the write state, survive.
TEST(DeviceConfigParse, ClearsTextsAndRequestFlagsButKeepsWriteState)
{
    TDeviceInfo d = make({{"Mac", "old"}, {"HostName", "old"}, {"Comment", "old"}}, true);
    d.RealIp = "10.0.0.9";
    d.NotifyFound = true;
    d.WriteRequested = true;
    d.WriteInProgress = true;
    d.RescanAt = 46000.25;
    const auto unknown = ParseDeviceConfig(d, "NAME=new");
    EXPECT_TRUE(unknown.empty());
    EXPECT_EQ(describe(d), describe(make({{"HostName", "new"}})));
    EXPECT_TRUE(d.WriteInProgress);
    EXPECT_DOUBLE_EQ(d.RescanAt, 46000.25);
}

TEST(DeviceConfigParse, IndexOutsideListChangesNothing)
{
    // The list overload takes a row index; one past the end and -1 both return no unknown lines
    // and leave the list as it was.
    TDeviceList devices(1);
    devices[0].HostName = "keep";
    EXPECT_TRUE(ParseDeviceConfig(devices, 1, "NAME=x").empty());
    EXPECT_TRUE(ParseDeviceConfig(devices, -1, "NAME=x").empty());
    EXPECT_EQ(devices[0].HostName, "keep");
    EXPECT_TRUE(ParseDeviceConfig(devices, 0, "NAME=y").empty());
    EXPECT_EQ(devices[0].HostName, "y");
}

// Replies come from the network: any bytes at all must parse without harm (run under the
// sanitizers), and every unknown line must come back cut to at most 10 characters.
TEST(DeviceConfigParse, ArbitraryBytesParseWithoutHarm)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20; ++round) {
        std::string text(8192, '\0');
        for (char &c : text)
            c = static_cast<char>(byte(rng));
        // Rounds 1, 5, 9 and so on plant an opening quote after PRODUCT=, so a quoted field runs
        // on through random bytes. Rounds 2, 6, 10 and so on plant an opening bracket after IP=.
        // The other rounds stay fully random.
        if (round % 4 == 1)
            text.replace(100, 9, "PRODUCT=\"");
        if (round % 4 == 2)
            text.replace(200, 4, "IP=(");
        TDeviceInfo d;
        const auto unknown = ParseDeviceConfig(d, text);
        for (const auto &line : unknown)
            ASSERT_LE(line.size(), 10u);
        // Whatever the parse leaves in the record, the write request is still built and still
        // begins with its PRODUCT line.
        const std::string rebuilt = BuildWriteRequest(d);
        EXPECT_TRUE(rebuilt.starts_with("PRODUCT="));
    }
}

// The request is four CR-terminated lines: PRODUCT with four fields, IP with the mode word
// "static" or "DHCP" and then address, mask, gateway and DNS, then NAME and COMMENT. Name and
// comment are written unquoted even when they hold a semicolon or a CR.
TEST(DeviceConfigBuild, Table)
{
    struct Case
    {
        const char *name;
        TDeviceInfo device;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"static with empty dns, name and comment",
         make({{"Mac", "M"}, {"Hml", "H"}, {"Serial", "S"}, {"Version", "V"}, {"Ip", "1.2.3.4"},
               {"Mask", "255.0.0.0"}, {"Gateway", "1.0.0.1"}},
              true),
         "PRODUCT=M;H;S;V\rIP=static;1.2.3.4;255.0.0.0;1.0.0.1;\rNAME=\rCOMMENT=\r"},
        {"dhcp with two dns", make({{"Dns", "8.8.8.8,8.8.4.4"}, {"HostName", "a;b"}, {"Comment", "c\rd"}}, false),
         "PRODUCT=;;;\rIP=DHCP;;;;8.8.8.8,8.8.4.4\rNAME=a;b\rCOMMENT=c\rd\r"},
        {"empty record", TDeviceInfo{}, "PRODUCT=;;;\rIP=DHCP;;;;\rNAME=\rCOMMENT=\r"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(BuildWriteRequest(c.device)), show(c.expected)) << c.name;
}

// Parsing a built request gives no unknown lines and the same fields. The comment's semicolon and
// comma survive because COMMENT takes the rest of its line.
TEST(DeviceConfigBuild, RoundTripKeepsEveryField)
{
    const TDeviceInfo original =
        make({{"Mac", "00:11:22:33:44:55"}, {"Hml", "H"}, {"Serial", "R99X"}, {"Version", "3"},
              {"Ip", "10.1.1.1"}, {"Mask", "255.255.0.0"}, {"Gateway", "10.1.0.1"},
              {"Dns", "1.1.1.1,9.9.9.9"}, {"HostName", "dev-1"}, {"Comment", "room 2; rack, top"}},
             true);
    TDeviceInfo parsed;
    EXPECT_TRUE(ParseDeviceConfig(parsed, BuildWriteRequest(original)).empty());
    EXPECT_EQ(describe(parsed), describe(original));
}

TEST(DeviceConfigBuild, IndexOutsideListGivesEmptyText)
{
    TDeviceList devices(1);
    // A row past the end gives an empty request, while row 0 of a default list builds the same
    // text as a default record.
    EXPECT_EQ(BuildWriteRequest(devices, 1), "");
    EXPECT_EQ(BuildWriteRequest(devices, 0), BuildWriteRequest(TDeviceInfo{}));
}

// A serial starting with R98 or R99 in either case names a family: SULVOR or ORBEL. Anything
// shorter, another prefix or a leading blank gives no family. The serial column puts the family
// and a blank before the serial, or shows the serial alone.
TEST(ProductFamilyText, Table)
{
    struct Case
    {
        std::string serial;
        std::string family;
        std::string column;
    };
    const std::vector<Case> cases = {
        {"R980123", "SULVOR", "SULVOR R980123"},
        {"R990001", "ORBEL", "ORBEL R990001"},
        {"r99abc", "ORBEL", "ORBEL r99abc"},
        {"r98", "SULVOR", "SULVOR r98"},
        {"R9", "", "R9"},
        {"", "", ""},
        {"R97000", "", "R97000"},
        {" R99", "", " R99"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ProductFamily(c.serial), c.family) << "serial '" << c.serial << "'";
        EXPECT_EQ(SerialColumnText(c.serial), c.column) << "serial '" << c.serial << "'";
    }
}

// The address column shows the reply's address, but a placeholder while a write to the device is
// in progress.
TEST(AddressColumn, ShowsPlaceholderWhileWriting)
{
    TDeviceInfo d;
    d.RealIp = "10.0.0.5";
    EXPECT_EQ(AddressColumnText(d), "10.0.0.5");
    d.WriteInProgress = true;
    EXPECT_EQ(AddressColumnText(d), "?.?.?.?");
}

// The list shows the devices' 8-bit texts in the host's code page (1252 for this English test
// environment) and writes edited texts back the same way.
TEST(DeviceText, HostCodePageBothWays)
{
    // Bytes above 127 map through the host code page in both directions.
    EXPECT_EQ(qel::app::DeviceToWide("caf\xE9 \x80"), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_EQ(qel::app::WideToDevice(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")), "caf\xE9 \x80");
    // A character the code page lacks comes back as a question mark.
    EXPECT_EQ(qel::app::WideToDevice(QString::fromUtf8("\xE4\xB8\xAD")), "?") << "no such character in the code page";
    // ASCII text, including the semicolon and comma the protocol uses, passes both ways unchanged.
    EXPECT_EQ(qel::app::WideToDevice(qel::app::DeviceToWide("plain;text,1")), "plain;text,1");
}
