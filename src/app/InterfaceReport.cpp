#include "app/InterfaceReport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>

namespace qel::app {

std::string DottedText(uint32_t a)
{
    return std::to_string((a >> 24) & 0xFF) + '.' + std::to_string((a >> 16) & 0xFF) + '.'
        + std::to_string((a >> 8) & 0xFF) + '.' + std::to_string(a & 0xFF);
}

void FillInterfaceList(tNetworkInterfaceList &list, const std::vector<TRawInterface> &raw,
                       const std::string &computerName)
{
    list.clear();
    if (raw.size() > kInterfaceReportLimit)
        return;
    for (const TRawInterface &r : raw) {
        tNetworkInterface e;
        e.ComputerName = computerName;
        const uint32_t network = r.Address & r.Netmask;
        e.IpText = DottedText(r.Address);
        e.MaskText = DottedText(r.Netmask);
        e.NetworkText = DottedText(network);
        e.BroadcastText = DottedText(r.Broadcast);
        e.DirectedBroadcastText = DottedText(network | ~r.Netmask);
        e.IsUp = (r.Flags & kInterfaceUp) != 0;
        e.CanBroadcast = (r.Flags & kInterfaceBroadcast) != 0;
        e.IsLoopback = (r.Flags & kInterfaceLoopback) != 0;
        list.push_back(std::move(e));
    }
}

bool GetInterfaceList(tNetworkInterfaceList &list)
{
    list.clear();
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    std::vector<TRawInterface> raw;
    for (const ifaddrs *i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        auto ipv4 = [](const sockaddr *sa) -> uint32_t {
            if (!sa || sa->sa_family != AF_INET)
                return 0;
            return ntohl(reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr);
        };
        TRawInterface r;
        r.Address = ipv4(i->ifa_addr);
        r.Netmask = ipv4(i->ifa_netmask);
        if (i->ifa_flags & IFF_BROADCAST)
            r.Broadcast = ipv4(i->ifa_broadaddr);
        if (i->ifa_flags & IFF_UP)
            r.Flags |= kInterfaceUp;
        if (i->ifa_flags & IFF_BROADCAST)
            r.Flags |= kInterfaceBroadcast;
        if (i->ifa_flags & IFF_LOOPBACK)
            r.Flags |= kInterfaceLoopback;
        raw.push_back(r);
    }
    freeifaddrs(all);
    std::array<char, 256> name{};
    std::string computerName;
    if (gethostname(name.data(), name.size() - 1) == 0)
        computerName = name.data();
    FillInterfaceList(list, raw, computerName);
    return true;
}

std::string FormatInterfaceLine(const tNetworkInterface &e)
{
    auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    return "IP=" + e.IpText + " mask=" + e.MaskText + " netword=" + e.NetworkText + " lb="
        + e.BroadcastText + " db=" + e.DirectedBroadcastText + " ifup=" + yesNo(e.IsUp)
        + " broadcast=" + yesNo(e.CanBroadcast) + " loopback=" + yesNo(e.IsLoopback);
}

} // namespace qel::app
