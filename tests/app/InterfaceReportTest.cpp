// The interface report's lines and its table limit.
#include "app/InterfaceReport.h"

#include <gtest/gtest.h>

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
