// The network interface report: the host's IPv4 interfaces, one line each. Its reader keeps the
// small table of the original tool: more than 13 interfaces give an empty report.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct ifaddrs;

namespace qel::app {

struct tNetworkInterface
{
    std::string ComputerName;
    std::string IpText;
    std::string MaskText;
    std::string NetworkText;           // address AND mask
    std::string BroadcastText;         // as the system reports it for the interface
    std::string DirectedBroadcastText; // network OR NOT mask
    bool IsUp = false;
    bool CanBroadcast = false;
    bool IsLoopback = false;
};
using tNetworkInterfaceList = std::vector<tNetworkInterface>;

// One interface as the system reports it; addresses in host byte order, flags with the bit values
// 1 (up), 2 (broadcast supported) and 4 (loopback).
struct TRawInterface
{
    uint32_t Flags = 0;
    uint32_t Address = 0;
    uint32_t Broadcast = 0;
    uint32_t Netmask = 0;
};

constexpr uint32_t kInterfaceUp = 1;
constexpr uint32_t kInterfaceBroadcast = 2;
constexpr uint32_t kInterfaceLoopback = 4;
// How many entries the report's table has room for.
constexpr std::size_t kInterfaceReportLimit = 13;

// Fills the list from raw entries; with more entries than the table holds the list stays empty,
// as the system's request would fail.
void FillInterfaceList(tNetworkInterfaceList &list, const std::vector<TRawInterface> &raw,
                       const std::string &computerName);
// The broadcast address the kernel keeps with each IPv4 address, by interface index and local
// address (host byte order); an address without one is not in the table.
using TKernelBroadcasts = std::map<std::pair<unsigned, uint32_t>, uint32_t>;
// The IPv4 entries of the C library's interface list, in its order. The broadcast address is the
// kernel's when its table is given (0 for an address the table lacks); without the table, the
// list's own for an interface that supports broadcast, else 0 (the list's field then holds a
// point-to-point peer, not a broadcast address).
[[nodiscard]] std::vector<TRawInterface> RawInterfaces(const ifaddrs *list, const TKernelBroadcasts *broadcasts);
// Reads the host's interfaces; false only when they cannot be asked for at all.
[[nodiscard]] bool GetInterfaceList(tNetworkInterfaceList &list);

[[nodiscard]] std::string DottedText(uint32_t address);
// "IP=... mask=... netword=... lb=... db=... ifup=... broadcast=... loopback=..."
[[nodiscard]] std::string FormatInterfaceLine(const tNetworkInterface &entry);

} // namespace qel::app
