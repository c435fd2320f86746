// The interface report's lines and its table limit.
#include "app/InterfaceReport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>

using namespace qel::app;

namespace {
constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// A hand-made interface list in the C library's form, entries in the order they are added.
class FakeInterfaceList
{
public:
    // An address, netmask or broadcastOrPeer of 0 leaves that field empty.
    void add(const char *name, unsigned flags, uint32_t address, uint32_t netmask, uint32_t broadcastOrPeer,
             int family = AF_INET)
    {
        ifaddrs &e = m_entries.emplace_back();
        e.ifa_name = const_cast<char *>(name);
        e.ifa_flags = flags;
        if (address)
            e.ifa_addr = sockaddrOf(address, family);
        if (netmask)
            e.ifa_netmask = sockaddrOf(netmask, family);
        if (broadcastOrPeer)
            e.ifa_ifu.ifu_broadaddr = sockaddrOf(broadcastOrPeer, family);
        if (m_entries.size() > 1)
            m_entries[m_entries.size() - 2].ifa_next = &e;
    }
    [[nodiscard]] const ifaddrs *head() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    sockaddr *sockaddrOf(uint32_t address, int family)
    {
        sockaddr_in &a = m_addresses.emplace_back();
        a.sin_family = static_cast<sa_family_t>(family);
        a.sin_addr.s_addr = htonl(address);
        return reinterpret_cast<sockaddr *>(&a);
    }
    std::deque<ifaddrs> m_entries;
    std::deque<sockaddr_in> m_addresses;
};

} // namespace

namespace qel::app {
bool operator==(const TRawInterface &a, const TRawInterface &b)
{
    return a.Flags == b.Flags && a.Address == b.Address && a.Broadcast == b.Broadcast && a.Netmask == b.Netmask;
}

std::ostream &operator<<(std::ostream &out, const TRawInterface &r)
{
    return out << "{flags " << r.Flags << ", " << DottedText(r.Address) << ", lb " << DottedText(r.Broadcast)
               << ", mask " << DottedText(r.Netmask) << "}";
}
} // namespace qel::app

// The C library's list: IPv4 entries only, flags as the report's bits, and a broadcast address only
// where there is one: the list's own field of a point-to-point link holds its peer.
TEST(InterfaceReport, ReadsTheSystemsListWithoutTheKernelsTable)
{
    FakeInterfaceList list;
    list.add("eth9", IFF_UP | IFF_BROADCAST, ip(192, 168, 1, 10), ip(255, 255, 255, 0), ip(192, 168, 1, 255));
    list.add("ppp9", IFF_UP | IFF_POINTOPOINT, ip(10, 64, 0, 2), ip(255, 255, 255, 255), ip(10, 64, 0, 1));
    list.add("eth8", IFF_UP | IFF_BROADCAST, 0, 0, 0); // no address at all
    list.add("eth7", IFF_BROADCAST, ip(1, 2, 3, 4), ip(255, 255, 0, 0), ip(1, 2, 255, 255), AF_INET6);
    list.add("lo", IFF_UP | IFF_LOOPBACK, ip(127, 0, 0, 1), ip(255, 0, 0, 0), 0);
    list.add("eth6", IFF_BROADCAST, ip(172, 16, 5, 1), ip(255, 255, 0, 0), ip(172, 16, 255, 255));
    list.add("eth5", IFF_UP | IFF_BROADCAST, ip(172, 17, 0, 9), 0, 0); // neither netmask nor broadcast
    const std::vector<TRawInterface> expected = {
        {kInterfaceUp | kInterfaceBroadcast, ip(192, 168, 1, 10), ip(192, 168, 1, 255), ip(255, 255, 255, 0)},
        {kInterfaceUp, ip(10, 64, 0, 2), 0, ip(255, 255, 255, 255)},
        {kInterfaceUp | kInterfaceLoopback, ip(127, 0, 0, 1), 0, ip(255, 0, 0, 0)},
        {kInterfaceBroadcast, ip(172, 16, 5, 1), ip(172, 16, 255, 255), ip(255, 255, 0, 0)},
        {kInterfaceUp | kInterfaceBroadcast, ip(172, 17, 0, 9), 0, 0},
    };
    EXPECT_EQ(RawInterfaces(list.head(), nullptr), expected);
    EXPECT_TRUE(RawInterfaces(nullptr, nullptr).empty());
}

// With the kernel's table its broadcast address counts, looked up by the interface (a label such as
// "lo:1" belongs to its interface) and the address; an address the table lacks has none.
TEST(InterfaceReport, TakesTheBroadcastAddressFromTheKernelsTable)
{
    const unsigned lo = ::if_nametoindex("lo");
    ASSERT_NE(lo, 0u);
    FakeInterfaceList list;
    list.add("lo", IFF_UP | IFF_LOOPBACK, ip(127, 0, 0, 1), ip(255, 0, 0, 0), 0);
    list.add("lo:1", IFF_UP | IFF_LOOPBACK, ip(127, 0, 0, 2), ip(255, 0, 0, 0), 0);
    list.add("lo", IFF_UP | IFF_BROADCAST, ip(127, 9, 0, 1), ip(255, 255, 0, 0), ip(127, 9, 255, 255));
    const TKernelBroadcasts kernel = {{{lo, ip(127, 0, 0, 1)}, ip(127, 255, 255, 255)},
                                      {{lo, ip(127, 0, 0, 2)}, ip(127, 0, 0, 99)},
                                      {{lo + 1000, ip(127, 9, 0, 1)}, ip(127, 9, 0, 7)}};
    const std::vector<TRawInterface> expected = {
        {kInterfaceUp | kInterfaceLoopback, ip(127, 0, 0, 1), ip(127, 255, 255, 255), ip(255, 0, 0, 0)},
        {kInterfaceUp | kInterfaceLoopback, ip(127, 0, 0, 2), ip(127, 0, 0, 99), ip(255, 0, 0, 0)},
        {kInterfaceUp | kInterfaceBroadcast, ip(127, 9, 0, 1), 0, ip(255, 255, 0, 0)},
    };
    EXPECT_EQ(RawInterfaces(list.head(), &kernel), expected);
}

TEST(InterfaceReport, EthernetAndLoopbackLines)
{
    tNetworkInterfaceList list;
    FillInterfaceList(list,
                      {{kInterfaceUp | kInterfaceBroadcast, ip(192, 168, 1, 10), ip(192, 168, 1, 255),
                        ip(255, 255, 255, 0)},
                       {kInterfaceUp | kInterfaceLoopback, ip(127, 0, 0, 1), 0, ip(255, 0, 0, 0)}},
                      "host1");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].ComputerName, "host1");
    EXPECT_EQ(FormatInterfaceLine(list[0]),
              "IP=192.168.1.10 mask=255.255.255.0 netword=192.168.1.0 lb=192.168.1.255 "
              "db=192.168.1.255 ifup=yes broadcast=yes loopback=no");
    EXPECT_EQ(FormatInterfaceLine(list[1]),
              "IP=127.0.0.1 mask=255.0.0.0 netword=127.0.0.0 lb=0.0.0.0 db=127.255.255.255 ifup=yes "
              "broadcast=no loopback=yes");
}

TEST(InterfaceReport, DownInterfaceAndDirectedBroadcast)
{
    tNetworkInterfaceList list;
    FillInterfaceList(list, {{0, ip(10, 0, 0, 7), ip(10, 255, 255, 255), ip(255, 0, 0, 0)}}, "");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(FormatInterfaceLine(list[0]),
              "IP=10.0.0.7 mask=255.0.0.0 netword=10.0.0.0 lb=10.255.255.255 db=10.255.255.255 ifup=no "
              "broadcast=no loopback=no");
}

TEST(InterfaceReport, TableLimitOfThirteen)
{
    std::vector<TRawInterface> raw(13, TRawInterface{kInterfaceUp, ip(10, 0, 0, 1), 0, ip(255, 255, 255, 0)});
    tNetworkInterfaceList list;
    FillInterfaceList(list, raw, "h");
    EXPECT_EQ(list.size(), 13u);
    raw.push_back(raw.front());
    FillInterfaceList(list, raw, "h");
    EXPECT_TRUE(list.empty()) << "14 interfaces do not fit the table, so the report stays empty";
}

// Reading the host's own interfaces sends nothing; every line it gives is well formed, and every
// record carries the computer's name.
TEST(InterfaceReport, HostInterfacesHaveLoopback)
{
    std::string computerName;
    std::getline(std::ifstream("/proc/sys/kernel/hostname"), computerName);
    tNetworkInterfaceList list;
    ASSERT_TRUE(GetInterfaceList(list));
    bool sawLoopback = false;
    for (const auto &e : list) {
        EXPECT_EQ(e.ComputerName, computerName);
        EXPECT_TRUE(FormatInterfaceLine(e).starts_with("IP=" + e.IpText + " mask="));
        sawLoopback = sawLoopback || (e.IsLoopback && e.IpText == "127.0.0.1");
    }
    if (!list.empty()) {
        EXPECT_TRUE(sawLoopback);
    }
}

// In a network namespace of its own (root only): an interface with one address that has a
// broadcast address and one that has none. The report shows the kernel's broadcast address, and
// 0.0.0.0 where there is none, not the interface's own address.
TEST(InterfaceReport, BroadcastAddressAsTheKernelHasIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace of its own";
    // ctest runs every test in a process of its own, so the namespace ends with this test.
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
    ASSERT_EQ(std::system("ip link set lo up && ip link add qeltest0 type veth peer name qeltest1 && ip link set qeltest0 up"
                          " && ip addr add 10.77.1.5/24 dev qeltest0"
                          " && ip addr add 10.77.2.5/24 brd 10.77.2.99 dev qeltest0"
                          " && ip addr add 10.77.3.5/24 brd + dev qeltest0 label qeltest0:1"),
              0);
    tNetworkInterfaceList list;
    ASSERT_TRUE(GetInterfaceList(list));
    std::map<std::string, std::string> broadcastOf;
    for (const auto &e : list)
        broadcastOf[e.IpText] = e.BroadcastText;
    EXPECT_EQ(broadcastOf["10.77.1.5"], "0.0.0.0") << "an address without a broadcast address";
    EXPECT_EQ(broadcastOf["10.77.2.5"], "10.77.2.99");
    EXPECT_EQ(broadcastOf["10.77.3.5"], "10.77.3.255") << "an address on a label of the interface";
    EXPECT_EQ(broadcastOf["127.0.0.1"], "0.0.0.0");
}
