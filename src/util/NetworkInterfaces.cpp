/*
 * Lists the host's IPv4 addresses from getifaddrs, one record per address, once an IPv4 socket has
 * shown that the address family is available, and formats a host-order address as dotted text.
 * addressOf reads an IPv4 socket address and leaves it in network byte order, and the network and
 * broadcast fields derived from it keep that order.
 */
#include "util/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::util {

namespace {
uint32_t addressOf(const sockaddr *address)
{
    // Zero for a missing address or one of another family, so an entry without a netmask or
    // broadcast address gets 0 in that field.
    if (!address || address->sa_family != AF_INET)
        return 0;
    return reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr;
}
} // namespace

bool GetNetworkInterfaces(TQelNetworkInterfaceList &list)
{
    list.clear();
    // Only a check that IPv4 sockets are available; nothing is sent or connected.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) == 0) {
        // Stops after kMaxNetworkInterfaces records; entries of other families are skipped and do
        // not count towards the limit.
        for (const ifaddrs *entry = all; entry && list.size() < static_cast<size_t>(kMaxNetworkInterfaces);
             entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            TQelNetworkInterface record;
            record.Address = addressOf(entry->ifa_addr);
            record.Mask = addressOf(entry->ifa_netmask);
            if (entry->ifa_flags & IFF_BROADCAST)
                record.Broadcast = addressOf(entry->ifa_broadaddr);
            record.Network = record.Address & record.Mask;
            record.DirectedBroadcast = record.Network | ~record.Mask;
            record.Flags = ((entry->ifa_flags & IFF_UP) ? kIffUp : 0) |
                           ((entry->ifa_flags & IFF_BROADCAST) ? kIffBroadcast : 0) |
                           ((entry->ifa_flags & IFF_LOOPBACK) ? kIffLoopback : 0);
            // An address label ("eth0:1") names the device before its colon.
            record.Name = entry->ifa_name ? entry->ifa_name : "";
            // Without a colon, find returns npos and substr(0, npos) keeps the whole name.
            record.Name = record.Name.substr(0, record.Name.find(':'));
            // if_nametoindex returns 0 for a name it does not know.
            record.Index = record.Name.empty() ? 0 : ::if_nametoindex(record.Name.c_str());
            list.push_back(record);
        }
        ::freeifaddrs(all);
    }
    ::close(probe);
    return true;
}

std::string Ipv4Text(uint32_t hostOrder)
{
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace qel::util
