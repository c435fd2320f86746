// The host's IPv4 interfaces, as the UDP transport and the interface report need them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::util {

// One IPv4 interface; every address is in network byte order.
struct TQelNetworkInterface
{
    uint32_t Address = 0;
    uint32_t Mask = 0;
    uint32_t Broadcast = 0;         // as the system reports it (0 when it reports none)
    uint32_t Network = 0;           // Address AND Mask
    uint32_t DirectedBroadcast = 0; // Network OR NOT Mask
    uint32_t Flags = 0;             // kIffUp, kIffBroadcast, kIffLoopback
    std::string Name;               // the network device ("eth0"), without an address label
    uint32_t Index = 0;             // the device's index; 0 when the system gives none
};

using TQelNetworkInterfaceList = std::vector<TQelNetworkInterface>;

inline constexpr uint32_t kIffUp = 1;
inline constexpr uint32_t kIffBroadcast = 2;
inline constexpr uint32_t kIffLoopback = 4;
// At most this many entries are read, as the interface list request always allowed.
inline constexpr int kMaxNetworkInterfaces = 31;

// Fills the list with the IPv4 interfaces (in the system's order, at most 31): one entry per
// address, so a device with two addresses has two entries with the same Name and Index. False when no
// IPv4 socket can be opened; when the list cannot be read it stays empty and the result is true.
bool GetNetworkInterfaces(TQelNetworkInterfaceList &list);

// "192.168.1.10" for an address in host byte order.
[[nodiscard]] std::string Ipv4Text(uint32_t hostOrder);

} // namespace qel::util
