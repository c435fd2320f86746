// The communication components of the configurator as the window and the command line make them:
// how they are wired to each other, and how their channels are forgotten when the window closes.
#include "app/ScanComponents.h"

#include "EventLoopWait.h"
#include "comm/TTimer.h"
#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"
#include "util/Component.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qel;
using namespace qel::app;

namespace {

class ScanComponentsTest : public ::testing::Test
{
protected:
    // The transport's receive event, as its listener raises it for a datagram.
    void receive(comm::TChannel channel, const std::string &data)
    {
        ASSERT_TRUE(c.VQelUdp1->OnAdvancedReceiveData());
        c.VQelUdp1->OnAdvancedReceiveData()(c.VQelUdp1, channel, data.data(), static_cast<uint16_t>(data.size()));
    }

    util::TComponent owner{nullptr, "frmMain"};
    TScanComponents c = CreateScanComponents(&owner);
};

// A datagram to 127.0.0.1:port from a socket of its own.
void sendFromLoopback(uint16_t port, const std::string &data)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const ssize_t sent = ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
    ASSERT_EQ(sent, static_cast<ssize_t>(data.size()));
}

} // namespace

TEST_F(ScanComponentsTest, NamedComponentsOfTheOwnerSetUpForBroadcastsToPort111)
{
    EXPECT_EQ(owner.FindComponent("VQelUdp1"), c.VQelUdp1);
    EXPECT_EQ(owner.FindComponent("VQelUdp2"), c.VQelUdp2);
    EXPECT_EQ(owner.FindComponent("VQelTopDistributor1"), c.VQelTopDistributor1);
    EXPECT_EQ(owner.FindComponent("Timer1"), c.Timer1);
    EXPECT_EQ(c.Timer1->Interval(), 20);
    EXPECT_EQ(c.VQelUdp1->ClientHost(), "255.255.255.255:111");
    EXPECT_EQ(c.VQelUdp2->ClientHost(), "255.255.255.255b:111");
    // Both transports hang under the top distributor (its ticks retry a failed bind).
    EXPECT_EQ(c.VQelUdp1->Distributor(), c.VQelTopDistributor1);
    EXPECT_EQ(c.VQelUdp2->Distributor(), c.VQelTopDistributor1);
    EXPECT_FALSE(c.VQelUdp1->Connected()) << "nothing opens a socket before the first scan";
    EXPECT_FALSE(c.VQelUdp2->Connected());
}

// The timer's ticks drive the top distributor; what the first transport receives reaches it and
// what it sends leaves through the first transport.
TEST_F(ScanComponentsTest, TheTimerDrivesTheDistributorAndTheFirstTransportCarriesItsData)
{
    int polls = 0;
    c.VQelTopDistributor1->OnTimerPoll = [&](comm::VQelGeneralDistributor *, uint32_t &) { ++polls; };
    c.Timer1->Timer();
    EXPECT_EQ(polls, 1);

    EXPECT_EQ(c.VQelTopDistributor1->ComHandler(), c.VQelUdp1);
    std::string taken;
    c.VQelTopDistributor1->OnAdvancedRecvDecode = [](comm::VQelGeneralDistributor *Sender, comm::TChannel Channel,
                                                     uint32_t &) {
        Sender->SetComLength(Channel, 0, static_cast<int>(Sender->GetComBuffer(Channel, 0)->size()));
        Sender->SetComFailed(Channel, 0, false);
    };
    c.VQelTopDistributor1->OnAdvancedRecvPoll = [&](comm::VQelGeneralDistributor *, comm::TChannel, uint32_t &,
                                                    const std::string &Data, bool &) { taken += Data; };
    receive(nullptr, "*PRODUCT=AA\r");
    EXPECT_EQ(taken, "*PRODUCT=AA\r");
}

// Closing the window forgets every peer of the first transport and the main channel; components
// not made (yet) are passed over.
TEST_F(ScanComponentsTest, ForgettingTheChannelsLeavesNothingOfThePeersOrTheMainChannel)
{
    receive(nullptr, "left on the main channel");
    ASSERT_EQ(c.VQelTopDistributor1->TopRecord(0).Data, "left on the main channel");

    const TScanComponents partial[] = {
        {},
        {c.VQelUdp1, c.VQelUdp2, nullptr, c.Timer1},
        {nullptr, c.VQelUdp2, c.VQelTopDistributor1, c.Timer1},
    };
    for (const TScanComponents &p : partial)
        ForgetScanChannels(p);
    EXPECT_EQ(c.VQelTopDistributor1->TopRecord(0).Data, "left on the main channel") << "nothing to forget with";

    // Two peers, by datagrams on the loopback interface.
    c.VQelUdp1->SetServerPort(0);
    c.VQelUdp1->StartServer();
    ASSERT_TRUE(c.VQelUdp1->Connected());
    const uint16_t port = c.VQelUdp1->LocalPort(0);
    sendFromLoopback(port, "*PRODUCT=AA\r");
    sendFromLoopback(port, "*PRODUCT=BB\r");
    ASSERT_TRUE(test::WaitUntil([&] { return c.VQelUdp1->ClientCount() == 2; }, 20000));
    ASSERT_EQ(c.VQelTopDistributor1->ChannelCount(), 3);

    ForgetScanChannels(c);
    EXPECT_EQ(c.VQelTopDistributor1->ChannelCount(), 1) << "only the main channel's records remain";
    EXPECT_TRUE(c.VQelTopDistributor1->TopRecord(0).Deleted);
    EXPECT_TRUE(c.VQelTopDistributor1->TopRecord(0).Data.empty());
    EXPECT_TRUE(c.VQelTopDistributor1->TopRecord(1).Deleted);
    c.VQelUdp1->ShutDownAll();
}
