/*
 * Builds the host's IPv4 interface report. GetInterfaceList reads the C library's interface list
 * and asks the kernel, over a netlink route socket, for its broadcast addresses. RawInterfaces
 * merges the two into host-order TRawInterface entries, falling back to the list's own broadcast
 * field when the kernel gives no complete answer. FillInterfaceList turns the entries into dotted
 * texts and adds the derived network and directed broadcast addresses, and FormatInterfaceLine
 * prints one entry per line.
 */
#include "app/InterfaceReport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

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
    // Over the limit the list is left cleared, not cut down to the limit.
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

namespace {

using TBroadcasts = TKernelBroadcasts;

// The kernel's broadcast addresses. The interface list of the C library gives the interface's own address in place of a missing broadcast address, so the
// kernel is asked directly. No answer at all (no netlink): nullopt.
std::optional<TBroadcasts> readBroadcasts()
{
    // SOCK_CLOEXEC keeps the socket out of any child process started later.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return std::nullopt;
    struct
    {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    // One dump request for every IPv4 address; the kernel may answer across several datagrams,
    // ending with an NLMSG_DONE message.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    // A zeroed nl_pid addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    TBroadcasts out;
    // Each recv fills the buffer afresh, and the messages in it are walked with NLMSG_OK and
    // NLMSG_NEXT, which count size down as they go.
    std::vector<char> buffer(64 * 1024);
    bool done = false;
    bool complete = false;
    while (!done) {
        ssize_t size = ::recv(fd, buffer.data(), buffer.size(), 0);
        // An error or a closed socket ends the loop with complete still false, so the table is
        // discarded.
        if (size <= 0)
            break;
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(h, size); h = NLMSG_NEXT(h, size)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                // NLMSG_ERROR also ends the dump, but as incomplete; a partial table is never
                // returned.
                complete = h->nlmsg_type == NLMSG_DONE;
                done = true;
                break;
            }
            if (h->nlmsg_type != RTM_NEWADDR)
                continue;
            const auto *m = static_cast<const ifaddrmsg *>(NLMSG_DATA(h));
            if (m->ifa_family != AF_INET)
                continue;
            std::optional<uint32_t> local, address, broadcast;
            int length = static_cast<int>(IFA_PAYLOAD(h));
            for (auto *a = IFA_RTA(m); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
                // Attributes shorter than four bytes are skipped. memcpy reads the value without
                // assuming it is aligned.
                if (RTA_PAYLOAD(a) < sizeof(uint32_t))
                    continue;
                uint32_t value = 0;
                std::memcpy(&value, RTA_DATA(a), sizeof value);
                value = ntohl(value);
                if (a->rta_type == IFA_LOCAL)
                    local = value;
                else if (a->rta_type == IFA_ADDRESS)
                    address = value;
                else if (a->rta_type == IFA_BROADCAST)
                    broadcast = value;
            }
            // On a point-to-point link IFA_ADDRESS holds the peer, so IFA_LOCAL is preferred when
            // the kernel gives it.
            const std::optional<uint32_t> own = local ? local : address;
            if (own && broadcast)
                out[{m->ifa_index, *own}] = *broadcast;
        }
    }
    ::close(fd);
    if (!complete)
        return std::nullopt;
    return out;
}

// The index of the interface an entry of the C library's list belongs to ("eth0:1" is a label
// of eth0).
unsigned interfaceIndex(const char *name)
{
    // A null name becomes empty, and if_nametoindex then returns 0, which no kernel entry uses.
    std::string device(name ? name : "");
    if (const std::size_t colon = device.find(':'); colon != std::string::npos)
        device.resize(colon);
    return ::if_nametoindex(device.c_str());
}

} // namespace

std::vector<TRawInterface> RawInterfaces(const ifaddrs *list, const TKernelBroadcasts *broadcasts)
{
    std::vector<TRawInterface> raw;
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
        // Entries without an address or not IPv4 are skipped, so raw holds only IPv4 entries.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        // A missing or non-IPv4 sockaddr reads as 0.
        auto ipv4 = [](const sockaddr *sa) -> uint32_t {
            if (!sa || sa->sa_family != AF_INET)
                return 0;
            return ntohl(reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr);
        };
        TRawInterface r;
        r.Address = ipv4(i->ifa_addr);
        r.Netmask = ipv4(i->ifa_netmask);
        if (broadcasts) {
            const auto found = broadcasts->find({interfaceIndex(i->ifa_name), r.Address});
            // With the kernel's table, an address missing from it gets 0 even when the C library's
            // list has a value.
            r.Broadcast = found == broadcasts->end() ? 0 : found->second;
        } else if (i->ifa_flags & IFF_BROADCAST) {
            r.Broadcast = ipv4(i->ifa_broadaddr);
        }
        if (i->ifa_flags & IFF_UP)
            r.Flags |= kInterfaceUp;
        if (i->ifa_flags & IFF_BROADCAST)
            r.Flags |= kInterfaceBroadcast;
        if (i->ifa_flags & IFF_LOOPBACK)
            r.Flags |= kInterfaceLoopback;
        raw.push_back(r);
    }
    return raw;
}

bool GetInterfaceList(tNetworkInterfaceList &list)
{
    list.clear();
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    const std::optional<TBroadcasts> broadcasts = readBroadcasts();
    // The raw entries are copied out before freeifaddrs releases the list they were read from.
    const std::vector<TRawInterface> raw = RawInterfaces(all, broadcasts ? &*broadcasts : nullptr);
    freeifaddrs(all);
    std::array<char, 256> name{};
    std::string computerName;
    // The zeroed array and the size minus one keep the name terminated even if gethostname
    // truncates it.
    if (gethostname(name.data(), name.size() - 1) == 0)
        computerName = name.data();
    FillInterfaceList(list, raw, computerName);
    // Returns true even when netlink failed or when the list stayed empty because of the limit.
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
