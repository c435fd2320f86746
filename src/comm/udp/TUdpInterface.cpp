/*
 * Fills a list with the host's IPv4 interfaces from getifaddrs, turning addresses into host byte
 * order and interface flags into the struct's own bits.
 */
#include "comm/udp/TUdpInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace qel::comm {

bool ReadUdpInterfaces(std::vector<TUdpInterface> &list)
{
    // The loop stops once 31 entries are listed; later interfaces are not read.
    constexpr size_t kMaxEntries = 31;
    list.clear();
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0)
        return false;
    for (ifaddrs *it = all; it && list.size() < kMaxEntries; it = it->ifa_next) {
        // Entries without an address, or of another family such as IPv6, are skipped.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        TUdpInterface entry;
        entry.address = ntohl(reinterpret_cast<const sockaddr_in *>(it->ifa_addr)->sin_addr.s_addr);
        // Without a netmask it stays 0, so DirectedBroadcast gives 255.255.255.255.
        if (it->ifa_netmask)
            entry.netmask = ntohl(reinterpret_cast<const sockaddr_in *>(it->ifa_netmask)->sin_addr.s_addr);
        // The bits are 1 up, 2 broadcast and 4 loopback, which Usable tests as flags & 5 == 1.
        if (it->ifa_flags & IFF_UP)
            entry.flags |= 1u;
        if (it->ifa_flags & IFF_BROADCAST)
            entry.flags |= 2u;
        if (it->ifa_flags & IFF_LOOPBACK)
            entry.flags |= 4u;
        list.push_back(entry);
    }
    ::freeifaddrs(all);
    return true;
}

} // namespace qel::comm
