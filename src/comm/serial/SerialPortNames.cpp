/*
 * Turns a port name into a device path, finds the tty's kernel driver through sysfs, maps it to a
 * driver name and looks up that name's quirks by prefix. Each step takes the previous step's
 * result: SerialDevicePath, then SerialKernelDriver, then SerialDriverName, then SerialQuirksFor.
 * A driver that is unknown or cannot be found ends with an empty quirk set. It also lists
 * candidate ports under a device root and builds a slash-free block name from a port.
 */
#include "comm/serial/SerialPortNames.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qel::comm {

namespace fs = std::filesystem;

namespace {

// Kernel drivers and the driver names whose quirks they share. A device with a driver missing
// here keeps the kernel's name and has no quirk.
struct DriverEntry
{
    const char *kernelDriver;
    const char *driverName;
};
constexpr DriverEntry kDriverNames[] = {
    {"cp210x", "SILABSER"},   // Silicon Labs USB bridges
    {"cdc_acm", "USBSER000"}, // USB communication-class modems and boards
    {"rfcomm", "BTPORT"},     // Bluetooth serial ports
    {"option1", "S0016MDM"},  // USB mobile modems
    {"qcserial", "S0016MDM"},
    {"sierra", "S0016MDM"},
};

struct QuirkEntry
{
    const char *prefix;
    TSerialDriverQuirks quirks;
};
// The first entry whose prefix starts the driver name wins, so "USBSER00" also covers the
// "USBSER000" that cdc_acm maps to.
constexpr QuirkEntry kQuirks[] = {
    {"USBSER00", {.dtrAlwaysOn = true}},
    {"SILABSER", {.noBreakEvent = true, .skipPropertyRead = true}},
    {"BTPORT", {.noTxEmptyEvent = true}},
    {"S0016MDM", {.noTxEmptyEvent = true}},
    {"S0016MGMT", {.noTxEmptyEvent = true}},
    {"S0016OBEX", {.noTxEmptyEvent = true}},
};

bool StartsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool StartsWithNoCase(const std::string &text, const char *prefix)
{
    size_t i = 0;
    // A text shorter than the prefix fails at the first missing character, and an empty prefix
    // matches any text.
    for (; prefix[i]; ++i)
        if (i >= text.size() ||
            std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

std::string SerialDevicePath(const std::string &portName)
{
    std::string name = portName;
    // Both forms drop four characters, so "\\.\COM3" becomes "COM3" before the number check.
    if (StartsWith(name, "\\\\?\\") || StartsWith(name, "\\\\.\\"))
        name.erase(0, 4);
    if (StartsWithNoCase(name, "COM") && name.size() > 3) {
        unsigned number = 0;
        const char *begin = name.data() + 3;
        const char *end = name.data() + name.size();
        const auto [ptr, ec] = std::from_chars(begin, end, number);
        // Only a whole positive number maps: "COM3" becomes "/dev/ttyS2", while "COM0" and "COM3a"
        // come back unchanged.
        if (ec == std::errc() && ptr == end && number >= 1 && std::isdigit(static_cast<unsigned char>(*begin)))
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    return name;
}

std::string SerialKernelDriver(const std::string &devicePath, const std::string &sysRoot)
{
    std::error_code ec;
    // A by-id link resolves to its real node, such as ttyUSB0, whose name sysfs knows; if
    // resolving fails, the path is used as given.
    fs::path device = fs::canonical(devicePath, ec);
    if (ec)
        device = devicePath;
    const std::string name = device.filename().string();
    if (name.empty())
        return {};
    if (StartsWith(name, "rfcomm"))
        return "rfcomm";
    // With sysRoot "/sys" and ttyUSB0 this reads /sys/class/tty/ttyUSB0/device/driver, and the
    // link's last component (e.g. cp210x) is the driver.
    const fs::path link = fs::path(sysRoot) / "class" / "tty" / name / "device" / "driver";
    const fs::path target = fs::read_symlink(link, ec);
    if (ec)
        return {};
    return target.filename().string();
}

std::string SerialDriverName(const std::string &kernelDriver, const std::string &deviceName)
{
    (void)deviceName;
    // "__INVALID__" matches no quirk prefix, so a driver that could not be found gets no quirks.
    if (kernelDriver.empty())
        return "__INVALID__";
    for (const DriverEntry &entry : kDriverNames)
        if (kernelDriver == entry.kernelDriver)
            return entry.driverName;
    return kernelDriver;
}

TSerialDriverQuirks SerialQuirksFor(const std::string &driverName)
{
    for (const QuirkEntry &entry : kQuirks)
        if (StartsWith(driverName, entry.prefix))
            return entry.quirks;
    return {};
}

std::vector<std::string> ListSerialPorts(const std::string &devRoot)
{
    std::vector<std::string> ports;
    std::error_code ec;
    // The error_code overload yields no entries for a missing directory instead of throwing; the
    // by-id scan below reuses the same code.
    for (const fs::directory_entry &entry : fs::directory_iterator(devRoot, ec)) {
        const std::string name = entry.path().filename().string();
        // ttyS, ttyUSB, ttyACM followed by a number only (not ttyS-something else).
        for (const char *prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
            const size_t length = std::char_traits<char>::length(prefix);
            if (name.size() > length && StartsWith(name, prefix) &&
                std::all_of(name.begin() + static_cast<std::ptrdiff_t>(length), name.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
                ports.push_back(entry.path().string());
        }
    }
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(devRoot) / "serial" / "by-id", ec))
        ports.push_back(entry.path().string());
    // Natural order: ttyS2 before ttyS10.
    std::sort(ports.begin(), ports.end(), [](const std::string &a, const std::string &b) {
        // Each side splits into a stem and trailing digits; "/dev/ttyS2" and "/dev/ttyS10" share
        // the stem, so 2 < 10 decides.
        const size_t da = a.find_last_not_of("0123456789") + 1;
        const size_t db = b.find_last_not_of("0123456789") + 1;
        const std::string_view sa(a.data(), da), sb(b.data(), db);
        // Different stems, or a side without trailing digits, fall back to plain string order.
        if (sa != sb || da == a.size() || db == b.size())
            return a < b;
        return std::strtoul(a.c_str() + da, nullptr, 10) < std::strtoul(b.c_str() + db, nullptr, 10);
    });
    // Sorting puts equal paths next to each other, so unique drops every duplicate.
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

std::string GrabBlockName(const std::string &portName)
{
    const std::string device = SerialDevicePath(portName);
    std::error_code ec;
    fs::path resolved = fs::canonical(device, ec);
    // "COM1" resolving to /dev/ttyS0 gives "Experimental _dev_ttyS0 grabber _ MEM" after the
    // replace, then a leading "/" is added.
    std::string name = "Experimental " + (ec ? device : resolved.string()) + " grabber / MEM";
    std::replace(name.begin(), name.end(), '/', '_');
    return "/" + name;
}

} // namespace qel::comm
