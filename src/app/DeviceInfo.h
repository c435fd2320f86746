// One found device and the short configuration text it describes itself with. The same text,
// rebuilt from the record, goes back to the device to change its settings.
//
// Texts are 8-bit byte strings taken byte for byte from the device; nothing is converted or
// validated here (the settings dialog checks addresses before anything is written).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::app {

struct TDeviceInfo
{
    std::string RealIp;   // address the reply came from; not part of the configuration text
    std::string Mac;      // the device's identity: replies and acknowledgements are matched on it
    std::string Hml;
    std::string Serial;
    std::string Version;
    bool IsStatic = false; // false: DHCP
    std::string Ip;
    std::string Mask;
    std::string Gateway;
    std::string Dns;      // one address, or two joined by a comma
    std::string HostName;
    std::string Comment;
    bool NotifyFound = false;     // a found notice is owed to the device
    bool WriteRequested = false;  // new settings confirmed; the sequencer starts the write
    bool WriteInProgress = false; // the list shows "?.?.?.?" and a rescan follows at RescanAt
    double RescanAt = 0.0;        // date-time in days
};

// The main window's device list: the index of a record is its row on screen, and the list is
// never sorted.
using TDeviceList = std::vector<TDeviceInfo>;

// Fills the record from a configuration text (the body of a reply, without its "*"). The twelve
// texts are cleared first, as are IsStatic, NotifyFound and WriteRequested; WriteInProgress and
// RescanAt stay. Returns the lines no keyword matched, each cut to its first 10 characters, in
// the order met. Never fails, whatever the bytes.
[[nodiscard]] std::vector<std::string> ParseDeviceConfig(TDeviceInfo &device, std::string_view text);
// The same on Devices[index]; an index outside the list changes nothing and returns nothing.
[[nodiscard]] std::vector<std::string> ParseDeviceConfig(TDeviceList &devices, int index,
                                                         std::string_view text);

// The configuration text of the record, every line ended by CR alone. Fields are sent as they
// are: the device's protocol has no escapes.
[[nodiscard]] std::string BuildWriteRequest(const TDeviceInfo &device);
[[nodiscard]] std::string BuildWriteRequest(const TDeviceList &devices, int index);

// The product name the first three characters of a serial number stand for (case ignored), or
// the empty text.
[[nodiscard]] std::string ProductFamily(std::string_view serial);

// The list's "Serial Number" cell: the product name, a blank and the serial, or the serial alone.
[[nodiscard]] std::string SerialColumnText(std::string_view serial);

// The list's "IP Address" cell: "?.?.?.?" while a write is in progress, else the reply's address.
[[nodiscard]] std::string AddressColumnText(const TDeviceInfo &device);

} // namespace qel::app
