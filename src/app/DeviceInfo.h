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

// How a device's reply reached this host: the network interface it arrived on and this host's
// address there. Empty texts when the reply did not come through the UDP transport.
struct TDeviceReach
{
    std::string Interface;    // the network device, e.g. "eth1"
    std::string LocalAddress; // this host's address on it, dotted
    std::string LocalMask;    // that address's netmask, dotted
};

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
    // Set when the record is listed from a reply (see DeviceReach.h):
    TDeviceReach Reach;       // interface and local address the reply arrived on
    bool OutsideSubnet = false; // RealIp lies outside the subnet of Reach's local address
    bool DuplicateIp = false;   // another listed device answered from the same RealIp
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
