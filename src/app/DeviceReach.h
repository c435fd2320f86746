// How each found device is reached, and the two hints about it that the device list marks:
// - the device answers from an address outside the subnet of the interface its reply came in on
//   (a browser on this host then cannot open its page: the host has no route to it), with the
//   one command that gives the interface an address in the device's subnet;
// - two listed devices answer from the same address (an address conflict: at most one of them
//   can be reached by it).
// Widget-free: the window shows these as marks and tooltips, the command line prints them.
#pragma once

#include "app/DeviceInfo.h"
#include "util/NetworkInterfaces.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace qel::app {

// A dotted IPv4 text as a number in host byte order; nothing for anything else.
[[nodiscard]] std::optional<uint32_t> ParseIpv4(const std::string &text);
using util::Ipv4Text;
// Leading one bits of a netmask; nothing when the mask is not contiguous.
[[nodiscard]] std::optional<int> PrefixLength(uint32_t mask);

// "eth1, 10.201.0.1/16": the interface and this host's address there; empty when unknown.
[[nodiscard]] std::string ReachText(const TDeviceReach &reach);

// True when the device's address (RealIp) and the reply's interface are known and the address
// lies outside that interface's subnet.
[[nodiscard]] bool IsOutsideSubnet(const TDeviceInfo &device);

// The command that gives the reply's interface an address in the device's subnet, so that this
// host reaches it: "sudo ip addr add 192.168.1.254/24 dev eth1". The subnet is the device's own
// (its Mask when valid, else /24) and the address its highest host address, or the one below
// when that is the device's. Empty when the device is not outside the subnet.
[[nodiscard]] std::string SubnetFixCommand(const TDeviceInfo &device);

// Sets a new record's hints: OutsideSubnet from its own addresses, DuplicateIp on it and on
// every listed record with the same RealIp. Keeps an index by address, so each record costs the
// same however long the list is; Clear() with the list.
class TAddressHints
{
public:
    void Clear() { m_firstByAddress.clear(); }
    // devices[index] was just listed (with RealIp and Reach set).
    void Added(TDeviceList &devices, std::size_t index);

private:
    std::unordered_map<std::string, std::size_t> m_firstByAddress;
};

// The texts of the hints, in the current language; %1, %2 as each says.
struct TReachTexts
{
    QString Via = QStringLiteral("Reached through %1");                  // %1: ReachText
    QString OutsideSubnet = QStringLiteral("Outside the subnet of %1: a browser on this computer cannot "
                                           "open its page. To reach it, run: %2"); // %1: ReachText, %2: the fix
    QString DuplicateIp = QStringLiteral("Another device answers from the same address %1: an address "
                                         "conflict");                   // %1: the address
};

// The lines that say how the device is reached and what its hints mean (none when nothing is
// known).
[[nodiscard]] QStringList ReachLines(const TDeviceInfo &device, const TReachTexts &texts);

} // namespace qel::app
