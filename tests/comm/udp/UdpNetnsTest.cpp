// The UDP transport on a network: run by tests/netns/run-in-netns.sh in the "host" namespace
// (10.201.0.1 and, second interface, 10.202.0.1) with the device simulator serving five devices
// in "lan" (10.201.1.1 to 10.201.1.5, port 111; every scan answer also carries two malformed
// replies and one of 9000 bytes from the lan address 10.201.0.2). Nothing here runs outside
// a private namespace: the global set-up refuses, and then no test sends anything.
#include "NetnsGuard.h"
#include "NetnsTestSupport.h"
#include "UdpTestSupport.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

using namespace qel::comm;
using qel::test::Env;
using qel::test::SimLog;
using qel::test::UdpRecorder;
using qel::test::WaitUntil;

namespace {

const std::string kScan("3\0\0\0\0\0\0\0", 8);
const std::string kProbe("\x29\x50\x83\x34\x45\x21\x00\x21\x00", 9);
constexpr int kDevices = 5;

const auto *const g_guard = ::testing::AddGlobalTestEnvironment(new qel::test::NetnsGuard(
    "QEL_NETNS_HOST_IP2", "the harness must give a second interface"));

class UdpOnTheWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qel::test::InPrivateNetworkNamespace());
        udp = std::make_unique<VQelUdp>();
        recorder = std::make_unique<UdpRecorder>(*udp);
        log.Mark();
    }

    // Replies arrive from the devices and from the lan address (the malformed ones).
    [[nodiscard]] size_t DataFrom(const std::string &address) const
    {
        size_t n = 0;
        for (const auto &e : recorder->events)
            n += e.rfind("data peer " + address + ':', 0) == 0;
        return n;
    }

    SimLog log;
    std::unique_ptr<VQelUdp> udp;
    std::unique_ptr<UdpRecorder> recorder;
};

TEST_F(UdpOnTheWire, ASendBeforeStartClientPutsNothingOnTheWire)
{
    udp->SetClientHost("255.255.255.255:111");
    EXPECT_FALSE(udp->SendData(kScan.data(), 8));
    EXPECT_FALSE(udp->Connected());
    // A marker sent afterwards must be the first thing the simulator sees.
    qel::test::PlainUdp marker(Env("QEL_NETNS_HOST_IP").c_str());
    marker.SendTo("marker", Env("QEL_NETNS_LAN_IP").c_str(), 111);
    ASSERT_TRUE(log.WaitFor("hex=6D61726B6572"));
    const auto received = log.Lines(" recv ");
    ASSERT_EQ(received.size(), 1u) << (received.empty() ? std::string() : received.front());
}

TEST_F(UdpOnTheWire, LimitedBroadcastGoesOutOfTheFirstInterfaceAndDevicesBecomePeers)
{
    udp->SetClientHost("255.255.255.255:111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData(kScan.data(), 8));
    ASSERT_TRUE(udp->Connected()) << "the first send opens the sockets";
    EXPECT_EQ(udp->BindingCount(), 3) << "two interfaces and all interfaces";
    EXPECT_GE(udp->GrantedReceiveBuffer(), TUdpSocketSet::kDefaultReceiveBuffer)
        << "as root the large receive buffer is granted in full";

    ASSERT_TRUE(WaitUntil([&] { return udp->ClientCount() == kDevices + 1; }));
    const auto scans = log.Lines("kind=scan");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(SimLog::Field(scans[0], "to"), "255.255.255.255");
    EXPECT_EQ(SimLog::Field(scans[0], "if"), Env("QEL_NETNS_LAN_IF"));
    EXPECT_EQ(SimLog::Field(scans[0], "from"),
              Env("QEL_NETNS_HOST_IP") + ':' + std::to_string(udp->LocalPort(0)));

    for (int i = 0; i < kDevices; ++i) {
        const VQelUdpClient *peer = udp->GetClient(i);
        EXPECT_EQ(peer->Address(), "10.201.1." + std::to_string(i + 1)) << "peer " << i;
        EXPECT_EQ(peer->Port(), 111) << "peer " << i;
        EXPECT_EQ(DataFrom(peer->Address()), 1u) << peer->Address();
    }
    // The two malformed replies (one of them empty) arrive; the one of 9000 bytes is dropped.
    ASSERT_TRUE(WaitUntil([&] { return DataFrom(Env("QEL_NETNS_LAN_IP")) == 2; }));
    qel::test::Settle(100);
    EXPECT_EQ(DataFrom(Env("QEL_NETNS_LAN_IP")), 2u);
    for (const auto &d : recorder->data)
        EXPECT_LE(d.size(), TUdpSocketSet::kMaxDatagram);
    EXPECT_EQ(recorder->data[0].substr(0, 9), "*PRODUCT=");
}

TEST_F(UdpOnTheWire, DirectedBroadcastsGoToEveryUsableInterface)
{
    udp->SetClientHost("255.255.255.255b:111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData(kProbe.data(), 9));
    ASSERT_TRUE(log.WaitFor("kind=probe", 2));
    qel::test::Settle(100);
    const auto probes = log.Lines("kind=probe");
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(SimLog::Field(probes[0], "to"), Env("QEL_NETNS_BROADCAST"));
    EXPECT_EQ(SimLog::Field(probes[0], "if"), Env("QEL_NETNS_LAN_IF"));
    EXPECT_EQ(SimLog::Field(probes[1], "to"), Env("QEL_NETNS_BROADCAST2"));
    EXPECT_EQ(SimLog::Field(probes[1], "if"), Env("QEL_NETNS_LAN_IF2"));
    // Both leave from the first binding: nothing has been received yet.
    EXPECT_EQ(SimLog::Field(probes[1], "from"),
              Env("QEL_NETNS_HOST_IP") + ':' + std::to_string(udp->LocalPort(0)));
}

TEST_F(UdpOnTheWire, AnyOtherAddressIsSentToAsItIs)
{
    udp->SetClientHost(Env("QEL_NETNS_LAN_IP2") + ":111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData("1unicast", 8));
    ASSERT_TRUE(log.WaitFor("kind=found"));
    const auto found = log.Lines("kind=found");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(SimLog::Field(found[0], "to"), Env("QEL_NETNS_LAN_IP2"));
    EXPECT_EQ(SimLog::Field(found[0], "if"), Env("QEL_NETNS_LAN_IF2"));
}

TEST_F(UdpOnTheWire, HostNamesAreResolvedAtEachSend)
{
    // In here no name server can be reached, so only the local names resolve.
    qel::test::PlainUdp target("127.0.0.1");
    udp->SetClientHost("localhost:" + std::to_string(target.Port()));
    udp->StartClient();
    ASSERT_TRUE(udp->SendData("named", 5));
    std::string data, from;
    uint16_t fromPort = 0;
    ASSERT_TRUE(target.Receive(data, from, fromPort));
    EXPECT_EQ(data, "named");
    // A name that does not resolve is the caller's error (".invalid" never resolves).
    udp->SetClientHost("no-such-host.invalid:1");
    EXPECT_THROW(udp->SendData("x", 1), std::runtime_error);
}

TEST_F(UdpOnTheWire, AWriteIsAcknowledgedByTheDeviceAndTheNextScanShowsTheNewSettings)
{
    udp->SetClientHost("255.255.255.255:111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData(kScan.data(), 8));
    // The whole answer: the devices, then the two malformed replies from the lan address.
    ASSERT_TRUE(WaitUntil([&] { return DataFrom(Env("QEL_NETNS_LAN_IP")) == 2; }));
    const std::string mac = "02:51:45:00:00:03";
    const std::string request =
        "+PRODUCT=" + mac + ";HML2;R9810003;1.4.3\rIP=DHCP;;;;\rNAME=renamed\rCOMMENT=new\r";
    recorder->data.clear();
    recorder->channels.clear();
    ASSERT_TRUE(udp->SendData(request.data(), static_cast<int>(request.size())));
    ASSERT_TRUE(WaitUntil([&] { return !recorder->data.empty(); }));
    EXPECT_EQ(recorder->data[0], ',' + mac);
    auto *peer = dynamic_cast<VQelUdpClient *>(recorder->channels[0]);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->Address(), "10.201.1.3");

    recorder->data.clear();
    ASSERT_TRUE(udp->SendData(kScan.data(), 8));
    ASSERT_TRUE(WaitUntil([&] { return recorder->data.size() >= kDevices; }));
    bool seen = false;
    for (const auto &d : recorder->data)
        if (d.find("PRODUCT=" + mac) != std::string::npos) {
            seen = true;
            EXPECT_NE(d.find("\rNAME=renamed\r"), std::string::npos) << d;
        }
    EXPECT_TRUE(seen);
}

// Runs in the harness's host namespace only (the fixture checked it): changes our own interface.
int HostIp(const std::string &arguments)
{
    return std::system(("ip addr " + arguments + " >/dev/null 2>&1").c_str());
}

TEST_F(UdpOnTheWire, AnInterfaceThatChangedItsAddressIsBoundAfreshOnTheNextOpen)
{
    udp->SetServerPort(40111);
    udp->StartServer();
    ASSERT_TRUE(udp->Connected());
    udp->StopServer();
    const std::string interface = Env("QEL_NETNS_HOST_IF2");
    ASSERT_EQ(HostIp("del " + Env("QEL_NETNS_HOST_IP2") + "/16 dev " + interface), 0);
    ASSERT_EQ(HostIp("add 10.202.0.9/16 dev " + interface), 0);
    // The same number of interfaces on the same port: the old binding to 10.202.0.1 could never
    // succeed again, so the bindings must follow the interfaces.
    udp->StartServer();
    const bool connected = udp->Connected();
    udp->StopServer();
    EXPECT_EQ(HostIp("del 10.202.0.9/16 dev " + interface), 0);
    EXPECT_EQ(HostIp("add " + Env("QEL_NETNS_HOST_IP2") + "/16 dev " + interface), 0);
    EXPECT_TRUE(connected);
    EXPECT_EQ(udp->ServerState(), CommStateDisconnected);
}

} // namespace
