/*
 * Reads a device's configuration text into its record and writes a record back out as such text.
 * Parsing clears the configuration fields, splits the text into lines, and checks each line
 * against the PRODUCT, IP, NAME and COMMENT keywords. PRODUCT and IP lines are split at ";" into
 * their fields, while NAME and COMMENT keep the rest of the line whole. Lines that match no
 * keyword are returned, shortened. BuildWriteRequest writes the same four keywords with the fields
 * in the same order the parser reads them.
 */
#include "app/DeviceInfo.h"

#include "util/TextHelpers.h"

namespace qel::app {

namespace {

constexpr std::string_view kLineSeparators{"\r\n"};
constexpr std::string_view kFieldSeparator{";"};
// substr stops at the end of the line, so a shorter unmatched line is kept whole.
constexpr std::size_t kUnknownLineCut = 10;

// WriteInProgress, RescanAt, Reach, OutsideSubnet and DuplicateIp are left alone, so reparsing a
// listed device keeps its list-side state.
void clearForParse(TDeviceInfo &d)
{
    d.RealIp.clear();
    d.Mac.clear();
    d.Hml.clear();
    d.Serial.clear();
    d.Version.clear();
    d.Ip.clear();
    d.Mask.clear();
    d.Gateway.clear();
    d.Dns.clear();
    d.HostName.clear();
    d.Comment.clear();
    d.IsStatic = false;
    d.NotifyFound = false;
    d.WriteRequested = false;
}

// Only a to z change; bytes from 0x80 up pass through, so the code page does not matter. This lets
// "dhcp" count as DHCP, and "r98" match "R98".
std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Reads the next ";"-separated field; a field the line lacks stays empty.
std::string nextField(std::size_t &pos, std::string_view line)
{
    return util::NextToken(pos, line, kFieldSeparator);
}

} // namespace

std::vector<std::string> ParseDeviceConfig(TDeviceInfo &device, std::string_view text)
{
    clearForParse(device);
    std::vector<std::string> unknown;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string line = util::NextToken(pos, text, kLineSeparators);
        std::size_t at = 0;
        // If a keyword appears on several lines, the later line overwrites the fields of the
        // earlier one.
        if (util::MatchPrefix(at, line, "PRODUCT=", true)) {
            device.Mac = nextField(at, line);
            device.Hml = nextField(at, line);
            device.Serial = nextField(at, line);
            device.Version = nextField(at, line);
        } else if (util::MatchPrefix(at, line, "IP=", true)) {
            // Anything but DHCP, the empty mode included, counts as a static address.
            device.IsStatic = upperAscii(nextField(at, line)) != "DHCP";
            device.Ip = nextField(at, line);
            device.Mask = nextField(at, line);
            device.Gateway = nextField(at, line);
            device.Dns = nextField(at, line);
        } else if (util::MatchPrefix(at, line, "NAME=", true)) {
            // The whole rest is kept, so a name or comment may contain ";".
            device.HostName = line.substr(at);
        } else if (util::MatchPrefix(at, line, "COMMENT=", true)) {
            device.Comment = line.substr(at);
        } else {
            unknown.push_back(line.substr(0, kUnknownLineCut));
        }
    }
    return unknown;
}

std::vector<std::string> ParseDeviceConfig(TDeviceList &devices, int index, std::string_view text)
{
    // The sign is checked before the cast, so a negative index cannot wrap to a huge size.
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
        return {};
    return ParseDeviceConfig(devices[static_cast<std::size_t>(index)], text);
}

std::string BuildWriteRequest(const TDeviceInfo &d)
{
    std::string out;
    // The fixed text is 41 bytes: 12 for PRODUCT, 14 for IP with "static", 6 for NAME and 9 for
    // COMMENT. 64 covers it, so the string is not reallocated.
    out.reserve(64 + d.Mac.size() + d.Hml.size() + d.Serial.size() + d.Version.size() + d.Ip.size()
                + d.Mask.size() + d.Gateway.size() + d.Dns.size() + d.HostName.size()
                + d.Comment.size());
    out += "PRODUCT=";
    out += d.Mac;
    out += ';';
    out += d.Hml;
    out += ';';
    out += d.Serial;
    out += ';';
    out += d.Version;
    out += '\r';
    out += "IP=";
    // The parser treats anything but DHCP as static, so both words read back as the same IsStatic.
    out += util::ChooseText(d.IsStatic, "static", "DHCP");
    out += ';';
    out += d.Ip;
    out += ';';
    out += d.Mask;
    out += ';';
    out += d.Gateway;
    out += ';';
    out += d.Dns;
    out += '\r';
    out += "NAME=";
    out += d.HostName;
    out += '\r';
    out += "COMMENT=";
    out += d.Comment;
    out += '\r';
    return out;
}

std::string BuildWriteRequest(const TDeviceList &devices, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
        return {};
    return BuildWriteRequest(devices[static_cast<std::size_t>(index)]);
}

std::string ProductFamily(std::string_view serial)
{
    // A serial shorter than three characters yields a shorter prefix, which matches neither case.
    const std::string prefix = upperAscii(serial.substr(0, 3));
    if (prefix == "R98")
        return "SULVOR";
    if (prefix == "R99")
        return "ORBEL";
    return {};
}

std::string SerialColumnText(std::string_view serial)
{
    // For a known prefix, the result is the family, one blank, then the serial in its own case.
    std::string family = ProductFamily(serial);
    if (family.empty())
        return std::string(serial);
    family += ' ';
    family += serial;
    return family;
}

std::string AddressColumnText(const TDeviceInfo &device)
{
    return device.WriteInProgress ? std::string("?.?.?.?") : device.RealIp;
}

} // namespace qel::app
