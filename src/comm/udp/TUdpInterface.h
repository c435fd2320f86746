// The host's IPv4 interfaces as the UDP transport needs them: address, netmask, flags and the
// directed broadcast address. Read with getifaddrs, at most 31 entries like the interface list of
// the utilities (the transport will read that list once the utilities provide it).
#pragma once

#include <cstdint>
#include <vector>

namespace qel::comm {

struct TUdpInterface
{
    uint32_t address = 0;   // host byte order
    uint32_t netmask = 0;   // host byte order
    uint32_t flags = 0;     // bit 0 up, bit 1 broadcast supported, bit 2 loopback

    // (address AND netmask) OR (NOT netmask)
    [[nodiscard]] uint32_t DirectedBroadcast() const { return (address & netmask) | ~netmask; }
    // Up and not loopback: the transport binds to it and broadcasts on it.
    [[nodiscard]] bool Usable() const { return (flags & 5u) == 1u; }
};

// False when the list cannot be read (the list is then empty).
[[nodiscard]] bool ReadUdpInterfaces(std::vector<TUdpInterface> &list);

} // namespace qel::comm
