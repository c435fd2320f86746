// The interface report's lines and its table limit.
#include "app/InterfaceReport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

using namespace qel::app;

namespace {
constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}
} // namespace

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

// Reading the host's own interfaces sends nothing; every line it gives is well formed.
TEST(InterfaceReport, HostInterfacesHaveLoopback)
{
    tNetworkInterfaceList list;
    ASSERT_TRUE(GetInterfaceList(list));
    bool sawLoopback = false;
    for (const auto &e : list) {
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
