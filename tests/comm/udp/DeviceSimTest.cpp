// The device simulator as the end-to-end tests rely on it, spoken to with plain sockets from the
// harness's "host" namespace. The harness starts it with four devices: two texts from
// data/devices.txt and two generated, the last one carrying the first one's MAC, replies 20 ms
// (plus up to 10 ms) late, and the first write acknowledgement dropped.
#include "NetnsTestSupport.h"
#include "UdpTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>

using qel::test::Env;
using qel::test::PlainUdp;
using qel::test::SimLog;

namespace {

const std::string kScan("3\0\0\0\0\0\0\0", 8);

class SimGuard : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(qel::test::InPrivateNetworkNamespace())
            << "these tests broadcast: run them through tests/netns/run-in-netns.sh only";
    }
};
const auto *const g_guard = ::testing::AddGlobalTestEnvironment(new SimGuard);

class DeviceSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qel::test::InPrivateNetworkNamespace());
        host = std::make_unique<PlainUdp>(Env("QEL_NETNS_HOST_IP").c_str());
        host->SetBroadcast(true);
        log.Mark();
    }
    // Replies until none arrives for 200 ms: source address -> data.
    std::multimap<std::string, std::string> Collect()
    {
        std::multimap<std::string, std::string> replies;
        std::string data, from;
        uint16_t port = 0;
        while (host->Receive(data, from, port)) {
            EXPECT_EQ(port, 111) << from;
            replies.emplace(from, data);
        }
        return replies;
    }

    SimLog log;
    std::unique_ptr<PlainUdp> host;
};

TEST_F(DeviceSim, AnswersAScanWithEveryDevicesTextFromItsOwnAddressAfterTheDelay)
{
    const auto sent = std::chrono::steady_clock::now();
    host->SendTo(kScan, "255.255.255.255", 111);
    std::string data, from;
    uint16_t port = 0;
    ASSERT_TRUE(host->Receive(data, from, port));
    const auto firstAfter = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(firstAfter, std::chrono::milliseconds(19)) << "replies wait for the configured delay";
    auto replies = Collect();
    replies.emplace(from, data);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(
        replies.find("10.201.1.1")->second,
        "*PRODUCT=00:11:22:33:44:55;HML1;R9900042;2.0\rIP=static;192.168.5.10;255.255.255.0;192.168.5.1;"
        "192.168.5.1,192.168.5.2\rNAME=scale-one\rCOMMENT=Line; with, separators\r");
    EXPECT_EQ(replies.find("10.201.1.2")->second,
              "*PRODUCT=00:11:22:33:44:66;HML1;R9800043;2.1\rIP=DHCP;;;;\rNAME=web\rCOMMENT=\r");
    EXPECT_EQ(replies.find("10.201.1.3")->second.substr(0, 27), "*PRODUCT=02:51:45:00:00:03;");
    EXPECT_EQ(replies.find("10.201.1.4")->second.substr(0, 27), "*PRODUCT=00:11:22:33:44:55;")
        << "the last device carries the first one's MAC";

    ASSERT_TRUE(log.WaitFor("note scan-answered"));
    EXPECT_EQ(SimLog::Field(log.Lines("note scan-answered").front(), "sent"), "4");
    const auto scans = log.Lines("kind=scan");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(SimLog::Field(scans[0], "to"), "255.255.255.255");
    EXPECT_EQ(SimLog::Field(scans[0], "len"), "8");
}

TEST_F(DeviceSim, LogsProbesAndFoundNotices)
{
    host->SendTo(std::string("\x29\x50\x83\x34\x45\x21\x00\x21\x00", 9), "255.255.255.255", 111);
    host->SendTo("100:11:22:33:44:55", "255.255.255.255", 111);
    host->SendTo("1AA:BB", Env("QEL_NETNS_BROADCAST").c_str(), 111);
    ASSERT_TRUE(log.WaitFor("note found-notice", 2));
    EXPECT_EQ(log.Lines("note probe").size(), 1u);
    const auto notices = log.Lines("note found-notice");
    EXPECT_EQ(SimLog::Field(notices[0], "devices"), "0,3");
    EXPECT_EQ(SimLog::Field(notices[1], "devices"), "none");
    EXPECT_EQ(log.Lines(" recv ").size(), 3u);
}

TEST_F(DeviceSim, AppliesAWriteToTheDeviceWithThatMacAndAcknowledgesIt)
{
    const std::string write = "+PRODUCT=00:11:22:33:44:66;HML1;R9800043;2.1\rIP=static;10.9.9.9;255.0.0.0;;\r"
                              "NAME=renamed\rCOMMENT=new\r";
    // The first acknowledgement is dropped (the settings are applied all the same).
    host->SendTo(write, "255.255.255.255", 111);
    EXPECT_TRUE(Collect().empty());
    ASSERT_TRUE(log.WaitFor("note ack-dropped"));
    host->SendTo(write, "255.255.255.255", 111);
    const auto acks = Collect();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks.begin()->first, "10.201.1.2");
    EXPECT_EQ(acks.begin()->second, ",00:11:22:33:44:66");

    host->SendTo(kScan, "255.255.255.255", 111);
    const auto replies = Collect();
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies.find("10.201.1.2")->second,
              "*PRODUCT=00:11:22:33:44:66;HML1;R9800043;2.1\rIP=static;10.9.9.9;255.0.0.0;;\rNAME=renamed\r"
              "COMMENT=new\r");
    // A write for a MAC nobody has changes nothing.
    host->SendTo("+PRODUCT=99:99;x\rNAME=none\r", "255.255.255.255", 111);
    EXPECT_TRUE(Collect().empty());
    ASSERT_TRUE(log.WaitFor("devices=none"));
}

TEST_F(DeviceSim, RequestToOneDevicesAddressIsAnsweredByThatDeviceAlone)
{
    if (!Env("QEL_SIM_MANY_DEVICES").empty())
        GTEST_SKIP() << "run with the four devices only";
    host->SendTo(kScan, "10.201.1.3", 111);
    const auto replies = Collect();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies.begin()->first, "10.201.1.3");
    EXPECT_EQ(replies.begin()->second.substr(0, 27), "*PRODUCT=02:51:45:00:00:03;");
    // A found notice to that address names that device only, though another carries its MAC too.
    host->SendTo("100:11:22:33:44:55", "10.201.1.4", 111);
    ASSERT_TRUE(log.WaitFor("note found-notice"));
    EXPECT_EQ(SimLog::Field(log.Lines("note found-notice").front(), "devices"), "3");
}

// Started with QEL_SIM_MANY_DEVICES devices under a descriptor limit far below that number: every
// device still answers a scan, each from its own address.
TEST(DeviceSimMany, EveryDeviceAnswersFromItsOwnAddressOnOneDescriptor)
{
    const int devices = std::atoi(Env("QEL_SIM_MANY_DEVICES").c_str());
    if (devices <= 0)
        GTEST_SKIP() << "needs the simulator started with many devices";
    ASSERT_TRUE(qel::test::InPrivateNetworkNamespace());
    PlainUdp host(Env("QEL_NETNS_HOST_IP").c_str());
    host.SetBroadcast(true);
    host.SetReceiveBuffer(16 << 20);
    host.SendTo(kScan, "255.255.255.255", 111);
    std::set<std::string> from;
    std::string data, address;
    uint16_t port = 0;
    while (host.Receive(data, address, port))
        from.insert(address);
    EXPECT_EQ(static_cast<int>(from.size()), devices);
    EXPECT_EQ(from.count("10.201.1.1"), 1u);
    const uint32_t last = 0x0AC90101u + static_cast<uint32_t>(devices) - 1;
    const std::string lastText = std::to_string(last >> 24) + '.' + std::to_string((last >> 16) & 255) + '.' +
                                 std::to_string((last >> 8) & 255) + '.' + std::to_string(last & 255);
    EXPECT_EQ(from.count(lastText), 1u) << lastText;
}

} // namespace
